#pragma once
// The painted plot of the energy wave: one row per dimension, a dot per row left or
// right of the centre line by its signed score, a glowing line through the engaged
// rows, the usual level per dimension as a faint ghost line with a bar to today's
// value. The header and the hover card are QML around it (ChakraEnergyWave.qml);
// this item gives them the reading's summary and the rows.
//
// `drawProgress` runs 0 to 1 as the wave draws in (the view animates it over
// 900 ms); the item eases it (cubic out) and every dot travels from its baseline (or
// the centre) to its score. A new reading list resets it to 0 and raises
// `readingReset`, so the view starts the draw again. The item repaints only when the
// progress, the hovered row, the row height, the rows or the number of earlier
// readings change.

#include "features/journal/chakra_energy.h"

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

class ChakraWavePlot : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList chakras READ chakras WRITE setChakras NOTIFY readingChanged)
    Q_PROPERTY(QVariantList history READ history WRITE setHistory NOTIFY readingChanged)
    Q_PROPERTY(QVariantMap averages READ averages WRITE setAverages NOTIFY readingChanged)
    Q_PROPERTY(QVariantMap counts READ counts WRITE setCounts NOTIFY readingChanged)
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY readingChanged)
    Q_PROPERTY(qreal drawProgress READ drawProgress WRITE setDrawProgress NOTIFY drawProgressChanged)
    Q_PROPERTY(int hoveredRow READ hoveredRow WRITE setHoveredRow NOTIFY hoveredRowChanged)
    // Colours: the theme of the view around it.
    Q_PROPERTY(QColor panel MEMBER m_panel NOTIFY themeChanged)
    Q_PROPERTY(QColor border MEMBER m_border NOTIFY themeChanged)
    Q_PROPERTY(QColor borderStrong MEMBER m_borderStrong NOTIFY themeChanged)
    Q_PROPERTY(QColor ink MEMBER m_ink NOTIFY themeChanged)
    Q_PROPERTY(QColor muted MEMBER m_muted NOTIFY themeChanged)
    Q_PROPERTY(QString fontFamily MEMBER m_fontFamily NOTIFY themeChanged)
    // Additive blending of halos, glows and delta bars (the light inline theme blends
    // normally).
    Q_PROPERTY(bool plusBlend MEMBER m_plusBlend NOTIFY themeChanged)

    // The summary, for the header.
    Q_PROPERTY(int rowCount READ rowCount NOTIFY readingChanged)
    Q_PROPERTY(int engagedCount READ engagedCount NOTIFY readingChanged)
    Q_PROPERTY(int earlierCount READ earlierCount NOTIFY readingChanged)
    Q_PROPERTY(QString chargeText READ chargeText NOTIFY readingChanged)
    Q_PROPERTY(QString chargeWord READ chargeWord NOTIFY readingChanged)
    Q_PROPERTY(QString splitWord READ splitWord NOTIFY readingChanged)
    // The height of the plot for the desktop rows (pads and rows, no header).
    Q_PROPERTY(qreal plotHeight READ plotHeight NOTIFY readingChanged)

public:
    explicit ChakraWavePlot(QQuickItem *parent = nullptr);

    QVariantList chakras() const { return m_chakras; }
    void setChakras(const QVariantList &chakras);
    QVariantList history() const { return m_history; }
    void setHistory(const QVariantList &history);
    QVariantMap averages() const { return m_averages; }
    void setAverages(const QVariantMap &averages);
    QVariantMap counts() const { return m_counts; }
    void setCounts(const QVariantMap &counts);
    bool compact() const { return m_compact; }
    void setCompact(bool compact);
    qreal drawProgress() const { return m_progress; }
    void setDrawProgress(qreal progress);
    int hoveredRow() const { return m_hovered; }
    void setHoveredRow(int row);

    int rowCount() const { return int(m_points.size()); }
    int engagedCount() const { return m_reading.engagedCount; }
    int earlierCount() const { return m_earlierCount; }
    QString chargeText() const { return QString::number(m_reading.charge, 'f', 2); }
    QString chargeWord() const { return m_reading.chargeWord(); }
    QString splitWord() const { return m_reading.splitWord().value_or(QString()); }
    qreal plotHeight() const;

    // The row under a local y (-1 outside the rows).
    Q_INVOKABLE int rowAt(qreal y) const;
    // A row as the hover card shows it: "name", "label", "score", "color",
    // "explanation", "engaged", "index", and "x", "y": its point at its final score.
    Q_INVOKABLE QVariantMap rowInfo(int row) const;
    // The left edge of the hover card anchored at x on a screen of the width.
    Q_INVOKABLE static qreal cardLeft(qreal anchorX, qreal screenWidth, qreal cardWidth) {
        return energy::hoverCardLeft(anchorX, screenWidth, cardWidth);
    }
    Q_INVOKABLE static qreal cardWidth(qreal screenWidth) { return energy::hoverCardWidth(screenWidth); }

    energy::ChakraWaveMetrics metrics() const;
    energy::Geometry geometry() const;
    // The eased progress the paint uses.
    double eased() const;
    // The live x of a row (its dot's place at this progress).
    double liveX(int row) const;
    // How many paints ran (the repaint rule keeps this low).
    int paintCount() const { return m_paintCount; }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void readingChanged();
    void readingReset();
    void drawProgressChanged();
    void hoveredRowChanged();
    void themeChanged();

private:
    void rebuild(bool newReading);

    QVariantList m_chakras;
    QVariantList m_history;
    QVariantMap m_averages;
    QVariantMap m_counts;
    bool m_compact = false;
    qreal m_progress = 0;
    int m_hovered = -1;
    QColor m_panel = QColor(0xFF, 0xFF, 0xFF);
    QColor m_border = QColor::fromRgba(0x14000000);
    QColor m_borderStrong = QColor::fromRgba(0x24000000);
    QColor m_ink = QColor::fromRgba(0xFF5A6472);
    QColor m_muted = QColor::fromRgba(0xFF8A94A2);
    QString m_fontFamily;
    bool m_plusBlend = true;

    QList<energy::WavePoint> m_points;
    QList<std::optional<double>> m_baselines;
    energy::ChakraReading m_reading;
    int m_earlierCount = 0;
    int m_paintCount = 0;
};

} // namespace qm
