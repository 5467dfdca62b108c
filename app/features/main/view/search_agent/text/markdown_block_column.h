#pragma once
// The column an answer's blocks stand in (AgentMarkdown): its child items stacked top
// to bottom in their stacking order with no space between them, each taking its
// height (an answer's blocks are never hidden). Unlike Column, a change of one child's
// height moves only the children after it, and a child added at the end places only
// itself: while an answer streams its last block grows, so a flush costs the same
// however long the answer already is. Every child item is placed, the Repeater that
// makes the blocks included (it has no size), so the children's tops never decrease
// in stacking order (MarkdownBlockCuller finds the blocks near the view by that order).
//
// The column's implicit height is the bottom of its last child, its implicit width
// the width of its widest child.

#include <QHash>
#include <QList>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace qm {

class MarkdownBlockColumn : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // How many children the last layout placed (for tests and measurements: a growing
    // last block places one).
    Q_PROPERTY(int lastPlacedCount READ lastPlacedCount NOTIFY laidOut)

public:
    explicit MarkdownBlockColumn(QQuickItem *parent = nullptr);

    int lastPlacedCount() const { return m_lastPlaced; }

Q_SIGNALS:
    void laidOut();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void updatePolish() override;

private:
    void watch(QQuickItem *child);
    void childResized(QQuickItem *child);
    void childWidthChanged(QQuickItem *child);
    void relayoutFrom(qsizetype first);
    void recomputeWidth();

    QList<QQuickItem *> m_items;         // the children as last placed
    QHash<QQuickItem *, qsizetype> m_at; // each placed child's place in m_items
    qsizetype m_dirtyFrom = -1;          // the first child to place again (-1: none)
    bool m_orderDirty = false;
    bool m_widthDirty = false;
    qreal m_widest = 0;
    int m_lastPlaced = 0;
};

} // namespace qm
