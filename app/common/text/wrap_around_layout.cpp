#include "common/text/wrap_around_layout.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace qm {

WrapAroundLayout::WrapAroundLayout(QObject *parent) : QObject(parent) {
    connect(this, &WrapAroundLayout::inputsChanged, this, &WrapAroundLayout::relayout);
    relayout();
}

void WrapAroundLayout::setText(const QString &text) {
    if (text != m_text) {
        m_text = text;
        Q_EMIT inputsChanged();
    }
}
void WrapAroundLayout::setFont(const QFont &font) {
    if (font != m_font) {
        m_font = font;
        Q_EMIT inputsChanged();
    }
}
void WrapAroundLayout::setAvailableWidth(qreal width) {
    if (!qFuzzyCompare(width + 1, m_availableWidth + 1)) {
        m_availableWidth = width;
        Q_EMIT inputsChanged();
    }
}
void WrapAroundLayout::setGap(qreal gap) {
    if (!qFuzzyCompare(gap + 1, m_gap + 1)) {
        m_gap = gap;
        Q_EMIT inputsChanged();
    }
}
void WrapAroundLayout::setMinFigureWidth(qreal width) {
    if (!qFuzzyCompare(width + 1, m_minFigureWidth + 1)) {
        m_minFigureWidth = width;
        Q_EMIT inputsChanged();
    }
}
void WrapAroundLayout::setMaxFigureWidth(qreal width) {
    if (!qFuzzyCompare(width + 1, m_maxFigureWidth + 1)) {
        m_maxFigureWidth = width;
        Q_EMIT inputsChanged();
    }
}
void WrapAroundLayout::setRestMaxLines(int lines) {
    if (lines != m_restMaxLines) {
        m_restMaxLines = lines;
        Q_EMIT inputsChanged();
    }
}

qreal WrapAroundLayout::textWidthBeside() const { return m_availableWidth - m_figureWidth - m_gap; }

// Lays text out at width and returns its number of lines; with lineIndex, also
// the end of that line (when the text has that many lines).
int WrapAroundLayout::lineCount(const QString &text, qreal width, int *endOfLine, int lineIndex) const {
    QTextLayout layout(text, m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    int count = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (endOfLine && count == lineIndex)
            *endOfLine = line.textStart() + line.textLength();
        ++count;
    }
    layout.endLayout();
    return count;
}

void WrapAroundLayout::relayout() {
    const qreal w = m_availableWidth;
    m_figureWidth = std::min(m_maxFigureWidth, std::max(m_minFigureWidth, kWidthFraction * w));
    m_lineHeight = QFontMetricsF(m_font).lineSpacing();
    m_figureHeight = kLinesBeside * m_lineHeight;
    m_restOverflows = false;
    m_head.clear();
    m_rest.clear();

    const qreal besideWidth = textWidthBeside();
    int split = 0;
    if (std::isfinite(w) && besideWidth >= kMinTextWidth) {
        int end = static_cast<int>(m_text.size());
        const int lines = lineCount(m_text, std::max(besideWidth, kMinTextWidth), &end, kLinesBeside - 1);
        split = lines > kLinesBeside ? std::clamp(end, 0, static_cast<int>(m_text.size()))
                                     : static_cast<int>(m_text.size());
    }
    m_besideFigure = split > 0;
    if (m_besideFigure) {
        m_head = m_text.left(split);
        qsizetype restStart = split;
        while (restStart < m_text.size() && (m_text[restStart] == u' ' || m_text[restStart] == u'\t'))
            ++restStart;
        m_rest = m_text.mid(restStart);
        if (!m_rest.isEmpty() && m_restMaxLines > 0)
            m_restOverflows = lineCount(m_rest, w) > m_restMaxLines;
    } else {
        m_figureWidth = std::isfinite(w) ? w : m_figureWidth;
    }
    Q_EMIT layoutChanged();
}

} // namespace qm
