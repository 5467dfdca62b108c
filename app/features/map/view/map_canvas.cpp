#include "features/map/view/map_canvas.h"

#include "core/network_reply.h"
#include "foundation/async.h"

#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

constexpr qint64 kMaxTileBytes = 4 * 1024 * 1024;

constexpr double kPinWidth = 132;
constexpr double kPinHeight = 56;

MapPosition positionOf(const QVariant &value) {
    const QVariantMap map = value.toMap();
    return {map.value(QStringLiteral("lat")).toDouble(), map.value(QStringLiteral("lng")).toDouble()};
}

QImage decodeAndRecolour(const QByteArray &bytes, bool dark) {
    QImage image;
    if (!image.loadFromData(bytes))
        return image;
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = mapgeo::recolour(line[x], dark);
    }
    return image;
}

} // namespace

MapCanvasItem::MapCanvasItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::NoButton);
    m_template = mapgeo::tileTemplate();
    // The path and pins are drawn in the accent and the brightness's colours.
    connect(this, &MapCanvasItem::styleChanged, this, &MapCanvasItem::invalidateOverlay);
    m_selectAnimation.setStartValue(0.0);
    m_selectAnimation.setEndValue(1.0);
    m_selectAnimation.setDuration(160);
    connect(&m_selectAnimation, &QVariantAnimation::valueChanged, this, &MapCanvasItem::invalidateOverlay);
}

MapCanvasItem::~MapCanvasItem() {
    for (const auto &reply : std::as_const(m_replies)) {
        if (reply) {
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
    }
}

void MapCanvasItem::setTileTemplate(const QString &templ) {
    const QString usable = mapgeo::isUsableTemplate(templ) ? templ : QString();
    if (usable == m_template)
        return;
    m_template = usable;
    m_tiles.clear();
    m_failed.clear();
    Q_EMIT tileTemplateChanged();
    refreshTiles();
}

void MapCanvasItem::setPath(const QVariantList &path) {
    m_path = path;
    Q_EMIT pathChanged();
    invalidateOverlay();
}

void MapCanvasItem::setPins(const QVariantList &pins) {
    m_pins = pins;
    QString selected;
    for (const QVariant &value : pins) {
        const QVariantMap pin = value.toMap();
        if (pin.value(QStringLiteral("selected")).toBool())
            selected = pin.value(QStringLiteral("id")).toString();
    }
    if (selected != m_selectedId) {
        m_unselectedId = m_selectedId;
        m_selectedId = selected;
        m_selectAnimation.stop();
        m_selectAnimation.start();
    }
    Q_EMIT pinsChanged();
    Q_EMIT pinBoxesChanged();
    invalidateOverlay();
}

QVariantList MapCanvasItem::pinBoxes() const {
    QVariantList boxes;
    for (const QVariant &value : m_pins)
        boxes << pinBox(value.toMap());
    return boxes;
}

double MapCanvasItem::pinDiameter(const QString &placeId) const {
    const double grown =
        m_selectAnimation.state() == QAbstractAnimation::Running ? m_selectAnimation.currentValue().toDouble() : 1.0;
    if (!placeId.isEmpty() && placeId == m_selectedId)
        return 48 + 12 * grown;
    if (!placeId.isEmpty() && placeId == m_unselectedId)
        return 60 - 12 * grown;
    return 48;
}

void MapCanvasItem::setDark(bool dark) {
    if (m_dark == dark)
        return;
    m_dark = dark;
    // Tiles are cached per brightness (their key holds it): the other ones are asked for.
    Q_EMIT styleChanged();
    refreshTiles();
}

void MapCanvasItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        m_overlayDirty = true;
        Q_EMIT pinBoxesChanged();
    }
    refreshTiles();
}

void MapCanvasItem::itemChange(ItemChange change, const ItemChangeData &value) {
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged)
        holdPictures(value.boolValue);
}

void MapCanvasItem::holdPictures(bool shown) {
    if (shown) {
        // An empty size makes the painted picture follow the item's size again.
        setTextureSize(QSize());
        m_overlayDirty = true;
        update();
        return;
    }
    // A hidden canvas is not drawn: the layer (larger than the view by the margins) and
    // the picture it was painted into go; both are made again on the next show.
    m_overlay = QImage();
    m_overlayDirty = true;
    setTextureSize(QSize(1, 1));
    update();
}

qint64 MapCanvasItem::heldPictureBytes() const {
    // Without a texture size of its own the picture is the item's size on the screen.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize painted = textureSize().isEmpty() ? (size() * ratio).toSize() : textureSize() * ratio;
    return m_overlay.sizeInBytes() + qint64(painted.width()) * painted.height() * 4;
}

