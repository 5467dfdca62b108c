#pragma once
// The life map's geometry on Web Mercator (256-pixel tiles): projecting positions to
// world pixels at a zoom, the camera's limits, and framing a set of positions with
// margins for the top bar and the sheet. Also where the person's tile source is set:
// QUILLMERE_MAP_TILES, else "tiles" in ~/.config/quillmere/map.json; a template with
// {z}, {x} and {y} over http, https or file://. Without one no tile is requested.

#include "features/map/model/map_day.h"

#include <QColor>
#include <QList>
#include <QMarginsF>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace qm::mapgeo {

inline constexpr double kDefaultLat = 17.385;
inline constexpr double kDefaultLng = 78.4867;
inline constexpr double kDefaultZoom = 13;
inline constexpr double kMinZoom = 2;
inline constexpr double kMaxZoom = 18;
inline constexpr double kTileSize = 256;
// A box framed is at least this many degrees across each way.
inline constexpr double kMinSpan = 0.003;
// Room kept around a framed box: left, top (the top bar), right, bottom (the sheet).
inline const QMarginsF kFrameMargins(40, 96, 40, 236);

struct Camera {
    double lat = kDefaultLat;
    double lng = kDefaultLng;
    double zoom = kDefaultZoom;
    bool operator==(const Camera &other) const = default;
};

double clampZoom(double zoom);
// World pixels of a position at zoom (0,0 is the north-west corner of the world).
QPointF project(const MapPosition &position, double zoom);
MapPosition unproject(const QPointF &world, double zoom);
// Where a position lies in a viewport of size looking through camera.
QPointF toScreen(const Camera &camera, const QSizeF &viewport, const MapPosition &position);
MapPosition fromScreen(const Camera &camera, const QSizeF &viewport, const QPointF &point);

// The camera that shows every position inside viewport minus margins, the box widened
// to kMinSpan when narrower; the zoom kept within the limits, not rounded. None for no
// positions or a viewport with no room left inside the margins.
std::optional<Camera> fit(const QList<MapPosition> &positions, const QSizeF &viewport,
                          const QMarginsF &margins = kFrameMargins);

// The person's tile template, "" when none is set or the one set is not usable.
QString tileTemplate();
// Whether text is a usable template: http, https or file://, with {z}, {x} and {y}.
bool isUsableTemplate(const QString &text);
QString tileUrl(const QString &templ, int z, int x, int y);

// A tile recoloured for the brightness: light mutes colours and lifts blacks, dark
// inverts to grey. Alpha is kept.
QRgb recolour(QRgb pixel, bool dark);

} // namespace qm::mapgeo
