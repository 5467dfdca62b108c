#pragma once
// What a device tool request from another of the person's devices passes before the
// agent's scope and the tool's own body: this computer's device policy (may other
// devices use the tool at all, and must the person confirm it), and, when it must be
// confirmed, a confirmation card raised to the person's devices and awaited.

#include "services/device/approvals/device_policy.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// The step chosen when the device policy says ask.
enum class AskedDeviceStep {
    run,         // run as if allowed
    judgedBelow, // run, but the tool's own approval gate must ask (no automatic approval)
    card,        // raise a confirmation card first
};

// How a confirmation card ended.
enum class AskOutcome { approved, denied, timedOut, unreachable };

QString askedDeviceStepName(AskedDeviceStep step); // "AskedDeviceStep.run", ...
QString askOutcomeName(AskOutcome outcome);        // "AskOutcome.approved", ...

// What the device policy step decided: either a refusal for the agent (the result map
// of an ok call), or go on, with the force-ask flag for the tool's own gate.
struct RemoteVerdict {
    std::optional<QVariantMap> refusal;
    bool forceAsk = false;
};

class RemoteRequests {
public:
    static constexpr qint64 kCardWaitMs = 300'000;

    // The "requester" argument when it is a map.
    static std::optional<QVariantMap> requesterOf(const QVariantMap &args);
    // The tool name, except `mcp_call` of the app "Computer", which is "computer_use".
    static QString policyKeyFor(const QString &tool, const QVariantMap &args);
    // "your <label>", else "your <kind>", else "another device".
    static QString requesterLabel(const std::optional<QVariantMap> &requester);
    // The text with its first character upper-cased.
    static QString capitalised(const QString &text);

    // Reads and music control never raise a card. A read of files from another device
    // is not among them: it shows the person's files to that device.
    static bool neverCards(const QString &tool, const QVariantMap &args);
    static AskedDeviceStep askedDeviceStep(const QString &tool, const QVariantMap &args);
    // The sentence for a request the device policy refuses.
    static QString refusalFor(const QString &policyKey, const std::optional<QVariantMap> &requester);

    // The whole step: the policy, then (under ask) the card and its wait.
    static QCoro::Task<RemoteVerdict> check(QString tool, QVariantMap args);

    // Raises the confirmation card on the person's devices and waits up to 300 s.
    static QCoro::Task<AskOutcome> confirm(QString tool, QVariantMap args, std::optional<QVariantMap> requester);

    // The refusal map of a card that did not end approved.
    static QVariantMap refusalOf(AskOutcome outcome, const QString &tool);
};

} // namespace qm
