#include "platform/backend/life/life_routes.h"

#include <QDate>
#include <QRegularExpression>
#include <QVariantList>
#include <QVariantMap>

namespace qm::platform {

namespace {

const QString kMapDay = QStringLiteral("/api/v1/life-track/map/day");

bool isTranscriptionPath(const QString &path) {
    static const QRegularExpression pattern(
        QStringLiteral("^/api/v1/recordings/[^/]+/segments/[^/]+/(transcribe|transcripts/[^/]+/tag-turn)$"));
    return pattern.match(path).hasMatch();
}

// A place's detail, its naming and a trip's correction: the person's places live with
// the life track, which this computer does not keep.
bool isPlacePath(const QString &path) {
    static const QRegularExpression pattern(
        QStringLiteral("^/api/v1/life-track/(map/place/[^/]+|places/[^/]+/name|activity/correct)$"));
    return pattern.match(path).hasMatch();
}

} // namespace

bool LifeRoutes::handles(const QString &path) {
    return path == kMapDay || isPlacePath(path) || isTranscriptionPath(path);
}

void LifeRoutes::serve(const HttpRequest &request, const std::shared_ptr<HttpExchange> &exchange) {
    const QString &path = request.path;
    if (path == kMapDay) {
        if (!onlyMethod(request, *exchange, "GET"))
            return;
        const QString date = request.query.queryItemValue(QStringLiteral("date"));
        static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
        if (!shape.match(date).hasMatch() || !QDate::fromString(date, Qt::ISODate).isValid()) {
            exchange->respondError(400, QStringLiteral("A day is asked for as date=YYYY-MM-DD."));
            return;
        }
        exchange->respondJson(200, {{QStringLiteral("date"), date},
                                    {QStringLiteral("headline"), QString()},
                                    {QStringLiteral("segments"), QVariantList()},
                                    {QStringLiteral("journals"), QVariantList()},
                                    {QStringLiteral("journals_unlocated"), QVariantList()},
                                    {QStringLiteral("tracked"), false},
                                    {QStringLiteral("totals"), QVariantMap{{QStringLiteral("distance_m"), 0},
                                                                           {QStringLiteral("active_min"), 0}}}});
    } else if (isPlacePath(path)) {
        exchange->respondError(404, path + QStringLiteral(" is not served by Quillmere on this computer"));
    } else if (isTranscriptionPath(path)) {
        if (onlyMethod(request, *exchange, "POST"))
            exchange->respondJson(503, {{QStringLiteral("message"), QString::fromUtf8(kTranscriptionUnavailable)}});
    }
}

} // namespace qm::platform
