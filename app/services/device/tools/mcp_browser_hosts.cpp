#include "services/device/tools/mcp_browser_hosts.h"

#include "services/device/browser_secret_guard.h"
#include "services/mcp/mcp_registry.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace qm {

namespace {

// Argument names that carry an address for the browser to open.
const QStringList &addressKeys() {
    static const QStringList keys{QStringLiteral("url"),     QStringLiteral("urls"), QStringLiteral("href"),
                                  QStringLiteral("address"), QStringLiteral("link"), QStringLiteral("uri")};
    return keys;
}

void collect(const QVariant &value, QStringList &out) {
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (!text.isEmpty())
            out << text;
    } else if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        for (const QVariant &item : value.toList())
            collect(item, out);
    }
}

// The lower-case words of a tool name or action ("browser_navigate", "openTab").
QStringList wordsOf(const QString &text) {
    static const QRegularExpression camel(QStringLiteral("([a-z])([A-Z])"));
    static const QRegularExpression apart(QStringLiteral("[^a-z]+"));
    QString spaced = text;
    spaced.replace(camel, QStringLiteral("\\1 \\2"));
    return spaced.toLower().split(apart, Qt::SkipEmptyParts);
}

QVariantMap refusedWith(const QString &why, const QString &text) {
    return {{QStringLiteral("ok"), false}, {QStringLiteral("refused"), why}, {QStringLiteral("error"), text}};
}

} // namespace

McpBrowserHosts::Kind McpBrowserHosts::kindOf(const QString &tool, const QVariantMap &args) {
    // Words that may send the page somewhere, then words that open an address, then
    // words that only read or arrange; a call with any other word may reach anywhere.
    static const QSet<QString> reaching{
        QStringLiteral("run"),      QStringLiteral("script"),  QStringLiteral("javascript"), QStringLiteral("js"),
        QStringLiteral("evaluate"), QStringLiteral("eval"),    QStringLiteral("execute"),    QStringLiteral("exec"),
        QStringLiteral("click"),    QStringLiteral("type"),    QStringLiteral("press"),      QStringLiteral("fill"),
        QStringLiteral("submit"),   QStringLiteral("key"),     QStringLiteral("keys"),       QStringLiteral("upload"),
        QStringLiteral("fetch"),    QStringLiteral("request"), QStringLiteral("download"),   QStringLiteral("select"),
        QStringLiteral("drag"),     QStringLiteral("input"),   QStringLiteral("search"),     QStringLiteral("back"),
        QStringLiteral("forward"),  QStringLiteral("reload"),  QStringLiteral("refresh")};
    static const QSet<QString> opening{QStringLiteral("navigate"), QStringLiteral("new"), QStringLiteral("open"),
                                       QStringLiteral("goto"),     QStringLiteral("go"),  QStringLiteral("load"),
                                       QStringLiteral("visit")};
    static const QSet<QString> reading{
        QStringLiteral("list"),      QStringLiteral("get"),        QStringLiteral("read"),
        QStringLiteral("snapshot"),  QStringLiteral("screenshot"), QStringLiteral("content"),
        QStringLiteral("text"),      QStringLiteral("title"),      QStringLiteral("profiles"),
        QStringLiteral("profile"),   QStringLiteral("target"),     QStringLiteral("windows"),
        QStringLiteral("window"),    QStringLiteral("groups"),     QStringLiteral("group"),
        QStringLiteral("close"),     QStringLiteral("activate"),   QStringLiteral("switch"),
        QStringLiteral("focus"),     QStringLiteral("scroll"),     QStringLiteral("wait"),
        QStringLiteral("info"),      QStringLiteral("tabs"),       QStringLiteral("tab"),
        QStringLiteral("browser"),   QStringLiteral("page"),       QStringLiteral("pages"),
        QStringLiteral("active"),    QStringLiteral("current"),    QStringLiteral("history"),
        QStringLiteral("bookmarks"), QStringLiteral("status"),     QStringLiteral("show"),
        QStringLiteral("hide"),      QStringLiteral("move"),       QStringLiteral("rename"),
        QStringLiteral("ungroup"),   QStringLiteral("elements"),   QStringLiteral("interactive"),
        QStringLiteral("create")};
    QStringList words = wordsOf(tool);
    const QVariant action = args.value(QStringLiteral("action"));
    if (action.typeId() == QMetaType::QString)
        words += wordsOf(action.toString());
    bool opens = false;
    for (const QString &word : std::as_const(words)) {
        if (reaching.contains(word))
            return Kind::reaches;
        if (opening.contains(word))
            opens = true;
        else if (!reading.contains(word))
            return Kind::reaches;
    }
    if (opens)
        return Kind::opens;
    return words.isEmpty() ? Kind::reaches : Kind::reads;
}

