#pragma once
// The state of one activity board view that its parts share: which composer is open
// (one on the whole board), the groups' expansion, the done rail, and the drag under
// way (what is dragged, the drop zone under it and where a hand-ordered drop would
// land). The board's QML moves the picture under the pointer on `dragMoved` and drops
// it on `dropWanted`; every part reads and sets the rest here.

#include <QObject>
#include <QPointF>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm {

// Gives the field the value; whether it changed.
template <class T>
bool changeTo(T &field, const T &value) {
    if (field == value)
        return false;
    field = value;
    return true;
}

class BoardState : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ActivityBoardState)
    Q_PROPERTY(QString composingColumn READ composingColumn WRITE setComposingColumn NOTIFY changed)
    Q_PROPERTY(bool workingExpanded READ workingExpanded WRITE setWorkingExpanded NOTIFY changed)
    Q_PROPERTY(bool waitingExpanded READ waitingExpanded WRITE setWaitingExpanded NOTIFY changed)
    Q_PROPERTY(bool doneOpen READ doneOpen WRITE setDoneOpen NOTIFY changed)
    Q_PROPERTY(QString focusedCardId READ focusedCardId WRITE setFocusedCardId NOTIFY focusedCardIdChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY draggingChanged)
    // "card" or "column" while dragging, else "".
    Q_PROPERTY(QString dragKind READ dragKind NOTIFY changed)
    Q_PROPERTY(QString dragCardId READ dragCardId NOTIFY changed)
    Q_PROPERTY(QString dragColumnId READ dragColumnId NOTIFY changed)
    Q_PROPERTY(QString dragColumnTitle READ dragColumnTitle NOTIFY changed)
    Q_PROPERTY(double dragWidth READ dragWidth NOTIFY changed)
    Q_PROPERTY(QString litZone READ litZone WRITE setLitZone NOTIFY changed)
    Q_PROPERTY(QString handLine READ handLine WRITE setHandLine NOTIFY changed)

public:
    using QObject::QObject;

    QString composingColumn() const { return m_composing; }
    void setComposingColumn(const QString &id);
    bool workingExpanded() const { return m_workingExpanded; }
    void setWorkingExpanded(bool on);
    bool waitingExpanded() const { return m_waitingExpanded; }
    void setWaitingExpanded(bool on);
    bool doneOpen() const { return m_doneOpen; }
    void setDoneOpen(bool open);
    QString focusedCardId() const { return m_focused; }
    void setFocusedCardId(const QString &id);
    bool dragging() const { return m_dragging; }
    QString dragKind() const { return m_dragKind; }
    QString dragCardId() const { return m_dragCardId; }
    QString dragColumnId() const { return m_dragColumnId; }
    QString dragColumnTitle() const { return m_dragColumnTitle; }
    double dragWidth() const { return m_dragWidth; }
    QString litZone() const { return m_litZone; }
    void setLitZone(const QString &zone);
    QString handLine() const { return m_handLine; }
    void setHandLine(const QString &line);

    // The start and end of any drag on the board; ending one clears the lit zone and
    // the hand line.
    Q_INVOKABLE void setDragging(bool on);
    Q_INVOKABLE void beginCardDrag(const QString &cardId, double width, QPointF scenePoint);
    Q_INVOKABLE void beginColumnDrag(const QString &columnId, const QString &title, QPointF scenePoint);
    Q_INVOKABLE void moveDrag(QPointF scenePoint);
    // The pointer let go: the board drops the picture where it is, then the drag ends.
    Q_INVOKABLE void finishDrag();
    // Clears the lit zone when it is this one; clears the hand line when it is a
    // line of this card.
    Q_INVOKABLE void leaveZone(const QString &zone);
    Q_INVOKABLE void leaveHandLine(const QString &cardId);
    Q_INVOKABLE void edit(const QString &cardId) { Q_EMIT editRequested(cardId); }

Q_SIGNALS:
    void changed();
    void focusedCardIdChanged();
    void draggingChanged();
    // After the event that ended a drag (so a drop handler is never inside it).
    void dragEnded();
    void dragMoved(QPointF scenePoint);
    void dropWanted();
    void editRequested(const QString &cardId);

private:
    template <class T>
    void set(T &field, const T &value) {
        if (changeTo(field, value))
            Q_EMIT changed();
    }

    QString m_composing;
    bool m_workingExpanded = false;
    bool m_waitingExpanded = false;
    bool m_doneOpen = false;
    QString m_focused;
    bool m_dragging = false;
    QString m_dragKind;
    QString m_dragCardId;
    QString m_dragColumnId;
    QString m_dragColumnTitle;
    double m_dragWidth = 320;
    QString m_litZone;
    QString m_handLine;
};

// The state of one activity page view: the side panel ("none", "schedule" or "map")
// and whether it fills the body, the list's expanded groups, whether the phone's app
// bar shows the title, and the page's requests (a new card, an edit, the archive).
class PageState : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ActivityPageState)
    Q_PROPERTY(QString panel READ panel NOTIFY changed)
    Q_PROPERTY(bool panelExpanded READ panelExpanded WRITE setPanelExpanded NOTIFY changed)
    Q_PROPERTY(bool waitingExpanded READ waitingExpanded WRITE setWaitingExpanded NOTIFY changed)
    Q_PROPERTY(bool workingExpanded READ workingExpanded WRITE setWorkingExpanded NOTIFY changed)
    Q_PROPERTY(bool upNextExpanded READ upNextExpanded WRITE setUpNextExpanded NOTIFY changed)
    Q_PROPERTY(bool titleShown READ titleShown WRITE setTitleShown NOTIFY changed)
    Q_PROPERTY(QString focusedCardId READ focusedCardId WRITE setFocusedCardId NOTIFY focusedCardIdChanged)

public:
    using QObject::QObject;

    QString panel() const { return m_panel; }
    bool panelExpanded() const { return m_panelExpanded; }
    void setPanelExpanded(bool on);
    bool waitingExpanded() const { return m_waitingExpanded; }
    void setWaitingExpanded(bool on);
    bool workingExpanded() const { return m_workingExpanded; }
    void setWorkingExpanded(bool on);
    bool upNextExpanded() const { return m_upNextExpanded; }
    void setUpNextExpanded(bool on);
    bool titleShown() const { return m_titleShown; }
    void setTitleShown(bool shown);
    QString focusedCardId() const { return m_focused; }
    void setFocusedCardId(const QString &id);

    // The same panel again closes it (and it no longer fills the body); another one
    // takes its place.
    Q_INVOKABLE void togglePanel(const QString &panel);
    Q_INVOKABLE void closePanel();
    Q_INVOKABLE void newCard() { Q_EMIT newRequested(); }
    Q_INVOKABLE void edit(const QString &cardId) { Q_EMIT editRequested(cardId); }
    Q_INVOKABLE void openArchive() { Q_EMIT archiveRequested(); }

Q_SIGNALS:
    void changed();
    void focusedCardIdChanged();
    void newRequested();
    void editRequested(const QString &cardId);
    void archiveRequested();

private:
    template <class T>
    void set(T &field, const T &value) {
        if (changeTo(field, value))
            Q_EMIT changed();
    }

    QString m_panel = QStringLiteral("none");
    bool m_panelExpanded = false;
    bool m_waitingExpanded = false;
    bool m_workingExpanded = false;
    bool m_upNextExpanded = false;
    bool m_titleShown = false;
    QString m_focused;
};

} // namespace qm
