#include "features/journal/chakra_wave_plot.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qm {

namespace {

QColor atOpacity(QColor c, double o) {
    c.setAlpha(int(std::lround(std::clamp(o, 0.0, 1.0) * 255)));
    return c;
}
QColor atAlpha(QColor c, int a) {
    c.setAlpha(a);
    return c;
}

// A curve that leaves and enters every point vertically.
QPainterPath smoothVertical(const QList<QPointF> &points) {
    QPainterPath path;
    if (points.isEmpty())
        return path;
    path.moveTo(points.first());
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        const QPointF a = points.at(i);
        const QPointF b = points.at(i + 1);
        const double d = (b.y() - a.y()) * 0.42;
        path.cubicTo(QPointF(a.x(), a.y() + d), QPointF(b.x(), b.y() - d), b);
    }
    return path;
}

// A font of a size in logical pixels that may carry a fraction (11.5): QFont takes
// whole pixels, so a fractional size goes in as points at the device's dpi.
QFont sizedFont(const QString &family, double px, const QPainter *painter) {
    QFont font(family);
    const double whole = std::round(px);
    const int dpi = painter->device() ? painter->device()->logicalDpiY() : 96;
    if (std::abs(px - whole) < 1e-6 || dpi <= 0)
        font.setPixelSize(std::max(1, int(whole)));
    else
        font.setPointSizeF(px * 72.0 / dpi);
    return font;
}

void dashedLine(QPainter *p, QPointF from, QPointF to, double dash) {
    const double length = std::hypot(to.x() - from.x(), to.y() - from.y());
    if (length <= 0)
        return;
    for (double at = 0; at < length; at += 2 * dash) {
        const double f0 = at / length;
        const double f1 = std::min((at + dash) / length, 1.0);
        p->drawLine(from + (to - from) * f0, from + (to - from) * f1);
    }
}

} // namespace

ChakraWavePlot::ChakraWavePlot(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // The plot is drawn into a texture of its own that the scene reuses until the
    // item asks for a repaint.
    setAcceptHoverEvents(false);
}

void ChakraWavePlot::setChakras(const QVariantList &chakras) {
    if (chakras == m_chakras)
        return;
    m_chakras = chakras;
    rebuild(true);
}

void ChakraWavePlot::setHistory(const QVariantList &history) {
    if (history == m_history)
        return;
    m_history = history;
    rebuild(false);
}

void ChakraWavePlot::setAverages(const QVariantMap &averages) {
    if (averages == m_averages)
        return;
    m_averages = averages;
    rebuild(false);
}

void ChakraWavePlot::setCounts(const QVariantMap &counts) {
    if (counts == m_counts)
        return;
    m_counts = counts;
    rebuild(false);
}

void ChakraWavePlot::setCompact(bool compact) {
    if (compact == m_compact)
        return;
    m_compact = compact;
    rebuild(false);
}

void ChakraWavePlot::setDrawProgress(qreal progress) {
    progress = std::clamp(progress, 0.0, 1.0);
    if (qFuzzyCompare(progress + 1, m_progress + 1))
        return;
    m_progress = progress;
    Q_EMIT drawProgressChanged();
    update();
}

void ChakraWavePlot::setHoveredRow(int row) {
    if (row < 0 || row >= m_points.size())
        row = -1;
    if (row == m_hovered)
        return;
    m_hovered = row;
    Q_EMIT hoveredRowChanged();
    update();
}

void ChakraWavePlot::rebuild(bool newReading) {
    m_points = energy::wavePoints(energy::chakrasFromVariant(m_chakras), m_compact);
    if (m_points.size() < 2)
        m_points.clear();
    m_reading = energy::ChakraReading::fromPoints(m_points);
    m_baselines = energy::baselines(m_points, m_averages, m_counts);
    int earlier = 0;
    for (const QVariant &list : m_history) {
        const QList<Chakra> readings = energy::chakrasFromVariant(list);
        if (!readings.isEmpty() && readings.size() == m_points.size())
            ++earlier;
    }
    m_earlierCount = earlier;
    if (newReading) {
        m_progress = 0;
        if (m_hovered != -1) {
            m_hovered = -1;
            Q_EMIT hoveredRowChanged();
        }
        Q_EMIT drawProgressChanged();
    }
    Q_EMIT readingChanged();
    if (newReading)
        Q_EMIT readingReset();
    update();
}

