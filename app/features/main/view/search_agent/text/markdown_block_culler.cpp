#include "features/main/view/search_agent/text/markdown_block_culler.h"

#include <QQuickWindow>

#include <algorithm>

namespace qm {

void MarkdownBlockCuller::setColumn(QQuickItem *column) {
    if (column == m_column)
        return;
    if (m_column)
        disconnect(m_column, nullptr, this, nullptr);
    m_column = column;
    m_everyBlock = true;
    if (m_column) {
        connect(m_column, &QQuickItem::heightChanged, this, &MarkdownBlockCuller::schedule);
        connect(m_column, &QQuickItem::parentChanged, this, [this] {
            findViewport();
            schedule();
        });
        connect(m_column, &QQuickItem::windowChanged, this, [this] {
            findViewport();
            schedule();
        });
    }
    findViewport();
    schedule();
    Q_EMIT columnChanged();
}

void MarkdownBlockCuller::setMargin(qreal margin) {
    if (qFuzzyCompare(margin, m_margin))
        return;
    m_margin = margin;
    schedule();
    Q_EMIT marginChanged();
}

void MarkdownBlockCuller::findViewport() {
    for (const QMetaObject::Connection &c : std::as_const(m_viewportConnections))
        disconnect(c);
    m_viewportConnections.clear();
    m_viewport = nullptr;
    if (!m_column)
        return;
    for (QQuickItem *up = m_column->parentItem(); up; up = up->parentItem()) {
        if (up->inherits("QQuickFlickable")) {
            m_viewport = up;
            break;
        }
    }
    if (!m_viewport)
        return;
    const QMetaMethod again = metaObject()->method(metaObject()->indexOfMethod("schedule()"));
    const QMetaObject *meta = m_viewport->metaObject();
    for (const char *signal : {"contentYChanged()", "contentHeightChanged()", "heightChanged()", "widthChanged()"}) {
        const int at = meta->indexOfSignal(signal);
        if (at >= 0)
            m_viewportConnections.append(connect(m_viewport, meta->method(at), this, again));
    }
}

void MarkdownBlockCuller::schedule() {
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_pending)
                update();
        },
        Qt::QueuedConnection);
}

const MarkdownBlockCuller::BlockType &MarkdownBlockCuller::typeOf(const QQuickItem *item) {
    const QMetaObject *meta = item->metaObject();
    auto it = m_blockTypes.find(meta);
    if (it == m_blockTypes.end()) {
        BlockType type;
        const int shown = meta->indexOfProperty("shown");
        const int held = meta->indexOfProperty("heldHeight");
        if (shown >= 0 && held >= 0) {
            type.shown = meta->property(shown);
            type.heldHeight = meta->property(held);
            type.isBlock = true;
        }
        it = m_blockTypes.insert(meta, type);
    }
    return *it;
}

QList<QQuickItem *> MarkdownBlockCuller::findNew(const QList<QQuickItem *> &children, bool all) {
    QList<QQuickItem *> fresh;
    for (qsizetype i = children.size() - 1; i >= 0; --i) {
        QQuickItem *child = children.at(i);
        if (!typeOf(child).isBlock)
            continue;
        if (m_shown.contains(child)) {
            if (all)
                continue;
            break;
        }
        fresh.append(child);
    }
    return fresh;
}

void MarkdownBlockCuller::forget(QObject *block) {
    const auto it = m_shown.constFind(block);
    if (it == m_shown.constEnd())
        return;
    const bool wasHidden = !*it;
    m_shown.erase(it);
    m_near.removeIf([block](const QQuickItem *item) { return static_cast<const QObject *>(item) == block; });
    --m_childCount;
    if (wasHidden) {
        --m_hiddenCount;
        Q_EMIT hiddenCountChanged();
    }
    schedule();
}

