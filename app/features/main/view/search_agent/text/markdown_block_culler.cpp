#include "features/main/view/search_agent/text/markdown_block_culler.h"

#include <QQuickWindow>

namespace qm {

void MarkdownBlockCuller::setColumn(QQuickItem *column) {
    if (column == m_column)
        return;
    if (m_column)
        disconnect(m_column, nullptr, this, nullptr);
    m_column = column;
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

void MarkdownBlockCuller::update() {
    m_pending = false;
    if (!m_column)
        return;
    const QList<QQuickItem *> children = m_column->childItems();
    qreal top = 0;
    qreal bottom = 0;
    const bool cull = m_viewport && m_column->window() && children.size() > kLeastBlocks;
    if (cull) {
        const QRectF seen =
            m_viewport->mapRectToItem(m_column, QRectF(0, 0, m_viewport->width(), m_viewport->height()));
        top = seen.top() - m_margin;
        bottom = seen.bottom() + m_margin;
    }
    // What each block was last told; a block not yet seen is shown (its default) and
    // stays so until the next check, as it may not be laid out yet. The blocks' own
    // properties are written only when that changes.
    QHash<QQuickItem *, bool> state;
    state.reserve(m_shown.size());
    int hidden = 0;
    bool unseen = false;
    for (QQuickItem *child : children) {
        const BlockType &type = typeOf(child);
        if (!type.isBlock)
            continue;
        const auto known = m_shown.constFind(child);
        if (known == m_shown.constEnd()) {
            // Judged once the column has placed it.
            connect(child, &QQuickItem::yChanged, this, &MarkdownBlockCuller::schedule, Qt::UniqueConnection);
            state.insert(child, true);
            unseen = true;
            continue;
        }
        const bool shown = *known;
        const bool near = !cull || (child->y() + child->height() >= top && child->y() <= bottom);
        if (near && !shown) {
            type.shown.write(child, true);
        } else if (!near && shown) {
            type.heldHeight.write(child, child->height());
            type.shown.write(child, false);
        }
        state.insert(child, near);
        if (!near)
            ++hidden;
    }
    m_shown = std::move(state);
    if (unseen)
        schedule();
    if (hidden != m_hiddenCount) {
        m_hiddenCount = hidden;
        Q_EMIT hiddenCountChanged();
    }
}

} // namespace qm
