// The actions on one post of the feed: likes and shares change the shared entry at
// once and are put back when the backend refuses; follow, delete, block and report.

#include "common/storage_prefs/storage_prefs.h"
#include "core/api_client.h"
#include "core/screen_requests.h"
#include "features/main/controller/home_controller.h"
#include "features/main/controller/journal_feed_controller.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/avatar/social/avatar_social_service.h"
#include "services/avatar/social/block_service.h"

namespace qm {

namespace {

std::optional<QString> feedActionUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user)
        return std::nullopt;
    return user->uid;
}

int feedCountOf(const FeedEntry &entry, const char *key, int missing) {
    const QVariant value = entry.value(QLatin1String(key));
    if (!value.isValid() || isNull(value))
        return missing;
    return static_cast<int>(truncatedNumber(value).value_or(missing));
}

QString feedPostPath(const QString &postId, const char *action) {
    return QStringLiteral("/api/v1/feed/posts/") + JournalFeedController::encodedId(postId) + QLatin1String(action);
}

} // namespace

QCoro::Task<QString> JournalFeedController::currentAvatarId() {
    auto home = Services::instance().tryFind<HomeController>();
    if (!home)
        co_return QString();
    auto asking = home->getCurrentAvatar(false);
    const std::optional<QVariantMap> avatar = co_await std::move(asking);
    if (!avatar)
        co_return QString();
    co_return stringText(avatar->value(QStringLiteral("id")));
}

QCoro::Task<void> JournalFeedController::toggleLike(QString postId) {
    const std::optional<QString> uid = feedActionUid();
    if (!uid || m_likesInFlight.contains(postId))
        co_return;
    const auto alive = m_alive;
    m_likesInFlight.insert(postId);
    try {
        co_await toggleLikeInner(postId, *uid);
    } catch (...) {
        if (*alive)
            m_likesInFlight.remove(postId);
        throw;
    }
    if (*alive)
        m_likesInFlight.remove(postId);
}

QCoro::Task<void> JournalFeedController::toggleLikeInner(QString postId, QString uid) {
    const auto alive = m_alive;
    QPointer<FeedEntry> entry = findEntry(postId);
    const bool likedBefore = entry && entry->value(QStringLiteral("viewerHasLiked")).toBool();
    if (entry) {
        entry->insert(QStringLiteral("viewerHasLiked"), !likedBefore);
        const int count =
            likedBefore ? feedCountOf(*entry, "likesCount", 1) - 1 : feedCountOf(*entry, "likesCount", 0) + 1;
        entry->insert(QStringLiteral("likesCount"), count);
        m_feedEntries.refresh({entry});
    }
    auto sending = sendLike(postId, uid, likedBefore);
    const bool taken = co_await std::move(sending);
    if (!*alive)
        co_return;
    if (!taken) {
        revertLikeOptimistic(entry, likedBefore);
        co_return;
    }
    // The track's own like follows the feed's only when the feed took it.
    if (entry && isMusicKind(entry->toMap()) && m_trackLike)
        spawn(m_trackLike(stringText(entry->value(QStringLiteral("sourceId")))));
}

void JournalFeedController::revertLikeOptimistic(FeedEntry *entry, bool likedBefore) {
    if (!entry)
        return;
    entry->insert(QStringLiteral("viewerHasLiked"), likedBefore);
    const int count = likedBefore ? feedCountOf(*entry, "likesCount", 0) + 1 : feedCountOf(*entry, "likesCount", 1) - 1;
    entry->insert(QStringLiteral("likesCount"), count);
    m_feedEntries.refresh({entry});
}

QCoro::Task<bool> JournalFeedController::sendLike(QString postId, QString uid, bool unlike) {
    try {
        auto asking = currentAvatarId();
        const QString avatarId = co_await std::move(asking);
        auto heading = ApiClient::getAuthHeaders();
        const HeaderMap headers = co_await std::move(heading);
        auto posting = ApiClient::post(feedPostPath(postId, "/like"),
                                       {{QStringLiteral("userId"), uid},
                                        {QStringLiteral("avatarId"), avatarId},
                                        {QStringLiteral("unlike"), unlike}},
                                       headers);
        const ApiResponse response = co_await std::move(posting);
        if (response.statusCode == 200)
            co_return true;
        log::print(QStringLiteral("[feed] like %1: %2").arg(response.statusCode).arg(response.text()));
    } catch (const std::exception &error) {
        log::print(QStringLiteral("[feed] like failed: ") + QString::fromUtf8(error.what()));
    }
    co_return false;
}

