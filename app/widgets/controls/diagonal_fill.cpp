#include "widgets/controls/diagonal_fill.h"

#include "widgets/backgrounds/diagonal_bands.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGGeometry>
#include <QSGGeometryNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QSGVertexColorMaterial>

#include <algorithm>
#include <array>
#include <cmath>

namespace qm {
namespace {

// A gradient's colour at a place along it, premultiplied, the way a gradient blends.
struct FillStop {
    qreal at;
    float r, g, b, a;
};

FillStop fillStopOf(qreal at, const QColor &c) {
    const float a = float(c.alphaF());
    return {at, float(c.redF()) * a, float(c.greenF()) * a, float(c.blueF()) * a, a};
}

// The fill as bands of its shape, one between each two neighbouring stops.
class FillBandsNode : public ColouredBandsNode {
public:
    void build(qreal w, qreal h, qreal r, const std::array<FillStop, 3> &stops) {
        const QList<QPointF> shape = DiagonalFill::outline(w, h, r);
        // A point's place along the gradient, from the top left corner (0) to the bottom
        // right one (1), is its projection on the diagonal.
        const double a = w / (w * w + h * h), b = h / (w * w + h * h);
        QList<QSGGeometry::ColoredPoint2D> vertices;
        vertices.reserve(3 * (shape.size() + 4));
        for (size_t i = 0; i + 1 < stops.size(); ++i) {
            const FillStop &s = stops.at(i), &e = stops.at(i + 1);
            if (e.at <= s.at)
                continue;
            // The first band reaches back and the last one on past the ends, where the
            // gradient keeps its end colours.
            const bool first = i == 0, last = i + 2 == stops.size();
            QList<QPointF> band = shape;
            if (!first)
                band = cutConvexPolygon(band, a, b, s.at, false);
            if (!last)
                band = cutConvexPolygon(band, a, b, e.at, true);
            for (qsizetype k = 1; k + 1 < band.size(); ++k) {
                for (const QPointF &p : {band.at(0), band.at(k), band.at(k + 1)}) {
                    const double t = std::clamp((a * p.x() + b * p.y() - s.at) / (e.at - s.at), 0.0, 1.0);
                    const auto mix = [t](float x, float y) { return uchar(std::lround((x + (y - x) * t) * 255)); };
                    QSGGeometry::ColoredPoint2D v;
                    v.set(float(p.x()), float(p.y()), mix(s.r, e.r), mix(s.g, e.g), mix(s.b, e.b), mix(s.a, e.a));
                    vertices.append(v);
                }
            }
        }
        geometry.allocate(int(vertices.size()));
        std::copy(vertices.cbegin(), vertices.cend(), geometry.vertexDataAsColoredPoint2D());
        markDirty(QSGNode::DirtyGeometry);
    }
};

// The software scene graph draws no geometry of ours: there QPainter fills the path,
// with the render hints the scene graph's painter has (its edges smoothed).
class FillPainterNode : public QSGRenderNode {
public:
    explicit FillPainterNode(QQuickWindow *window) : window(window) {}

    void render(const RenderState *state) override {
        auto *painter = static_cast<QPainter *>(
            window->rendererInterface()->getResource(window, QSGRendererInterface::PainterResource));
        if (!painter || path.isEmpty())
            return;
        const QRegion *clip = state->clipRegion();
        if (clip && !clip->isEmpty())
            painter->setClipRegion(*clip, Qt::ReplaceClip);
        painter->setTransform(matrix()->toTransform());
        painter->setOpacity(inheritedOpacity());
        painter->setPen(Qt::NoPen);
        painter->setBrush(gradient);
        painter->drawPath(path);
    }
    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return bounds; }

    QQuickWindow *window;
    QPainterPath path;
    QLinearGradient gradient;
    QRectF bounds;
};

} // namespace

