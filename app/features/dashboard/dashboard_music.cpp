#include "features/dashboard/dashboard_music.h"

#include "core/screen_requests.h"
#include "features/main/controller/home_controller.h"
#include "features/main/view/music/music_library_controller.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "models/music_track.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/reels/video_recommendation_service.h"
#include "services/theme/app_theme_service.h"

#include <QColor>
#include <QGuiApplication>
#include <QPointer>

namespace qm {

using platform::DocumentStore;

namespace dashboard {

QString playCountText(qint64 n) {
    if (n <= 0)
        return {};
    if (n < 1000)
        return QString::number(n);
    return QString::number(double(n) / 1000.0, 'f', 1) + QLatin1Char('K');
}

QString trendingCountText(qint64 n) {
    if (n < 1000)
        return QString::number(n);
    if (n > 999'999)
        return QString::number(double(n) / 1'000'000.0, 'f', 1) + QLatin1Char('M');
    return QString::number(double(n) / 1000.0, 'f', 1) + QLatin1Char('K');
}

QString formatGenreInfo(const MusicTrack &track) {
    QStringList parts;
    if (track.style && !track.style->isEmpty())
        parts << *track.style;
    if (track.mood && !track.mood->isEmpty())
        parts << *track.mood;
    if (parts.isEmpty()) {
        const std::optional<QString> artist = track.artist();
        if (artist && !artist->isEmpty())
            parts << *artist;
    }
    return parts.isEmpty() ? QStringLiteral("Music") : parts.join(QStringLiteral(", "));
}

TrendingCard trendingCardOf(const RecommendedMusic &r, const std::optional<QVariantMap> &document) {
    const QVariantMap doc = document.value_or(QVariantMap());
    auto textOf = [&doc](const char *key) {
        const QVariant v = doc.value(QLatin1String(key));
        return v.typeId() == QMetaType::QString ? v.toString() : QString();
    };
    TrendingCard card;
    const QVariant title = doc.value(QStringLiteral("title"));
    card.title = title.isValid() && !title.isNull() ? textOf("title") : textOf("name");
    if (card.title.isEmpty())
        card.title = r.musicTitle;
    if (card.title.isEmpty())
        card.title = QStringLiteral("Unknown Track");
    card.artist = textOf("artist");
    if (card.artist.isEmpty())
        card.artist = r.artist.value_or(QString());
    if (card.artist.isEmpty())
        card.artist = QStringLiteral("Unknown Artist");
    card.artworkUrl = textOf("artworkUrl");
    if (card.artworkUrl.isEmpty())
        card.artworkUrl = r.artworkUrl.value_or(QString());
    const TrendingCounts counts = TrendingCounts::of(doc);
    card.views = counts.views;
    card.likes = counts.likes;
    card.comments = counts.comments;
    return card;
}

QString shownArtist(const TrendingCard &card) {
    return card.artist == QLatin1String("Unknown Artist") ? QString() : card.artist;
}

MusicTrack trendingTrackOf(const RecommendedMusic &r, const TrendingCard &card) {
    auto unlessEmpty = [](const QString &text) { return text.isEmpty() ? std::nullopt : std::optional<QString>(text); };
    MusicTrack track;
    track.name = card.title.isEmpty() ? QStringLiteral("Unknown Track") : card.title;
    track.title = track.name;
    track.url = r.musicUrl;
    track.path = r.musicUrl;
    track.artworkUrl = unlessEmpty(card.artworkUrl);
    track.storedArtist = unlessEmpty(card.artist);
    track.style = unlessEmpty(r.style);
    track.mood = unlessEmpty(r.mood);
    track.creatorId = r.creatorId;
    if (r.durationMs && *r.durationMs >= 1)
        track.durationMs = *r.durationMs;
    track.musicId = r.musicId;
    track.globalMusicId = r.musicId;
    track.isPublished = true;
    return track;
}

void showErrorSnack(const QString &title, const QString &message) {
    QColor red(0xE5, 0x39, 0x35);
    red.setAlphaF(0.8f);
    const QColor ink = AppThemeService::instance().isLightMode() ? QColor(0x1A, 0x1A, 0x1A) : QColor(Qt::white);
    screens::showInkedSnackbar(message, title, red, ink);
}

} // namespace dashboard

namespace {

bool signedIn() {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    return user && !user->uid.isEmpty();
}

void errorSnack(const QString &message) { dashboard::showErrorSnack(QStringLiteral("Error"), message); }

// Plays the track in the app-wide player; a failure says so in a snack bar.
void playThrough(std::shared_ptr<MusicLibraryController> controller, MusicTrack track) {
    spawn([](std::shared_ptr<MusicLibraryController> c, MusicTrack t) -> QCoro::Task<void> {
        try {
            auto playing = c->play(std::move(t));
            co_await std::move(playing);
        } catch (const std::exception &) {
            errorSnack(QStringLiteral("Could not play track. Please try again."));
        }
    }(std::move(controller), std::move(track)));
}

} // namespace

// ---------------------------------------------------------------- Your Music

DashboardYourMusic::DashboardYourMusic(QObject *parent) : QObject(parent) {}

QString DashboardYourMusic::emptyText() const {
    if (m_face == QLatin1String("login"))
        return QStringLiteral("Please login to see your music");
    return QStringLiteral("No music yet. Create some music to see it here!");
}

void DashboardYourMusic::start() {
    if (m_started)
        return;
    m_started = true;
    if (!signedIn()) {
        m_face = QStringLiteral("login");
        Q_EMIT changed();
        return;
    }
    const std::shared_ptr<MusicLibraryController> controller = MusicLibraryController::getOrCreate();
    connect(controller.get(), &MusicLibraryController::libraryChanged, this, &DashboardYourMusic::take);
    take();
}

void DashboardYourMusic::take() {
    const std::shared_ptr<MusicLibraryController> controller = Services::instance().tryFind<MusicLibraryController>();
    if (!controller)
        return;
    m_tracks = controller->avatarTracks().mid(0, dashboard::kYourMusicLimit);
    m_items.clear();
    for (const MusicTrack &t : std::as_const(m_tracks)) {
        m_items << QVariantMap{{QStringLiteral("id"), t.musicId.value_or(t.path)},
                               {QStringLiteral("title"), t.title && !t.title->isEmpty() ? *t.title : t.name},
                               {QStringLiteral("genre"), dashboard::formatGenreInfo(t)},
                               {QStringLiteral("plays"), dashboard::playCountText(t.playCount.value_or(0))},
                               {QStringLiteral("artworkUrl"), t.artworkUrl.value_or(QString())},
                               {QStringLiteral("fileUrl"), t.url},
                               {QStringLiteral("embeddedArt"), t.embeddedArt.value_or(QByteArray())}};
    }
    if (!m_tracks.isEmpty())
        m_face = QStringLiteral("tracks");
    else
        m_face = controller->isLoading() ? QStringLiteral("loading") : QStringLiteral("empty");
    Q_EMIT changed();
}

void DashboardYourMusic::playMusic(int index) {
    if (index < 0 || index >= m_tracks.size())
        return;
    const MusicTrack track = m_tracks.at(index);
    if (track.url.isEmpty() && track.status.value_or(QString()) != QLatin1String("generating")) {
        errorSnack(QStringLiteral("Music file not available"));
        return;
    }
    try {
        const std::shared_ptr<MusicLibraryController> controller = MusicLibraryController::getOrCreate();
        playThrough(controller, track);
    } catch (const std::exception &) {
        errorSnack(QStringLiteral("Could not play track. Please try again."));
    }
}

// ---------------------------------------------------------------- Global Trending

DashboardTrending::DashboardTrending(QObject *parent) : QObject(parent) {
    m_lastDropMs = Clock::instance().elapsedMs();
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                onResumed();
        });
}

