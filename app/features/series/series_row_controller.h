#pragma once
// SeriesRowController: a horizontal row of series posters for one store ("videos" or
// "music"), optionally one avatar's. The posters cached under "series:browse:" +
// store + ":" + avatar id (or "*") show at once; then the website's list replaces
// them (an empty list hides the row and forgets the cache; a failure keeps what
// shows). An answer for a store or avatar the row no longer shows is not applied.
// A tap plays the series here: videos in the short-video feed, audio through the
// app-wide music player; a series whose media is private, or has nothing to play
// here, opens its page in the browser, and a browser that does not start says so.

#include "services/reels/series_browse.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {
struct MusicTrack;
}

namespace qm::series {

class SeriesRowController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString store READ store WRITE setStore NOTIFY settingsChanged)
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY settingsChanged)
    // The cards shown, as their JSON maps, each with "posterUrl": its cover's address
    // cleaned for loading.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY cardsChanged)
    Q_PROPERTY(QString openingId READ openingId NOTIFY openingChanged)
public:
    static constexpr const char *kCouldNotOpen = "Could not open this series. Please try again.";

    explicit SeriesRowController(QObject *parent = nullptr);
    ~SeriesRowController() override;

    QString store() const { return m_store; }
    void setStore(const QString &store);
    QString avatarId() const { return m_avatarId; }
    void setAvatarId(const QString &id);
    QVariantList cards() const;
    QString openingId() const { return m_openingId; }
    QString cacheKey() const { return cacheKeyOf(m_store, m_avatarId); }
    static QString cacheKeyOf(const QString &store, const QString &avatarId);

    // The row is on screen: cached cards now, then the website's.
    Q_INVOKABLE void show();
    Q_INVOKABLE void hide();
    QCoro::Task<void> load();
    // A card was tapped (ignored while one opens).
    Q_INVOKABLE void open(const QString &seriesId);
    // Plays or opens the series; false when it could not be opened at all.
    QCoro::Task<bool> openSeries(SeriesCard card);

    // The feed's reels of a video series' playable episodes.
    static QVariantList reelsOf(const SeriesCard &card, const QList<SeriesEpisode> &episodes);
    // The player's tracks of an audio series' playable episodes.
    static QList<MusicTrack> tracksOf(const SeriesCard &card, const QList<SeriesEpisode> &episodes);

Q_SIGNALS:
    void settingsChanged();
    void cardsChanged();
    void openingChanged();
    // The feed holds the series: open it on its first reel.
    void openFeed();
    // A snack bar titled "Series".
    void failure(const QString &title, const QString &text);

private:
    void reload();

    QString m_store = QStringLiteral("videos");
    QString m_avatarId;
    QList<SeriesCard> m_cards;
    QString m_openingId;
    bool m_shown = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace qm::series
