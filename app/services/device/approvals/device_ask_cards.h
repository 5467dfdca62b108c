#pragma once
// The card of a device ask, as every screen and the typed-reply reading see it: the
// ask's question, the line on who asked and why, the command it would run, its answer
// buttons ("allow", "deny", "always") while it waits, or its outcome once answered,
// lapsed or stopped.

#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

// How an ask ended; none while it waits.
enum class ApprovalCardAnswer { allowed, denied, lapsed, stopped };

class DeviceAskCards {
public:
    // The outcome of an ask at nowMs: stopped when it was closed as stopped, else by
    // its status, else lapsed once the device-ask lapse has passed since it was asked.
    static std::optional<ApprovalCardAnswer> outcome(const QVariantMap &record, qint64 nowMs);
    // The card of one ask: a map with "id", "key", "title", "reasonLine", "body",
    // "command" or "detail", "state" ("waiting", "answered", "lapsed", "stopped"),
    // "answer" (the label of the answer given) and "buttons" (maps with "value",
    // "label", "role") while it waits.
    static QVariantMap cardFor(const QVariantMap &record, std::optional<ApprovalCardAnswer> answer);
    // A field of an ask as trimmed text; empty when it is not text.
    static QString textOf(const QVariantMap &record, const char *key);
};

} // namespace qm
