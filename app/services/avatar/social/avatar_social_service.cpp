#include "services/avatar/social/avatar_social_service.h"

#include "core/shared_stream.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QHash>
#include <QMetaObject>
#include <QPointer>

namespace qm {

namespace {

QString followerUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

void socialLog(const QString &m) { log::print(m); }

QString followingPath(const QString &uid, const QString &aid) {
    return QStringLiteral("following/%1/avatars/%2").arg(uid, aid);
}

QHash<QString, std::shared_ptr<SharedStream<bool>>> &statusStreams() {
    static QHash<QString, std::shared_ptr<SharedStream<bool>>> map;
    // Held weakly: a new store built where a dropped one stood is another store.
    static std::weak_ptr<platform::DocumentStore> owner;
    platform::Platform::instance().documents();
    const auto store = Services::instance().tryFind<platform::DocumentStore>();
    if (store != owner.lock()) {
        map.clear();
        owner = store;
    }
    return map;
}

// One transaction: the follow is read, and only a change of it writes the documents
// and moves the counter.
QCoro::Task<void> changeFollow(QString uid, QString aid, bool follow) {
    platform::TransactionFunction body = [uid, aid, follow](platform::Transaction &tx) -> QCoro::Task<void> {
        const platform::DocumentReference mine(followingPath(uid, aid));
        const platform::DocumentReference theirs(QStringLiteral("followers/%1/users/%2").arg(aid, uid));
        const platform::DocumentReference avatar(QStringLiteral("avatars/") + aid);
        const platform::DocumentSnapshot current = co_await tx.get(mine);
        if (current.exists == follow)
            co_return;
        if (follow) {
            tx.set(theirs, {{QStringLiteral("userId"), uid},
                            {QStringLiteral("followedAt"), platform::FieldValue::serverTimestamp()}});
            tx.set(mine, {{QStringLiteral("avatarId"), aid},
                          {QStringLiteral("followedAt"), platform::FieldValue::serverTimestamp()}});
        } else {
            tx.remove(theirs);
            tx.remove(mine);
        }
        tx.set(avatar, {{QStringLiteral("followersCount"), platform::FieldValue::increment(follow ? 1 : -1)}},
               platform::SetOptions::mergeAll());
    };
    co_await platform::Platform::instance().documents().runTransaction(std::move(body));
}

} // namespace

struct FollowStatusWatch::Listener {
    std::shared_ptr<SharedStream<bool>> stream;
    StreamSubscription subscription;
};

FollowStatusWatch::~FollowStatusWatch() = default;

QCoro::Task<bool> AvatarSocialService::followAvatar(QString avatarId) {
    const QString uid = followerUid();
    if (uid.isEmpty()) {
        socialLog(QStringLiteral("\u274c [AVATAR_SOCIAL] No user logged in"));
        co_return false;
    }
    socialLog(QStringLiteral("\U0001F535 [AVATAR_SOCIAL] User ") + uid + QStringLiteral(" following avatar ") +
              avatarId);
    try {
        auto writing = changeFollow(uid, avatarId, true);
        co_await std::move(writing);
    } catch (const std::exception &e) {
        socialLog(QStringLiteral("\u274c [AVATAR_SOCIAL] Error following avatar: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    socialLog(QStringLiteral("\u2705 [AVATAR_SOCIAL] Successfully followed avatar ") + avatarId);
    co_return true;
}

QCoro::Task<bool> AvatarSocialService::unfollowAvatar(QString avatarId) {
    const QString uid = followerUid();
    if (uid.isEmpty()) {
        socialLog(QStringLiteral("\u274c [AVATAR_SOCIAL] No user logged in"));
        co_return false;
    }
    socialLog(QStringLiteral("\U0001F535 [AVATAR_SOCIAL] User ") + uid + QStringLiteral(" unfollowing avatar ") +
              avatarId);
    try {
        auto writing = changeFollow(uid, avatarId, false);
        co_await std::move(writing);
    } catch (const std::exception &e) {
        socialLog(QStringLiteral("\u274c [AVATAR_SOCIAL] Error unfollowing avatar: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    socialLog(QStringLiteral("\u2705 [AVATAR_SOCIAL] Successfully unfollowed avatar ") + avatarId);
    co_return true;
}

QCoro::Task<bool> AvatarSocialService::isFollowing(QString avatarId) {
    const QString uid = followerUid();
    if (uid.isEmpty())
        co_return false;
    try {
        auto reading =
            platform::Platform::instance().documents().get(platform::DocumentReference(followingPath(uid, avatarId)));
        const platform::DocumentSnapshot doc = co_await std::move(reading);
        co_return doc.exists;
    } catch (const std::exception &e) {
        socialLog(QStringLiteral("\u274c [AVATAR_SOCIAL] Error checking follow status: ") +
                  QString::fromUtf8(e.what()));
        co_return false;
    }
}

QCoro::Task<int> AvatarSocialService::getFollowingCount() {
    const QString uid = followerUid();
    if (uid.isEmpty())
        co_return 0;
    try {
        auto counting = platform::Platform::instance().documents().count(
            platform::DocumentStore::collection(QStringLiteral("following/%1/avatars").arg(uid)));
        const qint64 n = co_await std::move(counting);
        co_return int(n);
    } catch (const std::exception &e) {
        socialLog(QStringLiteral("\u274c [AVATAR_SOCIAL] Error getting following count: ") +
                  QString::fromUtf8(e.what()));
        co_return 0;
    }
}

std::unique_ptr<FollowStatusWatch> AvatarSocialService::followStatusStream(const QString &avatarId) {
    std::unique_ptr<FollowStatusWatch> watch(new FollowStatusWatch);
    QPointer<FollowStatusWatch> self(watch.get());
    const QString uid = followerUid();
    if (uid.isEmpty()) {
        QMetaObject::invokeMethod(
            watch.get(),
            [self] {
                if (self)
                    Q_EMIT self->following(false);
            },
            Qt::QueuedConnection);
        return watch;
    }
    const QString path = followingPath(uid, avatarId);
    auto &map = statusStreams();
    std::shared_ptr<SharedStream<bool>> stream = map.value(path);
    if (!stream) {
        stream = std::make_shared<SharedStream<bool>>(
            [path](StreamHandlers<bool> h) {
                auto reg =
                    std::make_shared<platform::ListenerRegistration>(platform::Platform::instance().documents().listen(
                        platform::DocumentReference(path),
                        [h](const platform::DocumentSnapshot &s) { h.onValue(s.exists); },
                        [h](const platform::DocumentStoreError &e) { h.onError(std::make_exception_ptr(e)); }));
                return StreamSubscription([reg] { reg->remove(); });
            },
            kStatusGraceMs);
        map.insert(path, stream);
    }
    watch->m_listener = std::make_unique<FollowStatusWatch::Listener>();
    watch->m_listener->stream = stream;
    watch->m_listener->subscription = stream->listen([self](const bool &value) {
        if (self)
            Q_EMIT self->following(value);
    });
    return watch;
}

bool AvatarSocialService::isListening(const QString &uid, const QString &avatarId) {
    const auto stream = statusStreams().value(followingPath(uid, avatarId));
    return stream && stream->isConnected();
}

} // namespace qm
