#include "services/editor/editor_tools.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/agent/loop/loop_guards.h"
#include "services/browser/agent_chrome.h"
#include "services/browser/browseros/browseros_host.h"
#include "services/browser/editor_avatar.h"
#include "services/browser/editor_tab_identity.h"
#include "services/device/presence/device_presence.h"
#include "services/editor/editor_windows.h"
#include "utils/code_points.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <map>
#include <stdexcept>

namespace qm {

namespace {

EditorTools::WebClientFactory &toolsClientFactory() {
    static EditorTools::WebClientFactory value;
    return value;
}

std::unique_ptr<WebClient> makeToolsClient() {
    if (toolsClientFactory())
        return toolsClientFactory()();
    return std::make_unique<WebClient>();
}

const QString kOkKey = QStringLiteral("ok");

QString signedInAccount() {
    try {
        const auto user = platform::Platform::instance().auth().currentUser();
        return user ? user->uid : QString();
    } catch (const std::exception &) {
        return QString();
    }
}

// An argument as trimmed text; a value that is not text (a map, a list) is refused
// with the argument's name.
QString editorTextArg(const QVariantMap &args, const char *key, bool trim = true) {
    const QVariant value = args.value(QLatin1String(key));
    if (!value.isValid() || value.isNull())
        return QString();
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList ||
        value.typeId() == QMetaType::QStringList)
        throw std::invalid_argument(std::string("\"") + key + "\" must be text.");
    const QString text = value.toString();
    return trim ? text.trimmed() : text;
}

// An argument given as text only (editor, src): anything else fails the open.
QString editorStrictTextArg(const QVariantMap &args, const char *key) {
    const QVariant value = args.value(QLatin1String(key));
    if (!value.isValid() || value.isNull())
        return QString();
    if (value.typeId() != QMetaType::QString)
        throw std::invalid_argument(std::string("\"") + key + "\" must be text.");
    return value.toString().trimmed();
}

QString unknownEditorText(const QString &editor) {
    return QStringLiteral("Unknown editor \"") + editor + QStringLiteral("\". Use board, image, studio or music.");
}

const QStringList kEditorAspects{QStringLiteral("16:9"), QStringLiteral("9:16"), QStringLiteral("1:1")};
const QStringList kImagePresets{
    QStringLiteral("post"),     QStringLiteral("presentation"), QStringLiteral("presentation-4-3"),
    QStringLiteral("carousel"), QStringLiteral("story"),        QStringLiteral("thumbnail"),
    QStringLiteral("poster")};

// The editor windows the website lists for the person: ok false (with the website's
// sentence) when the list failed.
struct WindowList {
    bool ok = false;
    QString error;
    QList<QVariantMap> open;
};

QCoro::Task<WindowList> listWindows(WebClient *client) {
    WindowList list;
    const QVariantMap arguments{{QStringLiteral("action"), QStringLiteral("list")}};
    auto asking = client->runWebsiteTool(QStringLiteral("editors"), arguments);
    const QVariantMap reply = co_await std::move(asking);
    const QVariant success = reply.value(QStringLiteral("success"));
    const QVariant open = reply.value(QStringLiteral("open"));
    if ((success.typeId() == QMetaType::Bool && !success.toBool()) || open.typeId() != QMetaType::QVariantList) {
        list.error = readString(reply, "error");
        co_return list;
    }
    list.ok = true;
    for (const QVariant &entry : open.toList()) {
        if (entry.typeId() == QMetaType::QVariantMap)
            list.open.append(entry.toMap());
    }
    co_return list;
}

QString windowField(const QVariantMap &window, const char *key) { return scalarText(window.value(QLatin1String(key))); }

bool isTrueFlag(const QVariant &value) { return value.typeId() == QMetaType::Bool && value.toBool(); }

bool isConversationOf(const QString &conversation, const QString &wanted) {
    return conversation == wanted || conversation == QStringLiteral("c_legacy_") + wanted;
}

// The lanes: each key holds the finish of the open last queued in it.
std::map<QString, std::shared_ptr<Completer<void>>> &editorLanes() {
    static std::map<QString, std::shared_ptr<Completer<void>>> value;
    return value;
}

// Everything one open works with and finds.
struct Open {
    QVariantMap args;
    RunContext ctx;
    EditorKind kind;
    QString editor; // as requested, lower-cased ("music" stays)
    QString docId;
    bool newDocument = false;
    QString accountId;
    QString identity;
    QString wanted; // the document the window is to hold; empty for a new one
    QVariantMap memory;
    QSet<QString> tabsBefore;
    QString browser = QStringLiteral("chrome");
    QString readyDoc;
    QString readyConversation;
    QString listError;
};

// The canonical address of a ready window: the opened address without its document keys,
// new, title, src and fragment, plus the ready document in the kind's key.
QString canonicalEditorAddress(const EditorAddress &opened, const Open &open) {
    EditorAddress canonical = opened;
    for (const char *key : {"new", "title", "src", "board", "project", "resume", "fromSceneList"})
        canonical.remove(QLatin1String(key));
    canonical.setFragment(QString());
    if (open.kind.name == QLatin1String("board"))
        canonical.set(QStringLiteral("board"), open.readyDoc);
    else if (open.kind.name == QLatin1String("image"))
        canonical.set(QStringLiteral("project"), open.readyDoc);
    else if (!open.readyConversation.isEmpty())
        canonical.set(QStringLiteral("resume"), withoutLegacyPrefix(open.readyConversation));
    else
        canonical.set(QStringLiteral("fromSceneList"), open.readyDoc);
    return canonical.toString();
}

// Polls the website's window list once a second until the window of this open shows its
// document on this computer, or the time is up, or the list fails.
QCoro::Task<bool> waitForEditorReady(Open &open, QVariantMap reply, WebClient *client, qint64 timeoutMs) {
    const QString tabUrl = readString(reply, "url");
    QString expectedDoc = editorQueryValue(tabUrl, QStringLiteral("project"));
    if (expectedDoc.isEmpty())
        expectedDoc = editorQueryValue(tabUrl, QStringLiteral("board"));
    const QString expectedThread = editorQueryValue(tabUrl, QStringLiteral("resume"));
    const bool reused = isTrueFlag(reply.value(QStringLiteral("reused")));
    const QString device = DevicePresence::id();
    const qint64 deadline = Clock::instance().elapsedMs() + timeoutMs;

    for (;;) {
        auto listing = listWindows(client);
        const WindowList list = co_await std::move(listing);
        if (!list.ok) {
            open.listError = list.error;
            co_return false;
        }
        for (const QVariantMap &window : list.open) {
            if (!isTrueFlag(window.value(QStringLiteral("has_document"))) ||
                windowField(window, "executor_device") != device ||
                windowField(window, "editor") != open.kind.listedAs())
                continue;
            const QString doc = windowField(window, "doc_id");
            const QString conversation = windowField(window, "conversation_id");
            if (!expectedDoc.isEmpty() && doc != expectedDoc)
                continue;
            if (!expectedThread.isEmpty() && !isConversationOf(conversation, expectedThread))
                continue;
            if (!reused && open.wanted.isEmpty() && open.tabsBefore.contains(windowField(window, "tab_id")))
                continue;
            if (!open.wanted.isEmpty() && doc != open.wanted && !isConversationOf(conversation, open.wanted))
                continue;
            // The first matching window decides.
            if (doc.isEmpty())
                break;
            open.readyDoc = doc;
            open.readyConversation = conversation;
            const QString docIdentity = editorWindowIdentity(open.editor, doc, open.accountId);
            QVariantMap entries{{open.identity, doc},
                                {EditorWindowMemory::browserKey(open.identity), open.browser},
                                {docIdentity, doc},
                                {EditorWindowMemory::browserKey(docIdentity), open.browser}};
            if (!conversation.isEmpty())
                entries.insert(EditorWindowMemory::threadKey(open.editor, doc), conversation);
            EditorWindowMemory::write(entries);
            co_return true;
        }
        co_await delay(EditorTools::kReadyPollMs);
        if (Clock::instance().elapsedMs() > deadline)
            co_return false;
    }
}

} // namespace