DashboardTrending::~DashboardTrending() { disconnect(m_playerWatch); }

void DashboardTrending::setAvatarId(const QString &id) {
    if (id == m_avatarId)
        return;
    m_avatarId = id;
    Q_EMIT avatarIdChanged();
    if (!m_started)
        return;
    // A new avatar is a new section: its own stored list, load and counts.
    m_started = false;
    m_tracks.clear();
    m_stats.clear();
    m_previous.clear();
    m_isLoading = true;
    m_lastDropMs = Clock::instance().elapsedMs();
    start();
}

void DashboardTrending::watchPlayer() {
    if (m_playerWatch)
        return;
    const std::shared_ptr<MusicLibraryController> controller = Services::instance().tryFind<MusicLibraryController>();
    if (!controller)
        return;
    m_playerExpanded = controller->isPlayerExpanded();
    QPointer<MusicLibraryController> watched(controller.get());
    m_playerWatch = connect(controller.get(), &MusicLibraryController::viewStateChanged, this, [this, watched] {
        if (!watched)
            return;
        const bool expanded = watched->isPlayerExpanded();
        const bool closed = m_playerExpanded && !expanded;
        m_playerExpanded = expanded;
        if (closed)
            refreshStats(true);
    });
}

void DashboardTrending::start() {
    if (m_started)
        return;
    m_started = true;
    ++m_generation;
    watchPlayer();
    seedFromCache();
    readMissingStats();
    Q_EMIT changed();
    spawn(loadRecommendations());
}

