#include "platform/backend/social/editor_routes.h"

#include <QVariantMap>

namespace qm::platform {

namespace {

struct NotServed {
    const char *path;
    bool below; // the paths under it too
    const char *what;
};

const NotServed kNotServed[] = {
    {"/api/auth/browser-handoff", false, "The browser hand-off"},
    {"/studio/tools/export-worker.mjs", false, "The project export worker"},
    {"/tools/video-driver.mjs", false, "The video driver"},
    {"/api/studio/local-asset", false, "The studio's local asset address"},
    {"/api/agent/browser/llm", true, "The browser worker's model endpoint"},
};

bool isPagePath(const QString &path) {
    return path == QLatin1String("/") || path == QLatin1String("/ai") || path == QLatin1String("/ai/") ||
           path == QLatin1String("/ai/board") || path == QLatin1String("/ai/image");
}

// The document a page was asked to show, by the editors' own query keys.
QString documentOf(const QUrlQuery &query) {
    for (const char *key : {"board", "project", "resume", "fromSceneList"}) {
        const QString value = query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

QByteArray pageOf(const QString &editorName, const QString &document) {
    const QString heading = editorName.isEmpty() ? QStringLiteral("Quillmere") : editorName;
    const QString sentence = QString::fromLatin1(EditorRoutes::kEditorsNotServed);
    QString html = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>") +
                   EditorRoutes::escapeHtml(heading) +
                   QStringLiteral(" \u2014 Quillmere</title>\n</head>\n<body>\n<h1>") +
                   EditorRoutes::escapeHtml(heading) + QStringLiteral("</h1>\n<p id=\"not-served\">") +
                   EditorRoutes::escapeHtml(sentence) + QStringLiteral("</p>\n");
    if (!document.isEmpty())
        html += QStringLiteral("<p id=\"document\">Document: ") + EditorRoutes::escapeHtml(document) +
                QStringLiteral("</p>\n");
    html += QStringLiteral("</body>\n</html>\n");
    return html.toUtf8();
}

} // namespace

bool EditorRoutes::isPage(const QByteArray &method, const QString &path) { return method == "GET" && isPagePath(path); }

std::optional<QString> EditorRoutes::notServedSentence(const QString &path) {
    for (const NotServed &entry : kNotServed) {
        const QString base = QLatin1String(entry.path);
        if (path == base || (entry.below && path.startsWith(base + QLatin1Char('/'))))
            return QLatin1String(entry.what) + QStringLiteral(" is not served by Quillmere on this computer");
    }
    return std::nullopt;
}

bool EditorRoutes::handles(const QString &path) {
    return isPagePath(path) || path == QLatin1String(kEditorsToolPath) || notServedSentence(path).has_value();
}

QString EditorRoutes::editorNameOf(const QString &path, const QString &mode) {
    if (path == QLatin1String("/ai/board"))
        return QStringLiteral("Board editor");
    if (path == QLatin1String("/ai/image"))
        return QStringLiteral("Image editor");
    if (path == QLatin1String("/ai") || path == QLatin1String("/ai/"))
        return mode.trimmed().toLower() == QLatin1String("music") ? QStringLiteral("Music editor")
                                                                  : QStringLiteral("Video editor");
    return QString();
}

QString EditorRoutes::escapeHtml(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

void EditorRoutes::serve(const HttpRequest &request, const std::shared_ptr<HttpExchange> &exchange) {
    const QString &path = request.path;
    if (const auto sentence = notServedSentence(path)) {
        exchange->respondError(404, *sentence);
        return;
    }
    if (path == QLatin1String(kEditorsToolPath)) {
        if (request.method != "POST") {
            exchange->respondError(405, QStringLiteral("Use POST for ") + path + QStringLiteral("."),
                                   {{"Allow", "POST"}});
            return;
        }
        exchange->respondJson(
            200, QVariantMap{{QStringLiteral("success"), false},
                             {QStringLiteral("result"),
                              QVariantMap{{QStringLiteral("error"), QString::fromLatin1(kEditorsNotServed)}}}});
        return;
    }
    if (!isPage(request.method, path)) {
        exchange->respondError(405, QStringLiteral("Use GET for ") + path + QStringLiteral("."), {{"Allow", "GET"}});
        return;
    }
    const QString mode = request.query.queryItemValue(QStringLiteral("mode"), QUrl::FullyDecoded);
    exchange->respond(200, "text/html; charset=utf-8", pageOf(editorNameOf(path, mode), documentOf(request.query)),
                      {{"Cache-Control", "no-store"}});
}

} // namespace qm::platform
