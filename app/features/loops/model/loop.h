#pragma once
// One activity card: a reminder, a repeat, a commitment, an agent task or a request
// that waits on the person, read from the stored document users/{uid}/loops/{id}. The
// whole activity side passes it around and only reads it: a change is a new value
// (`copyWith`, or reading the document again). Its maps are shared with the document
// it was read from; nobody modifies them.
//
// A card may carry a `run` map: the state of the agent work attached to it, written by
// the backend and by this computer's runner as single keys. The card never writes it;
// the run getters below answer every question about it (active, waiting on the person
// and since when, interrupted, stalled, failed with a retry ahead, driven by an outside
// tool, which editor it needs, what the offered answers mean). They are pure readings
// of the card and the time given to them.
//
// Card times are `LoopTime`s (loop_time.h), written in the one card time form.
// Texts that may be absent are empty when absent. Card ids are "lp_" and 32 lowercase
// hexadecimal digits (`newId`); an id beginning "ar_" is a virtual card that stands for
// an approval and is never stored.

#include "features/loops/model/time/loop_time.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace qm {

// A stored card field of the wrong kind: the document cannot be read as a card.
class LoopReadError : public std::runtime_error {
public:
    explicit LoopReadError(const QString &field);
    const QString &field() const { return m_field; }

private:
    QString m_field;
};

// The fields `Loop::copyWith` changes; a field left unset keeps its value.
struct LoopChanges {
    std::optional<QString> text;
    std::optional<QVariantMap> context;
    std::optional<QString> kind;
    std::optional<QString> note;
    std::optional<QString> state;
    std::optional<QVariantMap> run;
};

struct Loop {
    QString id;
    QString text;
    QVariantMap context; // normalised by CardContext::read
    QString kind = QStringLiteral("reflect");
    QString note;
    QString state = QStringLiteral("committed");
    QString origin = QStringLiteral("manual");
    std::optional<LoopTime> dueAt;
    std::optional<LoopTime> nextFireAt;
    bool hasTime = false;
    QString repeatFreq = QStringLiteral("none");
    QList<qint64> repeatWeekdays;
    std::optional<qint64> repeatDay;
    std::optional<qint64> effortMin;
    QString sourceRef;
    QString conversationId;
    std::optional<double> sortOrder;
    std::optional<LoopTime> createdAt;
    std::optional<LoopTime> updatedAt;
    std::optional<LoopTime> restoredAt;
    std::optional<LoopTime> lastFiredAt;
    std::optional<LoopTime> closedAt;
    std::optional<LoopTime> lastDoneAt;
    QString lastDoneSource;
    QString columnId;
    QString assignee;
    QString avatarId;
    bool system = false;
    std::optional<QVariantMap> run;
    std::optional<QVariantMap> agentTask;
    QString mediaType;
    bool filed = false;
    std::optional<QVariantMap> place;
    QVariantList steps; // maps with "text" (not empty) and "done" (bool)
    QStringList bring;
    std::optional<QVariantMap> help;
    std::optional<QVariantMap> source;
    std::optional<QVariantMap> trigger;
    std::optional<QVariantMap> ask;
    QString seriesLoopId;

    // ---- stored form ---------------------------------------------------------------

    // The card of a stored document. Missing fields take their defaults; a time that
    // does not read, a blank text of an optional field and a carried value of another
    // shape count as absent. "text", "kind", "note", "state", "origin", "id" and
    // "repeat"."freq" must be texts, "has_time" and "system" booleans, "effort_min",
    // "sort_order" and "repeat"."day" numbers, "repeat", "run" and "agent_task" maps and
    // "repeat"."weekdays" a list of numbers: another kind there throws LoopReadError
    // (never a partly read card).
    static Loop fromFirestore(const QString &documentId, const QVariantMap &data);
    // The same, answering none for a document that cannot be read, so that a list of
    // cards skips it (and logs `problem`) instead of failing whole.
    static std::optional<Loop> tryFromFirestore(const QString &documentId, const QVariantMap &data,
                                                QString *problem = nullptr);
    // The document of a new card: times in the card time form, "created_at" (now when
    // the card has none) and "updated_at" (always now) stamped with `now`; "repeat" as
    // {"freq", "weekdays", "day", "until": null}. Fields the store and the scheduler own
    // ("conversation_id", "column_id", "closed_at", "last_fired_at", "last_done_at",
    // "last_done_source") are never written here.
    QVariantMap toFirestore(const LoopTime &now) const;
    QVariantMap toFirestore() const;

    // A new card id: "lp_" and 32 lowercase hexadecimal digits (a random UUID).
    static QString newId();
    // Whether the text is a stored card id of that form.
    static bool isCardId(const QString &id);

    Loop copyWith(const LoopChanges &changes) const;
    // Whether the two cards show the same content (every field compared).
    bool sameContent(const Loop &other) const;
    // Structural equality of decoded values: maps by keys and values, lists element by
    // element, numbers by value.
    static bool deepEquals(const QVariant &a, const QVariant &b);
    // year * 10000 + month * 100 + day of the time's local day (of the date-time's own
    // day for a QDateTime).
    static int dayKey(const LoopTime &time);
    static int dayKey(const QDateTime &time);