void MapCanvasItem::pan(double dx, double dy) {
    const MapPosition centre = mapgeo::fromScreen(m_camera, size(), QPointF(width() / 2 - dx, height() / 2 - dy));
    setCamera(centre.lat, centre.lng, m_camera.zoom);
}

void MapCanvasItem::zoomBy(double steps, double x, double y) {
    const MapPosition anchor = mapgeo::fromScreen(m_camera, size(), QPointF(x, y));
    mapgeo::Camera next = m_camera;
    next.zoom = mapgeo::clampZoom(m_camera.zoom + steps);
    // Keep the point under the pointer where it was.
    const QPointF moved = mapgeo::toScreen(next, size(), anchor);
    const MapPosition centre =
        mapgeo::fromScreen(next, size(), QPointF(width() / 2, height() / 2) + (moved - QPointF(x, y)));
    setCamera(centre.lat, centre.lng, next.zoom);
}

void MapCanvasItem::setCamera(double lat, double lng, double zoom) {
    const mapgeo::Camera next{std::clamp(lat, -85.0, 85.0), lng, mapgeo::clampZoom(zoom)};
    if (next == m_camera)
        return;
    m_camera = next;
    Q_EMIT cameraChanged();
    Q_EMIT pinBoxesChanged();
    refreshTiles();
}

void MapCanvasItem::frame(const QVariantList &positions, double bottomMargin) {
    QList<MapPosition> list;
    for (const QVariant &p : positions)
        list << positionOf(p);
    if (list.isEmpty())
        return;
    QMarginsF margins = mapgeo::kFrameMargins;
    margins.setBottom(std::max(margins.bottom(), bottomMargin));
    if (const auto camera = mapgeo::fit(list, size(), margins)) {
        setCamera(camera->lat, camera->lng, camera->zoom);
        return;
    }
    setCamera(list.first().lat, list.first().lng, 14);
}

QPointF MapCanvasItem::screenPoint(double lat, double lng) const {
    return mapgeo::toScreen(m_camera, size(), {lat, lng});
}

QRectF MapCanvasItem::pinBox(const QVariantMap &pin) const {
    const QPointF at =
        screenPoint(pin.value(QStringLiteral("lat")).toDouble(), pin.value(QStringLiteral("lng")).toDouble());
    return QRectF(at.x() - kPinWidth / 2, at.y() - kPinHeight * 0.75, kPinWidth, kPinHeight);
}

QString MapCanvasItem::placeAt(double x, double y) const {
    // The pin drawn last is on top.
    for (auto it = m_pins.crbegin(); it != m_pins.crend(); ++it) {
        const QVariantMap pin = it->toMap();
        if (pinBox(pin).contains(QPointF(x, y)))
            return pin.value(QStringLiteral("id")).toString();
    }
    return QString();
}

QString MapCanvasItem::keyOf(int z, int x, int y) const {
    return QStringLiteral("%1/%2/%3/%4").arg(m_dark ? 1 : 0).arg(z).arg(x).arg(y);
}

