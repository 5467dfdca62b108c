#include "services/device/video/composition_prep.h"

#include "services/device/video/hyperframes_runtime.h"
#include "services/local/quillmere_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

namespace qm {

namespace {

const QRegularExpression &compositionTagPattern() {
    static const QRegularExpression tag(QStringLiteral(R"re(<[^>]*\bdata-composition-id\b[^>]*>)re"));
    return tag;
}

// The tag with one more attribute before its closing ">".
QString withAttribute(const QString &tag, const QString &attribute) {
    QString out = tag;
    out.chop(1);
    return out + QLatin1Char(' ') + attribute + QLatin1Char('>');
}

QString withAttribute(const QString &tag, const QString &name, const QString &value) {
    return withAttribute(tag, name + QStringLiteral("=\"") + value + QLatin1Char('"'));
}

// The first occurrence of from replaced by to.
QString replaceFirst(const QString &text, const QString &from, const QString &to) {
    const qsizetype at = text.indexOf(from);
    if (at < 0)
        return text;
    QString out = text;
    out.replace(at, from.size(), to);
    return out;
}

bool has(const QString &text, const char *pattern,
         QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption) {
    return QRegularExpression(QString::fromLatin1(pattern), options).match(text).hasMatch();
}

const QStringList &mediaKinds() {
    static const QStringList kinds{QStringLiteral("narration"), QStringLiteral("video"), QStringLiteral("image"),
                                   QStringLiteral("music"),     QStringLiteral("sfx"),   QStringLiteral("render"),
                                   QStringLiteral("recording")};
    return kinds;
}

quint32 pathHash(const QString &text) {
    quint32 hash = 0x811c9dc5u;
    for (const QChar unit : text) {
        hash ^= unit.unicode();
        hash *= 0x01000193u;
    }
    return hash;
}

QString resolveReferences(const QString &text, const QHash<QString, QString> &declared, int level) {
    static const QRegularExpression reference(
        QStringLiteral(R"re(var\(\s*(--[A-Za-z0-9_-]+)\s*(?:,\s*([^()]*))?\))re"));
    QString out;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = reference.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += text.mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        QString value;
        if (declared.contains(match.captured(1)))
            value = declared.value(match.captured(1));
        else if (match.capturedStart(2) >= 0)
            value = match.captured(2).trimmed();
        else {
            out += match.captured(0);
            continue;
        }
        if (level < 5)
            value = resolveReferences(value, declared, level + 1);
        out += value;
    }
    out += text.mid(last);
    return out;
}

} // namespace

QString CompositionPrep::compositionTag(const QString &html) {
    const QRegularExpressionMatch match = compositionTagPattern().match(html);
    return match.hasMatch() ? match.captured(0) : QString();
}