bool EditorTools::available() {
    const QString program = AgentChrome::instance().program();
    return (!program.isEmpty() && QFileInfo(program).isExecutable()) || BrowserOsHost::isInstalled();
}

DeviceToolResult EditorTools::noBrowserHere(const QString &what) {
    const QString sentence = what + QStringLiteral(" is not available on this computer: it has no browser for the "
                                                   "agent (Chrome, Chromium, Edge, Brave or BrowserOS), so nothing "
                                                   "was done. Tell the user to open the editor on the website "
                                                   "themselves; do not retry it here.");
    DeviceToolResult result = DeviceToolResult::failed(sentence);
    result.failure = Failure::of(QString::fromLatin1(kUnavailableCode), sentence);
    return result;
}

void EditorTools::setWebClientFactory(WebClientFactory factory) { toolsClientFactory() = std::move(factory); }

QString EditorTools::laneKey(const QVariantMap &args) {
    const auto part = [&args](const char *key) { return scalarText(args.value(QLatin1String(key))).trimmed(); };
    const QString editor = part("editor").toLower();
    const QString doc = part("doc_id");
    if (!doc.isEmpty())
        return editor + QStringLiteral(":doc:") + doc;
    return editor + QStringLiteral(":new:") + part("conversation_id") + QLatin1Char(':') + part("title");
}

