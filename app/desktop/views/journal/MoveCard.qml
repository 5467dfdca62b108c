import QtQuick
import Quillmere

// One next move of an entry: its kind, effort and text, "Mark done" or "Done", and
// "Add to list" or "On your list" while it can still be acted on. While its request
// runs the action row shows only a progress ring.
Rectangle {
    id: card
    objectName: "moveCard_" + move.id
    required property var move
    signal toggled()
    signal listAsked()
    readonly property color green: "#30A46C"
    readonly property bool done: move.done === true

    width: 250
    implicitHeight: column.implicitHeight + 24
    radius: 10
    color: done ? Qt.rgba(0x30 / 255, 0xA4 / 255, 0x6C / 255, 0.06) : QmDt.panelBg
    border.width: 1
    border.color: done ? Qt.rgba(0x30 / 255, 0xA4 / 255, 0x6C / 255, 0.45) : QmDt.border

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 0
        Item {
            width: parent.width
            height: 26
            Rectangle {
                id: kindBox
                width: 26; height: 26; radius: 6
                color: QmDt.inputBg
                QmFaIcon { anchors.centerIn: parent; text: card.move.icon; size: 14; color: card.done ? card.green : QmDt.accent }
            }
            QmChip { anchors { left: kindBox.right; leftMargin: 8; verticalCenter: parent.verticalCenter } label: card.move.kind }
            QmDtText {
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                textStyle: "caption"
                text: card.move.effort + "m"
            }
        }
        Item { width: 1; height: 10 }
        QmDtText {
            objectName: "moveText"
            width: parent.width
            textStyle: "body"
            font.pixelSize: 13
            lineHeight: 1.45
            wrapMode: Text.WordWrap
            maximumLineCount: 8
            font.strikeout: card.done
            color: card.done ? QmDt.textTertiary : QmDt.textPrimary
            text: card.move.text
        }
        Item { width: 1; height: 8 }
        Item {
            width: parent.width
            height: 28
            QmLoading {
                objectName: "moveBusy"
                anchors.centerIn: parent
                visible: card.move.inFlight === true
                size: 14
                color: QmDt.accent
            }
            Row {
                visible: card.move.inFlight !== true
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                QmHoverable {
                    objectName: "moveToggle"
                    width: toggleRow.implicitWidth + 12
                    height: 28
                    accessibleName: toggleLabel.text
                    onTapped: card.toggled()
                    Row {
                        id: toggleRow
                        anchors.centerIn: parent
                        spacing: 6
                        Item {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 16; height: 16
                            QmFaIcon { anchors.centerIn: parent; visible: card.done; size: 16; text: "\uf058"; color: card.green }
                            Rectangle {
                                anchors.centerIn: parent
                                visible: !card.done
                                width: 14; height: 14; radius: 7
                                color: "transparent"
                                border.width: 1.5
                                border.color: QmDt.textSecondary
                            }
                        }
                        QmDtText {
                            id: toggleLabel
                            anchors.verticalCenter: parent.verticalCenter
                            textStyle: "caption"
                            font.weight: 600
                            color: card.done ? card.green : QmDt.textSecondary
                            text: card.done ? "Done" : "Mark done"
                        }
                    }
                }
                Row {
                    objectName: "moveOnList"
                    visible: card.move.offered === true && card.move.listed === true
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    QmFaIcon { anchors.verticalCenter: parent.verticalCenter; text: "\uf0ae"; size: 14; color: QmDt.accent }
                    QmDtText { anchors.verticalCenter: parent.verticalCenter; textStyle: "caption"; font.weight: 600; color: QmDt.accent; text: "On your list" }
                }
                QmHoverable {
                    objectName: "moveAddToList"
                    visible: card.move.offered === true && card.move.listed !== true
                    width: addRow.implicitWidth + 12
                    height: 28
                    accessibleName: "Add to list"
                    onTapped: card.listAsked()
                    Row {
                        id: addRow
                        anchors.centerIn: parent
                        spacing: 6
                        QmFaIcon { anchors.verticalCenter: parent.verticalCenter; text: "\uf067"; size: 14; color: QmDt.textSecondary }
                        QmDtText { anchors.verticalCenter: parent.verticalCenter; textStyle: "caption"; font.weight: 600; color: QmDt.textSecondary; text: "Add to list" }
                    }
                }
            }
        }
    }
}
