#include "features/loops/view/page/board/board_state.h"

namespace qm {

void BoardState::setComposingColumn(const QString &id) { set(m_composing, id); }
void BoardState::setWorkingExpanded(bool on) { set(m_workingExpanded, on); }
void BoardState::setWaitingExpanded(bool on) { set(m_waitingExpanded, on); }
void BoardState::setDoneOpen(bool open) { set(m_doneOpen, open); }
void BoardState::setFocusedCardId(const QString &id) {
    if (changeTo(m_focused, id))
        Q_EMIT focusedCardIdChanged();
}
void BoardState::setLitZone(const QString &zone) { set(m_litZone, zone); }
void BoardState::setHandLine(const QString &line) { set(m_handLine, line); }

void BoardState::setDragging(bool on) {
    if (!on) {
        set(m_litZone, QString());
        set(m_handLine, QString());
        set(m_dragKind, QString());
        set(m_dragCardId, QString());
        set(m_dragColumnId, QString());
    }
    if (on == m_dragging)
        return;
    m_dragging = on;
    Q_EMIT draggingChanged();
    Q_EMIT changed();
    if (!on)
        QMetaObject::invokeMethod(this, &BoardState::dragEnded, Qt::QueuedConnection);
}

void BoardState::beginCardDrag(const QString &cardId, double width, QPointF scenePoint) {
    set(m_dragKind, QStringLiteral("card"));
    set(m_dragCardId, cardId);
    set(m_dragWidth, width);
    Q_EMIT dragMoved(scenePoint);
    setDragging(true);
}

void BoardState::beginColumnDrag(const QString &columnId, const QString &title, QPointF scenePoint) {
    set(m_dragKind, QStringLiteral("column"));
    set(m_dragColumnId, columnId);
    set(m_dragColumnTitle, title);
    Q_EMIT dragMoved(scenePoint);
    setDragging(true);
}

void BoardState::moveDrag(QPointF scenePoint) {
    if (m_dragging)
        Q_EMIT dragMoved(scenePoint);
}

void BoardState::finishDrag() {
    if (!m_dragging)
        return;
    Q_EMIT dropWanted();
    setDragging(false);
}

void BoardState::leaveZone(const QString &zone) {
    if (m_litZone == zone)
        set(m_litZone, QString());
}

void BoardState::leaveHandLine(const QString &cardId) {
    if (m_handLine.startsWith(cardId + QLatin1Char(':')))
        set(m_handLine, QString());
}

void PageState::setPanelExpanded(bool on) { set(m_panelExpanded, on); }
void PageState::setWaitingExpanded(bool on) { set(m_waitingExpanded, on); }
void PageState::setWorkingExpanded(bool on) { set(m_workingExpanded, on); }
void PageState::setUpNextExpanded(bool on) { set(m_upNextExpanded, on); }
void PageState::setTitleShown(bool shown) { set(m_titleShown, shown); }
void PageState::setFocusedCardId(const QString &id) {
    if (changeTo(m_focused, id))
        Q_EMIT focusedCardIdChanged();
}

void PageState::togglePanel(const QString &panel) {
    if (m_panel == panel) {
        closePanel();
        return;
    }
    set(m_panel, panel);
}

void PageState::closePanel() {
    set(m_panel, QStringLiteral("none"));
    set(m_panelExpanded, false);
}

} // namespace qm
