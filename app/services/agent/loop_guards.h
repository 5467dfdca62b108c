#pragma once
// The agent loop's guards: the failed-step streak, server steps that wait on the
// person, the run failure ledger of a card run, typed stops and the texts the
// loop writes for the model.

#include "core/run_context.h"
#include "services/agent/failure.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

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
};

// A refusal result: "success" false, "not_run" true and the error.
QVariantMap refusalResult(const QString &error);

bool approvalDeclined(const QVariantMap &result);
bool pendsDecision(const QVariantMap &result);
QVariantMap resultBody(const QVariantMap &result);
std::optional<QString> stopSayOf(const QVariantMap &result);
std::optional<QString> sayEndsTurn(const QString &toolName, const QVariantMap &result, int callsInRound,
                                   bool steerWaiting);

bool isPlainStop(const QString &text);
QString typedStopReason(const QString &text);

QStringList personsWordsOf(const QVariantList &transcript, const QString &claimedAnswer, const QStringList &briefs,
                           bool claimedTurn);
QString unfinishedNote(const QString &request, const QStringList &openSteps, bool personStopped);
QString withModelNotice(const QString &answer, const QString &notice);
QString planNote(const QString &block, bool replacesEarlier);

// Every run of white space as one space, trimmed.
QString squashSpace(const QString &text);

} // namespace qm