    // ---- card getters --------------------------------------------------------------

    bool isOpen() const; // proposed, committed or scheduled
    bool isProposed() const { return state == QLatin1String("proposed"); }
    bool isDone() const { return state == QLatin1String("done"); }
    bool isDropped() const { return state == QLatin1String("dropped"); }
    bool isAskCard() const { return origin == QLatin1String("ask"); }
    bool isVirtual() const { return id.startsWith(QLatin1String("ar_")); }
    bool repeats() const { return repeatFreq != QLatin1String("none"); }
    // Due and not done by `now`: a card with a time of day once that time has passed, a
    // day card from the next day on; never a proposed or closed card.
    bool isOverdueAt(const LoopTime &now) const;
    bool isOverdue() const;
    // "idea", "draft", "intr", "story", "gate" or "question" when `sourceRef` is that
    // word, ":" and an approval event id; else empty.
    QString approvalKind() const;
    QString approvalEventId() const;
    QString ideaEventId() const;
    QString journalEntryId() const;
    // The context to show: the card's context with its origin, avatar, run and agent task.
    QVariantMap displayContext() const;
    // Only its "avatars" (maps with "id" and, when known, "name").
    QVariantList displayAvatars() const;
    // The sources the display context is read from.
    QVariantList displaySources() const;

    // ---- run getters ---------------------------------------------------------------
    // Texts are trimmed; empty when the run, the key or a text value is missing.

    const QVariantMap &runMap() const; // empty without a run
    // The stored snake_case key of a run key named in camelCase ("claimId" ->
    // "claim_id"); empty for a name the run does not have.
    static QString runKey(QStringView camelName);

    bool isOverdueForDisplayAt(const LoopTime &now) const;

    QString runStatus() const;
    QString runPhase() const;
    bool runActive() const;     // queued, running, waiting for an editor or a desktop
    bool runNeedsInput() const; // needs_input, with no phase or waiting_for_user
    bool runOpen() const;
    bool runFailed() const;
    bool runStoppedByPerson() const;
    bool runWaitsForEditorWindow() const;
    bool runWorking() const;
    bool runWorkingAt(const LoopTime &now) const;

    QString runPrompt() const;
    QString runModel() const;
    QString runDetail() const;
    QString runLiveDetail() const;
    QString runError() const;
    QString runNeeds() const;
    QString runNeedsEventId() const;
    QString runNeedsApprovalId() const;
    QString runResumeKind() const;
    QString runResumeWith() const;
    QString runExecutorDevice() const;
    QString runClaimId() const;
    QString runParentRunId() const;
    QString runAgentId() const; // the run's agent, else the card's assignee
    QString runConversationId() const;
    QString runEditorUrl() const;
    std::optional<LoopTime> runUpdatedAt() const;
    std::optional<LoopTime> runQueuedAt() const;
    std::optional<LoopTime> runFinishedAt() const;
    std::optional<LoopTime> runStartedAt() const;        // else queued
    std::optional<LoopTime> runBeatAt() const;           // updated, else started
    std::optional<LoopTime> runAttemptStartedAt() const; // else started
    std::optional<double> runProgress() const;           // 0 ... 1
    QStringList runStages() const;
    int runStage() const; // 1 ... stages; 0 without stages

    QVariantList runPendingQuestions() const;
    QStringList runQueuedEventIds() const;
    QStringList runAskedOptions() const;
    std::optional<LoopTime> runWaitingSince() const;
    bool runWasInterrupted() const;
    bool runNeedsDecision() const;
    bool runAsksContinueHere() const;
    bool runWaitsOnYou(const LoopTime &now) const;

    bool runRetryAhead(const LoopTime &now) const;
    bool runIsStale(const LoopTime &now) const;
    bool runStalled(const LoopTime &now) const;
    bool runPausedAt(const LoopTime &now) const;
    bool runNeedsAttention(const LoopTime &now) const;
    bool runEndedUnfinished(const LoopTime &now) const;
    bool runIsProblem(const LoopTime &now) const;

    bool runOwnedByEditor() const;
    bool runHasEditorResultsReady() const;
    QString runEditorKey() const; // "board", "image", "music" or "video"
    QString runEditorNoun() const;
    bool runMcpDriven() const;
    QString runMcpClient() const; // "Codex" or "Claude"
    bool runMcpQuietAt(const LoopTime &now) const;
    bool runDeadMcpHead() const;

    bool runHasAnswerableApproval() const;
    // "once", "run" or "no" for the offered answer at the index; empty for none.
    QString approvalValueAt(qsizetype index) const;
    bool runApprovalLapsedAt(const LoopTime &now) const;
    QVariantList runGateQuestions() const;
    static std::optional<LoopTime> askedAtOf(const QVariantMap &question);
    static bool gateLapsedAt(const QVariantMap &question, const LoopTime &now);
    static QString gateValueAt(const QVariantMap &question, qsizetype index);
    // The first answer to the lost-device question: the run goes on.
    static QString carryOnAnswer();
};

} // namespace qm