energy::ChakraWaveMetrics ChakraWavePlot::metrics() const {
    return m_compact ? energy::ChakraWaveMetrics::compact(1.0) : energy::ChakraWaveMetrics{};
}

qreal ChakraWavePlot::plotHeight() const {
    const energy::ChakraWaveMetrics m = metrics();
    if (m_points.isEmpty())
        return 0;
    return m.padTop + m.rowHeight.value_or(52) * m_points.size() + m.padBottom;
}

energy::Geometry ChakraWavePlot::geometry() const {
    energy::Geometry g;
    g.metrics = metrics();
    g.width = width();
    g.n = int(m_points.size());
    if (g.metrics.fills())
        g.h = g.n > 0 ? std::max(10.0, (height() - g.metrics.padTop - g.metrics.padBottom) / g.n) : 10.0;
    else
        g.h = *g.metrics.rowHeight;
    return g;
}

double ChakraWavePlot::eased() const {
    const double inv = 1.0 - m_progress;
    return 1.0 - inv * inv * inv;
}

double ChakraWavePlot::liveX(int row) const {
    const energy::Geometry g = geometry();
    const double base = m_baselines.value(row).value_or(0.0);
    return g.x(base + (m_points.at(row).value - base) * eased());
}

int ChakraWavePlot::rowAt(qreal y) const { return geometry().rowAt(y).value_or(-1); }

QVariantMap ChakraWavePlot::rowInfo(int row) const {
    if (row < 0 || row >= m_points.size())
        return {};
    const energy::WavePoint &p = m_points.at(row);
    const energy::Geometry g = geometry();
    return {{QStringLiteral("name"), p.name},
            {QStringLiteral("label"), p.label},
            {QStringLiteral("title"), p.name.isEmpty() ? p.label : p.name},
            {QStringLiteral("score"), energy::signedScore(p.value)},
            {QStringLiteral("color"), p.color},
            {QStringLiteral("explanation"), p.explanation},
            {QStringLiteral("engaged"), p.engaged},
            {QStringLiteral("index"), p.index},
            {QStringLiteral("x"), g.x(p.value)},
            {QStringLiteral("y"), g.y(row)}};
}

