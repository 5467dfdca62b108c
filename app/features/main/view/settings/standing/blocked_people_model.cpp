#include "features/main/view/settings/standing/blocked_people_model.h"

#include "core/screen_requests.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "services/avatar/social/block_service.h"

#include <QPointer>

#include <exception>

namespace qm {

namespace {

// The id the unblock names: the entry's "userId"; the blocks this computer keeps
// itself are known by the blocked avatar.
QString unblockId(const QVariantMap &entry) {
    const QString user = entry.value(QStringLiteral("userId")).toString();
    return user.isEmpty() ? entry.value(QStringLiteral("avatarId")).toString() : user;
}

} // namespace

void BlockedPeopleModel::load() { spawn(loadTask()); }

QCoro::Task<void> BlockedPeopleModel::loadTask() {
    QPointer<BlockedPeopleModel> self(this);
    QVariantList entries;
    try {
        entries = co_await BlockService::instance().blockedPeople();
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("blocked-people"),
                   QStringLiteral("could not load: ") + QString::fromUtf8(error.what()));
        if (!self)
            co_return;
        m_failed = true;
        Q_EMIT changed();
        co_return;
    }
    if (!self)
        co_return;
    QVariantList people;
    for (const QVariant &entry : std::as_const(entries)) {
        const QVariantMap map = entry.toMap();
        const QString name = map.value(QStringLiteral("name")).toString();
        people << QVariantMap{{QStringLiteral("name"), name.isEmpty() ? QStringLiteral("Someone") : name},
                              {QStringLiteral("userId"), unblockId(map)}};
    }
    m_people = people;
    m_loaded = true;
    m_failed = false;
    Q_EMIT changed();
}

void BlockedPeopleModel::unblock(const QString &userId) { spawn(unblockTask(userId)); }

QCoro::Task<void> BlockedPeopleModel::unblockTask(QString userId) {
    QPointer<BlockedPeopleModel> self(this);
    bool done = false;
    try {
        done = co_await BlockService::instance().unblock(userId);
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("blocked-people"),
                   QStringLiteral("unblock failed: ") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    screens::showSnackbar(done ? QStringLiteral("Unblocked.") : QStringLiteral("Couldn't unblock. Please try again."),
                          QString(), QColor());
    if (done)
        co_await loadTask();
}

} // namespace qm
