#include "features/main/view/search_agent/text/markdown_block_column.h"

#include <algorithm>

namespace qm {

MarkdownBlockColumn::MarkdownBlockColumn(QQuickItem *parent) : QQuickItem(parent) {}

void MarkdownBlockColumn::componentComplete() {
    QQuickItem::componentComplete();
    // The blocks made with the column are placed at once: a list that holds it reads its
    // height as soon as it is made.
    updatePolish();
}

void MarkdownBlockColumn::itemChange(ItemChange change, const ItemChangeData &value) {
    if (change == ItemChildAddedChange && value.item) {
        watch(value.item);
        m_orderDirty = true;
        polish();
    } else if (change == ItemChildRemovedChange && value.item) {
        disconnect(value.item, nullptr, this, nullptr);
        m_at.remove(value.item);
        if (value.item->width() >= m_widest)
            m_widthDirty = true;
        m_orderDirty = true;
        polish();
    }
    QQuickItem::itemChange(change, value);
}

void MarkdownBlockColumn::watch(QQuickItem *child) {
    connect(child, &QQuickItem::heightChanged, this, [this, child] { childResized(child); });
    connect(child, &QQuickItem::widthChanged, this, [this, child] { childWidthChanged(child); });
}

void MarkdownBlockColumn::childResized(QQuickItem *child) {
    // The child keeps its top; what follows it moves. A child not placed yet is placed
    // with the new order.
    const qsizetype at = m_at.value(child, -1);
    if (at >= 0) {
        const qsizetype next = at + 1;
        m_dirtyFrom = m_dirtyFrom < 0 ? next : std::min(m_dirtyFrom, next);
    }
    polish();
}

void MarkdownBlockColumn::childWidthChanged(QQuickItem *child) {
    if (child->width() > m_widest) {
        m_widest = child->width();
        setImplicitWidth(m_widest);
    } else {
        // The widest may have narrowed: measured again at the next layout.
        m_widthDirty = true;
        polish();
    }
}

void MarkdownBlockColumn::recomputeWidth() {
    m_widest = 0;
    for (const QQuickItem *item : std::as_const(m_items))
        m_widest = std::max(m_widest, item->width());
    m_widthDirty = false;
    setImplicitWidth(m_widest);
}

void MarkdownBlockColumn::updatePolish() {
    qsizetype first = m_dirtyFrom;
    m_dirtyFrom = -1;
    if (m_orderDirty) {
        m_orderDirty = false;
        // New blocks come in at the end, so the children before the first change of
        // order keep their places and their tops.
        const QList<QQuickItem *> now = childItems();
        qsizetype same = 0;
        const qsizetype common = std::min(now.size(), m_items.size());
        while (same < common && now.at(same) == m_items.at(same))
            ++same;
        for (qsizetype i = same; i < m_items.size(); ++i) {
            if (m_at.value(m_items.at(i), -1) == i)
                m_at.remove(m_items.at(i));
        }
        for (qsizetype i = same; i < now.size(); ++i) {
            m_at.insert(now.at(i), i);
            m_widest = std::max(m_widest, now.at(i)->width());
        }
        m_items = now;
        setImplicitWidth(m_widest);
        first = first < 0 ? same : std::min(first, same);
    }
    if (m_widthDirty)
        recomputeWidth();
    relayoutFrom(first < 0 ? m_items.size() : first);
}

void MarkdownBlockColumn::relayoutFrom(qsizetype first) {
    first = std::clamp<qsizetype>(first, 0, m_items.size());
    qreal y = 0;
    if (first > 0) {
        const QQuickItem *before = m_items.at(first - 1);
        y = before->y() + before->height();
    }
    for (qsizetype i = first; i < m_items.size(); ++i) {
        QQuickItem *item = m_items.at(i);
        item->setY(y);
        y += item->height();
    }
    m_lastPlaced = int(m_items.size() - first);
    setImplicitHeight(y);
    Q_EMIT laidOut();
}

} // namespace qm
