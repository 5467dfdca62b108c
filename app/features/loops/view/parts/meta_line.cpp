#include "features/loops/view/parts/meta_line.h"

#include <QFontMetricsF>

#include <cmath>

namespace qm {

QStringList ActivityMetaLine::fitting(const QStringList &parts, const QString &droppable, const FitTest &fits) {
    QStringList kept;
    for (const QString &part : parts) {
        if (!part.trimmed().isEmpty())
            kept << part;
    }
    if (kept.isEmpty())
        return kept;
    if (fits(joined(kept)))
        return kept;
    // Whether the parts as they are now are known not to fit (the whole line was tried).
    bool tooLong = true;
    if (!droppable.isEmpty() && kept.removeAll(droppable) > 0)
        tooLong = false;
    while (kept.size() > 1) {
        if (!tooLong && fits(joined(kept)))
            break;
        kept.removeLast();
        tooLong = false;
    }
    return kept;
}

QString ActivityMetaLine::joined(const QStringList &parts) { return parts.join(QString::fromUtf8(kSeparator)); }

ActivityMetaLine::FitTest ActivityMetaLine::widthTest(const QFont &font, qreal availableWidth) {
    if (availableWidth < 0 || !std::isfinite(availableWidth))
        return [](const QString &) { return true; };
    return [metrics = QFontMetricsF(font), availableWidth](const QString &text) {
        return metrics.horizontalAdvance(text) <= availableWidth;
    };
}

ActivityMetaLineModel::ActivityMetaLineModel(QObject *parent) : QObject(parent) {}

void ActivityMetaLineModel::setParts(const QStringList &parts) {
    if (parts == m_parts)
        return;
    m_parts = parts;
    Q_EMIT inputsChanged();
    refit();
}

void ActivityMetaLineModel::setDroppable(const QString &droppable) {
    if (droppable == m_droppable)
        return;
    m_droppable = droppable;
    Q_EMIT inputsChanged();
    refit();
}

void ActivityMetaLineModel::setFont(const QFont &font) {
    if (font == m_font)
        return;
    m_font = font;
    Q_EMIT inputsChanged();
    refit();
}

void ActivityMetaLineModel::setAvailableWidth(qreal width) {
    if (width == m_availableWidth)
        return;
    m_availableWidth = width;
    Q_EMIT inputsChanged();
    refit();
}

void ActivityMetaLineModel::refit() {
    const QStringList shown =
        ActivityMetaLine::fitting(m_parts, m_droppable, ActivityMetaLine::widthTest(m_font, m_availableWidth));
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
}

} // namespace qm