DiagonalFill::DiagonalFill(QQuickItem *parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void DiagonalFill::changed() { update(); }

void DiagonalFill::setFrom(const QColor &color) {
    if (color == m_from)
        return;
    m_from = color;
    changed();
    Q_EMIT fromChanged();
    if (!m_viaGiven)
        Q_EMIT viaChanged();
}

void DiagonalFill::setTo(const QColor &color) {
    if (color == m_to)
        return;
    m_to = color;
    changed();
    Q_EMIT toChanged();
    if (!m_viaGiven)
        Q_EMIT viaChanged();
}

QColor DiagonalFill::via() const {
    if (m_viaGiven)
        return m_via;
    return QColor::fromRgbF((m_from.redF() + m_to.redF()) / 2, (m_from.greenF() + m_to.greenF()) / 2,
                            (m_from.blueF() + m_to.blueF()) / 2, (m_from.alphaF() + m_to.alphaF()) / 2);
}

void DiagonalFill::setVia(const QColor &color) {
    if (m_viaGiven && color == m_via)
        return;
    m_via = color;
    m_viaGiven = true;
    changed();
    Q_EMIT viaChanged();
}

void DiagonalFill::resetVia() {
    if (!m_viaGiven)
        return;
    m_viaGiven = false;
    changed();
    Q_EMIT viaChanged();
}

void DiagonalFill::setViaAt(qreal at) {
    if (qFuzzyCompare(at, m_viaAt))
        return;
    m_viaAt = at;
    changed();
    Q_EMIT viaAtChanged();
}

void DiagonalFill::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    changed();
    Q_EMIT radiusChanged();
    if (r() != m_lastR) {
        m_lastR = r();
        Q_EMIT rChanged();
    }
}

qreal DiagonalFill::r() const { return std::max<qreal>(0, std::min({m_radius, width() / 2, height() / 2})); }

QList<QPointF> DiagonalFill::outline(qreal w, qreal h, qreal r) {
    r = std::max<qreal>(0, std::min({r, w / 2, h / 2}));
    if (r <= 0)
        return {{0, 0}, {w, 0}, {w, h}, {0, h}};
    // A chord across an angle d strays r * (1 - cos(d / 2)) from its arc.
    constexpr qreal tolerance = 0.1;
    const qreal step = r <= tolerance ? M_PI_2 : 2 * std::acos(1 - tolerance / r);
    const int chords = std::clamp(int(std::ceil(M_PI_2 / step)), 1, 64);
    QList<QPointF> points;
    points.reserve(4 * (chords + 1));
    // Each corner's centre and the angle its arc starts at (y grows downwards).
    const std::array<std::pair<QPointF, qreal>, 4> corners{
        {{{w - r, r}, -M_PI_2}, {{w - r, h - r}, 0}, {{r, h - r}, M_PI_2}, {{r, r}, M_PI}}};
    for (const auto &[centre, start] : corners) {
        for (int i = 0; i <= chords; ++i) {
            const qreal angle = start + M_PI_2 * i / chords;
            points.append(centre + QPointF(r * std::cos(angle), r * std::sin(angle)));
        }
    }
    // Neighbouring corners of a circle's arcs meet: the same point twice makes an
    // empty triangle, which draws nothing.
    return points;
}

void DiagonalFill::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() == oldGeometry.size())
        return;
    update();
    if (r() != m_lastR) {
        m_lastR = r();
        Q_EMIT rChanged();
    }
}

QSGNode *DiagonalFill::updatePaintNode(QSGNode *old, UpdatePaintNodeData *) {
    const qreal w = width(), h = height();
    if (w <= 0 || h <= 0 || !window()) {
        delete old;
        return nullptr;
    }
    const QColor middle = via();
    const qreal at = std::clamp<qreal>(m_viaAt, 0, 1);
    if (window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        auto *node = static_cast<FillPainterNode *>(old);
        if (!node)
            node = new FillPainterNode(window());
        node->bounds = QRectF(0, 0, w, h);
        node->path = QPainterPath();
        node->path.addRoundedRect(QRectF(0, 0, w, h), r(), r());
        node->gradient = QLinearGradient(QPointF(0, 0), QPointF(w, h));
        node->gradient.setColorAt(0, m_from);
        node->gradient.setColorAt(at, middle);
        node->gradient.setColorAt(1, m_to);
        node->markDirty(QSGNode::DirtyMaterial);
        return node;
    }
    auto *node = static_cast<FillBandsNode *>(old);
    if (!node)
        node = new FillBandsNode;
    node->build(w, h, r(), {fillStopOf(0, m_from), fillStopOf(at, middle), fillStopOf(1, m_to)});
    node->setOpaque(m_from.alpha() == 255 && middle.alpha() == 255 && m_to.alpha() == 255);
    return node;
}

} // namespace qm
