#include "services/reels/private_series_media.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QDesktopServices>
#include <QUrlQuery>

namespace qm {

namespace {

const QString seriesKSeriesTag = QStringLiteral("PrivateSeries");
constexpr qint64 seriesKDocumentCheckMs = 5000;

bool seriesHasText(const QVariant &value) {
    return value.typeId() == QMetaType::QString && !value.toString().trimmed().isEmpty();
}

SeriesPageOpener &seriesOpener() {
    static SeriesPageOpener installed;
    return installed;
}

struct SeriesLastPageState {
    QString text;
    qint64 atMs = 0;
};
SeriesLastPageState &seriesLastPage() {
    static SeriesLastPageState last;
    return last;
}

SeriesOpen seriesOpenPage(const QUrl &page) {
    const QString text = page.toString(QUrl::FullyEncoded);
    const qint64 now = Clock::instance().elapsedMs();
    SeriesLastPageState &last = seriesLastPage();
    if (!last.text.isEmpty() && last.text == text && now - last.atMs < kSeriesPageRepeatMs)
        return SeriesOpen::opened;
    log::debug(seriesKSeriesTag, QStringLiteral("Opening series page: ") + text);
    bool taken = false;
    try {
        taken = seriesOpener() ? seriesOpener()(page) : QDesktopServices::openUrl(page);
    } catch (const std::exception &error) {
        log::debug(seriesKSeriesTag,
                   QStringLiteral("Error opening ") + text + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
    if (!taken) {
        // Not remembered: the next tap tries again.
        log::debug(seriesKSeriesTag, QStringLiteral("Could not open ") + text);
        return SeriesOpen::failed;
    }
    last = {text, now};
    return SeriesOpen::opened;
}

} // namespace

bool isPrivateSeriesMedia(const QVariantMap &item) {
    const QVariant v = item.value(QStringLiteral("mediaPrivate"));
    return v.typeId() == QMetaType::Bool && v.toBool();
}

bool isPlayableCatalogueVideo(const QVariantMap &item) {
    if (isPrivateSeriesMedia(item))
        return false;
    return seriesHasText(item.value(QStringLiteral("videoUrl"))) ||
           seriesHasText(item.value(QStringLiteral("video_url")));
}

bool isPlayableCatalogueMusic(const QVariantMap &item) {
    return !isPrivateSeriesMedia(item) && seriesHasText(item.value(QStringLiteral("musicUrl")));
}

QUrl seriesPageUri(const QString &collectionId, const QString &episodeId) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QUrl(ServerAddresses::builtIn(ServerAddresses::Server::Website)).host());
    url.setPath(QStringLiteral("/series/") + collectionId.trimmed());
    if (!episodeId.trimmed().isEmpty()) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("e"), episodeId.trimmed());
        url.setQuery(query);
    }
    return url;
}

std::optional<QUrl> privateSeriesUri(const QVariantMap &item, const QString &episodeId) {
    if (!isPrivateSeriesMedia(item) || !seriesHasText(item.value(QStringLiteral("collectionId"))))
        return std::nullopt;
    return seriesPageUri(item.value(QStringLiteral("collectionId")).toString(), episodeId);
}

SeriesOpen openSeriesPage(const QString &collectionId) {
    if (collectionId.trimmed().isEmpty())
        return SeriesOpen::notHandled;
    return seriesOpenPage(seriesPageUri(collectionId));
}

SeriesOpen openSeriesForPrivateMedia(const QVariantMap &item, const QString &id) {
    const std::optional<QUrl> page = privateSeriesUri(item, id);
    if (!page)
        return SeriesOpen::notHandled;
    return seriesOpenPage(*page);
}

QCoro::Task<SeriesOpen> openSeriesIfPrivate(QString collection, QString id) {
    if (id.isEmpty() || id.contains(QLatin1Char('/')))
        co_return SeriesOpen::notHandled;
    try {
        // The read races a 5 s limit; whichever ends first decides.
        Completer<platform::DocumentSnapshot> outcome;
        const Clock::TimerId limit = Clock::instance().schedule(seriesKDocumentCheckMs, [outcome]() mutable {
            outcome.completeError(std::runtime_error("the check took longer than 5 s"));
        });
        spawn([](QString path, Completer<platform::DocumentSnapshot> done) -> QCoro::Task<void> {
            try {
                auto reading = platform::Platform::instance().documents().get(platform::DocumentStore::doc(path));
                done.complete(co_await std::move(reading));
            } catch (...) {
                done.completeError(std::current_exception());
            }
        }(collection + QLatin1Char('/') + id, outcome));
        std::optional<platform::DocumentSnapshot> snap;
        std::exception_ptr failure;
        try {
            snap = co_await outcome;
        } catch (...) {
            failure = std::current_exception();
        }
        Clock::instance().cancel(limit);
        if (failure)
            std::rethrow_exception(failure);
        co_return openSeriesForPrivateMedia(snap->data, id);
    } catch (const std::exception &error) {
        log::debug(seriesKSeriesTag, QStringLiteral("Could not check ") + collection + QLatin1Char('/') + id +
                                         QStringLiteral(": ") + QString::fromUtf8(error.what()));
        co_return SeriesOpen::notHandled;
    }
}

void setSeriesPageOpener(SeriesPageOpener o) { seriesOpener() = std::move(o); }

void forgetLastSeriesPage() { seriesLastPage() = {}; }

} // namespace qm
