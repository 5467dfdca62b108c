#include "features/profile/profile_controller.h"

#include "core/screen_requests.h"
#include "features/main/controller/home_controller.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "services/app_links/app_link_service.h"
#include "services/avatar/social/avatar_privacy.h"
#include "services/avatar/social/avatar_social_service.h"
#include "services/avatar/social/block_service.h"
#include "services/cache/snap_cache.h"
#include "services/chat/avatar_chat_service.h"
#include "services/requests/review_media.h"
#include "services/session/app_state_service.h"
#include "services/theme/app_theme_service.h"
#include "utils/http_fetch.h"
#include "widgets/menu/menu_destinations.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

#include <stdexcept>

namespace qm {

using platform::DocumentStore;
using platform::FilterOp;

namespace {

DocumentStore &profileStore() { return platform::Platform::instance().documents(); }

std::optional<QString> profileViewerUid() {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user || user->uid.isEmpty())
        return std::nullopt;
    return user->uid;
}

QString profileText(const QVariantMap &map, const char *key) {
    const QVariant v = map.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// The picture's bytes: our own storage, else http(s) within 15 s.
QCoro::Task<QImage> fetchProfilePicture(QString address) {
    QByteArray bytes;
    const QString stored = ourStoragePath(address);
    if (!stored.isEmpty()) {
        auto reading = platform::Platform::instance().storage().getData(stored);
        bytes = co_await std::move(reading);
    } else {
        const QUrl url(address);
        if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
            throw std::runtime_error("not a picture address");
        auto fetching = httpGet(url, profile::kPictureWaitMs);
        const HttpFetchResult fetched = co_await std::move(fetching);
        if (fetched.statusCode != 200)
            throw std::runtime_error("the picture answered " + std::to_string(fetched.statusCode));
        bytes = fetched.body;
    }
    auto decode = [bytes]() { return QImage::fromData(bytes); };
    QImage image = co_await runOnWorker(std::move(decode));
    if (image.isNull())
        throw std::runtime_error("the picture could not be read");
    co_return image;
}

const QColor kProfileErrorRed = [] {
    QColor c(0xE5, 0x39, 0x35);
    c.setAlphaF(0.8f);
    return c;
}();

} // namespace

struct ProfileController::LoadScope {
    int generation = 0;
    std::optional<QString> uid;
};

ProfileController::ProfileController(QObject *parent) : QObject(parent) {}

ProfileController::~ProfileController() {
    *m_alive = false;
    disconnect(m_homeConnection);
}

void ProfileController::componentComplete() {
    m_complete = true;
    if (std::shared_ptr<HomeController> home = Services::instance().tryFind<HomeController>()) {
        m_homeConnection = connect(home.get(), &HomeController::avatarChanged, this, [this] { reload(); });
    }
    // The person's own profile is where the program reopens next time; someone else's is not.
    if (m_userIdArg.isEmpty() && m_avatarIdArg.isEmpty())
        AppStateService::saveLastScreen(QStringLiteral("profile"));
    seedFromCache();
    reload();
}

void ProfileController::setUserId(const QString &id) {
    if (id == m_userIdArg)
        return;
    m_userIdArg = id;
    Q_EMIT argumentsChanged();
    if (m_complete)
        reload();
}

void ProfileController::setAvatarId(const QString &id) {
    if (id == m_avatarIdArg)
        return;
    m_avatarIdArg = id;
    Q_EMIT argumentsChanged();
    if (m_complete)
        reload();
}

bool ProfileController::signedIn() const { return profileViewerUid().has_value(); }

int ProfileController::liveFollowers() const {
    if (m_targetAvatarId.isEmpty())
        return int(m_followers);
    const auto it = m_liveFollowers.constFind(m_targetAvatarId);
    if (it == m_liveFollowers.cend() || !it->has_value())
        return int(m_followers);
    return int(profile::asInt(**it, m_followers));
}

QString ProfileController::cacheKey() const {
    if (m_userIdArg.isEmpty() && m_avatarIdArg.isEmpty())
        return profile::kSnapshotKey;
    return {};
}

void ProfileController::seedFromCache() {
    const QString key = cacheKey();
    if (key.isEmpty())
        return;
    const std::optional<QVariantMap> data = SnapCache::read(key);
    if (!data)
        return;
    const profile::ProfileSnapshot s = profile::ProfileSnapshot::fromMap(*data);
    m_targetAvatarId = s.avatarId;
    m_avatarName = s.avatarName;
    m_avatarImageUrl = s.avatarImageUrl;
    m_coverImageUrl = s.coverImageUrl;
    m_avatarDescription = s.avatarDescription;
    m_followers = s.followers;
    m_following = s.following;
    m_publishedSongs = s.publishedSongs;
    m_publishedLoops = s.publishedLoops;
    m_unpublishedSongs = s.unpublishedSongs;
    m_unpublishedLoops = s.unpublishedLoops;
    if (!m_avatarName.isEmpty())
        m_isLoading = false;
    Q_EMIT changed();
}

void ProfileController::writeCache() {
    const QString key = cacheKey();
    if (key.isEmpty() || m_avatarName.isEmpty())
        return;
    profile::ProfileSnapshot s;
    s.avatarId = m_targetAvatarId;
    s.avatarName = m_avatarName;
    s.avatarImageUrl = m_avatarImageUrl;
    s.coverImageUrl = m_coverImageUrl;
    s.avatarDescription = m_avatarDescription;
    s.followers = m_followers;
    s.following = m_following;
    s.publishedSongs = m_publishedSongs;
    s.publishedLoops = m_publishedLoops;
    s.unpublishedSongs = m_unpublishedSongs;
    s.unpublishedLoops = m_unpublishedLoops;
    SnapCache::write(key, s.toMap());
}

bool ProfileController::current(const LoadScope &scope) const {
    return *m_alive && scope.generation == m_loadGeneration && profileViewerUid() == scope.uid;
}

QVariantMap ProfileController::menuDestination(int item) { return menuDestinationFor(item); }

void ProfileController::reload() { spawn(loadProfileData()); }

QCoro::Task<void> ProfileController::loadProfileData() {
    QPointer<ProfileController> self(this);
    auto scope = std::make_shared<LoadScope>();
    scope->generation = ++m_loadGeneration;
    scope->uid = profileViewerUid();
    if (m_avatarName.isEmpty()) {
        m_isLoading = true;
        Q_EMIT changed();
    }
    const QString avatarArg = m_avatarIdArg;
    const QString userArg = m_userIdArg;
    try {
        // My avatar: the home controller's, else the user document's pointer.
        std::optional<QVariantMap> myAvatar;
        if (scope->uid) {
            if (std::shared_ptr<HomeController> home = Services::instance().tryFind<HomeController>()) {
                try {
                    auto asking = home->getCurrentAvatar(false);
                    myAvatar = co_await std::move(asking);
                } catch (...) {
                    myAvatar.reset();
                }
                if (!self || !current(*scope))
                    co_return;
            }
            if (!myAvatar) {
                auto reading = profileStore().get(DocumentStore::doc(QStringLiteral("users/") + *scope->uid));
                const platform::DocumentSnapshot user = co_await std::move(reading);
                if (!self || !current(*scope))
                    co_return;
                myAvatar = HomeController::coerceCurrentAvatar(user.data.value(QStringLiteral("currentAvatar")));
            }
        }
        const QString myAvatarId = myAvatar ? profileText(*myAvatar, "id") : QString();

        // The owner.
        QString owner;
        if (!avatarArg.isEmpty() && userArg.isEmpty()) {
            platform::DocumentSnapshot avatarDoc;
            try {
                auto reading = profileStore().get(DocumentStore::doc(QStringLiteral("avatars/") + avatarArg));
                avatarDoc = co_await std::move(reading);
            } catch (const std::exception &error) {
                if (self && current(*scope) && avatar_privacy::isPermissionDenied(error)) {
                    m_privateProfileHidden = true;
                    Q_EMIT changed();
                }
                throw;
            }
            if (!self || !current(*scope))
                co_return;
            if (avatarDoc.exists) {
                owner = profileText(avatarDoc.data, "userId");
                if (owner.isEmpty())
                    owner = profileText(avatarDoc.data, "ownerId");
            }
            if (owner.isEmpty()) {
                auto finding = profileStore().query(DocumentStore::collection(QStringLiteral("journals"))
                                                        .where(QStringLiteral("avatarId"), FilterOp::Equal, avatarArg)
                                                        .limit(1));
                const platform::QuerySnapshot found = co_await std::move(finding);
                if (!self || !current(*scope))
                    co_return;
                if (!found.empty())
                    owner = profileText(found.documents.first().data, "userId");
            }
        } else {
            owner = !userArg.isEmpty() ? userArg : scope->uid.value_or(QString());
        }
        m_targetUserId = owner;

        // The target avatar.
        QString target;
        if (!avatarArg.isEmpty()) {
            target = avatarArg;
        } else if (!owner.isEmpty()) {
            if (scope->uid && owner == *scope->uid && myAvatar) {
                target = myAvatarId;
            } else {
                auto reading = profileStore().get(DocumentStore::doc(QStringLiteral("users/") + owner));
                const platform::DocumentSnapshot user = co_await std::move(reading);
                if (!self || !current(*scope))
                    co_return;
                const QVariant pointer = user.data.value(QStringLiteral("currentAvatar"));
                if (pointer.typeId() == QMetaType::QVariantMap)
                    target = profileText(pointer.toMap(), "id");
            }
        }

        // Guest: signed out, someone else's avatar, or one of my other avatars.
        m_isGuest = !scope->uid || owner != *scope->uid || (!target.isEmpty() && target != myAvatarId);
        Q_EMIT changed();

        // The private rule.
        if (!target.isEmpty() && m_isGuest) {
            auto asking = privateProfileHiddenFromMe(target, scope->uid.value_or(QString()));
            const bool hidden = co_await std::move(asking);
            if (!self || !current(*scope))
                co_return;
            if (hidden != m_privateProfileHidden) {
                m_privateProfileHidden = hidden;
                Q_EMIT changed();
            }
            if (hidden)
                throw std::runtime_error("private profile");
        } else if (m_privateProfileHidden) {
            m_privateProfileHidden = false;
            Q_EMIT changed();
        }

        // The avatar's fields.
        if (!target.isEmpty()) {
            if (target != m_targetAvatarId || m_avatarName.isEmpty())
                m_avatarName = target;
            m_targetAvatarId = target;
            Q_EMIT changed();
            watchTarget();
            const bool mine = scope->uid && owner == *scope->uid && target == myAvatarId;
            auto loading = loadAvatarDoc(target, scope, mine ? myAvatar : std::nullopt);
            co_await std::move(loading);
            if (!self || !current(*scope))
                co_return;
        }

        // The counts.
        if (!m_targetUserId.isEmpty()) {
            auto published = loadPublishedCounts(scope);
            if (!m_isGuest) {
                auto unpublished = loadUnpublishedCounts(m_targetUserId, scope);
                co_await std::move(unpublished);
            }
            co_await std::move(published);
        }
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("profile"),
                   QStringLiteral("the profile load ended: ") + QString::fromUtf8(error.what()));
    } catch (...) {
    }
    if (self && current(*scope)) {
        m_isLoading = false;
        Q_EMIT changed();
        writeCache();
    }
}

