#include "services/device/approvals/account_approval_mode.h"
#include "services/agent/tools/web_client.h"

#include "core/api_client.h"
#include "core/network_reply.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/agent/contract/contract_tables.h"

#include <QNetworkRequest>
#include <QUrl>

namespace qm {

namespace {

// The settings box, opened; null when it cannot be had.
QCoro::Task<platform::SettingsBox *> openedSettings() {
    try {
        platform::SettingsBox &box = platform::Platform::instance().settings();
        auto opening = box.open();
        co_await std::move(opening);
        co_return &box;
    } catch (const std::exception &e) {
        log::debug(QString::fromUtf8("approval-mode"),
                   QString::fromUtf8("settings box unavailable: ") + QString::fromUtf8(e.what()));
    }
    co_return nullptr;
}

std::optional<QString> readStored(platform::SettingsBox *box, const char *key) {
    if (!box)
        return std::nullopt;
    try {
        const QVariant value = box->get(QString::fromUtf8(key));
        if (value.typeId() == QMetaType::QString)
            return value.toString();
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

void writeStored(platform::SettingsBox *box, const char *key, const QString &value) {
    if (!box)
        return;
    try {
        box->put(QString::fromUtf8(key), value);
    } catch (const std::exception &) {
    }
}

std::optional<QString> modeWordOf(const std::optional<QVariantMap> &policy) {
    if (!policy)
        return std::nullopt;
    const QVariant value = policy->value(Contract::modeField());
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

ApprovalMode modeOfWord(const QString &word) {
    return word == QLatin1String("auto") ? ApprovalMode::automatic : ApprovalMode::ask;
}

} // namespace

struct AccountApprovalMode::Refresh {
    Completer<std::optional<ApprovalMode>> done;
};

AccountApprovalMode::AccountApprovalMode() { setPolicyCall(nullptr); }

AccountApprovalMode &AccountApprovalMode::instance() {
    // A refresh may still hold an instance a test let go of; it is left to the process.
    return StaticService<AccountApprovalMode>::instance([] { return neverDeleted(new AccountApprovalMode()); });
}

void AccountApprovalMode::resetForTests() { StaticService<AccountApprovalMode>::resetInstanceForTests(); }

void AccountApprovalMode::setPolicyCall(PolicyCall call) {
    m_policyCall = call ? std::move(call) : PolicyCall(&AccountApprovalMode::websitePolicyCall);
}

DevicePolicy::AccountModeLookup AccountApprovalMode::install() {
    DevicePolicy::AccountModeLookup lookup = [this]() { return mode(); };
    DevicePolicy::instance().setAccountModeLookup(lookup);
    return lookup;
}

QVariantMap AccountApprovalMode::withMode(const QVariantMap &policy, ApprovalMode mode) {
    QVariantMap out = policy;
    out.remove(QStringLiteral("source"));
    out.insert(Contract::modeField(),
               mode == ApprovalMode::automatic ? QStringLiteral("auto") : QStringLiteral("careful"));
    return out;
}

void AccountApprovalMode::remember(ApprovalMode mode) {
    m_known = mode;
    m_seenAtMs = Clock::instance().nowMs();
    platform::SettingsBox *box = nullptr;
    try {
        platform::SettingsBox &settings = platform::Platform::instance().settings();
        if (settings.isOpen())
            box = &settings;
    } catch (const std::exception &) {
    }
    writeStored(box, kStoredModeKey, approvalModeName(mode));
}

QCoro::Task<std::optional<ApprovalMode>> AccountApprovalMode::mode() {
    if (m_known && Clock::instance().nowMs() - m_seenAtMs < kFreshForMs) {
        const std::optional<ApprovalMode> known = m_known;
        co_return known;
    }
    auto refreshing = refresh();
    const std::optional<ApprovalMode> fresh = co_await std::move(refreshing);
    if (fresh)
        co_return fresh;
    if (m_known) {
        const std::optional<ApprovalMode> known = m_known;
        co_return known;
    }
    auto opening = openedSettings();
    platform::SettingsBox *box = co_await std::move(opening);
    const std::optional<QString> stored = readStored(box, kStoredModeKey);
    if (stored == QString::fromUtf8("auto"))
        co_return ApprovalMode::automatic;
    if (stored == QString::fromUtf8("ask"))
        co_return ApprovalMode::ask;
    co_return std::nullopt;
}

QCoro::Task<std::optional<ApprovalMode>> AccountApprovalMode::refresh() {
    if (m_refreshing) {
        std::shared_ptr<Refresh> running = m_refreshing;
        auto waiting = running->done.future();
        co_return co_await std::move(waiting);
    }
    std::shared_ptr<Refresh> running = std::make_shared<Refresh>();
    m_refreshing = running;
    std::optional<ApprovalMode> result;
    try {
        auto reading = doRefresh();
        result = co_await std::move(reading);
    } catch (const std::exception &e) {
        log::debug(QString::fromUtf8("approval-mode"),
                   QString::fromUtf8("refresh failed: ") + QString::fromUtf8(e.what()));
    }
    if (m_refreshing == running)
        m_refreshing.reset();
    running->done.complete(result);
    co_return result;
}

QCoro::Task<std::optional<ApprovalMode>> AccountApprovalMode::doRefresh() {
    PolicyCall call = m_policyCall;
    auto reading = call(std::nullopt);
    const std::optional<QVariantMap> policy = co_await std::move(reading);
    if (!policy)
        co_return std::nullopt;
    const std::optional<QString> word = modeWordOf(policy);
    if (!word) {
        m_known.reset();
        co_return std::nullopt;
    }
    ApprovalMode mode = modeOfWord(*word);
    auto opening = openedSettings();
    platform::SettingsBox *box = co_await std::move(opening);

    if (mode == ApprovalMode::ask &&
        policy->value(QString::fromUtf8("source")).toString() != QString::fromUtf8("account")) {
        if (readStored(box, kMigratedKey) != QString::fromUtf8("1")) {
            // Marked first, so that the carry-over never runs twice.
            writeStored(box, kMigratedKey, QString::fromUtf8("1"));
            auto fileMode = DevicePolicy::instance().deviceFileApprovalMode();
            const ApprovalMode deviceMode = co_await std::move(fileMode);
            if (deviceMode == ApprovalMode::automatic) {
                const std::optional<QVariantMap> migrated = withMode(*policy, ApprovalMode::automatic);
                auto saving = call(migrated);
                const std::optional<QVariantMap> answer = co_await std::move(saving);
                if (modeWordOf(answer) == QString::fromUtf8("auto"))
                    mode = ApprovalMode::automatic;
            }
        }
    }
    remember(mode);
    co_return mode;
}

QCoro::Task<bool> AccountApprovalMode::save(ApprovalMode mode) {
    PolicyCall call = m_policyCall;
    auto reading = call(std::nullopt);
    const std::optional<QVariantMap> current = co_await std::move(reading);
    // Without the account's current policy a save could drop the rest of it: nothing
    // changes, here or on the account.
    if (!current)
        co_return false;
    const std::optional<QVariantMap> next = withMode(*current, mode);
    auto saving = call(next);
    const std::optional<QVariantMap> answer = co_await std::move(saving);
    if (!answer)
        co_return false;
    ApprovalMode accepted = mode;
    if (const std::optional<QString> word = modeWordOf(answer))
        accepted = modeOfWord(*word);
    // This computer's copy follows only what the account accepted, so a refused save
    // ("Nothing changed") leaves the device file as it was.
    auto setting = DevicePolicy::instance().setApprovalMode(accepted);
    co_await std::move(setting);
    auto opening = openedSettings();
    co_await std::move(opening);
    remember(accepted);
    co_return true;
}

QCoro::Task<std::optional<QVariantMap>> AccountApprovalMode::websitePolicyCall(std::optional<QVariantMap> policy) {
    WebClient client;
    auto call = client.approvalPolicy(std::move(policy));
    co_return co_await std::move(call);
}

} // namespace qm
