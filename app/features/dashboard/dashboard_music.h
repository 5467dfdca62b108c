#pragma once
// The explore dashboard's two music rows. "Your Music" is a strip of the first 20 of
// the current avatar's own tracks, taken from the music library controller and
// redrawn with it. "Global Trending" shows the tracks the backend recommends for the
// current avatar in columns of three, the stored answer at once, then the fresh one;
// each card carries the live counts of the track's published document, read once per
// track and read again when the person comes back to the app or the page (at most
// every 30 seconds) or closes the full-screen player (at once).

#include "models/music_track.h"
#include "services/music/music_recommendations.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct MusicTrack;

namespace dashboard {
inline constexpr int kYourMusicLimit = 20;
inline constexpr int kTrendingLimit = 10;
inline constexpr qint64 kStatsDropMs = 30'000;
// A play count on a Your Music card: "" for none, 999 -> "999", 1500 -> "1.5K",
// 2,000,000 -> "2000.0K".
QString playCountText(qint64 n);
// A trending card's count: 999 -> "999", 1000 -> "1.0K", 999,999 -> "1000.0K",
// 1,000,000 -> "1.0M".
QString trendingCountText(qint64 n);
// Style and mood joined by ", ", else the artist, else "Music".
QString formatGenreInfo(const MusicTrack &track);
// The dashboard's failure notice: the title and message on red at 80 %, in dark ink on
// the light theme and white on the dark one.
void showErrorSnack(const QString &title, const QString &message);

// What a trending card shows: the track document's fields over the recommendation's.
struct TrendingCard {
    QString title;
    QString artist; // "Unknown Artist" when neither the document nor the list names one
    QString artworkUrl;
    qint64 views = 0;
    qint64 likes = 0;
    qint64 comments = 0;
};
TrendingCard trendingCardOf(const RecommendedMusic &recommendation, const std::optional<QVariantMap> &document);
// The artist line of a card: none for "Unknown Artist".
QString shownArtist(const TrendingCard &card);
// The track a tap on the card plays: the card's words, the recommendation's file and facts.
MusicTrack trendingTrackOf(const RecommendedMusic &recommendation, const TrendingCard &card);
} // namespace dashboard

class DashboardYourMusic : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "login", "loading", "empty" or "tracks".
    Q_PROPERTY(QString face READ face NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)

public:
    explicit DashboardYourMusic(QObject *parent = nullptr);
    QString face() const { return m_face; }
    QString emptyText() const;
    QVariantList items() const { return m_items; }

    Q_INVOKABLE void start();
    Q_INVOKABLE void playMusic(int index);

Q_SIGNALS:
    void changed();

private:
    void take();

    bool m_started = false;
    QString m_face = QStringLiteral("loading");
    QList<MusicTrack> m_tracks;
    QVariantList m_items;
};

class DashboardTrending : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY avatarIdChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    // One list of cards per column of three.
    Q_PROPERTY(QVariantList columns READ columns NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    explicit DashboardTrending(QObject *parent = nullptr);
    ~DashboardTrending() override;

    QString avatarId() const { return m_avatarId; }
    void setAvatarId(const QString &id);
    bool isLoading() const { return m_isLoading; }
    QVariantList columns() const;
    int count() const { return int(m_tracks.size()); }
    // Document reads started since the section was made.
    int statsReads() const { return m_statsReads; }

    Q_INVOKABLE void start();
    Q_INVOKABLE void playMusic(int index);
    // The page holding the section became visible (true) or hidden.
    Q_INVOKABLE void setTabActive(bool active);
    // The application came back to the foreground.
    void onResumed();
    QCoro::Task<void> loadRecommendations();
    // Clears the statistics when forced or 30 s after the last drop; true when cleared.
    bool dropStats(bool force);
    void refreshStats(bool force);

Q_SIGNALS:
    void avatarIdChanged();
    void changed();

private:
    // Shows the stored answer for the avatar at once, when it holds a track.
    void seedFromCache();
    void readMissingStats();
    void watchPlayer();

    QString m_avatarId;
    bool m_started = false;
    int m_generation = 0;
    bool m_isLoading = true;
    QList<RecommendedMusic> m_tracks;
    // Music id to its read: absent never read, none while pending or missing.
    QHash<QString, std::optional<QVariantMap>> m_stats;
    // What the cards showed before the last drop, until their new read completes.
    QHash<QString, QVariantMap> m_previous;
    qint64 m_lastDropMs = 0;
    std::optional<bool> m_tabActive;
    bool m_playerExpanded = false;
    int m_statsReads = 0;
    QMetaObject::Connection m_playerWatch;
};

} // namespace qm