QString CompositionPrep::ensureStillDuration(const QString &html) {
    const QString tag = compositionTag(html);
    if (!tag.isEmpty()) {
        if (has(tag, R"re(\bdata-duration\b)re"))
            return html;
        return replaceFirst(html, tag, withAttribute(tag, QStringLiteral("data-duration"), QStringLiteral("1")));
    }
    const QString open = QStringLiteral(
        "<div data-composition-id=\"page\" data-duration=\"1\" style=\"position:relative;width:100%;height:100%\">");
    const QString close = QStringLiteral("</div>");
    static const QRegularExpression body(QStringLiteral(R"re(<body\b[^>]*>)re"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = body.match(html);
    if (!match.hasMatch())
        return open + html + close;
    const qsizetype from = match.capturedEnd();
    qsizetype to = html.lastIndexOf(QStringLiteral("</body"), -1, Qt::CaseInsensitive);
    if (to < from)
        to = html.size();
    return html.left(from) + open + html.mid(from, to - from) + close + html.mid(to);
}

QString CompositionPrep::ensureCompositionFrame(const QString &html, const QVariantMap &args) {
    const QString tag = compositionTag(html);
    if (tag.isEmpty() || has(tag, R"re(\bdata-width\b)re"))
        return html;
    const auto whole = [&args](const char *key) -> qint64 {
        const QVariant value = args.value(QString::fromLatin1(key));
        return value.isValid() && !value.isNull() ? static_cast<qint64>(value.toDouble()) : 0;
    };
    qint64 width = whole("width");
    qint64 height = whole("height");
    if (width < 1 || height < 1) {
        const QString aspect = args.value(QStringLiteral("aspect")).toString().trimmed();
        if (aspect == QLatin1String("9:16")) {
            width = 1080;
            height = 1920;
        } else if (aspect == QLatin1String("1:1")) {
            width = 1080;
            height = 1080;
        } else {
            width = 1920;
            height = 1080;
        }
    }
    const QString framed = withAttribute(withAttribute(tag, QStringLiteral("data-width"), QString::number(width)),
                                         QStringLiteral("data-height"), QString::number(height));
    return replaceFirst(html, tag, framed);
}

QString CompositionPrep::ensureNoTimeline(const QString &html) {
    if (has(html, R"re(<script\b(?![^>]*\bdata-qm-slots\b))re", QRegularExpression::CaseInsensitiveOption) ||
        has(html, R"re(__timelines|gsap|data-timeline\b)re", QRegularExpression::CaseInsensitiveOption))
        return html;
    QString out;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = compositionTagPattern().globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += html.mid(last, match.capturedStart() - last);
        const QString tag = match.captured(0);
        out += has(tag, R"re(\bdata-no-timeline\b)re") ? tag : withAttribute(tag, QStringLiteral("data-no-timeline"));
        last = match.capturedEnd();
    }
    out += html.mid(last);
    return out;
}

QString CompositionPrep::ensureMediaTiming(const QString &html) {
    QString text = html;
    const QString tag = compositionTag(text);
    if (!tag.isEmpty() && !has(tag, R"re(\bdata-start\b)re"))
        text = replaceFirst(text, tag, withAttribute(tag, QStringLiteral("data-start"), QStringLiteral("0")));
    static const QRegularExpression media(QStringLiteral(R"re(<(video|audio)\b[^>]*>)re"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype last = 0;
    int counter = 0;
    QRegularExpressionMatchIterator it = media.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += text.mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        QString element = match.captured(0);
        if (has(element, R"re(\bsrc\s*=)re")) {
            if (!has(element, R"re(\bid\s*=)re"))
                element = withAttribute(element, QStringLiteral("id"),
                                        QStringLiteral("qmmedia") + QString::number(++counter));
            if (!has(element, R"re(\bdata-start\b)re"))
                element = withAttribute(element, QStringLiteral("data-start"), QStringLiteral("0"));
        }
        out += element;
    }
    out += text.mid(last);
    return out;
}

QString CompositionPrep::resolveAnimationVars(const QString &html) {
    if (!html.contains(QStringLiteral("var(")))
        return html;
    QHash<QString, QString> declared;
    static const QRegularExpression declaration(QStringLiteral(R"re((--[A-Za-z0-9_-]+)\s*:\s*([^;}{]+)[;}])re"));
    QRegularExpressionMatchIterator found = declaration.globalMatch(html);
    while (found.hasNext()) {
        const QRegularExpressionMatch match = found.next();
        if (!declared.contains(match.captured(1)))
            declared.insert(match.captured(1), match.captured(2).trimmed());
    }
    static const QRegularExpression style(QStringLiteral(R"re((style\s*=\s*")([^"]*)("))re"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression animated(QStringLiteral(R"re(animation[^:;]*:[^;]*var\()re"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression animation(QStringLiteral(R"re((animation[a-z-]*\s*:)([^;]*))re"),
                                              QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = style.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += html.mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        const QString value = match.captured(2);
        if (!animated.match(value).hasMatch()) {
            out += match.captured(0);
            continue;
        }
        QString resolved;
        qsizetype at = 0;
        QRegularExpressionMatchIterator parts = animation.globalMatch(value);
        while (parts.hasNext()) {
            const QRegularExpressionMatch part = parts.next();
            resolved += value.mid(at, part.capturedStart() - at);
            resolved += part.captured(1) + resolveReferences(part.captured(2), declared, 1);
            at = part.capturedEnd();
        }
        resolved += value.mid(at);
        out += match.captured(1) + resolved + match.captured(3);
    }
    out += html.mid(last);
    return out;
}

QString CompositionPrep::unescapeHtml(const QString &text) {
    QString out = text;
    out.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    out.replace(QStringLiteral("&#38;"), QStringLiteral("&"));
    out.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    out.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    out.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    out.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    return out;
}

bool CompositionPrep::isMediaName(const QString &name) {
    static const QSet<QString> extensions{
        QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("webp"), QStringLiteral("avif"), QStringLiteral("bmp"),  QStringLiteral("svg"),
        QStringLiteral("mp4"),  QStringLiteral("m4v"),  QStringLiteral("mov"),  QStringLiteral("webm"),
        QStringLiteral("mkv"),  QStringLiteral("ogv"),  QStringLiteral("mp3"),  QStringLiteral("wav"),
        QStringLiteral("m4a"),  QStringLiteral("aac"),  QStringLiteral("ogg"),  QStringLiteral("oga"),
        QStringLiteral("opus"), QStringLiteral("flac")};
    const QString file = QFileInfo(name).fileName();
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return false;
    return extensions.contains(file.mid(dot + 1).toLower());
}

std::optional<QString> CompositionPrep::localPathFor(const QString &reference, const QString &uid) {
    const QString decoded = unescapeHtml(reference);
    if (!decoded.contains(QStringLiteral("/api/studio/local-asset"))) {
        if (decoded.startsWith(QStringLiteral("file://"), Qt::CaseInsensitive)) {
            const QUrl url(decoded);
            if (!url.isValid() || !url.isLocalFile())
                return std::nullopt;
            const QString path = url.toLocalFile();
            if (path.isEmpty())
                return std::nullopt;
            return path;
        }
        static const QRegularExpression drive(QStringLiteral(R"re(^[A-Za-z]:[/\\])re"));
        if (drive.match(decoded).hasMatch() || decoded.startsWith(QLatin1Char('/')))
            return decoded;
        return std::nullopt;
    }
    const QUrl url(decoded);
    if (!url.isValid())
        return std::nullopt;
    const QUrlQuery query(url);
    for (const char *key : {"projectId", "kind", "filename"}) {
        if (!query.hasQueryItem(QString::fromLatin1(key)))
            return std::nullopt;
    }
    const QString project = query.queryItemValue(QStringLiteral("projectId"), QUrl::FullyDecoded);
    const QString kind = query.queryItemValue(QStringLiteral("kind"), QUrl::FullyDecoded);
    const QString name = query.queryItemValue(QStringLiteral("filename"), QUrl::FullyDecoded);
    if (!mediaKinds().contains(kind) || name.isEmpty() || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char('\\')) || name.contains(QStringLiteral("..")) || uid.isEmpty())
        return std::nullopt;
    try {
        return QDir(QuillmerePaths::projectMediaDir(kind, project, uid)).filePath(name);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<QString> CompositionPrep::stageOne(const QString &reference, const QString &assets, const QString &uid,
                                                 StagingTable &table) {
    const QString lower = reference.toLower();
    for (const char *kept : {"http://", "https://", "data:", "blob:", "assets/", "./assets/"}) {
        if (lower.startsWith(QLatin1String(kept)))
            return std::nullopt;
    }
    // An address without a scheme ("//host/a.png") names another computer.
    if (reference.isEmpty() || reference.startsWith(QStringLiteral("//")))
        return std::nullopt;
    const std::optional<QString> found = localPathFor(reference, uid);
    if (!found) {
        if (reference.contains(QStringLiteral("/api/studio/local-asset")))
            table.missing << reference;
        return std::nullopt;
    }
    const QString path = QDir::cleanPath(*found);
    if (table.staged.contains(path))
        return table.staged.value(path);
    const QFileInfo info(path);
    if (!info.exists()) {
        table.missing << reference;
        return std::nullopt;
    }
    // Only media files go into the render project: the name the document gives and the
    // file a link leads to must both be media, and a regular file.
    const QString target = info.canonicalFilePath();
    const QFileInfo real(target);
    if (target.isEmpty() || !real.isFile() || !isMediaName(path) || !isMediaName(target)) {
        if (!table.refused.contains(reference))
            table.refused << reference;
        return std::nullopt;
    }

    const QString fileName = path.section(QRegularExpression(QStringLiteral(R"re([/\\])re")), -1);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    QString stem = dot > 0 ? fileName.left(dot) : fileName;
    const QString extension = dot > 0 ? fileName.mid(dot) : QString();
    static const QRegularExpression unsafe(QStringLiteral(R"re([^A-Za-z0-9._-]+)re"));
    stem.replace(unsafe, QStringLiteral("-"));
    const QString name = stem + QLatin1Char('-') + QString::number(pathHash(path), 16) + extension;
    const QString staged = QDir(assets).filePath(name);
    const QString newReference = QStringLiteral("assets/") + name;

    const QFileInfo stagedInfo(staged);
    if (stagedInfo.isSymLink() && stagedInfo.symLinkTarget() != target)
        QFile::remove(staged); // a link left by an earlier file of that name
    if (!QFileInfo(staged).exists() && !QFileInfo(staged).isSymLink()) {
        if (!QFile::link(target, staged) && !QFile::copy(target, staged)) {
            table.missing << reference;
            return std::nullopt;
        }
    }
    table.staged.insert(path, newReference);
    return newReference;
}

StagedComposition CompositionPrep::stageLocalMedia(const QString &html, const QString &project, const QString &uid) {
    const QString assets = QDir(project).filePath(QStringLiteral("assets"));
    QDir().mkpath(assets);
    StagingTable table;
    static const QRegularExpression attribute(QStringLiteral(R"re(\b(src|poster)\s*=\s*(["'])(.*?)\2)re"),
                                              QRegularExpression::DotMatchesEverythingOption);
    QString first;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = attribute.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        first += html.mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        const QString reference = match.captured(3).trimmed();
        const QString quote = match.captured(2);
        first += match.captured(1) + QLatin1Char('=') + quote +
                 stageOne(reference, assets, uid, table).value_or(reference) + quote;
    }
    first += html.mid(last);

    // A quoted address may hold parentheses; an unquoted one ends at the first.
    static const QRegularExpression url(QStringLiteral(R"re(url\(\s*(?:(["'])(.*?)\1|([^"')]+))\s*\))re"));
    QString second;
    last = 0;
    QRegularExpressionMatchIterator urls = url.globalMatch(first);
    while (urls.hasNext()) {
        const QRegularExpressionMatch match = urls.next();
        second += first.mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        const QString quote = match.captured(1);
        const QString reference = (quote.isEmpty() ? match.captured(3) : match.captured(2)).trimmed();
        second += QStringLiteral("url(") + quote + stageOne(reference, assets, uid, table).value_or(reference) + quote +
                  QLatin1Char(')');
    }
    second += first.mid(last);
    return StagedComposition{second, table.missing, table.refused};
}

} // namespace qm
