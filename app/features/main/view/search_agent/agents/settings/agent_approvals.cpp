#include "agent_approvals.h"

#include "core/api_client.h"
#include "core/failure_words.h"
#include "foundation/async.h"
#include "services/agent/contract/contract_tables.h"
#include "services/device/approvals/account_approval_mode.h"
#include "services/device/approvals/device_policy.h"

#include <QVariantList>

namespace qm {

namespace {

QString wordOf(ApprovalMode mode) {
    return mode == ApprovalMode::automatic ? QStringLiteral("auto") : QStringLiteral("careful");
}

std::optional<ApprovalMode> modeOfWord(const QString &word) {
    if (word == QLatin1String("auto"))
        return ApprovalMode::automatic;
    if (word == QLatin1String("careful"))
        return ApprovalMode::ask;
    return std::nullopt;
}

} // namespace

// ---- the approval mode choice ----------------------------------------------------------

ApprovalModeChoiceModel::ApprovalModeChoiceModel(QObject *parent) : QObject(parent) { spawn(load()); }

ApprovalModeChoiceModel::~ApprovalModeChoiceModel() { *m_alive = false; }

QString ApprovalModeChoiceModel::label(const QString &word) const { return Contract::modeLabel(word); }

QString ApprovalModeChoiceModel::description(const QString &word) const { return Contract::modeDescription(word); }

QCoro::Task<void> ApprovalModeChoiceModel::load() {
    const std::shared_ptr<bool> alive = m_alive;
    auto asking = AccountApprovalMode::instance().mode();
    std::optional<ApprovalMode> mode = co_await std::move(asking);
    if (!*alive)
        co_return;
    if (!mode) {
        // No account mode known: this computer's own file answers.
        auto reading = DevicePolicy::instance().deviceFileApprovalMode();
        const ApprovalMode own = co_await std::move(reading);
        mode = own;
        if (!*alive)
            co_return;
    }
    m_selected = mode ? wordOf(*mode) : QString();
    Q_EMIT changed();
}

void ApprovalModeChoiceModel::pick(const QString &word) { spawn(pickAsync(word)); }

QCoro::Task<void> ApprovalModeChoiceModel::pickAsync(QString word) {
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<ApprovalMode> mode = modeOfWord(word);
    if (!mode || m_saving || word == m_selected)
        co_return;
    const QString previous = m_selected;
    m_selected = word;
    m_saving = true;
    m_error.clear();
    Q_EMIT changed();
    auto saving = AccountApprovalMode::instance().save(*mode);
    const bool saved = co_await std::move(saving);
    if (!*alive)
        co_return;
    m_saving = false;
    if (!saved) {
        m_selected = previous;
        m_error = QString::fromLatin1(kSaveFailed);
    }
    Q_EMIT changed();
}

// ---- the approvals card ------------------------------------------------------------------

AgentApprovalsCardModel::AgentApprovalsCardModel(QObject *parent) : QObject(parent) { spawn(load()); }

AgentApprovalsCardModel::~AgentApprovalsCardModel() { *m_alive = false; }

QString AgentApprovalsCardModel::title() const { return Contract::settingsSection(); }

bool AgentApprovalsCardModel::publishOnFor(const std::optional<QVariantMap> &policy) {
    if (!policy || policy->value(QStringLiteral("publish")).toString() != QLatin1String("preauthorized"))
        return false;
    const QVariant destinations = policy->value(QStringLiteral("destinations"));
    if (destinations.typeId() != QMetaType::QVariantList && destinations.typeId() != QMetaType::QStringList)
        return false;
    for (const QVariant &item : destinations.toList()) {
        if (item.toString().trimmed().toLower() == QLatin1String("quillmere"))
            return true;
    }
    return false;
}

QVariantMap AgentApprovalsCardModel::mergedForSave(const std::optional<QVariantMap> &policy,
                                                   const QVariantMap &changes) {
    QVariantMap next;
    const QVariantMap base = policy.value_or(QVariantMap());
    const QVariant publish = base.value(QStringLiteral("publish"));
    next.insert(QStringLiteral("publish"),
                publish.isValid() && !publish.isNull() ? publish : QVariant(QStringLiteral("ask")));
    const QVariant destinations = base.value(QStringLiteral("destinations"));
    if (destinations.typeId() == QMetaType::QVariantList || destinations.typeId() == QMetaType::QStringList)
        next.insert(QStringLiteral("destinations"), destinations);
    for (auto it = changes.begin(); it != changes.end(); ++it)
        next.insert(it.key(), it.value());
    for (auto it = next.begin(); it != next.end();) {
        if (!it.value().isValid() || it.value().isNull())
            it = next.erase(it);
        else
            ++it;
    }
    return next;
}

void AgentApprovalsCardModel::setPublish(bool on) {
    if (!publishEnabled())
        return;
    QVariantMap changes;
    if (on) {
        changes.insert(QStringLiteral("publish"), QStringLiteral("preauthorized"));
        changes.insert(QStringLiteral("destinations"), QVariantList{QStringLiteral("quillmere")});
    } else {
        changes.insert(QStringLiteral("publish"), QStringLiteral("ask"));
        changes.insert(QStringLiteral("destinations"), QVariant());
    }
    spawn(save(changes));
}

QString AgentApprovalsCardModel::loadFailedText(bool embedded) {
    const QString fixed = QString::fromLatin1(kLoadFailed);
    return embedded ? FailureWords::after(fixed, QString::fromLatin1(kNotKeptHere)) : fixed;
}

QCoro::Task<void> AgentApprovalsCardModel::load() {
    const std::shared_ptr<bool> alive = m_alive;
    AccountApprovalMode::PolicyCall call = AccountApprovalMode::instance().policyCall();
    auto reading = call(std::nullopt);
    const std::optional<QVariantMap> answer = co_await std::move(reading);
    if (!*alive)
        co_return;
    m_loading = false;
    m_policy = answer;
    if (!answer)
        m_error = loadFailedText(ServerAddresses::isEmbedded(ServerAddresses::Server::Website));
    Q_EMIT changed();
}

QCoro::Task<void> AgentApprovalsCardModel::save(QVariantMap changes) {
    const std::shared_ptr<bool> alive = m_alive;
    const QVariantMap next = mergedForSave(m_policy, changes);
    m_saving = true;
    m_error.clear();
    Q_EMIT changed();
    AccountApprovalMode::PolicyCall call = AccountApprovalMode::instance().policyCall();
    auto saving = call(next);
    const std::optional<QVariantMap> answer = co_await std::move(saving);
    if (!*alive)
        co_return;
    m_saving = false;
    if (answer)
        m_policy = answer;
    else
        m_error = QString::fromLatin1(kSaveFailed);
    Q_EMIT changed();
}

} // namespace qm
