#include "features/map/model/map_geo.h"

#include "foundation/values.h"
#include "platform/paths.h"

#include <QColor>
#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace qm::mapgeo {

namespace {

constexpr double kMaxLat = 85.05112878;

double worldSize(double zoom) { return kTileSize * std::pow(2.0, zoom); }

int channel(double value) { return std::clamp(int(std::lround(value)), 0, 255); }

} // namespace

double clampZoom(double zoom) { return std::clamp(zoom, kMinZoom, kMaxZoom); }

QPointF project(const MapPosition &position, double zoom) {
    const double size = worldSize(zoom);
    const double lat = std::clamp(position.lat, -kMaxLat, kMaxLat) * M_PI / 180.0;
    const double x = (position.lng + 180.0) / 360.0 * size;
    const double y = (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / M_PI) / 2.0 * size;
    return {x, y};
}

MapPosition unproject(const QPointF &world, double zoom) {
    const double size = worldSize(zoom);
    const double lng = world.x() / size * 360.0 - 180.0;
    const double n = M_PI - 2.0 * M_PI * world.y() / size;
    const double lat = 180.0 / M_PI * std::atan(std::sinh(n));
    return {lat, lng};
}

QPointF toScreen(const Camera &camera, const QSizeF &viewport, const MapPosition &position) {
    const QPointF centre = project({camera.lat, camera.lng}, camera.zoom);
    const QPointF at = project(position, camera.zoom);
    return at - centre + QPointF(viewport.width() / 2, viewport.height() / 2);
}

MapPosition fromScreen(const Camera &camera, const QSizeF &viewport, const QPointF &point) {
    const QPointF centre = project({camera.lat, camera.lng}, camera.zoom);
    return unproject(centre + point - QPointF(viewport.width() / 2, viewport.height() / 2), camera.zoom);
}

std::optional<Camera> fit(const QList<MapPosition> &positions, const QSizeF &viewport, const QMarginsF &margins) {
    if (positions.isEmpty())
        return std::nullopt;
    double south = positions.first().lat, north = south;
    double west = positions.first().lng, east = west;
    for (const MapPosition &p : positions) {
        south = std::min(south, p.lat);
        north = std::max(north, p.lat);
        west = std::min(west, p.lng);
        east = std::max(east, p.lng);
    }
    if (north - south < kMinSpan) {
        const double mid = (north + south) / 2;
        south = mid - kMinSpan / 2;
        north = mid + kMinSpan / 2;
    }
    if (east - west < kMinSpan) {
        const double mid = (east + west) / 2;
        west = mid - kMinSpan / 2;
        east = mid + kMinSpan / 2;
    }
    const double roomW = viewport.width() - margins.left() - margins.right();
    const double roomH = viewport.height() - margins.top() - margins.bottom();
    if (roomW <= 0 || roomH <= 0)
        return std::nullopt;
    // Sizes at zoom 0, where one world is 256 pixels; each zoom step doubles them.
    const QPointF nw = project({north, west}, 0), se = project({south, east}, 0);
    const double boxW = se.x() - nw.x(), boxH = se.y() - nw.y();
    if (boxW <= 0 || boxH <= 0)
        return std::nullopt;
    const double zoom = clampZoom(std::min(std::log2(roomW / boxW), std::log2(roomH / boxH)));
    // The box's centre goes to the centre of the room inside the margins.
    const QPointF boxCentre = (project({north, west}, zoom) + project({south, east}, zoom)) / 2;
    const QPointF roomCentre(margins.left() + roomW / 2, margins.top() + roomH / 2);
    const QPointF viewCentre(viewport.width() / 2, viewport.height() / 2);
    const MapPosition centre = unproject(boxCentre - roomCentre + viewCentre, zoom);
    return Camera{centre.lat, centre.lng, zoom};
}

bool isUsableTemplate(const QString &text) {
    if (!text.contains(QLatin1String("{z}")) || !text.contains(QLatin1String("{x}")) ||
        !text.contains(QLatin1String("{y}")))
        return false;
    const QUrl url(
        QString(text).replace(QLatin1Char('{'), QLatin1Char('_')).replace(QLatin1Char('}'), QLatin1Char('_')));
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file"))
        return url.isLocalFile();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

QString tileTemplate() {
    const QString fromEnv = qEnvironmentVariable("QUILLMERE_MAP_TILES").trimmed();
    if (!fromEnv.isEmpty())
        return isUsableTemplate(fromEnv) ? fromEnv : QString();
    QFile file(platform::homeDir() + QStringLiteral("/.config/quillmere/map.json"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const std::optional<QVariantMap> map = json::decodeMap(file.read(64 * 1024));
    const QString text = map ? stringText(map->value(QStringLiteral("tiles"))).trimmed() : QString();
    return isUsableTemplate(text) ? text : QString();
}

QString tileUrl(const QString &templ, int z, int x, int y) {
    return QString(templ)
        .replace(QLatin1String("{z}"), QString::number(z))
        .replace(QLatin1String("{x}"), QString::number(x))
        .replace(QLatin1String("{y}"), QString::number(y));
}

QRgb recolour(QRgb pixel, bool dark) {
    const double r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    if (dark) {
        const int grey = channel(220 - 0.156 * r - 0.524 * g - 0.053 * b);
        return qRgba(grey, grey, grey, qAlpha(pixel));
    }
    return qRgba(channel(0.3395 * r + 0.491 * g + 0.0495 * b + 26), channel(0.1459 * r + 0.6845 * g + 0.0495 * b + 26),
                 channel(0.1459 * r + 0.491 * g + 0.2431 * b + 26), qAlpha(pixel));
}

} // namespace qm::mapgeo