QCoro::Task<bool> EditorTools::isVideoProjectId(QString documentId) {
    const QString uid = signedInAccount();
    const QString id = documentId.trimmed();
    if (uid.isEmpty() || id.isEmpty() || id.contains(QLatin1Char('/')))
        co_return false;
    try {
        const QString path = QStringLiteral("users/") + uid + QStringLiteral("/scene_lists/") + id;
        auto reading = platform::Platform::instance().documents().get(platform::DocumentStore::doc(path));
        const platform::DocumentSnapshot snapshot = co_await std::move(reading);
        co_return snapshot.exists;
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("editor"),
                   QStringLiteral("video project check failed: ") + QString::fromUtf8(e.what()));
    }
    co_return false;
}

QCoro::Task<QString> EditorTools::editorGroupTitle(QString account, QString activityId, QString editor, QString title) {
    static const QRegularExpression cardId(QStringLiteral("^lp_[A-Za-z0-9_-]+$"));
    QVariantMap card;
    if (!account.isEmpty() && cardId.match(activityId).hasMatch()) {
        try {
            const QString path = QStringLiteral("users/") + account + QStringLiteral("/loops/") + activityId;
            auto reading = platform::Platform::instance().documents().get(platform::DocumentStore::doc(path));
            const platform::DocumentSnapshot snapshot = co_await std::move(reading);
            if (snapshot.exists)
                card = snapshot.data;
        } catch (const std::exception &e) {
            log::debug(QStringLiteral("editor"), QStringLiteral("card read failed: ") + QString::fromUtf8(e.what()));
        }
    }
    const QVariantMap context = mapOf(card.value(QStringLiteral("context")));
    const auto present = [](const QVariant &value) {
        return value.isValid() && !value.isNull() && !scalarText(value).trimmed().isEmpty();
    };
    QVariant episode = context.value(QStringLiteral("episode_number"));
    if (!present(episode))
        episode = card.value(QStringLiteral("episode_number"));
    const QString seriesTitle = scalarText(context.value(QStringLiteral("series_title")));
    QString series = seriesTitle.section(QChar(0x2014), 0, 0).trimmed();
    if (!series.isEmpty() && present(episode)) {
        if (codePointCount(series) > 24)
            series = firstCodePoints(series, 23).trimmed() + QChar(0x2026);
        const QVariant season = context.value(QStringLiteral("season_number"));
        const QString seasonText = present(season) ? scalarText(season).trimmed() : QStringLiteral("1");
        co_return series + QStringLiteral(" \u00b7 S") + seasonText + QLatin1Char('E') + scalarText(episode).trimmed();
    }
    QString text = scalarText(card.value(QStringLiteral("text"))).trimmed();
    if (text.isEmpty())
        text = title.trimmed();
    if (!text.isEmpty())
        co_return codePointCount(text) > 32 ? firstCodePoints(text, 31).trimmed() + QChar(0x2026) : text;
    const auto kind = editorKindOf(editor);
    co_return QStringLiteral("Quillmere \u00b7 ") + (kind ? kind->groupLabel : editor);
}

DeviceToolResult EditorTools::editorUnavailable(const QString &agentText, const QString &personText,
                                                const RunContext &ctx) {
    const Failure failure = Failure::of(QString::fromLatin1(kUnavailableCode), firstCodePoints(personText, 300));
    if (const auto ledger = RunFailureLedger::current(ctx))
        ledger->toolFailure = failure;
    const QString error = agentText.startsWith(QLatin1String(kUnavailableCode))
                              ? agentText
                              : QString::fromLatin1(kUnavailableCode) + QStringLiteral(": ") + agentText;
    DeviceToolResult result = DeviceToolResult::failed(error);
    result.failure = failure;
    return result;
}

