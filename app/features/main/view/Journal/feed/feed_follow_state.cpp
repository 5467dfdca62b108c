#include "features/main/view/Journal/feed/feed_follow_state.h"

#include "features/main/controller/journal_feed_controller.h"
#include "foundation/async.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/avatar/social/avatar_social_service.h"

namespace qm {

FeedFollowState::FeedFollowState(QObject *parent) : QObject(parent) {}

FeedFollowState::~FeedFollowState() = default;

void FeedFollowState::setAvatarId(const QString &id) {
    if (id == m_avatarId)
        return;
    m_avatarId = id;
    m_watch.reset();
    m_known = false;
    m_following = false;
    m_signedIn = platform::Platform::instance().auth().currentUser().has_value();
    if (m_signedIn && !m_avatarId.isEmpty()) {
        m_watch = AvatarSocialService().followStatusStream(m_avatarId);
        connect(m_watch.get(), &FollowStatusWatch::following, this, [this](bool value) {
            if (m_known && value == m_following)
                return;
            m_known = true;
            m_following = value;
            Q_EMIT changed();
        });
    }
    Q_EMIT changed();
}

void FeedFollowState::follow() {
    if (!offered())
        return;
    spawn(JournalFeedController::shared()->toggleFollow(m_avatarId));
}

} // namespace qm
