#include "features/reels/reel_follow_state.h"

#include "foundation/async.h"
#include "services/avatar/social/avatar_social_service.h"

namespace qm::reels {

ReelFollowState::ReelFollowState(QObject *parent) : QObject(parent) {}

ReelFollowState::~ReelFollowState() = default;

QSet<QString> &ReelFollowState::running() {
    static QSet<QString> ids;
    return ids;
}

bool ReelFollowState::requestRunning(const QString &avatarId) { return running().contains(avatarId); }

bool ReelFollowState::busy() const { return !m_avatarId.isEmpty() && running().contains(m_avatarId); }

void ReelFollowState::setAvatarId(const QString &id) {
    const QString trimmed = id.trimmed();
    if (trimmed == m_avatarId)
        return;
    m_avatarId = trimmed;
    m_watch.reset();
    const bool was = m_following;
    m_following = false;
    if (!m_avatarId.isEmpty()) {
        m_watch = AvatarSocialService().followStatusStream(m_avatarId);
        connect(m_watch.get(), &FollowStatusWatch::following, this, [this](bool value) {
            if (value == m_following)
                return;
            m_following = value;
            Q_EMIT followingChanged();
        });
    }
    Q_EMIT avatarIdChanged();
    if (was)
        Q_EMIT followingChanged();
    Q_EMIT busyChanged();
}

void ReelFollowState::toggle() { spawn(toggleNow()); }

QCoro::Task<bool> ReelFollowState::toggleNow() {
    const QString id = m_avatarId;
    if (id.isEmpty() || running().contains(id))
        co_return false;
    const std::weak_ptr<int> alive = m_alive;
    const bool unfollow = m_following;
    running().insert(id);
    Q_EMIT busyChanged();
    AvatarSocialService social;
    try {
        if (unfollow) {
            auto asking = social.unfollowAvatar(id);
            co_await std::move(asking);
        } else {
            auto asking = social.followAvatar(id);
            co_await std::move(asking);
        }
    } catch (...) {
        // The service logs its failures; the pill keeps what the stream says.
    }
    running().remove(id);
    if (!alive.expired())
        Q_EMIT busyChanged();
    co_return true;
}

} // namespace qm::reels
