#pragma once
// How much of a model's context window an agent turn may fill, in characters and
// messages. The chat learns a model's window (its size in tokens, or a scale found
// from the model's own answers); until something is learned the numbers are those of
// a 200,000-token model.

#include <QHash>
#include <QString>

#include <optional>

namespace qm {

struct ContextBudget {
    // The transcript size in characters above which a turn's transcript is compacted.
    qint64 compactAbove = 160000;
    // The size in characters that the word-for-word tail is shrunk to.
    qint64 tailBudget = 100000;
    // The least number of history messages replayed word for word.
    int historyKeep = 20;
    // The step in which the history window's start moves.
    int historyStep = 20;

    // The budget of a model of that many tokens (the defaults without a size above 0).
    static ContextBudget forModel(std::optional<qint64> contextTokens);
    // The defaults scaled by x (the defaults when x is not a finite number above 0).
    static ContextBudget scaled(double x);

    bool operator==(const ContextBudget &) const = default;
};

class ModelContext {
public:
    // The budget of a model: its learned scale when there is one, else its learned size.
    static ContextBudget budgetFor(const std::optional<QString> &model);

    static void learnScale(const QString &model, double scale);
    static void learnContextTokens(const QString &model, qint64 tokens);
    // Tests: forget everything learned.
    static void reset();

private:
    static QHash<QString, double> &scales();
    static QHash<QString, qint64> &sizes();
};

} // namespace qm