bool McpBrowserHosts::applies(const QString &app) {
    if (!BrowserSecretGuard::isBrowserApp(app))
        return false;
    // A browser a stdio server starts runs in the sandbox, behind the gate.
    for (const McpServerConfig &config : McpRegistry::instance().servers()) {
        if (config.key == app)
            return !config.isStdio();
    }
    return false;
}

QStringList McpBrowserHosts::addressesOf(const QVariantMap &args) {
    QStringList out;
    for (auto it = args.cbegin(); it != args.cend(); ++it) {
        if (addressKeys().contains(it.key().toLower()))
            collect(it.value(), out);
        else if (it.value().typeId() == QMetaType::QVariantMap) {
            const QVariantMap inner = it.value().toMap();
            for (auto in = inner.cbegin(); in != inner.cend(); ++in) {
                if (addressKeys().contains(in.key().toLower()))
                    collect(in.value(), out);
            }
        }
    }
    return out;
}

QCoro::Task<std::optional<QVariantMap>> McpBrowserHosts::check(QString app, QString tool, QVariantMap args,
                                                               NetCaller caller) {
    caller.who = QStringLiteral("The browser of the tool server \u201c") + app + QStringLiteral("\u201d");
    const bool outside = caller.run.tainted;
    const Kind kind = kindOf(tool, args);
    const QStringList addresses = addressesOf(args);
    if (outside && (kind == Kind::reaches || (kind == Kind::opens && addresses.isEmpty()))) {
        co_return refusedWith(
            QStringLiteral("outside_words"),
            QStringLiteral("Refused: this chat has read text from outside Quillmere, and \"") + tool +
                QStringLiteral("\" in ") + app +
                QStringLiteral(" could send its browser to a host nobody checked first (a script, a click or typing "
                               "can take a page anywhere), so nothing was sent to it. Open a page by its address, "
                               "which waits on the person's card for a new host, or use browser_use, whose every "
                               "request is held to the hosts the person allowed."));
    }
    for (const QString &address : addresses) {
        if (address.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0)
            continue;
        const std::optional<NetTarget> target = NetHosts::targetOf(address);
        if (!target) {
            // Not a web address (a file, the browser's own pages, a script address):
            // after outside words it is not opened.
            if (outside)
                co_return refusedWith(QStringLiteral("outside_words"),
                                      QStringLiteral("Refused: this chat has read text from outside Quillmere, and ") +
                                          app +
                                          QStringLiteral(" opens only web addresses (http or https) now, so "
                                                         "nothing was sent to it."));
            continue;
        }
        auto deciding = NetHosts::decide(caller, *target);
        const bool allowed = co_await std::move(deciding);
        if (!allowed)
            co_return refusedWith(QStringLiteral("network"),
                                  QStringLiteral("The person did not allow ") + app + QStringLiteral(" to reach ") +
                                      target->host +
                                      QStringLiteral(", so nothing was sent to it. Do not retry it or "
                                                     "look for another way \u2014 tell them."));
    }
    co_return std::nullopt;
}

} // namespace qm
