#include "features/series/series_row_controller.h"

#include "features/main/view/music/music_library_controller.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "models/music_track.h"
#include "repositories/reels_repository.h"
#include "services/cache/snap_cache.h"
#include "services/reels/private_series_media.h"
#include "utils/image_utils.h"

namespace qm::series {

namespace {

const QString rowKTag = QStringLiteral("[SeriesRow]");

std::shared_ptr<ReelsRepository> rowRepository() {
    auto &services = Services::instance();
    if (auto found = services.tryFind<ReelsRepository>())
        return found;
    return services.put(std::make_shared<ReelsRepository>());
}

} // namespace

SeriesRowController::SeriesRowController(QObject *parent) : QObject(parent) {}

SeriesRowController::~SeriesRowController() = default;

QString SeriesRowController::cacheKeyOf(const QString &store, const QString &avatarId) {
    return QStringLiteral("series:browse:") + store + QLatin1Char(':') +
           (avatarId.isEmpty() ? QStringLiteral("*") : avatarId);
}

QVariantList SeriesRowController::cards() const {
    QVariantList out;
    for (const SeriesCard &card : m_cards) {
        QVariantMap shown = card.toJson();
        shown.insert(QStringLiteral("posterUrl"), ImageUtils::sanitizeGcsUrl(card.coverUrl));
        out << shown;
    }
    return out;
}

void SeriesRowController::setStore(const QString &store) {
    const QString s = store == QLatin1String("music") ? QStringLiteral("music") : QStringLiteral("videos");
    if (s == m_store)
        return;
    m_store = s;
    Q_EMIT settingsChanged();
    reload();
}

void SeriesRowController::setAvatarId(const QString &id) {
    if (id.trimmed() == m_avatarId)
        return;
    m_avatarId = id.trimmed();
    Q_EMIT settingsChanged();
    reload();
}

void SeriesRowController::reload() {
    if (!m_shown)
        return;
    m_cards.clear();
    Q_EMIT cardsChanged();
    spawn(load());
}

void SeriesRowController::show() {
    if (m_shown)
        return;
    m_shown = true;
    m_cards.clear();
    if (const std::optional<QVariantList> cached = SnapCache::readList(cacheKey()))
        for (const QVariant &v : *cached)
            if (const SeriesCard card = SeriesCard::fromJson(mapOf(v)); !card.id.isEmpty())
                m_cards << card;
    Q_EMIT cardsChanged();
    spawn(load());
}

void SeriesRowController::hide() { m_shown = false; }

QCoro::Task<void> SeriesRowController::load() {
    const std::weak_ptr<int> alive = m_alive;
    const QString key = cacheKey();
    const QString store = m_store;
    const std::optional<QString> avatar = m_avatarId.isEmpty() ? std::nullopt : std::optional(m_avatarId);
    try {
        auto browsing = SeriesBrowseService::browse(avatar, store);
        const QList<SeriesCard> answer = co_await std::move(browsing);
        if (answer.isEmpty()) {
            SnapCache::remove(key);
        } else {
            QVariantList kept;
            for (const SeriesCard &card : answer)
                kept << card.toJson();
            SnapCache::writeList(key, kept);
        }
        if (alive.expired() || !m_shown || cacheKey() != key)
            co_return;
        m_cards = answer;
        Q_EMIT cardsChanged();
    } catch (const std::exception &error) {
        log::debug(rowKTag,
                   QStringLiteral("Browse failed for ") + key + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
}

void SeriesRowController::open(const QString &seriesId) {
    if (!m_openingId.isEmpty())
        return;
    const auto found =
        std::find_if(m_cards.cbegin(), m_cards.cend(), [&](const SeriesCard &c) { return c.id == seriesId; });
    if (found == m_cards.cend())
        return;
    m_openingId = seriesId;
    Q_EMIT openingChanged();
    spawn([](SeriesRowController *self, std::weak_ptr<int> alive, SeriesCard card) -> QCoro::Task<void> {
        auto opening = self->openSeries(card);
        co_await std::move(opening);
        if (alive.expired())
            co_return;
        self->m_openingId.clear();
        Q_EMIT self->openingChanged();
    }(this, m_alive, *found));
}

QVariantList SeriesRowController::reelsOf(const SeriesCard &card, const QList<SeriesEpisode> &episodes) {
    QVariantList out;
    for (const SeriesEpisode &e : episodes) {
        if (e.mediaPrivate || e.videoUrl.isEmpty())
            continue;
        out << QVariantMap{
            {QStringLiteral("id"), e.id},
            {QStringLiteral("video_url"), e.videoUrl},
            {QStringLiteral("thumbnail_url"), e.coverUrl.isEmpty() ? card.coverUrl : e.coverUrl},
            {QStringLiteral("scene_text"), e.title},
            {QStringLiteral("title"), e.title},
            {QStringLiteral("description"), e.description},
            {QStringLiteral("creator"),
             QVariantMap{{QStringLiteral("id"), card.avatarId},
                         {QStringLiteral("name"), card.avatarName.isEmpty() ? card.avatarId : card.avatarName},
                         {QStringLiteral("avatar_url"), QString()}}},
            {QStringLiteral("engagement"),
             QVariantMap{{QStringLiteral("likes"), 0}, {QStringLiteral("comments"), 0}, {QStringLiteral("views"), 0}}},
            {QStringLiteral("is_liked"), false}};
    }
    return out;
}

QList<MusicTrack> SeriesRowController::tracksOf(const SeriesCard &card, const QList<SeriesEpisode> &episodes) {
    QList<MusicTrack> out;
    for (const SeriesEpisode &e : episodes) {
        if (e.mediaPrivate || e.audioUrl.isEmpty())
            continue;
        MusicTrack t;
        t.name = e.title.isEmpty() ? card.title : e.title;
        t.title = t.name;
        t.url = e.audioUrl;
        t.path = e.audioUrl;
        const QString art = e.coverUrl.isEmpty() ? card.coverUrl : e.coverUrl;
        if (!art.isEmpty())
            t.artworkUrl = art;
        if (!card.avatarName.isEmpty()) {
            t.storedArtist = card.avatarName;
            t.storedAvatarName = card.avatarName;
        }
        if (!card.avatarId.isEmpty())
            t.avatarId = card.avatarId;
        if (e.durationMs >= 1)
            t.durationMs = e.durationMs;
        t.musicId = e.id;
        t.globalMusicId = e.id;
        t.isPublished = true;
        out << t;
    }
    return out;
}

QCoro::Task<bool> SeriesRowController::openSeries(SeriesCard card) {
    const std::weak_ptr<int> alive = m_alive;
    const auto openPage = [&] {
        if (openSeriesPage(card.id) == SeriesOpen::opened)
            return true;
        if (!alive.expired())
            Q_EMIT failure(QStringLiteral("Series"), QString::fromLatin1(kCouldNotOpen));
        return false;
    };
    if (card.mediaPrivate)
        co_return openPage();
    QList<SeriesEpisode> episodes;
    try {
        auto fetching = SeriesBrowseService::episodes(card.id);
        episodes = co_await std::move(fetching);
    } catch (const std::exception &error) {
        log::debug(rowKTag, QStringLiteral("Episodes failed for ") + card.id + QStringLiteral(": ") +
                                QString::fromUtf8(error.what()));
    }
    if (alive.expired())
        co_return false;
    if (card.itemStore == QLatin1String("music")) {
        const QList<MusicTrack> tracks = tracksOf(card, episodes);
        if (!tracks.isEmpty()) {
            auto playing = MusicLibraryController::getOrCreate()->playAll(tracks);
            co_await std::move(playing);
            co_return true;
        }
    } else {
        const QVariantList reels = reelsOf(card, episodes);
        if (!reels.isEmpty()) {
            const std::shared_ptr<ReelsRepository> repo = rowRepository();
            repo->setVideos(reels, 0);
            repo->prewarmControllers();
            Q_EMIT openFeed();
            co_return true;
        }
    }
    co_return openPage();
}

} // namespace qm::series