QCoro::Task<bool> JournalFeedController::setLike(QString postId, bool liked) {
    const std::optional<QString> uid = feedActionUid();
    if (!uid || postId.isEmpty() || m_likesInFlight.contains(postId))
        co_return false;
    const auto alive = m_alive;
    m_likesInFlight.insert(postId);
    QPointer<FeedEntry> entry = getEntry(postId);
    const bool likedBefore = entry && entry->value(QStringLiteral("viewerHasLiked")).toBool();
    bool changed = false;
    if (entry && liked != likedBefore) {
        entry->insert(QStringLiteral("viewerHasLiked"), liked);
        const int count = feedCountOf(*entry, "likesCount", 0);
        entry->insert(QStringLiteral("likesCount"), liked ? count + 1 : std::max(0, count - 1));
        m_feedEntries.refresh({entry});
        changed = true;
    }
    bool taken = false;
    try {
        auto sending = sendLike(postId, *uid, !liked);
        taken = co_await std::move(sending);
    } catch (...) {
        if (*alive)
            m_likesInFlight.remove(postId);
        throw;
    }
    if (!*alive)
        co_return taken;
    if (!taken && changed)
        revertLikeOptimistic(entry, likedBefore);
    m_likesInFlight.remove(postId);
    co_return taken;
}

QCoro::Task<void> JournalFeedController::recordShare(QString postId) {
    const std::optional<QString> uid = feedActionUid();
    if (!uid || postId.isEmpty() || m_sharesInFlight.contains(postId))
        co_return;
    const auto alive = m_alive;
    m_sharesInFlight.insert(postId);
    QPointer<FeedEntry> entry = getEntry(postId);
    bool raised = false;
    if (entry && !entry->value(QStringLiteral("viewerHasShared")).toBool()) {
        entry->insert(QStringLiteral("viewerHasShared"), true);
        entry->insert(QStringLiteral("shareCount"), feedCountOf(*entry, "shareCount", 0) + 1);
        m_feedEntries.refresh({entry});
        raised = true;
    }
    bool taken = false;
    try {
        auto heading = ApiClient::getAuthHeaders();
        const HeaderMap headers = co_await std::move(heading);
        auto asking = currentAvatarId();
        const QString avatarId = co_await std::move(asking);
        auto posting =
            ApiClient::post(feedPostPath(postId, "/share"),
                            {{QStringLiteral("userId"), *uid}, {QStringLiteral("avatarId"), avatarId}}, headers);
        const ApiResponse response = co_await std::move(posting);
        taken = response.statusCode == 200;
        if (!taken)
            log::print(QStringLiteral("[feed] share %1: %2").arg(response.statusCode).arg(response.text()));
    } catch (const std::exception &error) {
        log::print(QStringLiteral("[feed] share failed: ") + QString::fromUtf8(error.what()));
    }
    if (!*alive)
        co_return;
    if (!taken && raised && entry) {
        entry->insert(QStringLiteral("viewerHasShared"), false);
        entry->insert(QStringLiteral("shareCount"), feedCountOf(*entry, "shareCount", 1) - 1);
        m_feedEntries.refresh({entry});
    }
    m_sharesInFlight.remove(postId);
}

