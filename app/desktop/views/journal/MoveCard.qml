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
    color: done ? Qt.rgba(QmDt.success.r, QmDt.success.g, QmDt.success.b, 0.06) : QmDt.panelBg
    border.width: 1
    border.color: done ? Qt.rgba(QmDt.success.r, QmDt.success.g, QmDt.success.b, 0.45) : QmDt.border

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 0
        // The kind's icon and chip at the left, the effort at the right end.
        Item {
            objectName: "moveTop"
            width: parent.width
            height: Math.max(kindIcon.height, kindChip.height, effort.implicitHeight)
            Rectangle {
                id: kindIcon
                objectName: "moveKindIcon"
                width: 26; height: 26; radius: 6
                color: QmDt.inputBg
                anchors.verticalCenter: parent.verticalCenter
                QmFaIcon {
                    objectName: "moveKindGlyph"
                    anchors.centerIn: parent
                    text: card.move.cardIcon || ""
                    size: 14
                    color: card.done ? QmDt.success : QmDt.accent
                }
            }
            QmChip {
                id: kindChip
                objectName: "moveKind"
                anchors.left: kindIcon.right
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                label: card.move.kind || ""
            }
            QmDtText {
                id: effort
                objectName: "moveEffort"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                textStyle: "caption"
                color: QmDt.textTertiary
                text: card.move.effort + "m"
            }
        }
        Item { width: 1; height: 10 }
        // The body style at 12.5: a plain text, since the style's pixel sizes are
        // whole numbers; 12.5 px as a point size at 96 dpi.
        Text {
            objectName: "moveText"
            readonly property var bodyStyle: { QmDt.light; return QmDt.textStyle("body") }
            width: parent.width
            font.family: bodyStyle.family
            font.weight: bodyStyle.weight
            font.letterSpacing: bodyStyle.letterSpacing
            font.pointSize: 12.5 * 0.75
            lineHeight: 1.45
            lineHeightMode: Text.ProportionalHeight
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            maximumLineCount: 8
            elide: Text.ElideRight
            font.strikeout: card.done
            color: card.done ? QmDt.textTertiary : QmDt.textPrimary
            text: card.move.text
        }
        Item { width: 1; height: 8 }
        Item {
            objectName: "moveActions"
            width: parent.width
            height: 28
            QmLoading {
                objectName: "moveBusy"
                visible: card.busy
                anchors.centerIn: parent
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
                            size: 16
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