void MarkdownBlockCuller::setShown(QQuickItem *block, const BlockType &type, bool shown) {
    bool &was = m_shown[block];
    if (was == shown)
        return;
    if (shown) {
        type.shown.write(block, true);
        --m_hiddenCount;
    } else {
        type.heldHeight.write(block, block->height());
        type.shown.write(block, false);
        ++m_hiddenCount;
    }
    was = shown;
}

void MarkdownBlockCuller::update() {
    m_pending = false;
    if (!m_column)
        return;
    const int hiddenBefore = m_hiddenCount;
    m_checked = 0;
    const QList<QQuickItem *> children = m_column->childItems();
    const bool cull = m_viewport && m_column->window() && children.size() > kLeastBlocks;

    // A block not yet seen is shown (its default) and stays so until the next check, as
    // it may not be laid out yet. Blocks come and go at the column's end; any other
    // change of its children has every block looked at.
    if (children.size() != m_childCount + findNew(children, false).size())
        m_everyBlock = true;
    const QList<QQuickItem *> fresh = findNew(children, m_everyBlock);
    const bool everyBlock = m_everyBlock || (!cull && m_hiddenCount > 0);
    m_everyBlock = false;

    if (everyBlock) {
        // Every known block is judged again and the shown ones listed anew.
        m_near.clear();
        qreal top = 0;
        qreal bottom = 0;
        if (cull) {
            const QRectF seen =
                m_viewport->mapRectToItem(m_column, QRectF(0, 0, m_viewport->width(), m_viewport->height()));
            top = seen.top() - m_margin;
            bottom = seen.bottom() + m_margin;
        }
        for (QQuickItem *child : children) {
            const BlockType &type = typeOf(child);
            if (!type.isBlock || !m_shown.contains(child))
                continue;
            const bool near = !cull || (child->y() + child->height() >= top && child->y() <= bottom);
            ++m_checked;
            setShown(child, type, near);
            if (near)
                m_near.append(child);
        }
    } else if (cull) {
        const QRectF seen =
            m_viewport->mapRectToItem(m_column, QRectF(0, 0, m_viewport->width(), m_viewport->height()));
        const qreal top = seen.top() - m_margin;
        const qreal bottom = seen.bottom() + m_margin;
        const auto isNear = [&](const QQuickItem *child) {
            return child->y() + child->height() >= top && child->y() <= bottom;
        };
        // The blocks shown until now that went far from the view.
        QList<QQuickItem *> stillNear;
        stillNear.reserve(m_near.size());
        for (QQuickItem *child : std::as_const(m_near)) {
            ++m_checked;
            if (isNear(child)) {
                stillNear.append(child);
            } else {
                setShown(child, typeOf(child), false);
            }
        }
        // The blocks near the view now: the column's children stand in order of their
        // tops, so the first one reaching the band is found by halving.
        const auto firstNear = std::partition_point(children.begin(), children.end(), [top](const QQuickItem *child) {
            return child->y() + child->height() < top;
        });
        for (auto it = firstNear; it != children.end() && (*it)->y() <= bottom; ++it) {
            QQuickItem *child = *it;
            const BlockType &type = typeOf(child);
            const auto known = m_shown.constFind(child);
            if (!type.isBlock || known == m_shown.constEnd() || *known)
                continue;
            ++m_checked;
            setShown(child, type, true);
            stillNear.append(child);
        }
        m_near = std::move(stillNear);
    }

    for (QQuickItem *child : fresh) {
        // Judged once the column has placed it.
        connect(child, &QQuickItem::yChanged, this, &MarkdownBlockCuller::schedule, Qt::UniqueConnection);
        connect(child, &QObject::destroyed, this, &MarkdownBlockCuller::forget, Qt::UniqueConnection);
        m_shown.insert(child, true);
        m_near.append(child);
    }
    m_childCount = children.size();
    if (!fresh.isEmpty())
        schedule();
    if (m_hiddenCount != hiddenBefore)
        Q_EMIT hiddenCountChanged();
}

} // namespace qm
