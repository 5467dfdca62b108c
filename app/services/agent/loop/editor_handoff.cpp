#include "services/agent/loop/editor_handoff.h"

#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "services/agent/contract/contract_tables.h"
#include "services/agent/loop/loop_guards.h"
#include "services/agent/tools/tool_names.h"

#include "foundation/clock.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/agent/loop/activity_coordinators.h"
#include "services/agent/loop/named_boards.h"
#include "services/agent/loop/this_install.h"
#include "services/agent/loop/website_tools.h"
#include "services/agent/model/inference_client.h"
#include "services/avatar/current_avatar_service.h"
#include "services/browser/agent_chrome.h"
#include "services/device/device_tools.h"

#include <QCryptographicHash>
#include <QSet>
#include <QStringList>

namespace qm {

namespace {

bool isFalse(const QVariantMap &m, const char *key) {
    const QVariant v = m.value(QString::fromLatin1(key));
    return v.typeId() == QMetaType::Bool && !v.toBool();
}

bool isTrue(const QVariantMap &m, const char *key) {
    const QVariant v = m.value(QString::fromLatin1(key));
    return v.typeId() == QMetaType::Bool && v.toBool();
}

bool failed(const QVariantMap &m) { return isFalse(m, "success") || isFalse(m, "ok"); }

// "error", else "message", else empty.
QString reasonOf(const QVariantMap &m) {
    const QString error = scalarText(m.value(QStringLiteral("error")));
    if (!error.trimmed().isEmpty())
        return error;
    const QString message = scalarText(m.value(QStringLiteral("message")));
    if (!message.trimmed().isEmpty())
        return message;
    return {};
}

} // namespace

const QString &EditorHandoff::notAnEditorJobNote() {
    static const QString note = QStringLiteral(
        "That was not an editor job. Do it in this chat now with the tool the result named (image_generation for a "
        "picture or a change to one, music_generation for a song). Do not call ask_editor or open_editor for it "
        "again.");
    return note;
}

const QString &EditorHandoff::repairNote() {
    static const QString note = QStringLiteral(
        "An ask_editor handoff did not start; its tool result says why and what to do. Correct only the failed call "
        "once and call it again: use the editor that fits the document (a video project, with its cover, frames and "
        "timeline, is always editor \"studio\" with its doc_id), put the exact doc_id in its own field, pass the "
        "requested avatar_id and a short title, and follow the person's latest direction. Do not retry handoffs that "
        "started, do not retry refusals about permission, and never repeat the refusal text to the person.");
    return note;
}

bool EditorHandoff::handoffAccepted(const QVariantMap &result) {
    return isTrue(result, "started") && !isFalse(result, "ok") && !isFalse(result, "success");
}

bool EditorHandoff::waitsOnCard(const QVariantMap &result) {
    return isTrue(result, "awaiting_approval") &&
           !scalarText(result.value(QStringLiteral("approval_id"))).trimmed().isEmpty();
}

bool EditorHandoff::allNotEditorJobs(const QList<QVariantMap> &results) {
    if (results.isEmpty())
        return false;
    for (const QVariantMap &r : results) {
        if (!scalarText(r.value(QStringLiteral("error"))).startsWith(QLatin1String("Not an editor job")))
            return false;
    }
    return true;
}

QString EditorHandoff::editorNoun(const QString &kind) {
    const QString k = kind.trimmed();
    if (k == QLatin1String("board"))
        return QStringLiteral("board");
    if (k == QLatin1String("image"))
        return QStringLiteral("image editor");
    if (k == QLatin1String("studio") || k == QLatin1String("video"))
        return QStringLiteral("video editor");
    if (k == QLatin1String("music"))
        return QStringLiteral("music editor");
    return QStringLiteral("editor");
}

QString EditorHandoff::heldHandoffLine() {
    return Contract::inTurn() + QStringLiteral(". ") + Contract::word(QStringLiteral("waitsUntilAnswered"));
}

QString EditorHandoff::steerGist(const QString &text) {
    QString t = text.trimmed();
    if (t.isEmpty() || t.contains(QLatin1Char('\n')) || t.contains(QLatin1Char('\r')) || t.size() > 140)
        return {};
    static const QRegularExpression filler(
        QStringLiteral("^(?:actually|ok(?:ay)?|oh|wait|also|and|so|hey|please|sorry|no|hmm+)\\b[\\s,.!-]*"),
        QRegularExpression::CaseInsensitiveOption);
    for (int i = 0; i < 3; ++i) {
        QString next = t;
        next.remove(filler);
        if (next == t)
            break;
        t = next;
    }
    static const QRegularExpression trailing(QStringLiteral("[\\s.!?]+$"));
    t.remove(trailing);
    t = t.trimmed();
    if (t.isEmpty())
        return {};
    return t.left(1).toLower() + t.mid(1);
}

QString EditorHandoff::oneEditorStarted(const QVariantMap &result, const QString &request) {
    const QString noun = editorNoun(scalarText(result.value(QStringLiteral("editor"))));
    const QString path = scalarText(result.value(QStringLiteral("editor_url"))).trimmed();
    QString followUp;
    if (path.startsWith(QLatin1Char('/'))) {
        followUp = QStringLiteral("[Open the ") + noun + QStringLiteral("](") + EnvConfig::websiteBaseUrl() + path +
                   QStringLiteral(") to watch it work, or follow it in Activity.");
    } else {
        followUp = QStringLiteral("Follow its progress in Activity.");
    }
    if (!isTrue(result, "steered"))
        return QStringLiteral("The ") + noun + QStringLiteral(" has started. ") + followUp;
    QString out = QStringLiteral("Sent to the ") + noun;
    const QString gist = steerGist(request);
    if (!gist.isEmpty())
        out += QStringLiteral(": ") + gist;
    return out + QStringLiteral(". It'll pick that up after its current step. ") + followUp;
}

QString EditorHandoff::editorHandoffSummary(const QList<QVariantMap> &results, const QString &request) {
    QList<QVariantMap> accepted;
    bool anyHeld = false;
    QStringList reasons;
    for (const QVariantMap &r : results) {
        if (handoffAccepted(r)) {
            accepted.append(r);
        } else if (waitsOnCard(r)) {
            anyHeld = true;
        } else {
            QString reason = reasonOf(r);
            if (reason.isEmpty())
                reason = QStringLiteral("The editor did not accept this task.");
            if (!reasons.contains(reason))
                reasons.append(reason);
        }
    }
    QString head;
    if (accepted.size() == 1)
        head = oneEditorStarted(accepted.first(), request);
    else if (accepted.size() > 1)
        head = QString::number(accepted.size()) + QStringLiteral(" editors have started. Follow their progress in "
                                                                 "Activity.");
    QStringList parts;
    if (!head.isEmpty())
        parts.append(head);
    if (anyHeld)
        parts.append(heldHandoffLine());
    const QString text = parts.join(QStringLiteral("\n\n"));
    if (reasons.isEmpty())
        return text;
    log::debug(QStringLiteral("agent"),
               QStringLiteral("editor handoff refused: ") + reasons.join(QStringLiteral(" | ")));
    if (text.isEmpty())
        return QStringLiteral("I couldn't hand this to the right editor, so nothing has started. Tell me to retry and "
                              "I will try again.");
    return text +
           QStringLiteral("\n\nAnother part could not be handed off yet. Tell me to retry it when you are ready.");
}

bool EditorHandoff::summaryIsAnswer(const QList<QVariantMap> &results) {
    for (const QVariantMap &r : results) {
        if (handoffAccepted(r) || waitsOnCard(r))
            return true;
    }
    return false;
}

const QRegularExpression &EditorHandoff::permissionRefusal() {
    static const QRegularExpression pattern(
        QStringLiteral("not one of|do(?:es)? not own|not yours|permission|not allowed|signed out|banned"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

bool EditorHandoff::canRepairEditorHandoff(const QList<QVariantMap> &results) {
    for (const QVariantMap &r : results) {
        if (!failed(r) || waitsOnCard(r))
            continue;
        if (!permissionRefusal().match(reasonOf(r)).hasMatch())
            return true;
    }
    return false;
}

std::optional<Failure> EditorHandoff::noteEditorRound(const RunContext &ctx, const QString &toolName,
                                                      const QList<QVariantMap> &results) {
    const std::shared_ptr<RunFailureLedger> ledger = RunFailureLedger::current(ctx);
    std::optional<Failure> toolFailure;
    if (ledger)
        toolFailure = ledger->takeToolFailure();
    bool roundFailed = false;
    if (toolName == tools::kAskEditor) {
        roundFailed = !summaryIsAnswer(results);
    } else {
        for (const QVariantMap &r : results)
            roundFailed = roundFailed || failed(r);
    }
    std::optional<Failure> failure;
    if (roundFailed) {
        for (const QVariantMap &r : results) {
            if ((failure = Failure::fromJson(r)))
                break;
        }
        if (!failure)
            failure = toolFailure;
    }
    if (ledger) {
        ledger->editorStepSeen = true;
        ledger->editorRoundFailed = roundFailed;
        ledger->editorRoundFailure = roundFailed ? failure : std::nullopt;
    }
    return failure;
}

std::optional<EditorRequestTarget> EditorHandoff::explicitEditorTargetForRequest(const QString &request) {
    const QString lower = request.toLower();
    static const QRegularExpression production(QStringLiteral(
        "\\b(through production|continue automatically|first[- ]frame|generate (?:the )?(?:four )?clips|assemble|"
        "timeline|transition|sound effects?|background music|render|publish)\\b"));
    if (production.match(lower).hasMatch())
        return std::nullopt;
    static const QRegularExpression docId(
        QStringLiteral("(?:\\bdoc(?:ument)?(?:_id)?\\b\\s*[=:]?\\s*|\\b(?:board|project)\\b\\s+)([a-z0-9_-]{10,})\\b"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList ids;
    for (auto it = docId.globalMatch(request); it.hasNext();) {
        const QString id = it.next().captured(1);
        if (!ids.contains(id))
            ids.append(id);
    }
    if (ids.size() != 1)
        return std::nullopt;
    static const QRegularExpression board(QStringLiteral("\\bboard\\b"));
    static const QRegularExpression image(QStringLiteral("\\bimage\\b"));
    static const QRegularExpression studio(QStringLiteral("\\b(video editor|video studio|studio)\\b"));
    static const QRegularExpression music(QStringLiteral("\\bmusic editor\\b"));
    static const QRegularExpression imageEditor(QStringLiteral("\\b(image editor|image)\\b"));
    int named = 0;
    for (const QRegularExpression *p : {&board, &image, &studio, &music})
        named += p->match(lower).hasMatch() ? 1 : 0;
    if (named != 1)
        return std::nullopt;
    QString kind;
    if (lower.contains(QLatin1String("board")))
        kind = QStringLiteral("board");
    else if (imageEditor.match(lower).hasMatch())
        kind = QStringLiteral("image");
    else if (studio.match(lower).hasMatch())
        kind = QStringLiteral("studio");
    else
        kind = QStringLiteral("music");
    return EditorRequestTarget{kind, ids.first()};
}

QString EditorHandoff::targetNote(const EditorRequestTarget &target) {
    return QStringLiteral("The request identifies editor ") + target.kind + QStringLiteral(" and document ") +
           target.docId +
           QStringLiteral(". Reuse that exact document if editing is requested. A document reference alone is not "
                          "permission to edit: honor requests to review, wait or keep content unchanged. Use the "
                          "normal Activity lifecycle and include verified avatar_id, context and parent_activity_id "
                          "when delegating.");
}

// ---- the hand-off route ----------------------------------------------------------

namespace {

EditorHandoffRoute::VideoProjectCheck &videoProjectCheck() {
    static EditorHandoffRoute::VideoProjectCheck check;
    return check;
}

EditorHandoffRoute::CurrentAvatar &currentAvatar() {
    static EditorHandoffRoute::CurrentAvatar lookup;
    return lookup;
}

// The person's scene_lists hold their video projects.
QCoro::Task<bool> storedVideoProject(QString id) {
    const QString trimmed = id.trimmed();
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user || trimmed.isEmpty() || trimmed.contains(QLatin1Char('/')))
        co_return false;
    try {
        auto reading = platform::Platform::instance().documents().get(platform::DocumentStore::doc(
            QStringLiteral("users/") + user->uid + QStringLiteral("/scene_lists/") + trimmed));
        const platform::DocumentSnapshot snapshot = co_await std::move(reading);
        co_return snapshot.exists;
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<bool> isVideoProject(QString id) {
    auto check = videoProjectCheck() ? videoProjectCheck()(id) : storedVideoProject(id);
    co_return co_await std::move(check);
}

QCoro::Task<std::optional<QString>> avatarNow() {
    try {
        auto lookup = currentAvatar() ? currentAvatar()() : CurrentAvatarService::currentAvatarId();
        co_return co_await std::move(lookup);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QString text(const QVariantMap &m, const char *key) { return scalarText(m.value(QString::fromLatin1(key))); }

QCoro::Task<QVariantMap> website(QString tool, QVariantMap arguments, QString conversationId, QString agentModel = {}) {
    WebsiteToolRequest request;
    request.tool = tool;
    request.arguments = arguments;
    request.conversationId = conversationId;
    request.agentModel = agentModel;
    auto running = WebsiteTools::run(request);
    co_return co_await std::move(running);
}

QVariantMap handoffFailure(const QString &error) {
    return QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("error"), error}};
}

// What preparing an "ask" leaves for the sending: an early answer, or the note of a
// named board and the editor a video project replaced.
struct Prepared {
    std::optional<QVariantMap> answer;
    QString namedBoardNote;
    QString replacedEditor;
};

QString openResultError(const DeviceToolResult &r) {
    if (!r.ok)
        return r.error.isEmpty() ? QStringLiteral("The editor did not open.") : r.error;
    const QString error = text(r.result, "error");
    return error.isEmpty() ? QStringLiteral("The editor did not open.") : error;
}

bool openFailed(const DeviceToolResult &r) {
    if (!r.ok)
        return true;
    const QVariant ok = r.result.value(QStringLiteral("ok"));
    return ok.typeId() == QMetaType::Bool && !ok.toBool();
}

QString failureCode(const DeviceToolResult &r) {
    if (r.failure)
        return r.failure->code;
    return text(mapOf(r.result.value(QStringLiteral("failure"))), "code");
}

QCoro::Task<Prepared> prepareAsk(DeviceTools *deviceTools, RunContext ctx, QVariantMap &args, LocalToolCall call) {
    Prepared out;
    if (DeviceTools::notifyOnlyTurn(ctx)) {
        out.answer = EditorHandoffRoute::notifyTurnHandoffRefusal();
        co_return out;
    }
    QString editor = text(args, "editor").trimmed();
    const QString message = text(args, "message");
    QString docId = text(args, "doc_id").trimmed();
    if (docId.isEmpty()) {
        if (const auto refusal = EditorHandoffRoute::oneItemEditorRefusal(message, docId, editor)) {
            out.answer = handoffFailure(*refusal);
            co_return out;
        }
    }

    bool avatarFilledHere = false;
    if (text(args, "avatar_id").trimmed().isEmpty() && text(args, "parent_activity_id").trimmed().isEmpty() &&
        docId.isEmpty()) {
        auto looking = avatarNow();
        const std::optional<QString> avatar = co_await std::move(looking);
        if (avatar && !avatar->trimmed().isEmpty()) {
            args.insert(QStringLiteral("avatar_id"), avatar->trimmed());
            avatarFilledHere = true;
        }
    }

    QString parent = ctx.activityId.trimmed();
    if (parent.isEmpty())
        parent = text(args, "parent_activity_id").trimmed();
    if (parent.isEmpty())
        parent = ActivityCoordinators::find(call.conversationId).value_or(QString());
    if (parent.isEmpty()) {
        QString title = message.trimmed();
        if (title.isEmpty())
            title = QStringLiteral("Work with the ") + (editor.isEmpty() ? QStringLiteral("editor") : editor) +
                    QStringLiteral(" agent");
        QVariantMap start{{QStringLiteral("action"), QStringLiteral("start")},
                          {QStringLiteral("title"), title},
                          {QStringLiteral("phase"), QStringLiteral("planning")}};
        const QString avatar = text(args, "avatar_id");
        if (!avatar.trimmed().isEmpty())
            start.insert(QStringLiteral("avatar_id"), avatar);
        auto starting = website(QStringLiteral("activity_run"), start, call.conversationId);
        const QVariantMap started = co_await std::move(starting);
        if (started.value(QStringLiteral("awaiting_approval")).toBool()) {
            out.answer = started;
            co_return out;
        }
        const QString activity = text(started, "activity_id").trimmed();
        const QVariant success = started.value(QStringLiteral("success"));
        if ((success.typeId() == QMetaType::Bool && !success.toBool()) || activity.isEmpty()) {
            const QString error = text(started, "error");
            out.answer =
                handoffFailure(error.isEmpty() ? QStringLiteral("Could not create the Activity coordinator before "
                                                                "delegating.")
                                               : error);
            co_return out;
        }
        ActivityCoordinators::remember(call.conversationId, activity);
        parent = activity;
    }
    args.insert(QStringLiteral("parent_activity_id"), parent);

    if (!args.contains(QStringLiteral("executor_device"))) {
        auto hosting = ThisInstall::hooks().editorHostDevice();
        const QString host = co_await std::move(hosting);
        if (!host.isEmpty())
            args.insert(QStringLiteral("executor_device"), host);
    }

    const bool newDocumentGiven = args.value(QStringLiteral("new_document")).toBool() &&
                                  args.value(QStringLiteral("new_document")).typeId() == QMetaType::Bool;
    if (editor == QLatin1String("image") && !docId.isEmpty() && !newDocumentGiven) {
        auto checking = isVideoProject(docId);
        const bool video = co_await std::move(checking);
        if (video) {
            out.replacedEditor = editor;
            editor = QStringLiteral("studio");
            args.insert(QStringLiteral("editor"), editor);
        }
    }

    bool newDocument = newDocumentGiven;
    if (!newDocument && docId.isEmpty())
        newDocument = EditorHandoffRoute::asksForNewDocument(message);

    QString title = text(args, "title").trimmed();
    if (title.isEmpty() && newDocument)
        title = EditorHandoffRoute::nameFromMessage(message);

    if (editor == QLatin1String("board") && docId.isEmpty()) {
        QString words = NamedBoards::boardNamingWords(call.request, ctx);
        if (words.trimmed().isEmpty())
            words = newDocument ? QString() : message;
        auto resolving = NamedBoards::resolveNamedBoard(call.conversationId, words, title);
        const std::optional<BoardRow> board = co_await std::move(resolving);
        if (board) {
            docId = board->id;
            args.insert(QStringLiteral("doc_id"), docId);
            args.remove(QStringLiteral("new_document"));
            if (avatarFilledHere)
                args.remove(QStringLiteral("avatar_id"));
            newDocument = false;
            out.namedBoardNote = QStringLiteral("You named \"") + board->title +
                                 QStringLiteral("\", so this went to that board (doc_id ") + board->id +
                                 QStringLiteral(") instead of the open one or a new one.");
        }
    }

    const QString windowEditor = editor == QLatin1String("music") ? QStringLiteral("studio") : editor;
    auto listing = website(QStringLiteral("editors"), QVariantMap{{QStringLiteral("action"), QStringLiteral("list")}},
                           call.conversationId);
    const QVariantMap editors = co_await std::move(listing);
    const QVariant listed = editors.value(QStringLiteral("success"));
    if (listed.typeId() == QMetaType::Bool && !listed.toBool()) {
        out.answer = editors;
        co_return out;
    }
    QVariantList kept;
    QStringList openDocs;
    for (const QVariant &entry : listOf(editors.value(QStringLiteral("open")))) {
        if (!isMap(entry))
            continue;
        const QVariantMap window = entry.toMap();
        if (!window.value(QStringLiteral("has_document")).toBool() || text(window, "editor") != windowEditor)
            continue;
        if (!docId.isEmpty() && text(window, "doc_id") != docId)
            continue;
        kept << window;
        if (!openDocs.contains(text(window, "doc_id")))
            openDocs << text(window, "doc_id");
    }
    if (!newDocument && docId.isEmpty() && openDocs.size() > 1) {
        out.answer =
            QVariantMap{{QStringLiteral("success"), false},
                        {QStringLiteral("error"),
                         QStringLiteral("Several documents are open. Select the intended doc_id from editors.")},
                        {QStringLiteral("editors"), kept}};
        co_return out;
    }
    if (!newDocument && !kept.isEmpty()) {
        docId = openDocs.value(0);
        args.insert(QStringLiteral("doc_id"), docId);
        auto fronting = AgentChrome::instance().bringToFront(docId, windowEditor);
        co_await std::move(fronting);
    } else {
        if (call.onProgress)
            call.onProgress(QStringLiteral("Opening the ") + editor + QStringLiteral(" editor\u2026"));
        QVariantMap open{{QStringLiteral("editor"), editor},
                         {QStringLiteral("preset"),
                          EditorHandoffRoute::imagePresetForHandoff(text(args, "aspect").trimmed(), message)},
                         {QStringLiteral("conversation_id"), call.conversationId},
                         {QStringLiteral("_activity_id"), parent},
                         {QStringLiteral("_creation_key"),
                          EditorHandoffRoute::creationKey(editor, text(args, "avatar_id"), message)}};
        const QString aspect = text(args, "aspect").trimmed();
        if (!aspect.isEmpty())
            open.insert(QStringLiteral("aspect"), aspect);
        if (newDocument)
            open.insert(QStringLiteral("new_document"), true);
        if (!title.isEmpty())
            open.insert(QStringLiteral("title"), title);
        if (!docId.isEmpty())
            open.insert(QStringLiteral("doc_id"), docId);
        const QString avatar = text(args, "avatar_id").trimmed();
        if (!avatar.isEmpty())
            open.insert(QStringLiteral("avatar_id"), avatar);
        const DeviceToolProgress quiet = [](const QVariantMap &) {};
        DeviceToolResult opened;
        if (deviceTools) {
            auto opening =
                deviceTools->execute(QStringLiteral("open_editor"), open, quiet, std::nullopt, call.name, false, ctx);
            opened = co_await std::move(opening);
            if (openFailed(opened) && EditorHandoffRoute::shouldRetryEditorOpen(openResultError(opened))) {
                if (call.onProgress)
                    call.onProgress(QStringLiteral("The ") + editor + QStringLiteral(" editor is still loading\u2026"));
                auto again = deviceTools->execute(QStringLiteral("open_editor"), open, quiet, std::nullopt, call.name,
                                                  false, ctx);
                opened = co_await std::move(again);
            }
        } else {
            opened = DeviceToolResult::failed(QStringLiteral("No editor can be opened here."));
        }
        if (openFailed(opened)) {
            const bool inCardRun = !ctx.activityId.trimmed().isEmpty();
            if (EditorHandoffRoute::editorWindowWaitsForPerson(inCardRun, docId, failureCode(opened), newDocument)) {
                args.insert(QStringLiteral("__window_blocked"), true);
            } else {
                QVariantMap answer = handoffFailure(openResultError(opened));
                if (opened.failure)
                    answer.insert(QStringLiteral("failure"), opened.failure->toJson());
                else if (isMap(opened.result.value(QStringLiteral("failure"))))
                    answer.insert(QStringLiteral("failure"), opened.result.value(QStringLiteral("failure")));
                out.answer = answer;
                co_return out;
            }
        } else if (!text(opened.result, "doc_id").trimmed().isEmpty()) {
            docId = text(opened.result, "doc_id").trimmed();
            args.insert(QStringLiteral("doc_id"), docId);
        }
    }
    args.remove(QStringLiteral("new_document"));
    if (!title.isEmpty())
        args.insert(QStringLiteral("title"), title);
    args.remove(QStringLiteral("aspect"));
    args.insert(QStringLiteral("wait"), false);
    co_return out;
}

QCoro::Task<QVariantMap> withOp(DeviceTools *deviceTools, RunContext ctx, LocalToolCall call, QString op) {
    call.arguments.insert(QStringLiteral("op"), op);
    auto running = EditorHandoffRoute::run(deviceTools, ctx, call);
    co_return co_await std::move(running);
}

} // namespace

QCoro::Task<QVariantMap> EditorHandoffRoute::run(DeviceTools *deviceTools, RunContext ctx, LocalToolCall call) {
    QVariantMap args = call.arguments;
    QString op = text(args, "op").trimmed();
    if (op.isEmpty())
        op = QStringLiteral("ask");
    args.remove(QStringLiteral("op"));
    QString tool;
    if (op == QLatin1String("ask"))
        tool = QStringLiteral("ask_editor");
    else if (op == QLatin1String("check"))
        tool = QStringLiteral("check_editor");
    else if (op == QLatin1String("stop"))
        tool = QStringLiteral("stop_editor");
    else
        co_return handoffFailure(QStringLiteral("Unknown editor step \"") + op +
                                 QStringLiteral("\". Use ask, check or stop."));

    Prepared prepared;
    if (op == QLatin1String("ask")) {
        auto preparing = prepareAsk(deviceTools, ctx, args, call);
        prepared = co_await std::move(preparing);
        if (prepared.answer)
            co_return *prepared.answer;
    }
    if (op == QLatin1String("check"))
        args.remove(QStringLiteral("wait_seconds"));
    QString agentModel;
    if (op == QLatin1String("ask")) {
        const std::optional<QString> routable =
            routableAgentModel(call.model.isEmpty() ? std::nullopt : std::optional<QString>(call.model));
        agentModel = routable.value_or(QStringLiteral("quillmere/auto"));
    }
    auto sending = website(tool, args, call.conversationId, agentModel);
    QVariantMap answer = co_await std::move(sending);
    if (!prepared.namedBoardNote.isEmpty())
        answer.insert(QStringLiteral("named_board"), prepared.namedBoardNote);
    if (op == QLatin1String("ask") && answer.value(QStringLiteral("timed_out")).toBool()) {
        auto adopting = adoptTimedOutHandoff(args, answer, call.conversationId);
        co_return co_await std::move(adopting);
    }
    if (op == QLatin1String("ask") && answer.value(QStringLiteral("waiting_for_window")).toBool()) {
        answer.insert(QStringLiteral("note"),
                      QStringLiteral("The job is queued for this document and starts by itself when the person opens "
                                     "it. Tell them exactly: \"") +
                          editorWindowWaitReply(text(args, "editor")) +
                          QStringLiteral("\" Do not say a result is coming, do not name tools, and do not open or hand "
                                         "it over again."));
        co_return answer;
    }
    if (!prepared.replacedEditor.isEmpty()) {
        answer.insert(QStringLiteral("routed_to"), QStringLiteral("studio"));
        answer.insert(QStringLiteral("routing_note"),
                      text(args, "doc_id") +
                          QStringLiteral(" is a video project, so this went to its studio editor, not "
                                         "the ") +
                          prepared.replacedEditor +
                          QStringLiteral(" editor. A video's cover, frames and timeline are always the studio "
                                         "editor's."));
    }
    co_return answer;
}

QCoro::Task<QVariantMap> EditorHandoffRoute::askEditor(DeviceTools *deviceTools, RunContext ctx, LocalToolCall call) {
    return withOp(deviceTools, ctx, call, QStringLiteral("ask"));
}

QCoro::Task<QVariantMap> EditorHandoffRoute::checkEditor(DeviceTools *deviceTools, RunContext ctx, LocalToolCall call) {
    return withOp(deviceTools, ctx, call, QStringLiteral("check"));
}

QCoro::Task<QVariantMap> EditorHandoffRoute::stopEditor(DeviceTools *deviceTools, RunContext ctx, LocalToolCall call) {
    return withOp(deviceTools, ctx, call, QStringLiteral("stop"));
}

std::optional<QString> EditorHandoffRoute::oneItemEditorRefusal(const QString &message, const QString &docId,
                                                                const QString &editor) {
    if (!docId.trimmed().isEmpty())
        return std::nullopt;
    const QString lower = message.toLower();
    static const QRegularExpression imageWork(QStringLiteral(
        "\\b(deck|slides?|presentation|carousel|composit\\w*|layers?|pages?|collage|mood ?board|thumbnail set|image "
        "editor|in the editor)\\b"));
    static const QRegularExpression musicWork(
        QStringLiteral("\\b(project|timeline|stems?|mix|edit the track|lyrics card|video)\\b"));
    if (editor == QLatin1String("image") && !imageWork.match(lower).hasMatch())
        return QStringLiteral("Not an editor job: one picture, or a change to one, is answered in this chat. Call "
                              "image_generation instead (for a change: is_edit true and the picture's URL in "
                              "image_urls; say only the change and what to keep).");
    if (editor == QLatin1String("music") && !musicWork.match(lower).hasMatch())
        return QStringLiteral("Not an editor job: one song is answered in this chat. Call music_generation instead.");
    return std::nullopt;
}

QVariantMap EditorHandoffRoute::notifyTurnHandoffRefusal() {
    return QVariantMap{
        {QStringLiteral("success"), false},
        {QStringLiteral("ok"), false},
        {QStringLiteral("started"), false},
        {QStringLiteral("not_run"), true},
        {QStringLiteral("refused"), QStringLiteral("not_started_by_the_person")},
        {QStringLiteral("error"),
         QStringLiteral("Not sent. This turn was started by the editor's report, not by the person, so it only tells "
                        "them what happened. If the editor asked something, pass its question on in plain words and "
                        "end your turn: the person answers it, and their answer starts the next step.")}};
}

QString EditorHandoffRoute::imagePresetForHandoff(const QString &aspect, const QString &message) {
    QString compact = aspect;
    compact.remove(QRegularExpression(QStringLiteral("\\s")));
    if (compact == QLatin1String("9:16"))
        return QStringLiteral("story");
    const QString lower = message.toLower();
    static const QRegularExpression story(QStringLiteral("\\b(vertical|reel|story|stories|tiktok|shorts)\\b"));
    static const QRegularExpression deck(QStringLiteral("\\b(deck|slides?|presentation)\\b"));
    if (story.match(lower).hasMatch())
        return QStringLiteral("story");
    if (deck.match(lower).hasMatch())
        return QStringLiteral("presentation");
    if (lower.contains(QLatin1String("carousel")))
        return QStringLiteral("carousel");
    return QStringLiteral("poster");
}

bool EditorHandoffRoute::shouldRetryEditorOpen(const QString &error) {
    const QString lower = error.toLower();
    return lower.contains(QLatin1String("did not become ready within 60 seconds")) ||
           lower.contains(QLatin1String("same tab is retained"));
}

bool EditorHandoffRoute::editorWindowWaitsForPerson(bool inCardRun, const QString &docId, const QString &code,
                                                    bool newDocument) {
    return code == QLatin1String("editor_unavailable") && !docId.trimmed().isEmpty() && !newDocument && !inCardRun;
}

QString EditorHandoffRoute::editorWindowWaitReply(const QString &editor) {
    QString window;
    if (editor == QLatin1String("board"))
        window = QStringLiteral("board");
    else if (editor == QLatin1String("image"))
        window = QStringLiteral("image editor");
    else if (editor == QLatin1String("music"))
        window = QStringLiteral("music editor");
    else
        window = QStringLiteral("video editor");
    return QStringLiteral("The ") + window + QStringLiteral(" window didn't open. Open the ") + window +
           QStringLiteral(" and I'll start there.");
}

QString EditorHandoffRoute::nameFromMessage(const QString &message) {
    static const QRegularExpression named(QStringLiteral("\\bnamed\\s+[\"']?(.+?)[\"']?(?:\\s+(?:with|and)\\b|[.!]|$)"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = named.match(message);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

bool EditorHandoffRoute::asksForNewDocument(const QString &message) {
    static const QRegularExpression asks(
        QStringLiteral("\\b(?:create|start|make|open)\\s+(?:a\\s+)?new\\s+(?:board|project|document)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return asks.match(message).hasMatch();
}

QString EditorHandoffRoute::creationKey(const QString &editor, const QString &avatarId, const QString &message) {
    const QByteArray key = (editor + QLatin1Char(':') + avatarId + QLatin1Char(':') + message).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex());
}

QCoro::Task<QVariantMap> EditorHandoffRoute::adoptTimedOutHandoff(QVariantMap arguments, QVariantMap answer,
                                                                  QString conversationId) {
    const QString editor = text(arguments, "editor");
    const QString message = text(arguments, "message").trimmed();
    const QString parent = text(arguments, "parent_activity_id").trimmed();
    const QString docId = text(arguments, "doc_id");
    for (int look = 0; look < 2; ++look) {
        if (look == 1) {
            auto waiting = delay(kSecondLookMs);
            co_await std::move(waiting);
        }
        auto checking = website(QStringLiteral("check_editor"), QVariantMap{}, conversationId);
        const QVariantMap running = co_await std::move(checking);
        for (const QVariant &entry : listOf(running.value(QStringLiteral("running")))) {
            if (!isMap(entry))
                continue;
            const QVariantMap job = entry.toMap();
            if (text(job, "editor") != editor)
                continue;
            const bool hasParent = job.contains(QStringLiteral("parent_activity_id")) &&
                                   !isNull(job.value(QStringLiteral("parent_activity_id")));
            const bool sameJob = (!parent.isEmpty() && text(job, "parent_activity_id") == parent) ||
                                 (!hasParent && !message.isEmpty() && text(job, "asked").trimmed() == message);
            const QString jobDoc = text(job, "doc_id");
            const bool docAgrees = docId.isEmpty() || jobDoc.isEmpty() || jobDoc == docId;
            if (!sameJob || !docAgrees)
                continue;
            co_return QVariantMap{
                {QStringLiteral("success"), true},
                {QStringLiteral("ok"), true},
                {QStringLiteral("started"), true},
                {QStringLiteral("reused"), true},
                {QStringLiteral("job_id"), job.value(QStringLiteral("job_id"))},
                {QStringLiteral("parent_activity_id"), arguments.value(QStringLiteral("parent_activity_id"))},
                {QStringLiteral("editor"), editor},
                {QStringLiteral("note"), QStringLiteral("The handoff reply timed out, but the ") + editor +
                                             QStringLiteral(" job is running. Activity and the editor transcript track "
                                                            "it; do not submit it again.")}};
        }
    }
    answer.insert(QStringLiteral("handoff_unknown"), true);
    answer.insert(QStringLiteral("failure"),
                  QVariantMap{{QStringLiteral("code"), QStringLiteral("editor_unavailable")},
                              {QStringLiteral("retryable"), true},
                              {QStringLiteral("message"),
                               QStringLiteral("The editor handoff timed out and no running job was found.")}});
    co_return answer;
}

void EditorHandoffRoute::setVideoProjectCheck(VideoProjectCheck check) { videoProjectCheck() = std::move(check); }

void EditorHandoffRoute::setCurrentAvatar(CurrentAvatar lookup) { currentAvatar() = std::move(lookup); }

} // namespace qm
