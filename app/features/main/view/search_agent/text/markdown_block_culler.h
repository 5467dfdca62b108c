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

public:
    using QObject::QObject;

    QQuickItem *column() const { return m_column; }
    void setColumn(QQuickItem *column);
    qreal margin() const { return m_margin; }
    void setMargin(qreal margin);
    int hiddenCount() const { return m_hiddenCount; }

    static constexpr int kLeastBlocks = 16;

    // Checks every block now.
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

    QPointer<QQuickItem> m_column;
    QPointer<QQuickItem> m_viewport;
    QList<QMetaObject::Connection> m_viewportConnections;
    qreal m_margin = 600;
    bool m_pending = false;
    int m_hiddenCount = 0;
    // Whether each block was last shown, by block.
    QHash<QQuickItem *, bool> m_shown;
    QHash<const QMetaObject *, BlockType> m_blockTypes;
};

} // namespace qm
