#pragma once
// The account-wide approval mode: careful ("ask the person first") or automatic. The
// choice lives with the account on the website so that every device follows it; this
// computer keeps the last mode seen in the settings box and its own copy in the device
// policy file, which stand in when the account cannot be reached.
//
// The mode is read again after two minutes; concurrent readers share one read. Once
// per installation an automatic mode set in this computer's device policy file is
// carried over to the account when the account's mode was not set for the account
// itself.

#include "services/device/approvals/approval_policy.h"
#include "services/device/approvals/device_policy.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class AccountApprovalMode {
public:
    // Reads the account's approval policy (no map given) or saves the given one; the
    // account's policy map, or none when there is no answer. Never throws.
    using PolicyCall = std::function<QCoro::Task<std::optional<QVariantMap>>(std::optional<QVariantMap> policy)>;

    static constexpr const char *kStoredModeKey = "qm_account_approval_mode";
    static constexpr const char *kMigratedKey = "qm_account_approval_mode_migrated";
    static constexpr qint64 kFreshForMs = 120'000;

    static AccountApprovalMode &instance();
    // Tests: forgets the instance (its memory, not the settings box).
    static void resetForTests();

    // Puts this instance's mode() into the device policy as its account-mode lookup.
    DevicePolicy::AccountModeLookup install();

    // The account mode in force: the account's (read again after two minutes), else the
    // last one seen, else the one stored on this computer; none when nothing is known.
    QCoro::Task<std::optional<ApprovalMode>> mode();
    // The mode freshly read from the account, or none.
    QCoro::Task<std::optional<ApprovalMode>> refresh();
    // Saves the mode to the account and, once the account accepted it, writes the mode
    // it accepted to this computer's device file; true when accepted. A refused save
    // changes nothing.
    QCoro::Task<bool> save(ApprovalMode mode);

    const PolicyCall &policyCall() const { return m_policyCall; }
    // Null puts back the website call.
    void setPolicyCall(PolicyCall call);

    // The website's approval policy endpoint: POST {"action": "get"} or
    // {"action": "save", "policy": …} with the person's ID token; the answer's "policy".
    static QCoro::Task<std::optional<QVariantMap>> websitePolicyCall(std::optional<QVariantMap> policy);

    // A copy of the policy without "source" and with the mode field set for `mode`.
    static QVariantMap withMode(const QVariantMap &policy, ApprovalMode mode);

private:
    AccountApprovalMode();

    QCoro::Task<std::optional<ApprovalMode>> doRefresh();
    void remember(ApprovalMode mode);

    struct Refresh;
    PolicyCall m_policyCall;
    std::optional<ApprovalMode> m_known;
    qint64 m_seenAtMs = 0;
    std::shared_ptr<Refresh> m_refreshing;
};

} // namespace qm
