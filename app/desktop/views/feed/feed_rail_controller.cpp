#include "desktop/views/feed/feed_rail_controller.h"
#include "desktop/views/explore/explore_controller.h"

#include "features/main/controller/home_controller.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "services/avatar/social/recommendation_service.h"
#include "services/music/music_recommendations.h"

namespace qm {

FeedRailController::FeedRailController(QObject *parent) : QObject(parent) {
    if (auto home = Services::instance().tryFind<HomeController>()) {
        m_home = home.get();
        m_loadedFor = home->currentAvatarIdSync();
        connect(home.get(), &HomeController::avatarChanged, this, &FeedRailController::onAvatarChanged);
    }
    spawn(load());
}

FeedRailController::~FeedRailController() { *m_alive = false; }

void FeedRailController::onAvatarChanged() {
    if (!m_home)
        return;
    const std::optional<QString> now = m_home->currentAvatarIdSync();
    if (now == m_loadedFor)
        return;
    m_loadedFor = now;
    spawn(load());
}

QCoro::Task<std::optional<QString>> FeedRailController::avatarId() {
    try {
        auto asking = HomeController::currentAvatarIdOfHome();
        const std::optional<QString> id = co_await std::move(asking);
        co_return id;
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[feed-rail] avatar resolve failed: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<void> FeedRailController::load() {
    const auto alive = m_alive;
    const int generation = ++m_generation;
    m_loading = true;
    m_tracks.clear();
    m_music.clear();
    m_avatars.clear();
    Q_EMIT changed();
    auto resolving = avatarId();
    const std::optional<QString> avatar = co_await std::move(resolving);
    if (!*alive || generation != m_generation)
        co_return;
    // Both lists are asked for at once; each failure leaves its own list empty.
    auto trending = [](std::optional<QString> avatar) -> QCoro::Task<QList<RecommendedMusic>> {
        try {
            auto asking =
                MusicRecommendationService::getRecommendations(avatar.value_or(QString()), false, kAskedTracks);
            const MusicRecommendationsResponse music = co_await std::move(asking);
            co_return music.music;
        } catch (const std::exception &error) {
            log::debug(QStringLiteral("[feed-rail] trending music failed: ") + QString::fromUtf8(error.what()));
        }
        co_return {};
    }(avatar);
    auto suggestions = [](std::optional<QString> avatar) -> QCoro::Task<QList<RecommendedAvatar>> {
        try {
            auto asking = AvatarRecommendationService::getRecommendations(avatar, kShownAvatars);
            const AvatarRecommendationsResponse found = co_await std::move(asking);
            co_return found.avatars;
        } catch (const std::exception &error) {
            log::debug(QStringLiteral("[feed-rail] suggestions failed: ") + QString::fromUtf8(error.what()));
        }
        co_return {};
    }(avatar);
    const QList<RecommendedMusic> music = co_await std::move(trending);
    const QList<RecommendedAvatar> found = co_await std::move(suggestions);
    if (!*alive || generation != m_generation)
        co_return;
    QVariantList tracks;
    QList<RecommendedMusic> shown;
    for (const RecommendedMusic &track : music) {
        if (tracks.size() >= kShownTracks)
            break;
        shown.append(track);
        tracks.append(QVariantMap{{QStringLiteral("musicId"), track.musicId},
                                  {QStringLiteral("title"), track.musicTitle},
                                  {QStringLiteral("artist"), track.artist.value_or(QString())},
                                  {QStringLiteral("style"), track.style},
                                  {QStringLiteral("artworkUrl"), track.artworkUrl.value_or(QString())},
                                  {QStringLiteral("musicUrl"), track.musicUrl}});
    }
    QVariantList avatars;
    for (const RecommendedAvatar &one : found) {
        if (avatars.size() >= kShownAvatars)
            break;
        avatars.append(QVariantMap{{QStringLiteral("id"), one.id},
                                   {QStringLiteral("name"), one.name},
                                   {QStringLiteral("imageUrl"), one.imageUrl},
                                   {QStringLiteral("description"), one.description},
                                   {QStringLiteral("userId"), one.userId}});
    }
    m_tracks = tracks;
    m_music = shown;
    m_avatars = avatars;
    m_loading = false;
    Q_EMIT changed();
}

void FeedRailController::playTrack(int index) {
    if (index < 0 || index >= m_music.size())
        return;
    ExploreController::playRecommendedMusic(m_music.at(index), m_music);
}

QString FeedRailController::trackTitle(const QVariantMap &track) {
    const QString title = stringText(track.value(QStringLiteral("title")));
    return title.isEmpty() ? QStringLiteral("Untitled") : title;
}

QString FeedRailController::trackSubtitle(const QVariantMap &track) {
    for (const char *key : {"artist", "style"}) {
        const QString value = stringText(track.value(QLatin1String(key)));
        if (!value.isEmpty())
            return value;
    }
    return QStringLiteral("Quillmere");
}

QString FeedRailController::avatarName(const QVariantMap &avatar) {
    const QString name = stringText(avatar.value(QStringLiteral("name")));
    return name.isEmpty() ? QStringLiteral("Avatar") : name;
}

QString FeedRailController::avatarSubtitle(const QVariantMap &avatar) {
    const QString description = stringText(avatar.value(QStringLiteral("description")));
    if (description.trimmed().isEmpty())
        return QStringLiteral("@") + stringText(avatar.value(QStringLiteral("id")));
    if (description.size() > kDescriptionChars)
        return description.left(kDescriptionChars) + QStringLiteral("…");
    return description;
}

} // namespace qm
