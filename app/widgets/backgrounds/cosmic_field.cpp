#include "widgets/backgrounds/cosmic_field.h"

#include "foundation/clock.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGNode>
#include <QSGTexture>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <memory>

namespace qm {
namespace {

double hash(int i, int k) {
    const double v = std::sin(12.9898 * i + 78.233 * k) * 43758.5453;
    return v - std::floor(v);
}

// The tints of the sprite sheet's rows: the three dark-mode colours and the navy
// of light mode. Each row is the white sheet multiplied by the tint.
constexpr QRgb kTints[] = {0xFFE8EDFF, 0xFF7EB6FF, 0xFFFF9AD0, 0xFF1E2A4D};
constexpr int kNavyRow = 3;

int tintRow(const CosmicParticle &p, bool light) {
    if (light)
        return kNavyRow;
    const QRgb rgb = qRgb(p.red, p.green, p.blue);
    for (int row = 0; row < 3; ++row)
        if ((kTints[row] & 0xFFFFFF) == (rgb & 0xFFFFFF))
            return row;
    return 0;
}

QImage buildAtlas() {
    QImage image(192, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    // Dot: six soft halo discs from the largest, then the solid core.
    for (int m = 6; m >= 1; --m) {
        const double r = 8 + 24.0 * m / 6;
        p.setBrush(QColor::fromRgbF(1, 1, 1, float(0.02 + 0.055 * (1 - m / 6.0))));
        p.drawEllipse(QPointF(32, 32), r, r);
    }
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(32, 32), 8, 8);
    // Star: four quadratic arms around (96, 32).
    QPainterPath star;
    star.moveTo(96, 3);
    star.quadTo(100.64, 27.36, 125, 32);
    star.quadTo(100.64, 36.64, 96, 61);
    star.quadTo(91.36, 36.64, 67, 32);
    star.quadTo(91.36, 27.36, 96, 3);
    star.closeSubpath();
    p.drawPath(star);
    // Crescent: a disc minus a slightly smaller disc shifted to the right.
    QPainterPath outer, inner;
    const double ro = 136.0 / 6, ri = 128.0 / 6;
    outer.addEllipse(QPointF(160, 32), ro, ro);
    inner.addEllipse(QPointF(160 + 7.733, 32), ri, ri);
    p.drawPath(outer.subtracted(inner));
    p.end();
    return image;
}

// The field's nodes: one sprite per particle under its opacity and its turn, and the
// sheet's texture, which lives as long as they do.
class FieldNode : public QSGNode {
public:
    struct Sprite {
        QSGOpacityNode *opacity = nullptr;
        QSGTransformNode *turn = nullptr;
        QSGImageNode *image = nullptr;
    };
    std::unique_ptr<QSGTexture> texture;
    std::vector<Sprite> sprites;
};

} // namespace

const QImage &cosmicAtlas() {
    static const QImage atlas = buildAtlas();
    return atlas;
}

const QImage &cosmicTintedAtlas() {
    // The white sheet multiplied by each tint, one row each.
    static const QImage sheet = [] {
        const QImage &white = cosmicAtlas();
        QImage out(192, 64 * 4, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        for (int row = 0; row < 4; ++row) {
            QImage tinted = white;
            QPainter t(&tinted);
            t.setCompositionMode(QPainter::CompositionMode_SourceIn);
            t.fillRect(tinted.rect(), QColor::fromRgb(kTints[row]));
            t.end();
            p.drawImage(0, 64 * row, tinted);
        }
        p.end();
        return out;
    }();
    return sheet;
}

std::vector<CosmicParticle> CosmicParticle::field(int count) {
    std::vector<CosmicParticle> out;
    out.reserve(std::max(0, count));
    for (int i = 0; i < count; ++i) {
        CosmicParticle p;
        const double kindRoll = 100 * hash(i, 1);
        p.kind = kindRoll < 60 ? Dot : kindRoll < 88 ? Star : Crescent;
        p.x = std::clamp((i % 10) / 10.0 + 0.08 * hash(i, 2) - 0.04, 0.0, 0.98);
        p.y = ((i / 10) % 6) / 6.0 * 1.2 - 0.1 + 0.16 * hash(i, 3) - 0.08;
        p.period = 36 + 36 * hash(i, 4);
        p.phase = -hash(i, 5) * p.period;
        switch (p.kind) {
        case Dot:
            p.size = 1.4 + 1.8 * hash(i, 6);
            break;
        case Star:
            p.size = 9 + 5 * hash(i, 6);
            break;
        case Crescent:
            p.size = 16 + 10 * hash(i, 6);
            break;
        }
        const double colourRoll = 100 * hash(i, 7);
        const QRgb rgb = colourRoll < 65 ? kTints[0] : colourRoll < 90 ? kTints[1] : kTints[2];
        p.red = qRed(rgb);
        p.green = qGreen(rgb);
        p.blue = qBlue(rgb);
        switch (p.kind) {
        case Star:
            p.alpha = 0.28 + 0.12 * hash(i, 8);
            break;
        case Dot:
            p.alpha = 0.22 + 0.18 * hash(i, 8);
            break;
        case Crescent:
            p.alpha = 0.18 + 0.12 * hash(i, 8);
            break;
        }
        p.drift = 28 * hash(i, 9) - 14;
        const double angle = p.kind == Crescent ? qDegreesToRadians(60 * hash(i, 10) - 120) : 0.0;
        p.cos = std::cos(angle);
        p.sin = std::sin(angle);
        out.push_back(p);
    }
    return out;
}

int layoutCosmicFrame(const std::vector<CosmicParticle> &particles, double width, double height, double t, bool light,
                      std::vector<CosmicSprite> &out) {
    if (out.size() < particles.size())
        out.resize(particles.size());
    int k = 0;
    for (int i = 0; i < int(particles.size()); ++i) {
        const CosmicParticle &p = particles[size_t(i)];
        if (p.period <= 0)
            continue;
        double a = std::fmod(t - p.phase, p.period);
        if (a < 0)
            a += p.period;
        a /= p.period;
        if (a >= 1)
            a = 0;
        double fade = 1;
        if (a < 0.08)
            fade = a / 0.08;
        else if (a > 0.92)
            fade = (1 - a) / 0.08;
        fade = std::clamp(fade, 0.0, 1.0);
        const double o = p.alpha * fade;
        if (o <= 0.004)
            continue;
        const double cy = p.y * height - a * height * 1.1;
        if (cy < -64 || cy > height + 64)
            continue;
        const double cx = p.x * width + p.drift * a;
        const double base = p.kind == CosmicParticle::Dot ? p.size / 16 : p.size / 64;
        const int alphaByte = std::clamp(int(std::lround(o * 255)), 0, 255);
        CosmicSprite &s = out[size_t(k++)];
        s.particle = i;
        s.x = cx;
        s.y = cy;
        s.scale = base * (0.85 + 0.15 * a);
        s.opacity = o;
        s.color = light ? qRgba(0x1E, 0x2A, 0x4D, alphaByte) : qRgba(p.red, p.green, p.blue, alphaByte);
    }
    return k;
}

CosmicField::CosmicField(QQuickItem *parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    // Sprites near an edge are cut at it, as on a canvas of the field's size.
    setClip(true);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    m_gate = new AnimationGate(this);
    m_gate->setDecorative(true);
    connect(m_gate, &AnimationGate::reconsider, this, &CosmicField::reconsider);
    (void)cosmicAtlas();
    setCount(0);
}

CosmicField::~CosmicField() = default;

void CosmicField::setCount(int count) {
    count = std::max(0, count);
    if (count == int(m_particles.size()) && !m_sprites.empty())
        return;
    m_particles = CosmicParticle::field(count);
    m_sprites.assign(size_t(count), CosmicSprite{});
    update();
    Q_EMIT countChanged();
}

void CosmicField::setAnimate(bool animate) {
    if (animate == m_gate->animate())
        return;
    m_gate->setAnimate(animate);
    Q_EMIT animateChanged();
}

void CosmicField::setPageOnTop(bool onTop) {
    if (onTop == m_gate->pageOnTop())
        return;
    m_gate->setPageOnTop(onTop);
    Q_EMIT pageOnTopChanged();
}

void CosmicField::setLightMode(bool light) {
    if (m_light == light)
        return;
    m_light = light;
    update();
    Q_EMIT lightModeChanged();
}

bool CosmicField::running() const { return m_timer != nullptr; }

void CosmicField::itemChange(ItemChange change, const ItemChangeData &value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemParentHasChanged)
        fillParent();
    if (change == ItemSceneChange || change == ItemVisibleHasChanged)
        reconsider();
}

void CosmicField::fillParent() {
    // Follows one parent at a time: the connections to the one before are dropped.
    disconnect(m_followWidth);
    disconnect(m_followHeight);
    QQuickItem *parent = parentItem();
    if (!parent)
        return;
    auto follow = [this, parent] {
        setPosition(QPointF(0, 0));
        setSize(parent->size());
    };
    m_followWidth = connect(parent, &QQuickItem::widthChanged, this, follow);
    m_followHeight = connect(parent, &QQuickItem::heightChanged, this, follow);
    follow();
}

void CosmicField::reconsider() {
    const bool mayRun = m_gate->allows();
    if (mayRun && !m_timer) {
        m_stopwatchStartMs = Clock::instance().elapsedMs();
        m_timer = new Timer(this);
        connect(m_timer, &Timer::timeout, this, &CosmicField::onTick);
        m_timer->startPeriodic(33);
        Q_EMIT runningChanged();
    } else if (!mayRun && m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
        Q_EMIT runningChanged();
    }
}

void CosmicField::onTick() {
    const qint64 now = Clock::instance().elapsedMs();
    double step = double(now - m_stopwatchStartMs) / 1000.0;
    m_stopwatchStartMs = now;
    if (step > 0.34)
        step = 0.033;
    m_clock += step;
    Q_EMIT clockChanged();
    update();
}

QSGNode *CosmicField::updatePaintNode(QSGNode *old, UpdatePaintNodeData *) {
    auto *node = static_cast<FieldNode *>(old);
    if (!window() || width() <= 0 || height() <= 0 || m_particles.empty()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new FieldNode;
        node->texture.reset(window()->createTextureFromImage(cosmicTintedAtlas()));
    }
    // One sprite per particle; those not drawn this frame are hidden by their opacity.
    while (node->sprites.size() < m_particles.size()) {
        FieldNode::Sprite sprite;
        sprite.opacity = new QSGOpacityNode;
        sprite.turn = new QSGTransformNode;
        sprite.image = window()->createImageNode();
        sprite.image->setTexture(node->texture.get());
        sprite.image->setOwnsTexture(false);
        sprite.image->setFiltering(QSGTexture::Linear);
        sprite.image->setRect(QRectF(-32, -32, 64, 64));
        sprite.turn->appendChildNode(sprite.image);
        sprite.opacity->appendChildNode(sprite.turn);
        node->appendChildNode(sprite.opacity);
        node->sprites.push_back(sprite);
    }
    while (node->sprites.size() > m_particles.size()) {
        QSGOpacityNode *gone = node->sprites.back().opacity;
        node->sprites.pop_back();
        node->removeChildNode(gone);
        delete gone; // and the nodes under it
    }

    const int k = layoutCosmicFrame(m_particles, width(), height(), m_clock, m_light, m_sprites);
    for (int i = 0; i < int(node->sprites.size()); ++i) {
        FieldNode::Sprite &sprite = node->sprites[size_t(i)];
        if (i >= k) {
            sprite.opacity->setOpacity(0);
            continue;
        }
        const CosmicSprite &s = m_sprites[size_t(i)];
        const CosmicParticle &p = m_particles[size_t(s.particle)];
        // The cell at the sprite's centre, scaled and turned about it.
        QMatrix4x4 m;
        m.translate(float(s.x), float(s.y));
        m.rotate(float(qRadiansToDegrees(std::atan2(p.sin, p.cos))), 0, 0, 1);
        m.scale(float(s.scale));
        sprite.turn->setMatrix(m);
        sprite.image->setSourceRect(QRectF(64.0 * int(p.kind), 64.0 * tintRow(p, m_light), 64, 64));
        sprite.opacity->setOpacity(s.opacity);
    }
    if (m_drawn != k) {
        m_drawn = k;
        QMetaObject::invokeMethod(this, &CosmicField::framePainted, Qt::QueuedConnection);
    }
    return node;
}

} // namespace qm