QCoro::Task<bool> ProfileController::privateProfileHiddenFromMe(QString avatarId, QString viewer) {
    try {
        auto reading = profileStore().get(DocumentStore::doc(QStringLiteral("avatars/") + avatarId));
        const platform::DocumentSnapshot doc = co_await std::move(reading);
        if (!doc.exists)
            co_return false;
        co_return avatar_privacy::privateProfileHiddenFrom(doc.data, viewer);
    } catch (const std::exception &error) {
        co_return avatar_privacy::isPermissionDenied(error);
    }
}

QCoro::Task<void> ProfileController::loadAvatarDoc(QString avatarId, std::shared_ptr<LoadScope> scope,
                                                   std::optional<QVariantMap> myAvatar) {
    if (avatarId.isEmpty() || avatarId == QLatin1String("User"))
        co_return;
    QPointer<ProfileController> self(this);
    auto check = [&] { return self && m_targetAvatarId == avatarId && current(*scope); };
    auto pick = [&](const char *key, const QVariantMap &doc, const QString &fallback) {
        const QString fromMap = myAvatar ? profileText(*myAvatar, key) : QString();
        if (!fromMap.isEmpty())
            return fromMap;
        const QString fromDoc = profileText(doc, key);
        return fromDoc.isEmpty() ? fallback : fromDoc;
    };
    try {
        auto reading = profileStore().get(DocumentStore::doc(QStringLiteral("avatars/") + avatarId));
        const platform::DocumentSnapshot doc = co_await std::move(reading);
        if (!check())
            co_return;
        if (doc.exists) {
            m_avatarName = pick("name", doc.data, avatarId);
            m_avatarImageUrl = pick("imageUrl", doc.data, QString());
            QString cover = pick("coverImageUrl", doc.data, QString());
            if (cover.isEmpty())
                cover = profileText(doc.data, "cover_image_url");
            m_coverImageUrl = cover;
            if (myAvatar && myAvatar->contains(QStringLiteral("description")))
                m_avatarDescription = profileText(*myAvatar, "description");
            else
                m_avatarDescription = profileText(doc.data, "description");
            Q_EMIT changed();
            auto halo = generateProfileGradient();
            co_await std::move(halo);
            if (!check())
                co_return;
            auto cover2 = analyzeCoverContrast();
            co_await std::move(cover2);
            if (!check())
                co_return;
            m_totalSongs = profile::asInt(doc.data.value(QStringLiteral("totalSongs")));
            m_totalPlays = profile::asInt(doc.data.value(QStringLiteral("totalPlays")));
            m_totalLikes = profile::asInt(doc.data.value(QStringLiteral("totalLikes")));
            m_followers = profile::asInt(doc.data.value(QStringLiteral("followersCount")));
            Q_EMIT changed();
            spawn(calculateEngagementStats(avatarId, scope));
        } else if (myAvatar) {
            const QString name = profileText(*myAvatar, "name");
            m_avatarName = name.isEmpty() ? avatarId : name;
            m_avatarImageUrl = profileText(*myAvatar, "imageUrl");
            m_coverImageUrl = profileText(*myAvatar, "coverImageUrl");
            m_avatarDescription = profileText(*myAvatar, "description");
            Q_EMIT changed();
            auto halo = generateProfileGradient();
            co_await std::move(halo);
            if (!check())
                co_return;
            auto cover2 = analyzeCoverContrast();
            co_await std::move(cover2);
            if (!check())
                co_return;
        }
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("profile"),
                   QStringLiteral("the avatar document could not be read: ") + QString::fromUtf8(error.what()));
        if (!check())
            co_return;
    }
    if (!m_isGuest) {
        AvatarSocialService social;
        auto counting = social.getFollowingCount();
        const int count = co_await std::move(counting);
        if (check())
            m_following = count;
    }
    if (check())
        Q_EMIT changed();
}