void MapCanvasItem::requestTile(int z, int x, int y) {
    const QString key = keyOf(z, x, y);
    // A tile that could not be had leaves its square empty until the source changes.
    if (m_pending.contains(key) || m_tiles.contains(key) || m_failed.contains(key))
        return;
    m_pending.insert(key);
    ++m_tilesRequested;
    Q_EMIT tilesChanged();
    const QUrl url(mapgeo::tileUrl(m_template, z, x, y));
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        const bool dark = m_dark;
        const std::weak_ptr<int> alive = m_alive;
        QPointer<MapCanvasItem> self(this);
        spawn([](QPointer<MapCanvasItem> self, std::weak_ptr<int> alive, QString key, QString path,
                 bool dark) -> QCoro::Task<void> {
            auto job = [path, dark] {
                QFile file(path);
                return file.open(QIODevice::ReadOnly) ? decodeAndRecolour(file.read(4 << 20), dark) : QImage();
            };
            const QImage image = co_await runOnWorker(std::move(job));
            if (alive.expired() || !self)
                co_return;
            self->m_pending.remove(key);
            if (image.isNull())
                self->m_failed.insert(key);
            else
                self->m_tiles.insert(key, new QImage(image));
            self->refreshTiles();
        }(self, alive, key, path, dark));
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("Quillmere (life map)"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply *reply = net::manager().get(request);
    m_replies.insert(key, reply);
    // A tile is tens of kilobytes; a server that sends far more gets no tile drawn.
    connect(reply, &QNetworkReply::readyRead, this, [reply] {
        if (reply->bytesAvailable() > kMaxTileBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, key] {
        m_replies.remove(key);
        const QByteArray bytes = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
        reply->deleteLater();
        tileArrived(key, bytes);
    });
}

void MapCanvasItem::tileArrived(const QString &key, const QByteArray &bytes) {
    const bool dark = key.startsWith(QLatin1Char('1'));
    const std::weak_ptr<int> alive = m_alive;
    QPointer<MapCanvasItem> self(this);
    spawn([](QPointer<MapCanvasItem> self, std::weak_ptr<int> alive, QString key, QByteArray bytes,
             bool dark) -> QCoro::Task<void> {
        auto job = [bytes, dark] { return bytes.isEmpty() ? QImage() : decodeAndRecolour(bytes, dark); };
        const QImage image = co_await runOnWorker(std::move(job));
        if (alive.expired() || !self)
            co_return;
        self->m_pending.remove(key);
        if (image.isNull())
            self->m_failed.insert(key);
        else
            self->m_tiles.insert(key, new QImage(image));
        self->refreshTiles();
    }(self, alive, key, bytes, dark));
}

QList<MapCanvasItem::VisibleTile> MapCanvasItem::visibleTiles() const {
    QList<VisibleTile> out;
    const QSizeF view = size();
    if (view.isEmpty())
        return out;
    const int z = int(std::floor(m_camera.zoom));
    const double scale = std::pow(2.0, m_camera.zoom - z);
    const QPointF centre = mapgeo::project({m_camera.lat, m_camera.lng}, z);
    const double tile = mapgeo::kTileSize * scale;
    const QPointF origin = QPointF(view.width() / 2, view.height() / 2) - centre * scale;
    const int count = 1 << z;
    const int x0 = int(std::floor(-origin.x() / tile)), x1 = int(std::floor((view.width() - origin.x()) / tile));
    const int y0 = std::max(0, int(std::floor(-origin.y() / tile)));
    const int y1 = std::min(count - 1, int(std::floor((view.height() - origin.y()) / tile)));
    for (int ty = y0; ty <= y1; ++ty) {
        for (int tx = x0; tx <= x1; ++tx)
            out.append({QRectF(origin.x() + tx * tile, origin.y() + ty * tile, tile, tile), z,
                        ((tx % count) + count) % count, ty});
    }
    return out;
}

void MapCanvasItem::refreshTiles() {
    int shown = 0;
    if (hasTiles()) {
        for (const VisibleTile &t : visibleTiles()) {
            if (m_tiles.contains(keyOf(t.z, t.x, t.y)))
                ++shown;
            else
                requestTile(t.z, t.x, t.y);
        }
    }
    if (shown != m_tilesShown) {
        m_tilesShown = shown;
        Q_EMIT tilesChanged();
    }
    update();
}

void MapCanvasItem::paint(QPainter *painter) {
    // Hidden, the canvas paints a picture of one pixel that is not drawn: no layer.
    if (!isVisible())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(boundingRect(), m_background);
    for (const VisibleTile &t : visibleTiles()) {
        if (hasTiles()) {
            if (const QImage *image = m_tiles.object(keyOf(t.z, t.x, t.y))) {
                painter->drawImage(t.box, *image);
                continue;
            }
        }
        painter->setPen(QPen(m_gridColor, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(t.box);
    }

    // The path and pins are drawn once into a layer reaching kOverlayMargin beyond the
    // view each way, and the layer is moved while the map pans; it is drawn again when
    // the day, the zoom, the style or the size changes, or a pan leaves it.
    // A day with no path and no pins has nothing to put in the layer, and gets none
    // (the layer is about four times the view: 13 MB for a 1200 x 880 map).
    if (m_path.size() < 2 && m_pins.isEmpty()) {
        m_overlay = QImage();
        m_overlayDirty = false;
        return;
    }
    const QPointF viewOrigin =
        mapgeo::project({m_camera.lat, m_camera.lng}, m_camera.zoom) - QPointF(width() / 2, height() / 2);
    const QRectF needed(viewOrigin, size());
    const QRectF held(m_overlayOrigin, QSizeF(m_overlay.size()) / std::max<qreal>(1, m_overlay.devicePixelRatio()));
    if (m_overlayDirty || m_overlayZoom != m_camera.zoom || !held.contains(needed))
        renderOverlay(viewOrigin, painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
    painter->drawImage(m_overlayOrigin - viewOrigin, m_overlay);
}

void MapCanvasItem::invalidateOverlay() {
    m_overlayDirty = true;
    update();
}

void MapCanvasItem::renderOverlay(const QPointF &viewOrigin, qreal ratio) {
    const QSizeF layer(width() + 2 * kOverlayMargin, height() + 2 * kOverlayMargin);
    m_overlay = QImage((layer * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    m_overlay.setDevicePixelRatio(ratio);
    m_overlay.fill(Qt::transparent);
    m_overlayOrigin = viewOrigin - QPointF(kOverlayMargin, kOverlayMargin);
    m_overlayZoom = m_camera.zoom;
    m_overlayDirty = false;
    QPainter layerPainter(&m_overlay);
    QPainter *painter = &layerPainter;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(kOverlayMargin, kOverlayMargin);
    const QRectF room(-kOverlayMargin - kPinWidth, -kOverlayMargin - kPinHeight, layer.width() + 2 * kPinWidth,
                      layer.height() + 2 * kPinHeight);

    if (m_path.size() >= 2) {
        QPainterPath line;
        for (qsizetype i = 0; i < m_path.size(); ++i) {
            const MapPosition p = positionOf(m_path[i]);
            const QPointF at = screenPoint(p.lat, p.lng);
            if (i == 0)
                line.moveTo(at);
            else
                line.lineTo(at);
        }
        QColor colour = m_accent;
        colour.setAlphaF(0.65);
        // Round dots as wide as the line (3), their centres 4.5 apart (a dash pattern is
        // in line widths: 0.01 + 1.49 = 1.5), and one dot on the last point.
        QPen pen(colour, 3, Qt::CustomDashLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setDashPattern({0.01, 1.49});
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(line);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawEllipse(line.currentPosition(), 1.5, 1.5);
    }

    QFont font = painter->font();
    for (const QVariant &value : std::as_const(m_pins)) {
        const QVariantMap pin = value.toMap();
        const QRectF box = pinBox(pin);
        if (!room.intersects(box))
            continue;
        const bool named = pin.value(QStringLiteral("named")).toBool();
        const double d = pinDiameter(pin.value(QStringLiteral("id")).toString());
        // The circle sits at the top of the box, centred; the position lies 3/4 down.
        const QRectF circle(box.center().x() - d / 2, box.top() + kPinHeight * 0.75 - d / 2 - 8, d, d);
        const QColor ring = named ? QColor(Qt::white) : m_accent;
        painter->setPen(QPen(ring, 3));
        painter->setBrush(named ? m_accent : m_raisedCard);
        painter->drawEllipse(circle);
        font.setBold(true);
        font.setPixelSize(int(d * 0.36));
        painter->setFont(font);
        painter->setPen(named ? QColor(Qt::white) : m_accent);
        painter->drawText(circle, Qt::AlignCenter, QString::number(pin.value(QStringLiteral("number")).toInt()));

        // The chip: an accent note mark for a place written about, the revisit count in
        // bold secondary text, then the label (semibold primary) or "Name this" in
        // accent, the label cut to what is left of the chip's width.
        struct Run {
            QString text;
            QFont font;
            QColor colour;
        };
        QList<Run> runs;
        QFont chipFont = font;
        chipFont.setPixelSize(11);
        chipFont.setBold(false);
        const QColor primary = m_primaryText;
        const QColor secondary = m_secondaryText;
        if (pin.value(QStringLiteral("journal")).toBool()) {
            // Font Awesome's note (note-sticky), solid.
            QFont iconFont(m_iconFamily.isEmpty() ? chipFont.family() : m_iconFamily);
            iconFont.setStyleName(QStringLiteral("Solid"));
            iconFont.setPixelSize(10);
            runs.append({QStringLiteral("\uf249 "), iconFont, m_accent});
        }
        const int revisits = pin.value(QStringLiteral("revisits")).toInt();
        if (revisits > 1) {
            QFont bold = chipFont;
            bold.setWeight(QFont::Bold);
            runs.append({QStringLiteral("%1× ").arg(revisits), bold, secondary});
        }
        QFont labelFont = chipFont;
        labelFont.setWeight(named ? QFont::DemiBold : QFont::Normal);
        const QString label = named ? pin.value(QStringLiteral("label")).toString() : QStringLiteral("Name this");
        double used = 0;
        for (const Run &run : std::as_const(runs))
            used += QFontMetricsF(run.font).horizontalAdvance(run.text);
        const QFontMetricsF labelMetrics(labelFont);
        const QString shownLabel = labelMetrics.elidedText(label, Qt::ElideRight, std::max(0.0, kPinWidth - 12 - used));
        runs.append({shownLabel, labelFont, named ? primary : m_accent});
        const double textW = used + labelMetrics.horizontalAdvance(shownLabel);
        const double chipW = std::min(kPinWidth, textW + 12);
        const QRectF chipBox(box.center().x() - chipW / 2, circle.bottom() + 2, chipW, 18);
        painter->setPen(Qt::NoPen);
        painter->setBrush(m_card);
        painter->drawRoundedRect(chipBox, 9, 9);
        double x = chipBox.left() + (chipW - textW) / 2;
        for (const Run &run : std::as_const(runs)) {
            const double w = QFontMetricsF(run.font).horizontalAdvance(run.text);
            painter->setFont(run.font);
            painter->setPen(run.colour);
            painter->drawText(QRectF(x, chipBox.top(), w + 1, chipBox.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              run.text);
            x += w;
        }
    }
}

} // namespace qm
