#pragma once
// Following avatars: the follow documents followers/{aid}/users/{uid} and
// following/{uid}/avatars/{aid}, and the avatar's "followersCount". A follow and an
// unfollow each run in one store transaction that reads the person's follow first, so
// the counter moves only when the follow really appears or goes (a second follow, or
// an unfollow of an avatar not followed, changes nothing). Cheap: make one where needed.

#include <QObject>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

// Whether the person follows one avatar, live: the latest value first, then every
// change. All watches of one follow share one document listener, kept 30 s after the
// last watch goes.
class FollowStatusWatch : public QObject {
    Q_OBJECT
public:
    ~FollowStatusWatch() override;

Q_SIGNALS:
    void following(bool value);

private:
    friend class AvatarSocialService;
    FollowStatusWatch() = default;
    struct Listener;
    std::unique_ptr<Listener> m_listener;
};

class AvatarSocialService {
public:
    static constexpr qint64 kStatusGraceMs = 30'000;

    // True when the person now follows the avatar; false when signed out or on failure.
    QCoro::Task<bool> followAvatar(QString avatarId);
    // True when the person no longer follows it; false when signed out or on failure.
    QCoro::Task<bool> unfollowAvatar(QString avatarId);
    QCoro::Task<bool> isFollowing(QString avatarId);
    std::unique_ptr<FollowStatusWatch> followStatusStream(const QString &avatarId);
    // How many avatars the person follows (a count on the store); 0 on failure.
    QCoro::Task<int> getFollowingCount();
    // Whether the shared listener of a follow is open (tests).
    static bool isListening(const QString &uid, const QString &avatarId);
};

} // namespace qm