QCoro::Task<void> JournalFeedController::toggleFollow(QString avatarId) {
    if (!feedActionUid())
        co_return;
    const auto alive = m_alive;
    try {
        AvatarSocialService social;
        auto checking = social.isFollowing(avatarId);
        const bool following = co_await std::move(checking);
        if (following) {
            auto changing = social.unfollowAvatar(avatarId);
            co_await std::move(changing);
        } else {
            auto changing = social.followAvatar(avatarId);
            co_await std::move(changing);
        }
        if (*alive)
            m_feedEntries.refresh();
    } catch (const std::exception &error) {
        log::print(QStringLiteral("[feed] follow failed: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<bool> JournalFeedController::deletePost(QString postId) {
    const QString failed = QStringLiteral("Failed to delete post.");
    if (postId.isEmpty()) {
        screens::showErrorToast(failed);
        co_return false;
    }
    if (!feedActionUid()) {
        screens::showErrorToast(QStringLiteral("Please sign in to delete posts."));
        co_return false;
    }
    const auto alive = m_alive;
    try {
        auto deleting = ApiClient::del(QStringLiteral("/api/v1/feed/posts/") + encodedId(postId) +
                                       QStringLiteral("?permanent=true"));
        const ApiResponse response = co_await std::move(deleting);
        if (response.statusCode != 200) {
            log::print(QStringLiteral("[feed] delete %1: %2").arg(response.statusCode).arg(response.text()));
            screens::showErrorToast(failed);
            co_return false;
        }
        const std::optional<QVariantMap> body = json::decodeMap(response.body);
        if (body && toBool(body->value(QStringLiteral("success"))) != true) {
            log::print(QStringLiteral("[feed] delete refused: ") + response.text());
            screens::showErrorToast(failed);
            co_return false;
        }
        auto finding = StoragePrefs::getEntryByPublicId(postId);
        std::optional<Analysis> journal = co_await std::move(finding);
        if (journal) {
            journal->isPublished = false;
            journal->publicId.reset();
            auto saving = StoragePrefs::updateJournalEntry(*journal);
            co_await std::move(saving);
        }
        if (!*alive)
            co_return true;
        m_feedEntries.removeWhere([&](const FeedEntry &entry) { return entry.postId() == postId; });
        // Screens still drawing the entry keep it until the controller goes.
        m_entryCache.remove(postId);
        Q_EMIT entryCacheChanged(postId);
        screens::showSuccessToast(QStringLiteral("Post deleted."));
        co_return true;
    } catch (const std::exception &error) {
        log::print(QStringLiteral("[feed] delete failed: ") + QString::fromUtf8(error.what()));
    }
    screens::showErrorToast(failed);
    co_return false;
}

QCoro::Task<void> JournalFeedController::blockAuthor(QString avatarId, QString displayName) {
    const QString failed = QStringLiteral("Couldn't block. Please try again.");
    const auto alive = m_alive;
    try {
        auto blocking = BlockService::instance().blockAvatar(avatarId);
        const std::optional<QString> blocked = co_await std::move(blocking);
        if (!blocked) {
            screens::showErrorToast(failed);
            co_return;
        }
        if (!*alive)
            co_return;
        const QString account = *blocked;
        m_feedEntries.removeWhere([&](const FeedEntry &entry) {
            return stringText(entry.value(QStringLiteral("userId"))) == account ||
                   stringText(entry.value(QStringLiteral("avatarId"))) == avatarId;
        });
        screens::showSuccessToast(displayName + QStringLiteral(" is blocked."));
    } catch (const std::exception &error) {
        log::print(QStringLiteral("[feed] block failed: ") + QString::fromUtf8(error.what()));
        screens::showErrorToast(failed);
    }
}

QCoro::Task<void> JournalFeedController::reportPost(QString postId, QString reason) {
    if (postId.isEmpty())
        co_return;
    const QString failed = QStringLiteral("Couldn't send the report. Please try again.");
    const auto alive = m_alive;
    try {
        auto posting =
            ApiClient::post(feedPostPath(postId, "/hide"), {{QStringLiteral("reason"), reason}}, {}, kReportTimeoutMs);
        const ApiResponse response = co_await std::move(posting);
        if (response.statusCode != 200) {
            screens::showErrorToast(failed);
            co_return;
        }
        const std::optional<QVariantMap> body = json::decodeMap(response.body);
        const QString reportId = body ? stringText(body->value(QStringLiteral("reportId"))) : QString();
        if (!*alive)
            co_return;
        m_feedEntries.removeWhere([&](const FeedEntry &entry) { return entry.postId() == postId; });
        if (reportId.isEmpty())
            screens::showInfoToast(QStringLiteral("You already reported this."));
        else
            screens::showSuccessToast(QStringLiteral("Reported. A person will review it."));
    } catch (const std::exception &error) {
        log::print(QStringLiteral("[feed] report failed: ") + QString::fromUtf8(error.what()));
        screens::showErrorToast(failed);
    }
}

void JournalFeedController::requestToggleLike(const QString &postId) { spawn(toggleLike(postId)); }
void JournalFeedController::requestShare(const QString &postId) { spawn(recordShare(postId)); }
void JournalFeedController::requestDelete(const QString &postId) {
    auto deleting = [](JournalFeedController *self, QString id) -> QCoro::Task<void> { co_await self->deletePost(id); };
    spawn(deleting(this, postId));
}
void JournalFeedController::requestBlock(const QString &avatarId, const QString &displayName) {
    spawn(blockAuthor(avatarId, displayName));
}
void JournalFeedController::requestReport(const QString &postId, const QString &reason) {
    spawn(reportPost(postId, reason));
}

} // namespace qm
