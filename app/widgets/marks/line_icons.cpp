#include "widgets/marks/line_icons.h"

#include "widgets/marks/svg_markup.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QSet>

namespace qm {
namespace {

// What an icon's pixels depend on: its path (by its markup), stroke, box, pixel size and
// colour. Two icons with the same key draw the same picture.
struct IconLook {
    QString markup;
    double stroke = 0;
    bool filled = false;
    QSizeF box;
    QSize pixels;
    QRgba64 color;

    bool operator==(const IconLook &other) const {
        return markup == other.markup && stroke == other.stroke && filled == other.filled && box == other.box &&
               pixels == other.pixels && quint64(color) == quint64(other.color);
    }
};

size_t qHash(const IconLook &look, size_t seed = 0) {
    return qHashMulti(seed, look.markup, look.stroke, look.filled, look.box.width(), look.box.height(),
                      look.pixels.width(), look.pixels.height(), quint64(look.color));
}

struct IconSheet;

// One drawn look's texture, held by the nodes that show it; the texture goes (on the
// render thread, where nodes go) with the last of them.
struct SharedIcon {
    std::shared_ptr<IconSheet> sheet;
    IconLook look;
    QSGTexture *texture = nullptr;
    ~SharedIcon();
};

// The looks drawn for one window, for as long as a node shows one of them. Only that
// window's render thread reaches it (while the window's items wait for the frame).
struct IconSheet {
    QHash<IconLook, std::weak_ptr<SharedIcon>> drawn;
};

SharedIcon::~SharedIcon() {
    const auto it = sheet->drawn.constFind(look);
    if (it != sheet->drawn.cend() && it->expired())
        sheet->drawn.erase(it);
    delete texture;
}

// Each window's sheet, while any of its icons is shown. A window whose graphics are torn
// down leaves the table, so a later window at the same address starts a sheet of its own.
struct SheetTable {
    QMutex lock;
    QHash<QQuickWindow *, std::weak_ptr<IconSheet>> sheets;
    // The windows whose teardown is watched (once each).
    QSet<QQuickWindow *> watched;
};

SheetTable &sheetTable() {
    static SheetTable table;
    return table;
}

std::shared_ptr<IconSheet> sheetFor(QQuickWindow *window) {
    SheetTable &table = sheetTable();
    const QMutexLocker hold(&table.lock);
    std::weak_ptr<IconSheet> &slot = table.sheets[window];
    if (std::shared_ptr<IconSheet> sheet = slot.lock())
        return sheet;
    auto sheet = std::make_shared<IconSheet>();
    slot = sheet;
    if (!table.watched.contains(window)) {
        table.watched.insert(window);
        const auto forget = [window](bool gone) {
            SheetTable &table = sheetTable();
            const QMutexLocker hold(&table.lock);
            table.sheets.remove(window);
            if (gone)
                table.watched.remove(window);
        };
        QObject::connect(
            window, &QQuickWindow::sceneGraphInvalidated, window, [forget] { forget(false); }, Qt::DirectConnection);
        QObject::connect(window, &QObject::destroyed, [forget] { forget(true); });
    }
    return sheet;
}

// An icon's node: an image node over the shared texture of its look.
class IconNode : public QSGNode {
public:
    explicit IconNode(QSGImageNode *image) : m_image(image) {
        m_image->setOwnsTexture(false);
        appendChildNode(m_image);
    }
    ~IconNode() override {
        // The image node goes before the texture it shows.
        removeChildNode(m_image);
        delete m_image;
    }
    QSGImageNode *image() const { return m_image; }
    std::shared_ptr<SharedIcon> shown;

private:
    QSGImageNode *m_image;
};

const QString kFilmStrip = QStringLiteral(
    "<rect width=\"18\" height=\"18\" x=\"3\" y=\"3\" rx=\"2\"/><path d=\"M7 3v18\"/><path d=\"M3 7.5h4\"/>"
    "<path d=\"M3 12h18\"/><path d=\"M3 16.5h4\"/><path d=\"M17 3v18\"/><path d=\"M17 7.5h4\"/>"
    "<path d=\"M17 16.5h4\"/>");

const QHash<QString, QString> &editorGlyphs() {
    static const QHash<QString, QString> table{
        {QStringLiteral("board"),
         QStringLiteral("<rect x=\"2\" y=\"3.2\" width=\"20\" height=\"13.2\" rx=\"2.6\"/>"
                        "<path d=\"M6.3 12.4 9.1 7.9 11.3 11.6 13.5 7.9 15.6 11.6 17.8 9\"/>"
                        "<path d=\"M9.9 16.4v1.5a1.2 1.2 0 0 0 1.2 1.2h1.8a1.2 1.2 0 0 0 1.2-1.2v-1.5\"/>")},
        {QStringLiteral("video"), kFilmStrip},
        {QStringLiteral("studio"), kFilmStrip},
        {QStringLiteral("music"), QStringLiteral("<path d=\"M9 18V5l12-2v13\"/><circle cx=\"6\" cy=\"18\" r=\"3\"/>"
                                                 "<circle cx=\"18\" cy=\"16\" r=\"3\"/>")},
        {QStringLiteral("image"),
         QStringLiteral("<rect width=\"18\" height=\"18\" x=\"3\" y=\"3\" rx=\"2\"/><circle cx=\"9\" cy=\"9\" r=\"2\"/>"
                        "<path d=\"m21 15-3.1-3.1a2 2 0 0 0-2.8 0L6 21\"/>")},
    };
    return table;
}

const QString kVerifiedBadge = QStringLiteral(
    "<path d=\"M23 12l-2.44-2.79.34-3.69-3.61-.82-1.89-3.2L12 2.96 8.6 1.5 6.71 4.69 3.1 5.5l.34 3.7L1 12l2.44 "
    "2.79-.34 3.7 3.61.82L8.6 22.5l3.4-1.47 3.4 1.46 1.89-3.19 3.61-.82-.34-3.69L23 12zm-12.91 4.72l-3.8-3.81 "
    "1.48-1.48 2.32 2.33 5.85-5.87 1.48 1.48-7.33 7.35z\"/>");

} // namespace

QString editorGlyphMarkup(const QString &surface) { return editorGlyphs().value(surface.trimmed().toLower()); }

bool isEditorSurface(const QString &name) { return editorGlyphs().contains(name.trimmed().toLower()); }

QString navGlyphMarkup(const QString &name) {
    if (name == u"lotus") {
        return QStringLiteral(
            "<circle cx=\"12\" cy=\"4.9\" r=\"2.5\"/>"
            "<path d=\"M12 10c-3 0-5.6 1.7-6.9 4.2-.45.85.07 1.85 1.02 2.05 1.83.39 3.82.6 5.88.6s4.05-.21 "
            "5.88-.6c.95-.2 1.47-1.2 1.02-2.05C17.6 11.7 15 10 12 10z\"/>"
            "<path d=\"M6.3 19.6c1.75.45 3.68.7 5.7.7s3.95-.25 5.7-.7\"/>");
    }
    return {};
}

double qmIconStrokeWidth(double size) {
    if (size <= 15)
        return 1.9;
    if (size < 28)
        return 1.75;
    return 1.6;
}

VectorIconItem::VectorIconItem(QQuickItem *parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    setAntialiasing(true);
    setImplicitWidth(m_size);
    setImplicitHeight(m_size);
}

void VectorIconItem::setSize(qreal size) {
    if (qFuzzyCompare(m_size, size))
        return;
    m_size = size;
    setImplicitWidth(size);
    setImplicitHeight(size);
    update();
    Q_EMIT sizeChanged();
}

void VectorIconItem::setColor(const QColor &color) {
    if (m_color == color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

void VectorIconItem::setMarkup(const QString &markup) {
    if (m_markup == markup && !markup.isEmpty())
        return;
    const bool had = hasGlyph();
    m_markup = markup;
    m_path = pathFromSvgMarkup(markup);
    if (filled())
        m_path.setFillRule(Qt::OddEvenFill);
    update();
    if (had != hasGlyph())
        Q_EMIT glyphChanged();
}

void VectorIconItem::paint(QPainter *painter) const {
    if (m_path.isEmpty())
        return;
    const qreal side = std::min(width(), height());
    if (side <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->translate((width() - side) / 2, (height() - side) / 2);
    painter->scale(side / 24.0, side / 24.0);
    if (filled()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(m_color);
    } else {
        QPen pen(m_color, currentStrokeWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
    }
    painter->drawPath(m_path);
}

void VectorIconItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

void VectorIconItem::itemChange(ItemChange change, const ItemChangeData &value) {
    if (change == ItemDevicePixelRatioHasChanged)
        update();
    QQuickItem::itemChange(change, value);
}

QSGNode *VectorIconItem::updatePaintNode(QSGNode *old, UpdatePaintNodeData *) {
    QQuickWindow *win = window();
    // The box in whole logical pixels and the picture in device pixels, as a painted
    // item of this size would have them.
    const QSize box(qRound(width()), qRound(height()));
    if (!win || m_path.isEmpty() || box.isEmpty()) {
        delete old;
        return nullptr;
    }
    const QSize pixels = box * win->effectiveDevicePixelRatio();
    if (pixels.isEmpty()) {
        delete old;
        return nullptr;
    }
    // (The box the glyph is centred in is the item's own size, not rounded.)
    const IconLook look{
        m_markup, filled() ? 0.0 : currentStrokeWidth(), filled(), QSizeF(width(), height()), pixels, m_color.rgba64()};
    auto *node = static_cast<IconNode *>(old);
    if (!node)
        node = new IconNode(win->createImageNode());
    if (!node->shown || !(node->shown->look == look)) {
        std::shared_ptr<IconSheet> sheet = sheetFor(win);
        std::shared_ptr<SharedIcon> icon = sheet->drawn.value(look).lock();
        if (!icon) {
            QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::transparent);
            {
                QPainter painter(&picture);
                painter.scale(qreal(pixels.width()) / box.width(), qreal(pixels.height()) / box.height());
                paint(&painter);
            }
            QSGTexture *texture = win->createTextureFromImage(
                picture, QQuickWindow::CreateTextureOptions(QQuickWindow::TextureHasAlphaChannel) |
                             QQuickWindow::TextureCanUseAtlas);
            if (!texture) {
                delete node;
                return nullptr;
            }
            icon = std::make_shared<SharedIcon>();
            icon->sheet = sheet;
            icon->look = look;
            icon->texture = texture;
            sheet->drawn.insert(look, icon);
        }
        node->image()->setTexture(icon->texture);
        node->shown = std::move(icon);
    }
    node->image()->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
    node->image()->setRect(QRectF(QPointF(0, 0), QSizeF(box)));
    node->image()->setSourceRect(QRectF(QPointF(0, 0), QSizeF(node->shown->texture->textureSize())));
    return node;
}

QmIcon::QmIcon(QQuickItem *parent) : VectorIconItem(parent) {}

void QmIcon::setIconMarkup(const QString &markup) {
    if (m_markup == markup)
        return;
    m_markup = markup;
    setMarkup(markup);
    Q_EMIT markupChanged();
}

QmNavGlyph::QmNavGlyph(QQuickItem *parent) : VectorIconItem(parent) {}

void QmNavGlyph::setName(const QString &name) {
    if (m_name == name)
        return;
    m_name = name;
    setMarkup(navGlyphMarkup(name));
    Q_EMIT nameChanged();
}

void QmNavGlyph::setStrokeWidth(double width) {
    if (qFuzzyCompare(m_strokeWidth, width))
        return;
    m_strokeWidth = width;
    update();
    Q_EMIT strokeWidthChanged();
}

EditorGlyph::EditorGlyph(QQuickItem *parent) : VectorIconItem(parent) {}

void EditorGlyph::setSurface(const QString &surface) {
    if (m_surface == surface)
        return;
    m_surface = surface;
    setMarkup(editorGlyphMarkup(surface));
    Q_EMIT surfaceChanged();
}

VerifiedBadge::VerifiedBadge(QQuickItem *parent) : VectorIconItem(parent) { setMarkup(kVerifiedBadge); }

} // namespace qm
