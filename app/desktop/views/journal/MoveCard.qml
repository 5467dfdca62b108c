import QtQuick
import Quillmere

// One next move in the desktop entry pane, 250 wide: the kind's icon, the kind as a
// chip and the effort in minutes; the move's words (at most eight lines); and a row
// 28 high with "Mark done" (or, once made, "Done") and, for a move still open, "Add
// to list" or "On your list". While the move's request runs, a small ring stands in
// that row instead. A made move lies on a faint green panel, its words struck through.
Rectangle {
    id: card
    objectName: "moveCard_" + move.id
    required property var move
    signal toggled()
    signal listAsked()
    readonly property bool done: move.done === true
    readonly property bool dismissed: move.dismissed === true
    readonly property bool busy: move.inFlight === true

    width: 250
    implicitHeight: column.implicitHeight + 24
    radius: 10
    color: done ? Qt.rgba(QmDt.success.r, QmDt.success.g, QmDt.success.b, 0.07) : QmDt.panelBg
    border.width: 1
    border.color: done ? Qt.rgba(QmDt.success.r, QmDt.success.g, QmDt.success.b, 0.40) : QmDt.border

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 8
        Row {
            spacing: 8
            Rectangle {
                objectName: "moveKindIcon"
                width: 24; height: 24; radius: 6
                color: QmDt.inputBg
                anchors.verticalCenter: parent.verticalCenter
                QmFaIcon {
                    objectName: "moveKindGlyph"
                    anchors.centerIn: parent
                    text: card.move.cardIcon || ""
                    size: 12
                    color: QmDt.textSecondary
                }
            }
            QmChip {
                objectName: "moveKind"
                anchors.verticalCenter: parent.verticalCenter
                label: card.move.kind || ""
            }
            QmDtText {
                objectName: "moveEffort"
                anchors.verticalCenter: parent.verticalCenter
                textStyle: "caption"
                color: QmDt.textTertiary
                text: card.move.effort + "m"
            }
        }
        QmDtText {
            objectName: "moveText"
            width: parent.width
            textStyle: "body"
            font.pixelSize: 13
            lineHeight: 1.4
            wrapMode: Text.WordWrap
            maximumLineCount: 8
            elide: Text.ElideRight
            font.strikeout: card.done
            color: card.done ? QmDt.textTertiary : QmDt.textPrimary
            text: card.move.text
        }
        Item {
            objectName: "moveActions"
            width: parent.width
            height: 28
            QmLoading {
                objectName: "moveBusy"
                visible: card.busy
                anchors.verticalCenter: parent.verticalCenter
                size: 14
                color: QmDt.accent
            }
            Row {
                visible: !card.busy
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                QmHoverable {
                    objectName: "moveToggle"
                    width: toggleRow.implicitWidth + 12
                    height: 28
                    accessibleName: card.done ? "Done" : "Mark done"
                    onTapped: if (!card.busy) card.toggled()
                    Row {
                        id: toggleRow
                        anchors.centerIn: parent
                        spacing: 6
                        QmFaIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            size: 13
                            // An empty ring until made, then a filled check.
                            font.styleName: card.done ? "Solid" : "Regular"
                            font.weight: card.done ? Font.Black : Font.Normal
                            text: card.done ? "\uf058" : "\uf111"
                            color: card.done ? QmDt.success : QmDt.textSecondary
                        }
                        QmDtText {
                            objectName: "moveToggleLabel"
                            anchors.verticalCenter: parent.verticalCenter
                            textStyle: "caption"
                            font.weight: 600
                            color: card.done ? QmDt.success : QmDt.textSecondary
                            text: card.done ? "Done" : "Mark done"
                        }
                    }
                }
                Row {
                    objectName: "moveOnList"
                    visible: !card.done && !card.dismissed && card.move.listed === true
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    QmFaIcon { anchors.verticalCenter: parent.verticalCenter; text: "\uf0ae"; size: 13; color: QmDt.accent }
                    QmDtText { anchors.verticalCenter: parent.verticalCenter; textStyle: "caption"; font.weight: 600; color: QmDt.accent; text: "On your list" }
                }
                QmHoverable {
                    objectName: "moveAddToList"
                    visible: !card.done && !card.dismissed && card.move.listed !== true
                    width: addRow.implicitWidth + 12
                    height: 28
                    accessibleName: "Add to list"
                    onTapped: if (!card.busy) card.listAsked()
                    Row {
                        id: addRow
                        anchors.centerIn: parent
                        spacing: 6
                        QmFaIcon { anchors.verticalCenter: parent.verticalCenter; text: "\uf067"; size: 12; color: QmDt.textSecondary }
                        QmDtText { anchors.verticalCenter: parent.verticalCenter; textStyle: "caption"; font.weight: 600; color: QmDt.textSecondary; text: "Add to list" }
                    }
                }
            }
        }
    }
}
