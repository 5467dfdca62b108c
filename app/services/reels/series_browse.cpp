#include "services/reels/series_browse.h"

#include "core/api_client.h"
#include "core/network_reply.h"
#include "foundation/values.h"

#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

namespace qm {

namespace {

// A text field: its trimmed text, empty for any other value.
QString seriesText(const QVariantMap &m, const char *key) {
    const QVariant v = m.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString().trimmed() : QString();
}

// A count: an integer, a real number (truncated) or text that parses as an integer;
// 0 for anything else.
qint64 seriesInt(const QVariantMap &m, const char *key) {
    const QVariant v = m.value(QLatin1String(key));
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 parsed = v.toString().trimmed().toLongLong(&ok);
        return ok ? parsed : 0;
    }
    return truncatedNumber(v).value_or(0);
}

bool seriesTrue(const QVariantMap &m, const char *key) {
    const QVariant v = m.value(QLatin1String(key));
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// One GET to the website without the person's token; the decoded JSON body of a 200.
QCoro::Task<QVariant> websiteGet(QString pathAndQuery, QString failure) {
    const QUrl url(ServerAddresses::baseUrl(ServerAddresses::Server::Website) + pathAndQuery);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    net::ReplyWait wait(net::manager().get(request));
    auto waiting = wait.wait(SeriesBrowseService::kTimeoutMs);
    const net::WaitEnd end = co_await std::move(waiting);
    QNetworkReply *reply = wait.reply();
    if (end == net::WaitEnd::TimedOut)
        throw SeriesError(failure + QStringLiteral("timed out"));
    if (!reply || !net::answeredWithStatus(*reply))
        throw SeriesError(failure + (reply ? reply->errorString() : QStringLiteral("no answer")));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        throw SeriesError(failure + QString::number(status));
    const std::optional<QVariant> body = json::decode(reply->readAll());
    if (!body)
        throw SeriesError(failure + QStringLiteral("the answer is not JSON"));
    co_return *body;
}

} // namespace

SeriesCard SeriesCard::fromJson(const QVariantMap &json) {
    SeriesCard card;
    card.id = seriesText(json, "id");
    card.title = seriesText(json, "title");
    card.description = seriesText(json, "description");
    card.coverUrl = seriesText(json, "coverUrl");
    card.avatarId = seriesText(json, "avatarId");
    card.avatarName = seriesText(json, "avatarName");
    card.itemStore =
        seriesText(json, "itemStore") == QLatin1String("music") ? QStringLiteral("music") : QStringLiteral("videos");
    const QString format = seriesText(json, "format");
    card.format = !format.isEmpty()                          ? format
                  : card.itemStore == QLatin1String("music") ? QStringLiteral("audiobook")
                                                             : QStringLiteral("show");
    card.itemCount = seriesInt(json, "itemCount");
    card.seasonCount = std::max<qint64>(1, seriesInt(json, "seasonCount"));
    card.mediaPrivate = seriesTrue(json, "mediaPrivate");
    if (const QString url = seriesText(json, "url"); !url.isEmpty())
        card.url = url;
    if (const QString updated = seriesText(json, "updatedAt"); !updated.isEmpty())
        card.updatedAt = updated;
    return card;
}

QVariantMap SeriesCard::toJson() const {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("description"), description},
            {QStringLiteral("coverUrl"), coverUrl},
            {QStringLiteral("avatarId"), avatarId},
            {QStringLiteral("avatarName"), avatarName},
            {QStringLiteral("itemStore"), itemStore},
            {QStringLiteral("format"), format},
            {QStringLiteral("itemCount"), itemCount},
            {QStringLiteral("seasonCount"), seasonCount},
            {QStringLiteral("mediaPrivate"), mediaPrivate},
            {QStringLiteral("url"), url.value_or(QString())},
            {QStringLiteral("updatedAt"), updatedAt ? QVariant(*updatedAt) : QVariant()}};
}

QList<SeriesCard> SeriesCard::listFromResponse(const QVariant &reply) {
    QList<SeriesCard> out;
    for (const QVariant &v : listOf(mapOf(reply).value(QStringLiteral("series"))))
        if (isMap(v))
            if (SeriesCard card = fromJson(mapOf(v)); !card.id.isEmpty())
                out << card;
    return out;
}

SeriesEpisode SeriesEpisode::fromJson(const QVariantMap &json) {
    SeriesEpisode e;
    e.id = seriesText(json, "id");
    e.title = seriesText(json, "title");
    e.coverUrl = seriesText(json, "coverUrl");
    e.durationMs = seriesInt(json, "durationMs");
    e.audioUrl = seriesText(json, "audioUrl");
    e.videoUrl = seriesText(json, "videoUrl");
    e.mediaPrivate = seriesTrue(json, "mediaPrivate");
    e.description = seriesText(json, "description");
    return e;
}

QList<SeriesEpisode> SeriesEpisode::listFromResponse(const QVariant &reply) {
    QList<SeriesEpisode> out;
    if (!isMap(reply))
        return out;
    for (const QVariant &v : listOf(mapOf(reply).value(QStringLiteral("items"))))
        if (isMap(v))
            if (SeriesEpisode e = fromJson(mapOf(v)); !e.id.isEmpty())
                out << e;
    return out;
}

QCoro::Task<QList<SeriesCard>> SeriesBrowseService::browse(std::optional<QString> avatarId, QString store) {
    QUrlQuery query;
    if (!store.isEmpty())
        query.addQueryItem(QStringLiteral("store"), store);
    if (avatarId && !avatarId->isEmpty())
        query.addQueryItem(QStringLiteral("avatarId"), *avatarId);
    query.addQueryItem(QStringLiteral("limit"), QStringLiteral("24"));
    auto getting = websiteGet(QStringLiteral("/api/series/browse?") + query.toString(QUrl::FullyEncoded),
                              QStringLiteral("Series browse failed: "));
    const QVariant body = co_await std::move(getting);
    co_return SeriesCard::listFromResponse(body);
}

QCoro::Task<QList<SeriesEpisode>> SeriesBrowseService::episodes(QString seriesId) {
    auto getting =
        websiteGet(QStringLiteral("/api/studio/collections/") + QString::fromLatin1(QUrl::toPercentEncoding(seriesId)) +
                       QStringLiteral("?season=1&limit=50"),
                   QStringLiteral("Series episodes failed: "));
    const QVariant body = co_await std::move(getting);
    co_return SeriesEpisode::listFromResponse(body);
}

QList<SeriesCard> visibleSeries(const QList<SeriesCard> &series, bool all) {
    if (all)
        return series;
    QList<SeriesCard> out;
    for (const SeriesCard &card : series)
        if (!card.mediaPrivate)
            out << card;
    return out;
}

} // namespace qm
