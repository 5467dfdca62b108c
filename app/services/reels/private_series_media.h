#pragma once
// Videos and tracks that belong to a series whose media is private may not be played
// here: the person is sent to the series page on the website instead.
//
// A catalogue item (a videos/{id} or music/{id} document, or a map read from one) is
// private series media when its "mediaPrivate" is the boolean true; "collectionId"
// names its series. Series pages are https://<the website's public host>/series/<id>,
// with "e" naming an episode.

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

bool isPrivateSeriesMedia(const QVariantMap &item);
bool isPlayableCatalogueVideo(const QVariantMap &item);
bool isPlayableCatalogueMusic(const QVariantMap &item);

QUrl seriesPageUri(const QString &collectionId, const QString &episodeId = {});
// The series page of a private item; none when the item is not private or names no series.
std::optional<QUrl> privateSeriesUri(const QVariantMap &item, const QString &episodeId);

// What became of an item that may have had to open its series page.
enum class SeriesOpen {
    notHandled, // an ordinary item: the caller plays or shows it
    opened,     // the series page was opened (or was opened moments ago)
    failed,     // the page should have opened but the browser could not be started
};

// The same page asked again within this long opens nothing more.
inline constexpr qint64 kSeriesPageRepeatMs = 10'000;

SeriesOpen openSeriesPage(const QString &collectionId);
SeriesOpen openSeriesForPrivateMedia(const QVariantMap &item, const QString &id);
// Reads <collection>/<id> (at most 5 s) and goes on as openSeriesForPrivateMedia; a
// failed read is not handled.
QCoro::Task<SeriesOpen> openSeriesIfPrivate(QString collection, QString id);

// How pages are opened (the system's browser unless a test installs its own); the
// opener answers whether the browser took the address. nullptr restores the default.
using SeriesPageOpener = std::function<bool(const QUrl &)>;
void setSeriesPageOpener(SeriesPageOpener opener);
// Forgets the page opened last (tests).
void forgetLastSeriesPage();

} // namespace qm
