#pragma once
// The life map's canvas: our own slippy map on Web Mercator. Tiles come only from the
// template the person set (see mapgeo::tileTemplate); without one nothing is
// requested, a plain grid is drawn and noTilesText says so. Tiles are fetched (http,
// https) or read (file://), recoloured for the brightness on a worker and kept in a
// bounded cache. Over them: the day's dotted path and one numbered pin per place.
//
// The camera starts at the default point at zoom 13; pan() and zoomBy() move it,
// frame() fits positions with the margins of the top bar and the sheet, and
// placeAt() names the pin under a point.

#include "features/map/model/map_geo.h"

#include <QCache>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QSet>
#include <QVariantAnimation>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QNetworkReply;

namespace qm {

class MapCanvasItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double centerLat READ centerLat NOTIFY cameraChanged)
    Q_PROPERTY(double centerLng READ centerLng NOTIFY cameraChanged)
    Q_PROPERTY(double zoom READ zoom NOTIFY cameraChanged)
    Q_PROPERTY(bool dark MEMBER m_dark WRITE setDark NOTIFY styleChanged)
    Q_PROPERTY(QColor accent MEMBER m_accent NOTIFY styleChanged)
    Q_PROPERTY(QColor background MEMBER m_background NOTIFY styleChanged)
    Q_PROPERTY(QColor gridColor MEMBER m_gridColor NOTIFY styleChanged)
    // The pins' theme colours: the raised card (an unnamed place's circle), the card
    // (the label chip), primary and secondary text; and the icon font of the note mark.
    Q_PROPERTY(QColor raisedCardColor MEMBER m_raisedCard NOTIFY styleChanged)
    Q_PROPERTY(QColor cardColor MEMBER m_card NOTIFY styleChanged)
    Q_PROPERTY(QColor primaryText MEMBER m_primaryText NOTIFY styleChanged)
    Q_PROPERTY(QColor secondaryText MEMBER m_secondaryText NOTIFY styleChanged)
    Q_PROPERTY(QString iconFontFamily MEMBER m_iconFamily NOTIFY styleChanged)
    Q_PROPERTY(QString tileTemplate READ tileTemplate WRITE setTileTemplate NOTIFY tileTemplateChanged)
    Q_PROPERTY(bool hasTiles READ hasTiles NOTIFY tileTemplateChanged)
    Q_PROPERTY(QString noTilesText READ noTilesText CONSTANT)
    // {lat, lng} maps in order; two or more draw the dotted line.
    Q_PROPERTY(QVariantList path READ path WRITE setPath NOTIFY pathChanged)
    // {id, number, lat, lng, named, label, revisits, journal, selected} maps.
    Q_PROPERTY(QVariantList pins READ pins WRITE setPins NOTIFY pinsChanged)
    // Where each pin is drawn now, in pin order: the rectangle a tap on it meets, which
    // follows the camera, the pins and the canvas's size.
    Q_PROPERTY(QVariantList pinBoxes READ pinBoxes NOTIFY pinBoxesChanged)
    Q_PROPERTY(int tilesRequested READ tilesRequested NOTIFY tilesChanged)
    Q_PROPERTY(int tilesShown READ tilesShown NOTIFY tilesChanged)

public:
    static constexpr int kCacheTiles = 256;
    static constexpr double kOverlayMargin = 384;

    explicit MapCanvasItem(QQuickItem *parent = nullptr);
    ~MapCanvasItem() override;

    double centerLat() const { return m_camera.lat; }
    double centerLng() const { return m_camera.lng; }
    double zoom() const { return m_camera.zoom; }
    QString tileTemplate() const { return m_template; }
    void setTileTemplate(const QString &templ);
    bool hasTiles() const { return !m_template.isEmpty(); }
    static QString noTilesText() { return QStringLiteral("Map tiles are not set up on this computer."); }
    QVariantList path() const { return m_path; }
    void setPath(const QVariantList &path);
    QVariantList pins() const { return m_pins; }
    void setPins(const QVariantList &pins);
    QVariantList pinBoxes() const;
    void setDark(bool dark);
    int tilesRequested() const { return m_tilesRequested; }
    int tilesShown() const { return m_tilesShown; }

    Q_INVOKABLE void pan(double dx, double dy);
    Q_INVOKABLE void zoomBy(double steps, double x, double y);
    Q_INVOKABLE void setCamera(double lat, double lng, double zoom);
    // Fits {lat, lng} maps (the day's distinct path) above a bottom margin (the sheet,
    // at least 236); falls back to the first at zoom 14.
    Q_INVOKABLE void frame(const QVariantList &positions, double bottomMargin = 236);
    // The id of the pin drawn at the point, "" when none.
    Q_INVOKABLE QString placeAt(double x, double y) const;
    Q_INVOKABLE QPointF screenPoint(double lat, double lng) const;
    // The circle of a pin as drawn now: 48 across, 60 when selected, growing and
    // shrinking over 160 ms when the selection moves.
    Q_INVOKABLE double pinDiameter(const QString &placeId) const;

    void paint(QPainter *painter) override;
    // The bytes of the pictures the canvas keeps for drawing (its path and pin layer and
    // the picture it paints into); while it is hidden (its page left) it keeps none.
    qint64 heldPictureBytes() const;

Q_SIGNALS:
    void cameraChanged();
    void styleChanged();
    void tileTemplateChanged();
    void pathChanged();
    void pinsChanged();
    void pinBoxesChanged();
    void tilesChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    struct VisibleTile {
        QRectF box;
        int z, x, y;
    };
    QList<VisibleTile> visibleTiles() const;
    // Asks for the visible tiles not yet cached, counts those shown, repaints.
    void refreshTiles();
    QString keyOf(int z, int x, int y) const;
    void requestTile(int z, int x, int y);
    void tileArrived(const QString &key, const QByteArray &bytes);
    QRectF pinBox(const QVariantMap &pin) const;
    void invalidateOverlay();
    void renderOverlay(const QPointF &viewOrigin, qreal ratio);
    // Lets go of the layer and shrinks the painted picture while hidden; restores the
    // picture's size when shown again.
    void holdPictures(bool shown);

    mapgeo::Camera m_camera;
    bool m_dark = false;
    QColor m_accent = QColor(0x4A9BD9);
    QString m_selectedId;
    QString m_unselectedId; // the pin shrinking back while the selection animates
    QVariantAnimation m_selectAnimation;
    QColor m_background = QColor(0xEEF4FB);
    QColor m_gridColor = QColor(0, 0, 0, 20);
    QColor m_raisedCard = QColor(0xF7F9FC);
    QColor m_card = QColor(Qt::white);
    QColor m_primaryText = QColor(0x1A1A2E);
    QColor m_secondaryText = QColor(0x6B6B6B);
    QString m_iconFamily;
    QString m_template;
    QVariantList m_path;
    QVariantList m_pins;
    QCache<QString, QImage> m_tiles{kCacheTiles};
    QSet<QString> m_pending;
    QSet<QString> m_failed;
    QHash<QString, QPointer<QNetworkReply>> m_replies;
    QImage m_overlay;
    QPointF m_overlayOrigin;
    double m_overlayZoom = -1;
    bool m_overlayDirty = true;
    int m_tilesRequested = 0;
    int m_tilesShown = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace qm
