#pragma once
// Keeps only the blocks of a long answer near the visible part of the view drawn.
// The blocks of a markdown column (AgentMarkdown) that lie further than `margin`
// above or below what the nearest scrolling ancestor (a Flickable or ListView) shows
// are told `shown: false` and keep the height they last had (`heldHeight`), so the
// column keeps its length while their contents are unloaded; they load again as they
// come near. Without a scrolling ancestor every block is shown.
//
// The blocks are the column's child items that have both properties; a block is first
// judged at the check after the one that found it, and again when it moves. A column of a
// few blocks (fewer than kLeastBlocks) keeps them all: the view that scrolls already
// loads and unloads such short columns as a whole. The check runs once per turn of the
// event loop after the column was laid out again or the view scrolled or changed
// size.
//
// A check costs in proportion to the blocks near the view, not to the answer: the
// column stacks its children in order (MarkdownBlockColumn), so the blocks near the view
// are found by their tops, and only those and the ones shown before are looked at. New
// blocks are looked for at the column's end, where the answer's model adds them; a
// check that finds the column changed elsewhere (or stops culling) looks at every block.

#include <QHash>
#include <QMetaObject>
#include <QMetaProperty>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace qm {

class MarkdownBlockCuller : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *column READ column WRITE setColumn NOTIFY columnChanged)
    // How far beyond the visible part blocks stay loaded, in pixels.
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY marginChanged)
    // How many blocks are unloaded now.
    Q_PROPERTY(int hiddenCount READ hiddenCount NOTIFY hiddenCountChanged)
    // How many blocks the last check looked at (for tests and measurements).
    Q_PROPERTY(int checkedCount READ checkedCount NOTIFY hiddenCountChanged)

public:
    using QObject::QObject;

    QQuickItem *column() const { return m_column; }
    void setColumn(QQuickItem *column);
    qreal margin() const { return m_margin; }
    void setMargin(qreal margin);
    int hiddenCount() const { return m_hiddenCount; }
    int checkedCount() const { return m_checked; }

    static constexpr int kLeastBlocks = 16;

    // Checks the blocks now.
    Q_INVOKABLE void update();

Q_SIGNALS:
    void columnChanged();
    void marginChanged();
    void hiddenCountChanged();

private:
    Q_SLOT void schedule();
    void findViewport();
    struct BlockType {
        QMetaProperty shown;
        QMetaProperty heldHeight;
        bool isBlock = false;
    };
    const BlockType &typeOf(const QQuickItem *item);

    // Every block not yet known, starting from the column's end unless `all`.
    QList<QQuickItem *> findNew(const QList<QQuickItem *> &children, bool all);
    void forget(QObject *block);
    void setShown(QQuickItem *block, const BlockType &type, bool shown);

    QPointer<QQuickItem> m_column;
    QPointer<QQuickItem> m_viewport;
    QList<QMetaObject::Connection> m_viewportConnections;
    qreal m_margin = 600;
    bool m_pending = false;
    // The next check looks at every block (a new column, or one that stopped culling).
    bool m_everyBlock = true;
    int m_hiddenCount = 0;
    int m_checked = 0;
    // The column's children at the last check, less the blocks gone since.
    qsizetype m_childCount = 0;
    // Whether each known block was last shown, by block.
    QHash<QObject *, bool> m_shown;
    // The known blocks that are shown now.
    QList<QQuickItem *> m_near;
    QHash<const QMetaObject *, BlockType> m_blockTypes;
};

} // namespace qm
