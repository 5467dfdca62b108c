#pragma once
// The agent loop's guards: the failed-step streak, server steps that wait on the
// person, the LinkedIn sponsor take-over, the run failure ledger of a card run,
// the tool results that end a turn, typed stops, the plan note and linked editor
// jobs, and the texts the loop writes for the model.

#include "foundation/run_context.h"
#include "services/agent/contract/failure.h"
#include "services/agent/loop/typed_stop.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class FailedStepStreak {
public:
    static constexpr int kLimit = 10;
    // Whether the streak has stopped the turn after taking result into account.
    bool note(const QVariantMap &result);
    bool stopped() const { return m_inRow >= kLimit || m_mostRepeats >= kLimit; }
    QString message() const;
    Failure failure() const { return Failure::of(QStringLiteral("unknown"), message()); }

private:
    int m_inRow = 0;
    QString m_lastError;
    QHash<QString, int> m_repeats;
    int m_mostRepeats = 0;
};

class WaitingServerSteps {
public:
    bool note(const QString &toolName, const QVariantMap &result);
    std::optional<QVariantMap> refusal(const QString &toolName) const;

private:
    QHash<QString, QString> m_waiting;
};

// What a card run's turn ended with, for the card runner. Kept in the run
// context of a card run; absent elsewhere.
struct RunFailureLedger {
    std::optional<Failure> endedFailure;
    bool editorRoundFailed = false;
    std::optional<Failure> editorRoundFailure;
    bool editorStepSeen = false;
    std::optional<Failure> toolFailure;

    static std::shared_ptr<RunFailureLedger> current(const RunContext &ctx) { return ctx.get<RunFailureLedger>(); }
    std::optional<Failure> takeToolFailure() {
        auto f = toolFailure;
        toolFailure.reset();
        return f;
    }
    // An editor step was noted: whether its round failed, and with what.
    void noteEditorStep(bool roundFailed, const std::optional<Failure> &failure) {
        editorStepSeen = true;
        editorRoundFailed = roundFailed;
        editorRoundFailure = roundFailed ? failure : std::nullopt;
    }
};

// The person's own words that briefed a card run (its run prompt and its task's prompt,
// each of at least 20 characters). Kept in the run context of a card run by the card
// runner; absent elsewhere.
struct CardRunBriefs {
    QStringList briefs;
};

// Keeps the model from fighting LinkedIn's page by hand once the sponsor routine
// said it is stuck: after 6 more browser steps, further ones are refused with the
// words to give up cleanly.
class SponsorTakeover {
public:
    static constexpr int kLimit = 6;
    void note(const QString &toolName, const QVariantMap &arguments, const QVariantMap &result);
    std::optional<QVariantMap> refusal(const QString &toolName) const;

    bool stuck() const { return m_stuck; }
    int tries() const { return m_tries; }
    QString campaign() const { return m_campaign; }

private:
    bool m_stuck = false;
    int m_tries = 0;
    QString m_campaign;
    QString m_stuckError;
};

// The digits of a LinkedIn campaign id (after the last ":"), or "".
QString sponsorCampaignDigits(const QVariant &value);
// The instruction to give up through ads_management, with the words for the person.
QString sponsorGiveUpWords(const QString &campaignDigits, const QString &stuckError);

// A refusal result: "success" false, "not_run" true and the error.
QVariantMap refusalResult(const QString &error);

bool approvalDeclined(const QVariantMap &result);
bool pendsDecision(const QVariantMap &result);
QVariantMap resultBody(const QVariantMap &result);
std::optional<QString> stopSayOf(const QVariantMap &result);
std::optional<QString> sayEndsTurn(const QString &toolName, const QVariantMap &result, int callsInRound,
                                   bool steerWaiting);

// The final answer that ends the turn after a coordinator tool (a publish waiting
// on its card, a finished or waiting activity run), or none.
std::optional<QString> coordinatorTurnEnd(const QString &toolName, const QVariantMap &arguments,
                                          const QVariantMap &result, const QString &stepText);

QStringList personsWordsOf(const QVariantList &transcript, const QString &claimedAnswer, const QStringList &briefs,
                           bool claimedTurn);
QString unfinishedNote(const QString &request, const QStringList &openSteps, bool personStopped);
QString withModelNotice(const QString &answer, const QString &notice);
QString planNote(const QString &block, bool replacesEarlier);
// The plan message to append before a model call, or none while the latest plan
// note already shows this block.
std::optional<QVariantMap> planNoteMessage(const QVariantList &transcript, const QString &block);

class TodoTree;
// Reads editor job records (job id -> stored fields) for the given ids.
using LinkedJobsReader = std::function<QCoro::Task<QVariantMap>(QStringList)>;
// The person's users/{uid}/agent_jobs documents of the first 20 ids; {} without a
// signed-in person or ids. Ids that are not a plain document id are skipped.
QCoro::Task<QVariantMap> readLinkedJobsFromFirestore(QStringList jobIds);
// Before a model call: reads the plan's linked jobs and applies their states. Any
// failure leaves the plan as it was. The tree must outlive the call.
QCoro::Task<void> refreshLinkedJobs(TodoTree &tree, LinkedJobsReader reader = readLinkedJobsFromFirestore);

// Every run of white space as one space, trimmed.
QString squashSpace(const QString &text);

} // namespace qm