void ChakraWavePlot::paint(QPainter *p) {
    ++m_paintCount;
    const int n = int(m_points.size());
    if (n < 2 || width() <= 0)
        return;
    const energy::Geometry g = geometry();
    const energy::ChakraWaveMetrics &m = g.metrics;
    const double s = m.strokeScale;
    const double t = eased();
    const auto blend = m_plusBlend ? QPainter::CompositionMode_Plus : QPainter::CompositionMode_SourceOver;
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setRenderHint(QPainter::TextAntialiasing, true);

    QList<double> live;
    live.reserve(n);
    for (int i = 0; i < n; ++i)
        live.append(liveX(i));
    const double top = g.y(0);
    const double bottom = g.y(n - 1);

    // 1. The hovered row's band, brightest in the middle.
    if (m_hovered >= 0) {
        const QColor c = m_points.at(m_hovered).color;
        QLinearGradient band(0, 0, width(), 0);
        band.setColorAt(0, atOpacity(c, 0.02));
        band.setColorAt(0.5, atOpacity(c, 0.10));
        band.setColorAt(1, atOpacity(c, 0.02));
        p->fillRect(QRectF(0, m.padTop + m_hovered * g.h, width(), g.h), band);
    }

    // 2. The axis: dashed lines at -0.5 and +0.5, the zero line solid.
    {
        QPen dashed(atAlpha(m_border, 128), 1);
        dashed.setCapStyle(Qt::FlatCap);
        p->setPen(dashed);
        for (const double v : {-0.5, 0.5})
            dashedLine(p, QPointF(g.x(v), top - m.axisOverhang), QPointF(g.x(v), bottom + m.axisOverhang), 4);
        p->setPen(QPen(m_borderStrong, 1.2));
        p->drawLine(QPointF(g.x(0), top - m.axisOverhang), QPointF(g.x(0), bottom + m.axisOverhang));
        if (m.showAxisLabels) {
            QFont font = sizedFont(m_fontFamily, m.axisFontSize, p);
            font.setWeight(QFont::Medium);
            p->setFont(font);
            p->setPen(atAlpha(m_muted, 179));
            const QFontMetricsF fm(font);
            for (const double v : {-0.5, 0.5}) {
                const QString text = energy::signedScore(v);
                const double w = fm.horizontalAdvance(text);
                p->drawText(QRectF(g.x(v) - w / 2 - 2, bottom + m.axisLabelDrop, w + 4, fm.height()), Qt::AlignCenter,
                            text);
            }
        }
    }

    // 3. The ghost line of the usual levels.
    {
        QList<QPointF> ghost;
        for (int i = 0; i < n; ++i) {
            if (m_baselines.at(i))
                ghost.append(QPointF(g.x(*m_baselines.at(i)), g.y(i)));
        }
        if (ghost.size() >= 2) {
            QPen pen(atOpacity(m_ink, 0.38), 1.4 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p->setPen(pen);
            p->setBrush(Qt::NoBrush);
            p->drawPath(smoothVertical(ghost));
        }
    }

    // 4. Delta bars from the usual level to today's value.
    for (int i = 0; i < n; ++i) {
        const energy::WavePoint &pt = m_points.at(i);
        if (!pt.engaged || !m_baselines.at(i))
            continue;
        const double a = g.x(*m_baselines.at(i));
        const double b = live.at(i);
        if (std::abs(b - a) < 0.5)
            continue;
        const double cy = g.y(i);
        QLinearGradient shade(a, cy, b, cy);
        shade.setColorAt(0, atOpacity(pt.color, 0.05 * t));
        shade.setColorAt(1, atOpacity(pt.color, 0.34 * t));
        p->setCompositionMode(blend);
        p->setPen(QPen(QBrush(shade), 7 * s, Qt::SolidLine, Qt::RoundCap));
        p->drawLine(QPointF(a, cy), QPointF(b, cy));
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        p->setPen(QPen(atAlpha(m_ink, 128), 1.4 * s, Qt::SolidLine, Qt::RoundCap));
        p->drawLine(QPointF(a, cy - 4 * s), QPointF(a, cy + 4 * s));
    }

    // 5. Tracks from the centre to each engaged dot.
    p->setPen(Qt::NoPen);
    for (int i = 0; i < n; ++i) {
        const energy::WavePoint &pt = m_points.at(i);
        if (!pt.engaged)
            continue;
        const double l = std::min(g.midX(), live.at(i));
        const double r = std::max(g.midX(), live.at(i));
        p->setBrush(atOpacity(pt.color, 0.22));
        p->drawRoundedRect(QRectF(l, g.y(i) - 3 * s, r - l, 6 * s), 3 * s, 3 * s);
    }

    // 6, 7. Runs of consecutive engaged rows, and dashed connectors across the rows
    // that are not engaged.
    QList<QList<QPointF>> runs;
    QList<QPointF> run;
    int previousEngaged = -1;
    QPen connector(atAlpha(m_muted, 71), 1.4 * s, Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < n; ++i) {
        if (!m_points.at(i).engaged) {
            if (run.size() >= 2)
                runs.append(run);
            run.clear();
            continue;
        }
        const QPointF here(live.at(i), g.y(i));
        if (previousEngaged >= 0 && i - previousEngaged > 1) {
            p->setPen(connector);
            dashedLine(p, QPointF(live.at(previousEngaged), g.y(previousEngaged)), here, 4);
        }
        run.append(here);
        previousEngaged = i;
    }
    if (run.size() >= 2)
        runs.append(run);

    // 8. The line: glow strokes then the line, shaded by the rows' colours top to
    // bottom.
    auto ramp = [&](double o) {
        QLinearGradient grad(m.labelWidth, top, m.labelWidth, bottom);
        for (int i = 0; i < n; ++i)
            grad.setColorAt(n == 1 ? 0 : double(i) / (n - 1), atOpacity(m_points.at(i).color, o));
        return QBrush(grad);
    };
    struct Glow {
        double width;
        double opacity;
    };
    const Glow glows[] = {{16, 0.08}, {8, 0.15}, {3.5, 0.30}};
    const int layers = std::clamp(m.glowLayers, 1, 3);
    p->setBrush(Qt::NoBrush);
    for (const QList<QPointF> &points : runs) {
        const QPainterPath path = smoothVertical(points);
        p->setCompositionMode(blend);
        for (int k = 3 - layers; k < 3; ++k) {
            p->setPen(QPen(ramp(glows[k].opacity), glows[k].width * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p->drawPath(path);
        }
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        p->setPen(QPen(ramp(1.0), 2.6 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->drawPath(path);
    }

    // 9. Dots, labels and values.
    QFont labelFont = sizedFont(m_fontFamily, m.labelFontSize, p);
    QFont valueFont = sizedFont(m_fontFamily, m.valueFontSize, p);
    valueFont.setWeight(QFont::DemiBold);
    for (int i = 0; i < n; ++i) {
        const energy::WavePoint &pt = m_points.at(i);
        const bool hovered = i == m_hovered;
        const double cy = g.y(i);
        p->setPen(Qt::NoPen);
        if (pt.engaged) {
            const double amp = std::min(std::abs(pt.value) / 0.5, 1.0);
            const double halo = (7 * amp + 5 + (hovered ? 4 : 0)) * s;
            p->setCompositionMode(blend);
            p->setBrush(atOpacity(pt.color, hovered ? 0.34 : 0.2));
            p->drawEllipse(QPointF(live.at(i), cy), halo, halo);
            p->setCompositionMode(QPainter::CompositionMode_SourceOver);
            p->setBrush(m_panel);
            p->drawEllipse(QPointF(live.at(i), cy), 5 * s, 5 * s);
            p->setBrush(pt.color);
            const double r = (hovered ? 5 : 4.2) * s;
            p->drawEllipse(QPointF(live.at(i), cy), r, r);
        } else {
            p->setBrush(atAlpha(m_muted, 115));
            p->drawEllipse(QPointF(g.midX(), cy), 2.6 * s, 2.6 * s);
        }
        if (m.showLabels) {
            labelFont.setWeight(pt.engaged || hovered ? QFont::DemiBold : QFont::Medium);
            p->setFont(labelFont);
            p->setPen(hovered ? pt.color : (pt.engaged ? m_ink : atAlpha(m_muted, 191)));
            const double w = m.labelWidth - m.labelGap - 4;
            const QFontMetricsF fm(labelFont);
            const QString text = fm.elidedText(pt.label, Qt::ElideRight, w);
            p->drawText(QRectF(m.labelWidth - m.labelGap - w, cy - g.h / 2, w, g.h), Qt::AlignRight | Qt::AlignVCenter,
                        text);
        }
        if (m.showValues) {
            p->setFont(valueFont);
            p->setPen(hovered ? pt.color : (pt.engaged ? m_ink : m_muted));
            const QString text = pt.engaged ? energy::signedScore(pt.value) : QStringLiteral("—");
            p->drawText(QRectF(g.plotRight() + m.valueGap, cy - g.h / 2, m.valueWidth, g.h),
                        Qt::AlignLeft | Qt::AlignVCenter, text);
        }
    }
}

} // namespace qm