QCoro::Task<DeviceToolResult> EditorTools::openEditor(QVariantMap args, RunContext ctx) {
    if (!available())
        co_return noBrowserHere(QStringLiteral("Opening an editor in the agent's browser"));
    const QString key = laneKey(args);
    std::shared_ptr<Completer<void>> before;
    if (const auto it = editorLanes().find(key); it != editorLanes().end())
        before = it->second;
    const auto mine = std::make_shared<Completer<void>>();
    editorLanes()[key] = mine;
    if (before && !before->isCompleted()) {
        const Completer<void> waiting = *before;
        co_await waiting;
    }
    DeviceToolResult result;
    try {
        auto ensuring = ensureEditor(args, ctx);
        result = co_await std::move(ensuring);
    } catch (const std::exception &e) {
        result = DeviceToolResult::failed(QString::fromUtf8(e.what()));
    }
    mine->complete();
    if (const auto it = editorLanes().find(key); it != editorLanes().end() && it->second == mine)
        editorLanes().erase(it);
    co_return result;
}

QCoro::Task<DeviceToolResult> EditorTools::ensureEditor(QVariantMap args, RunContext ctx) {
    Open open;
    open.args = args;
    open.ctx = ctx;
    const QString editorArg = editorStrictTextArg(args, "editor");
    const auto kind = editorKindOf(editorArg);
    if (!kind)
        co_return DeviceToolResult::failed(unknownEditorText(editorArg));
    open.kind = *kind;
    open.editor = kind->name;

    // The address: the website, the kind's path, focus=split (music keeps its mode).
    EditorAddress address(EnvConfig::websiteBaseUrl(), kind->path);
    if (!kind->mode.isEmpty())
        address.set(QStringLiteral("mode"), kind->mode);
    address.set(QStringLiteral("focus"), QStringLiteral("split"));
    open.docId = editorTextArg(args, "doc_id");
    if (kind->name == QLatin1String("studio") && open.docId.isEmpty()) {
        const QString aspect = editorTextArg(args, "aspect");
        address.set(QStringLiteral("aspect"), kEditorAspects.contains(aspect) ? aspect : QStringLiteral("16:9"));
    }

    open.memory = EditorWindowMemory::read();
    open.newDocument = isTrueFlag(args.value(QStringLiteral("new_document")));
    if (open.newDocument && !open.docId.isEmpty())
        co_return DeviceToolResult::failed(QStringLiteral("Choose an existing doc_id or new_document, not both."));
    open.accountId = signedInAccount();

    if (kind->name == QLatin1String("image") && !open.docId.isEmpty()) {
        auto checking = isVideoProjectId(open.docId);
        const bool videoProject = co_await std::move(checking);
        if (videoProject) {
            co_return DeviceToolResult::failed(
                QLatin1Char('"') + open.docId +
                QStringLiteral("\" is a video project (the studio editor), not an image document. Its cover, frames "
                               "and timeline belong to the studio editor: use editor \"studio\" with this doc_id (a "
                               "new cover is its make_cover step). Only for standalone first frames open a NEW image "
                               "document: open_editor(editor: \"image\", new_document: true, preset: \"story\" for "
                               "9:16), then ask_editor the Image agent on it."));
        }
    }

    const QString title = editorTextArg(args, "title");
    const QVariant creationKeyArg = args.value(QStringLiteral("_creation_key"));
    const QString creationKey =
        creationKeyArg.isValid() && !creationKeyArg.isNull() ? editorTextArg(args, "_creation_key", false) : title;
    EditorIdentityOptions identityOptions;
    identityOptions.activityId = editorTextArg(args, "_activity_id");
    identityOptions.conversationId = editorTextArg(args, "conversation_id");
    identityOptions.creationKey = creationKey;
    identityOptions.newDocument = open.newDocument;
    open.identity = editorWindowIdentity(open.editor, open.docId, open.accountId, identityOptions);

    if (!open.docId.isEmpty())
        open.wanted = open.docId;
    else if (!open.newDocument)
        open.wanted = scalarText(open.memory.value(open.identity)).trimmed();

    // The document in the address.
    if (!open.wanted.isEmpty()) {
        QString key = kind->docKey;
        QString value = open.wanted;
        if (kind->isStudio()) {
            const QString thread =
                scalarText(open.memory.value(EditorWindowMemory::threadKey(open.editor, open.wanted))).trimmed();
            if (!thread.isEmpty() || open.wanted.startsWith(QLatin1String("chat_")) ||
                open.wanted.startsWith(QLatin1String("c_legacy_chat_"))) {
                key = QStringLiteral("resume");
                value = withoutLegacyPrefix(thread.isEmpty() ? open.wanted : thread);
            }
        }
        address.set(key, value);
    }
    if (open.newDocument && !title.isEmpty())
        address.set(QStringLiteral("title"), firstCodePoints(title, 160));

    const QString src = editorStrictTextArg(args, "src");
    if (kind->name == QLatin1String("image") && open.wanted.isEmpty() && src.isEmpty()) {
        const QVariant presetArg = args.value(QStringLiteral("preset"));
        const QString preset =
            presetArg.isValid() && !presetArg.isNull() ? editorTextArg(args, "preset", false) : QStringLiteral("post");
        if (!kImagePresets.contains(preset)) {
            co_return DeviceToolResult::failed(QStringLiteral("Unknown image preset. Use post, presentation, "
                                                              "presentation-4-3, carousel, story, thumbnail or "
                                                              "poster."));
        }
        address.set(QStringLiteral("new"), preset);
        address.set(QStringLiteral("mint"), editorCreationMint(open.identity, preset, title));
    }
    if (!src.isEmpty()) {
        if (kind->name != QLatin1String("image")) {
            co_return DeviceToolResult::failed(QStringLiteral("src only applies to the image editor. For \"") +
                                               open.editor + QStringLiteral("\", pass doc_id."));
        }
        address.set(QStringLiteral("src"), src);
    }

    // From here on the browser and the website are asked.
    auto probing = BrowserOsHost::instance().readyPort();
    const std::optional<int> browserOsPort = co_await std::move(probing);
    const QString expectedBrowser = browserOsPort ? QStringLiteral("browseros") : QStringLiteral("chrome");

    std::unique_ptr<WebClient> client = makeToolsClient();
    const QString device = DevicePresence::id();
    bool alreadyReady = false;
    {
        auto listing = listWindows(client.get());
        const WindowList before = co_await std::move(listing);
        const QString rememberedBrowser =
            scalarText(open.memory.value(EditorWindowMemory::browserKey(open.identity))).trimmed();
        for (const QVariantMap &window : before.open) {
            open.tabsBefore.insert(windowField(window, "tab_id"));
            const QString doc = windowField(window, "doc_id");
            const QString conversation = windowField(window, "conversation_id");
            if (!open.newDocument && windowField(window, "editor") == kind->listedAs() &&
                windowField(window, "executor_device") == device &&
                isTrueFlag(window.value(QStringLiteral("has_document"))) && rememberedBrowser == expectedBrowser &&
                (open.wanted.isEmpty() || doc == open.wanted || isConversationOf(conversation, open.wanted)))
                alreadyReady = true;
            if (kind->isStudio() && !open.wanted.isEmpty() && doc == open.wanted && !conversation.isEmpty()) {
                address.remove(QStringLiteral("fromSceneList"));
                address.set(QStringLiteral("resume"), withoutLegacyPrefix(conversation));
            }
        }
    }

    std::optional<BrowserHandoff> handoff;
    if (!alreadyReady) {
        auto asking = client->createBrowserHandoff();
        handoff = co_await std::move(asking);
        if (handoff)
            address.setFragment(editorHandoffFragment(handoff->code, device));
    }

    auto titling = editorGroupTitle(open.accountId, identityOptions.activityId, open.editor, title);
    const QString groupTitle = co_await std::move(titling);
    auto naming = editorAvatarName(args);
    const QString avatarName = co_await std::move(naming);

    const QString opened = address.toString();
    EditorTabOptions tabOptions;
    tabOptions.groupTitle = groupTitle;
    tabOptions.newDocument = open.newDocument;
    tabOptions.refreshExisting = handoff.has_value();
    auto tabbing = AgentChrome::instance().ensureEditorTab(opened, avatarName, handoff, open.identity, tabOptions);
    const QVariantMap reply = co_await std::move(tabbing);
    const QString replyBrowser = readString(reply, "browser");
    open.browser = replyBrowser.isEmpty() ? QStringLiteral("chrome") : replyBrowser;
    const QString editorName = open.editor;

    if (!isTrueFlag(reply.value(kOkKey))) {
        const QString error = readString(reply, "error");
        co_return editorUnavailable(
            error.isEmpty() ? QStringLiteral("Cannot ensure editor tab") : error,
            QStringLiteral("The ") + editorName + QStringLiteral(" editor could not be opened on this computer: ") +
                (error.isEmpty() ? QStringLiteral("the agent browser did not accept it") : error) + QLatin1Char('.'),
            ctx);
    }

    auto waiting = waitForEditorReady(open, reply, client.get(), kReadyTimeoutMs);
    const bool ready = co_await std::move(waiting);
    const QString tabId = readString(reply, "browser_tab_id");
    if (ready) {
        if (const auto ledger = RunFailureLedger::current(ctx))
            ledger->takeToolFailure();
        const QString canonical = canonicalEditorAddress(address, open);
        auto binding =
            AgentChrome::instance().bindEditorDocument(open.browser, tabId, canonical, open.identity, opened);
        co_await std::move(binding);
        QVariantMap result{{kOkKey, true}, {QStringLiteral("editor"), editorName}, {QStringLiteral("url"), canonical}};
        for (auto it = reply.cbegin(); it != reply.cend(); ++it)
            result.insert(it.key(), it.value());
        result.insert(QStringLiteral("doc_id"), open.readyDoc);
        result.insert(QStringLiteral("ready"), true);
        result.insert(QStringLiteral("note"), QString::fromLatin1(kOpenNote));
        co_return DeviceToolResult::answer(result);
    }

    // The website could not list its editor windows: its own sentence says why.
    if (!open.listError.isEmpty()) {
        co_return editorUnavailable(QStringLiteral("The ") + editorName +
                                        QStringLiteral(" editor is not available on this computer: ") + open.listError +
                                        QStringLiteral(" Report editor_unavailable and stop."),
                                    QStringLiteral("The ") + editorName +
                                        QStringLiteral(" editor is not available on this computer: ") + open.listError,
                                    ctx);
    }

    auto describing = AgentChrome::instance().describeTarget(tabId, open.browser);
    const std::optional<QVariantMap> target = co_await std::move(describing);
    const QString targetUrl = target ? readString(*target, "url") : QString();
    if (!targetUrl.isEmpty() && AgentChrome::isSignInWall(targetUrl)) {
        co_return editorUnavailable(
            QStringLiteral("The agent browser is not signed in to Quillmere: the ") + editorName +
                QStringLiteral(" editor was sent to the sign-in page, so it never became available and nothing was "
                               "created in it. Retrying in this turn will not fix it. Report editor_unavailable and "
                               "stop; the task is tried again later, and a person can sign the agent browser in if "
                               "that keeps happening."),
            QStringLiteral("The agent browser is signed out of Quillmere."), ctx);
    }
    co_return editorUnavailable(
        QStringLiteral("The ") + editorName +
            QStringLiteral(" editor tab is open, but the editor did not become ready within 60 seconds. The same tab "
                           "is retained and will be reused automatically; do not create another project. If it is "
                           "still not ready after that, report editor_unavailable and stop: the task is tried again "
                           "later."),
        QStringLiteral("The ") + editorName + QStringLiteral(" editor did not become ready on this computer."), ctx);
}

QCoro::Task<DeviceToolResult> EditorTools::closeEditor(QVariantMap args) {
    if (!available())
        co_return noBrowserHere(QStringLiteral("Closing an editor in the agent's browser"));
    const QString editorArg = editorStrictTextArg(args, "editor");
    const auto kind = editorKindOf(editorArg);
    if (!kind)
        co_return DeviceToolResult::failed(unknownEditorText(editorArg));
    QString address = EnvConfig::websiteBaseUrl() + kind->path;
    if (!kind->mode.isEmpty())
        address += QStringLiteral("?mode=") + kind->mode;
    auto closing = AgentChrome::instance().closeEditorTabs(address);
    QVariantMap reply = co_await std::move(closing);
    if (!isTrueFlag(reply.value(kOkKey))) {
        const QString error = readString(reply, "error");
        co_return DeviceToolResult::failed(error.isEmpty() ? QStringLiteral("Could not close the editor.") : error);
    }
    reply.insert(QStringLiteral("editor"), kind->name);
    reply.insert(QStringLiteral("note"), QString::fromLatin1(kCloseNote));
    co_return DeviceToolResult::answer(reply);
}

} // namespace qm