void DashboardTrending::seedFromCache() {
    try {
        const std::optional<MusicRecommendationsResponse> stored =
            MusicRecommendationService::cachedFor(m_avatarId.isEmpty() ? std::nullopt : std::optional(m_avatarId));
        if (stored && !stored->music.isEmpty()) {
            m_tracks = stored->music;
            m_isLoading = false;
        }
    } catch (const std::exception &) {
        // The stored list is only a head start.
    }
}

QCoro::Task<void> DashboardTrending::loadRecommendations() {
    QPointer<DashboardTrending> self(this);
    const int generation = m_generation;
    auto stale = [&] { return !self || generation != m_generation; };
    log::print(QStringLiteral("[GlobalTrending] Starting to load recommendations..."));
    try {
        QString avatarId = m_avatarId;
        if (std::shared_ptr<HomeController> home = Services::instance().tryFind<HomeController>()) {
            try {
                auto asking = home->getCurrentAvatar(false);
                const std::optional<QVariantMap> avatar = co_await std::move(asking);
                avatarId = avatar ? avatar->value(QStringLiteral("id")).toString() : QString();
            } catch (const std::exception &error) {
                log::print(QStringLiteral("[GlobalTrending] Could not get avatar from HomeController: ") +
                           QString::fromUtf8(error.what()));
                avatarId.clear();
            }
            if (stale())
                co_return;
        }
        auto asking = MusicRecommendationService::getRecommendations(avatarId, false, dashboard::kTrendingLimit);
        const MusicRecommendationsResponse answer = co_await std::move(asking);
        log::print(QStringLiteral("[GlobalTrending] Received %1 recommendations").arg(answer.music.size()));
        if (stale())
            co_return;
        if (!answer.music.isEmpty() || m_tracks.isEmpty())
            m_tracks = answer.music;
        m_isLoading = false;
        readMissingStats();
        Q_EMIT changed();
        log::print(QStringLiteral("[GlobalTrending] UI updated with %1 tracks").arg(m_tracks.size()));
        if (!m_tracks.isEmpty()) {
            const RecommendedMusic &first = m_tracks.first();
            log::print(QStringLiteral("[GlobalTrending] First track: ") + first.musicTitle);
            log::print(QStringLiteral("[GlobalTrending] Music ID: ") + first.musicId);
            log::print(QStringLiteral("[GlobalTrending] Music URL: ") + first.musicUrl);
            log::print(QStringLiteral("[GlobalTrending] Artwork URL: ") +
                       first.artworkUrl.value_or(QStringLiteral("null")));
        }
    } catch (const std::exception &error) {
        log::print(QStringLiteral("[GlobalTrending] ERROR loading recommendations: ") +
                   QString::fromUtf8(error.what()));
        if (!stale()) {
            m_isLoading = false;
            Q_EMIT changed();
        }
    }
}