QCoro::Task<void> ProfileController::loadPublishedCounts(std::shared_ptr<LoadScope> scope) {
    const QString target = m_targetAvatarId;
    if (target.isEmpty() || target == QLatin1String("User"))
        co_return;
    QPointer<ProfileController> self(this);
    try {
        auto songs = profileStore().count(DocumentStore::collection(QStringLiteral("music"))
                                              .where(QStringLiteral("avatarId"), FilterOp::Equal, target));
        auto loops = profileStore().count(DocumentStore::collection(QStringLiteral("videos"))
                                              .where(QStringLiteral("avatarId"), FilterOp::Equal, target));
        const qint64 songCount = co_await std::move(songs);
        const qint64 loopCount = co_await std::move(loops);
        if (!self || !current(*scope))
            co_return;
        m_publishedSongs = songCount;
        m_publishedLoops = loopCount;
        Q_EMIT changed();
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("profile"),
                   QStringLiteral("the published counts could not be read: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> ProfileController::loadUnpublishedCounts(QString uid, std::shared_ptr<LoadScope> scope) {
    QPointer<ProfileController> self(this);
    try {
        auto reading =
            profileStore().query(DocumentStore::collection(QStringLiteral("users/") + uid + QStringLiteral("/music")));
        const platform::QuerySnapshot docs = co_await std::move(reading);
        qint64 count = 0;
        for (const platform::DocumentSnapshot &doc : docs.documents) {
            const QVariant songs = doc.data.value(QStringLiteral("songs"));
            if (songs.typeId() != QMetaType::QVariantList)
                continue;
            for (const QVariant &song : songs.toList()) {
                if (song.typeId() != QMetaType::QVariantMap)
                    continue;
                const QVariant published = song.toMap().value(QStringLiteral("isPublished"));
                if (!(published.typeId() == QMetaType::Bool && published.toBool()))
                    ++count;
            }
        }
        if (!self || !current(*scope))
            co_return;
        m_unpublishedSongs = count;
        m_unpublishedLoops = 0;
        Q_EMIT changed();
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("profile"),
                   QStringLiteral("the unpublished counts could not be read: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> ProfileController::calculateEngagementStats(QString avatarId, std::shared_ptr<LoadScope> scope) {
    if (avatarId.isEmpty() || avatarId == QLatin1String("User"))
        co_return;
    QPointer<ProfileController> self(this);
    auto apply = [&](const profile::EngagementTotals &t) {
        if (!self || !current(*scope))
            return;
        m_totalSongs = t.content;
        m_totalPlays = t.plays;
        m_totalLikes = t.likes;
        Q_EMIT changed();
    };
    if (const std::optional<profile::EngagementTotals> kept = profile::freshEngagement(avatarId)) {
        apply(*kept);
        co_return;
    }
    try {
        auto of = [&avatarId](const char *collection) {
            return profileStore().query(DocumentStore::collection(QLatin1String(collection))
                                            .where(QStringLiteral("avatarId"), FilterOp::Equal, avatarId));
        };
        auto music = of("music");
        auto videos = of("videos");
        auto journals = of("journals");
        auto dataOf = [](const platform::QuerySnapshot &snap) {
            QList<QVariantMap> list;
            for (const platform::DocumentSnapshot &doc : snap.documents)
                list << doc.data;
            return list;
        };
        const QList<QVariantMap> musicDocs = dataOf(co_await std::move(music));
        const QList<QVariantMap> videoDocs = dataOf(co_await std::move(videos));
        const QList<QVariantMap> journalDocs = dataOf(co_await std::move(journals));
        const profile::EngagementTotals totals =
            profile::sumEngagement(musicDocs, videoDocs, journalDocs, Clock::instance().nowUs());
        profile::rememberEngagement(avatarId, totals);
        apply(totals);
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("profile"),
                   QStringLiteral("the engagement totals could not be read: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> ProfileController::generateProfileGradient() {
    QPointer<ProfileController> self(this);
    const int generation = m_loadGeneration;
    const QString picture = m_avatarImageUrl;
    auto unchanged = [&] { return self && m_loadGeneration == generation && m_avatarImageUrl == picture; };
    if (picture.isEmpty()) {
        m_halo = profile::haloFallback();
        Q_EMIT changed();
        co_return;
    }
    profile::Halo halo;
    try {
        auto fetching = fetchProfilePicture(picture);
        const QImage image = co_await std::move(fetching);
        auto job = [image]() { return profile::swatchesOf(image, profile::kHaloColours); };
        const profile::Swatches swatches = co_await runOnWorker(std::move(job));
        halo = profile::haloOf(swatches);
    } catch (const std::exception &) {
        halo = profile::haloFailed();
    }
    if (!unchanged())
        co_return;
    m_halo = halo;
    Q_EMIT changed();
}

QCoro::Task<void> ProfileController::analyzeCoverContrast() {
    QPointer<ProfileController> self(this);
    const QString cover = m_coverImageUrl;
    if (cover.isEmpty()) {
        if (m_coverLuminance) {
            m_coverLuminance.reset();
            Q_EMIT changed();
        }
        co_return;
    }
    std::optional<double> luminance;
    bool failed = false;
    try {
        auto fetching = fetchProfilePicture(cover);
        const QImage image = co_await std::move(fetching);
        auto job = [image]() { return profile::swatchesOf(image, profile::kCoverColours); };
        const profile::Swatches swatches = co_await runOnWorker(std::move(job));
        luminance = profile::coverLuminance(swatches);
    } catch (const std::exception &) {
        failed = true;
    }
    if (!self || m_coverImageUrl != cover)
        co_return;
    if (failed) {
        m_coverLuminance.reset();
        Q_EMIT changed();
    } else if (luminance) {
        m_coverLuminance = luminance;
        Q_EMIT changed();
    }
}

void ProfileController::watchTarget() {
    const QString id = m_targetAvatarId;
    if (id.isEmpty())
        return;
    if (!m_avatarStreams.contains(id)) {
        QPointer<ProfileController> self(this);
        auto registration = std::make_shared<platform::ListenerRegistration>(profileStore().listen(
            DocumentStore::doc(QStringLiteral("avatars/") + id),
            [self, id](const platform::DocumentSnapshot &doc) {
                if (!self)
                    return;
                if (doc.exists)
                    self->m_liveFollowers.insert(id, doc.data.value(QStringLiteral("followersCount")));
                else
                    self->m_liveFollowers.insert(id, std::nullopt);
                Q_EMIT self->changed();
            },
            [](const platform::DocumentStoreError &) {}));
        m_avatarStreams.insert(id, registration);
    }
    if (m_followWatchId != id) {
        m_followWatchId = id;
        m_isFollowing = false;
        m_followWatch = AvatarSocialService().followStatusStream(id);
        connect(m_followWatch.get(), &FollowStatusWatch::following, this, [this](bool value) { setFollowing(value); });
        Q_EMIT followChanged();
    }
}

void ProfileController::setFollowing(bool value) {
    if (value == m_isFollowing)
        return;
    m_isFollowing = value;
    Q_EMIT followChanged();
}

void ProfileController::toggleFollow() {
    if (m_followBusy || m_targetAvatarId.isEmpty())
        return;
    if (m_isFollowing)
        spawn(unfollow());
    else
        spawn(follow());
}

QCoro::Task<bool> ProfileController::follow() { return changeFollow(true); }

QCoro::Task<bool> ProfileController::unfollow() { return changeFollow(false); }

QCoro::Task<bool> ProfileController::changeFollow(bool on) {
    if (m_followBusy || m_targetAvatarId.isEmpty())
        co_return false;
    QPointer<ProfileController> self(this);
    const QString id = m_targetAvatarId;
    m_followBusy = true;
    Q_EMIT followChanged();
    bool done = false;
    try {
        AvatarSocialService social;
        auto asking = on ? social.followAvatar(id) : social.unfollowAvatar(id);
        done = co_await std::move(asking);
    } catch (...) {
        done = false;
    }
    if (!self)
        co_return done;
    m_followBusy = false;
    Q_EMIT followChanged();
    if (done && m_targetAvatarId == id) {
        m_followers = on ? m_followers + 1 : std::clamp<qint64>(m_followers - 1, 0, 999'999);
        Q_EMIT changed();
    }
    co_return done;
}

QString ProfileController::shareProfile() {
    const QString text = QStringLiteral("Check out ") + m_avatarName + QStringLiteral(" on Quillmere! ") +
                         AppLinkService::createProfileLink(m_targetAvatarId);
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    screens::showInfoToast(QStringLiteral("Profile link copied to clipboard"));
    return text;
}

QVariantList ProfileController::reportReasons() const { return BlockService::reportReasons(); }

void ProfileController::report(const QString &reason) { spawn(reportProfile(reason)); }

QCoro::Task<bool> ProfileController::reportProfile(QString reason) {
    QPointer<ProfileController> self(this);
    bool done = false;
    try {
        auto asking = BlockService::instance().reportProfile(m_targetAvatarId, reason);
        done = co_await std::move(asking);
    } catch (const std::exception &error) {
        // A time-out or a lost connection is told like a refusal, not dropped.
        log::print(QStringLiteral("[profile] report failed: ") + QString::fromUtf8(error.what()));
    }
    if (self)
        screens::showSnackbar(done ? QStringLiteral("Reported. A person will review it.")
                                   : QStringLiteral("Couldn't send the report. Please try again."),
                              QString(), QColor());
    co_return done;
}

void ProfileController::block() { spawn(blockProfile()); }

QCoro::Task<bool> ProfileController::blockProfile() {
    QPointer<ProfileController> self(this);
    const QString name = m_avatarName.isEmpty() ? QStringLiteral("this person") : m_avatarName;
    std::optional<QString> blocked;
    try {
        auto asking = BlockService::instance().blockAvatar(m_targetAvatarId);
        blocked = co_await std::move(asking);
    } catch (const std::exception &error) {
        log::print(QStringLiteral("[profile] block failed: ") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return blocked.has_value();
    if (blocked) {
        screens::showSnackbar(name + QStringLiteral(" is blocked."), QString(), QColor());
        Q_EMIT closeRequested();
    } else {
        screens::showSnackbar(QStringLiteral("Couldn't block. Please try again."), QString(), QColor());
    }
    co_return blocked.has_value();
}

void ProfileController::startChat() { spawn(startChatWithAvatar()); }

QCoro::Task<QVariantMap> ProfileController::startChatWithAvatar() {
    QPointer<ProfileController> self(this);
    AvatarCard card;
    card.id = m_targetAvatarId;
    card.name = m_avatarName;
    card.imageUrl = m_avatarImageUrl;
    card.description = m_avatarDescription;
    card.userId = m_targetUserId;
    QVariantMap answer;
    try {
        AvatarChatService chats;
        auto asking = chats.getOrCreateConversation(card);
        answer = co_await std::move(asking);
    } catch (...) {
        answer = QVariantMap{{QStringLiteral("error"), QStringLiteral("Failed to start chat. Please try again.")}};
    }
    if (answer.contains(QStringLiteral("error"))) {
        // On red, in dark text in the light theme and white in the dark one.
        const QColor ink = AppThemeService::instance().isLightMode() ? QColor(0x1A, 0x1A, 0x2E) : QColor(Qt::white);
        screens::showInkedSnackbar(answer.value(QStringLiteral("error")).toString(), QStringLiteral("Error"),
                                   kProfileErrorRed, ink);
        co_return answer;
    }
    const QVariantMap avatar{{QStringLiteral("id"), card.id},
                             {QStringLiteral("name"), card.name},
                             {QStringLiteral("imageUrl"), card.imageUrl.value_or(QString())},
                             {QStringLiteral("description"), card.description.value_or(QString())},
                             {QStringLiteral("userId"), card.userId}};
    const QVariantMap arguments{{QStringLiteral("avatar"), avatar},
                                {QStringLiteral("startWithAvatar"), true},
                                {QStringLiteral("isAvatarMode"), true}};
    if (self) {
        Q_EMIT chatReady(arguments);
    } else if (LinkNavigator *navigator = AppLinkService::instance().navigator()) {
        // The profile was closed while the conversation was being made: the chat the
        // person asked for still opens, through the root navigator.
        NavigationRequest request;
        request.target = QStringLiteral("SchatScreen");
        request.arguments = arguments;
        navigator->navigate(request);
    }
    co_return answer;
}

void ProfileController::openEditor() {
    spawn([](QPointer<ProfileController> self) -> QCoro::Task<void> {
        auto reading = self->editableAvatar();
        const std::optional<QVariantMap> avatar = co_await std::move(reading);
        if (self && avatar)
            Q_EMIT self->editorReady(*avatar);
    }(QPointer<ProfileController>(this)));
}

QCoro::Task<std::optional<QVariantMap>> ProfileController::editableAvatar() {
    if (m_targetAvatarId.isEmpty())
        co_return std::nullopt;
    QVariantMap avatar{{QStringLiteral("id"), m_targetAvatarId},
                       {QStringLiteral("name"), m_avatarName},
                       {QStringLiteral("description"), m_avatarDescription},
                       {QStringLiteral("imageUrl"), m_avatarImageUrl},
                       {QStringLiteral("coverImageUrl"), m_coverImageUrl}};
    try {
        auto reading = profileStore().get(DocumentStore::doc(QStringLiteral("avatars/") + m_targetAvatarId));
        const platform::DocumentSnapshot doc = co_await std::move(reading);
        for (auto it = doc.data.cbegin(); it != doc.data.cend(); ++it)
            avatar.insert(it.key(), it.value());
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    co_return avatar;
}

} // namespace qm
