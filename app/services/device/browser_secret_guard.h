#pragma once
// The guard of the agent's browser steps: a step that would type a password, a
// one-time code or payment details is handed to the person instead. It judges a step by
// what it types and by the labels of the fields it targets; the pages the browser
// showed before are not remembered yet, so a step is judged by its own arguments.

#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

class BrowserSecretGuard {
public:
    // A refusal text (ending with the hand-over words), or none when the step may run.
    static std::optional<QString> check(const QString &app, const QString &tool, const QVariantMap &args);
    // The labels of what the step targets, joined by " | " (empty when none are named).
    static QString targetText(const QString &app, const QVariantMap &args);
    // The address the step acts on, empty when none is named.
    static QString pageUrl(const QString &app, const QVariantMap &args);
    // Learns from a finished step (nothing is kept yet).
    static void observe(const QString &app, const QString &tool, const QVariantMap &args, const QVariantMap &result);
    // Whether a text holds a card number (13 to 19 digits with a card prefix that pass
    // the Luhn check, or digits in card layout).
    static bool containsCardNumber(const QString &text);
};

} // namespace qm