void DashboardTrending::readMissingStats() {
    QPointer<DashboardTrending> self(this);
    for (const RecommendedMusic &track : std::as_const(m_tracks)) {
        const QString id = track.musicId;
        if (id.isEmpty() || id.contains(QLatin1Char('/')) || m_stats.contains(id))
            continue;
        m_stats.insert(id, std::nullopt);
        ++m_statsReads;
        spawn([](QPointer<DashboardTrending> section, QString musicId, int generation) -> QCoro::Task<void> {
            std::optional<QVariantMap> data;
            try {
                auto reading = platform::Platform::instance().documents().get(
                    DocumentStore::doc(QStringLiteral("music/") + musicId));
                const platform::DocumentSnapshot doc = co_await std::move(reading);
                if (doc.exists)
                    data = doc.data;
            } catch (const std::exception &) {
                // The card keeps the recommendation's own words and no counts.
            }
            // A read of an earlier round (before a drop) no longer has its slot.
            if (!section || generation != section->m_generation || !section->m_stats.contains(musicId) ||
                section->m_stats.value(musicId).has_value())
                co_return;
            section->m_stats.insert(musicId, data.value_or(QVariantMap()));
            section->m_previous.remove(musicId);
            Q_EMIT section->changed();
        }(self, id, m_generation));
    }
}

bool DashboardTrending::dropStats(bool force) {
    if (m_stats.isEmpty())
        return false;
    const qint64 now = Clock::instance().elapsedMs();
    if (!force && now - m_lastDropMs < dashboard::kStatsDropMs)
        return false;
    for (auto it = m_stats.cbegin(); it != m_stats.cend(); ++it)
        if (it.value())
            m_previous.insert(it.key(), *it.value());
    m_stats.clear();
    m_lastDropMs = now;
    return true;
}

void DashboardTrending::refreshStats(bool force) {
    if (!dropStats(force))
        return;
    readMissingStats();
    Q_EMIT changed();
}

void DashboardTrending::onResumed() { refreshStats(false); }

void DashboardTrending::setTabActive(bool active) {
    const std::optional<bool> before = m_tabActive;
    m_tabActive = active;
    if (before && !*before && active)
        refreshStats(false);
}

QVariantList DashboardTrending::columns() const {
    QVariantList columns;
    QVariantList column;
    for (int i = 0; i < m_tracks.size(); ++i) {
        const RecommendedMusic &r = m_tracks.at(i);
        std::optional<QVariantMap> doc = m_stats.value(r.musicId);
        if (!doc && m_previous.contains(r.musicId))
            doc = m_previous.value(r.musicId);
        const dashboard::TrendingCard card = dashboard::trendingCardOf(r, doc);
        column << QVariantMap{{QStringLiteral("index"), i},
                              {QStringLiteral("id"), r.musicId},
                              {QStringLiteral("title"), card.title},
                              {QStringLiteral("artist"), dashboard::shownArtist(card)},
                              {QStringLiteral("artworkUrl"), card.artworkUrl},
                              {QStringLiteral("fileUrl"), r.musicUrl},
                              {QStringLiteral("views"), dashboard::trendingCountText(card.views)},
                              {QStringLiteral("likes"), dashboard::trendingCountText(card.likes)},
                              {QStringLiteral("comments"), dashboard::trendingCountText(card.comments)}};
        if (column.size() == 3) {
            columns << QVariant(column);
            column.clear();
        }
    }
    if (!column.isEmpty())
        columns << QVariant(column);
    return columns;
}

void DashboardTrending::playMusic(int index) {
    if (index < 0 || index >= m_tracks.size())
        return;
    const RecommendedMusic r = m_tracks.at(index);
    if (r.musicUrl.isEmpty()) {
        errorSnack(QStringLiteral("Music file not available"));
        return;
    }
    try {
        std::optional<QVariantMap> doc = m_stats.value(r.musicId);
        if (!doc && m_previous.contains(r.musicId))
            doc = m_previous.value(r.musicId);
        const MusicTrack track = dashboard::trendingTrackOf(r, dashboard::trendingCardOf(r, doc));
        const std::shared_ptr<MusicLibraryController> controller = MusicLibraryController::getOrCreate();
        watchPlayer();
        playThrough(controller, track);
    } catch (const std::exception &) {
        errorSnack(QStringLiteral("Could not play track. Please try again."));
    }
}

} // namespace qm
