#include "widgets/backgrounds/cosmic_field.h"

#include "foundation/clock.h"

#include <QMutex>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

#include <algorithm>
#include <cmath>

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

// The sheet with one tinted row per colour (modulate: white times the tint).
const QPixmap &tintedAtlas() {
    static QMutex mutex;
    static QPixmap pixmap;
    QMutexLocker lock(&mutex);
    if (pixmap.isNull()) {
        const QImage &white = cosmicAtlas();
        QImage sheet(192, 64 * 4, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(Qt::transparent);
        QPainter p(&sheet);
        for (int row = 0; row < 4; ++row) {
            QImage tinted = white;
            QPainter t(&tinted);
            t.setCompositionMode(QPainter::CompositionMode_SourceIn);
            t.fillRect(tinted.rect(), QColor::fromRgb(kTints[row]));
            t.end();
            p.drawImage(0, 64 * row, tinted);
        }
        p.end();
        pixmap = QPixmap::fromImage(sheet);
    }
    return pixmap;
}

} // namespace

const QImage &cosmicAtlas() {
    static const QImage atlas = buildAtlas();
    return atlas;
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

CosmicField::CosmicField(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    setAntialiasing(true);
    m_gate = new AnimationGate(this);
    connect(m_gate, &AnimationGate::reconsider, this, &CosmicField::reconsider);
    (void)cosmicAtlas();
    setCount(0);
}

CosmicField::~CosmicField() = default;

void CosmicField::setCount(int count) {
    count = std::max(0, count);
    if (count == int(m_particles.size()) && !m_fragments.empty())
        return;
    m_particles = CosmicParticle::field(count);
    m_sprites.assign(size_t(count), CosmicSprite{});
    m_fragments.assign(size_t(count), QPainter::PixmapFragment{});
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
    QQuickPaintedItem::itemChange(change, value);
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

void CosmicField::paint(QPainter *painter) {
    const int k = layoutCosmicFrame(m_particles, width(), height(), m_clock, m_light, m_sprites);
    for (int i = 0; i < k; ++i) {
        const CosmicSprite &s = m_sprites[size_t(i)];
        const CosmicParticle &p = m_particles[size_t(s.particle)];
        const int row = tintRow(p, m_light);
        QPainter::PixmapFragment &f = m_fragments[size_t(i)];
        f.x = s.x;
        f.y = s.y;
        f.sourceLeft = 64.0 * int(p.kind);
        f.sourceTop = 64.0 * row;
        f.width = 64;
        f.height = 64;
        f.scaleX = s.scale;
        f.scaleY = s.scale;
        f.rotation = qRadiansToDegrees(std::atan2(p.sin, p.cos));
        f.opacity = s.opacity;
    }
    if (k > 0) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->setCompositionMode(m_light ? QPainter::CompositionMode_SourceOver : QPainter::CompositionMode_Plus);
        painter->drawPixmapFragments(m_fragments.data(), k, tintedAtlas());
    }
    if (m_drawn != k) {
        m_drawn = k;
        QMetaObject::invokeMethod(this, &CosmicField::framePainted, Qt::QueuedConnection);
    }
}

} // namespace qm
