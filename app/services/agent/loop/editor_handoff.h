#pragma once
// Rules for a round of the agent loop that handed production work to the person's
// web editors (board, image editor, video editor, music editor) through ask_editor.
// Such a round does not go on talking: the turn ends after it with a short summary
// of what started, what waits for the person's OK and what was not handed off,
// unless one repair attempt is worth making. Also: what the run failure ledger of a
// card run learns about editor steps, and whether a production request itself names
// one editor and one document.
//
// Plain functions; the patterns are compiled once and shared.

#include "foundation/run_context.h"
#include "services/agent/contract/failure.h"
#include "services/agent/tools/local_tools.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class DeviceTools;

// The editor kind and document id a request names.
struct EditorRequestTarget {
    QString kind; // "board", "image", "studio" or "music"
    QString docId;
    bool operator==(const EditorRequestTarget &) const = default;
};

class EditorHandoff {
public:
    // The system message given when every hand-off of a one-after-another round
    // answered that it was not an editor job.
    static const QString &notAnEditorJobNote();
    // The one repair note of a turn.
    static const QString &repairNote();

    // "started" true and neither "ok" nor "success" false.
    static bool handoffAccepted(const QVariantMap &result);
    // "awaiting_approval" true with a non-empty "approval_id".
    static bool waitsOnCard(const QVariantMap &result);
    // Every result's "error" begins with "Not an editor job" (and there is one).
    static bool allNotEditorJobs(const QList<QVariantMap> &results);

    // The noun of an "editor" kind: "board", "image editor", "video editor",
    // "music editor", else "editor".
    static QString editorNoun(const QString &kind);

    // The summary that ends the turn after a hand-off round.
    static QString editorHandoffSummary(const QList<QVariantMap> &results, const QString &request);
    // Whether the summary ends the turn as its answer (something started or waits on
    // a card) rather than as an error.
    static bool summaryIsAnswer(const QList<QVariantMap> &results);
    // "Waiting for your OK. Nothing runs until you answer."
    static QString heldHandoffLine();
    // The sentence for a single started editor.
    static QString oneEditorStarted(const QVariantMap &result, const QString &request);
    // A short lower-cased gist of a steering message, or empty.
    static QString steerGist(const QString &text);

    // Whether one repair note is worth giving for the round.
    static bool canRepairEditorHandoff(const QList<QVariantMap> &results);
    // Refusal reasons that no repair can fix.
    static const QRegularExpression &permissionRefusal();

    // Notes a round of toolName in the run failure ledger of ctx (when there is
    // one) and gives the round's failure, or none when it did not fail.
    static std::optional<Failure> noteEditorRound(const RunContext &ctx, const QString &toolName,
                                                  const QList<QVariantMap> &results);

    // The editor and document a production request names, or none.
    static std::optional<EditorRequestTarget> explicitEditorTargetForRequest(const QString &request);
    // The system message for a request that names its editor and document.
    static QString targetNote(const EditorRequestTarget &target);
};

// The desktop side of handing a job to an editor's own agent (ask_editor, check_editor,
// stop_editor): refuses jobs that belong in the chat and hand-offs in turns the person
// did not start, ties every job to an activity coordinator card, names this computer
// as the executor when it hosts editors, sends work on a video project to the studio
// editor, points board work at a board the person named, finds or opens the editor
// window here, and turns the bridge's answers into results that tell the model what
// to do next.
class EditorHandoffRoute {
public:
    static constexpr qint64 kSecondLookMs = 5'000;

    // The route: "op" ("ask" when missing, "check" or "stop") and the hand-off's
    // arguments in call.arguments; call.name is the grant of the open_editor call.
    static QCoro::Task<QVariantMap> run(DeviceTools *deviceTools, RunContext ctx, LocalToolCall call);

    // The entry points of the three tools: the route with its op set.
    static QCoro::Task<QVariantMap> askEditor(DeviceTools *deviceTools, RunContext ctx, LocalToolCall call);
    static QCoro::Task<QVariantMap> checkEditor(DeviceTools *deviceTools, RunContext ctx, LocalToolCall call);
    static QCoro::Task<QVariantMap> stopEditor(DeviceTools *deviceTools, RunContext ctx, LocalToolCall call);

    // The refusal sentence of a one-picture or one-song job, or none.
    static std::optional<QString> oneItemEditorRefusal(const QString &message, const QString &docId,
                                                       const QString &editor);
    static QVariantMap notifyTurnHandoffRefusal();
    // "story", "presentation", "carousel" or "poster".
    static QString imagePresetForHandoff(const QString &aspect, const QString &message);
    static bool shouldRetryEditorOpen(const QString &error);
    static bool editorWindowWaitsForPerson(bool inCardRun, const QString &docId, const QString &code, bool newDocument);
    static QString editorWindowWaitReply(const QString &editor);
    // The name a message gives after "named", or empty.
    static QString nameFromMessage(const QString &message);
    // Whether the message asks for a new board, project or document.
    static bool asksForNewDocument(const QString &message);
    // The lower-case hexadecimal SHA-256 of "<editor>:<avatar_id>:<message>".
    static QString creationKey(const QString &editor, const QString &avatarId, const QString &message);
    // The answer to a hand-off whose reply timed out: the running job when one of the two
    // looks finds it, else the bridge's answer marked unknown and retryable.
    static QCoro::Task<QVariantMap> adoptTimedOutHandoff(QVariantMap arguments, QVariantMap answer,
                                                         QString conversationId);

    // Whether an id names one of the person's video projects (the default reads the
    // person's scene_lists); replaceable.
    using VideoProjectCheck = std::function<QCoro::Task<bool>(QString id)>;
    static void setVideoProjectCheck(VideoProjectCheck check);
    // The person's current avatar id; replaceable.
    using CurrentAvatar = std::function<QCoro::Task<std::optional<QString>>()>;
    static void setCurrentAvatar(CurrentAvatar lookup);
};

} // namespace qm
