#pragma once
// The series avatars publish on the website (collections of videos or audio items)
// and the episodes of one series, read from the website's public API without the
// person's token:
//
//   GET /api/series/browse?store=&avatarId=&limit=24    {"series": [...]}
//   GET /api/studio/collections/{id}?season=1&limit=50  {"items": [...]}
//
// Both answer within 10 s or fail; any status but 200 fails with "Series browse
// failed: <status>" or "Series episodes failed: <status>".

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm {

class SeriesError : public std::runtime_error {
public:
    explicit SeriesError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

struct SeriesCard {
    QString id;
    QString title;
    QString description;
    QString coverUrl;
    QString avatarId;
    QString avatarName;
    QString itemStore; // "music" or "videos"
    QString format;    // the reply's, else "audiobook" for music and "show" for videos
    qint64 itemCount = 0;
    qint64 seasonCount = 1;
    bool mediaPrivate = false;
    std::optional<QString> url;
    std::optional<QString> updatedAt;

    static SeriesCard fromJson(const QVariantMap &json);
    // The same keys; fromJson of it gives the same card.
    QVariantMap toJson() const;
    // The "series" objects of a reply; series without an id are dropped.
    static QList<SeriesCard> listFromResponse(const QVariant &reply);
};

struct SeriesEpisode {
    QString id;
    QString title;
    QString coverUrl;
    qint64 durationMs = 0;
    QString audioUrl;
    QString videoUrl;
    bool mediaPrivate = false;
    QString description;

    static SeriesEpisode fromJson(const QVariantMap &json);
    // The "items" objects of a reply, in its order; episodes without an id are dropped.
    static QList<SeriesEpisode> listFromResponse(const QVariant &reply);
};

class SeriesBrowseService {
public:
    static constexpr qint64 kTimeoutMs = 10'000;
    static QCoro::Task<QList<SeriesCard>> browse(std::optional<QString> avatarId, QString store);
    static QCoro::Task<QList<SeriesEpisode>> episodes(QString seriesId);
};

// The series a caller may show: all of them when asked for all, else those whose media
// is not private.
QList<SeriesCard> visibleSeries(const QList<SeriesCard> &series, bool all);

} // namespace qm
