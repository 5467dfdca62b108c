import QtQuick
import Quillmere

// One next move of an entry: its kind (or "MADE", "SET ASIDE"), effort and text; an
// open move offers "I did it", "Add to list" (or "On your list") and "Skip", a made
// one its done line and "Undo", one set aside "Bring it back". While its request runs
// a small spinner follows the buttons, and they do nothing.
Rectangle {
    id: card
    objectName: "moveCard_" + move.id
    required property var move
    // How many lines of the move's text show before an ellipsis.
    property int textLines: 8
    signal statusAsked(string status)
    signal listAsked()
    readonly property color green: "#34C759"
    readonly property bool done: move.done === true
    readonly property bool dismissed: move.dismissed === true
    // A move with its request out takes no further action.
    readonly property bool busy: move.inFlight === true
    readonly property color quiet: Qt.rgba(QmDt.textPrimary.r, QmDt.textPrimary.g, QmDt.textPrimary.b, 0.55)

    width: 250
    implicitHeight: column.implicitHeight + 24
    radius: 10
    // How far the card has turned to its made look: the tint, the border and the glow
    // change together over 260 ms when the move is made or undone (a change of theme
    // shows at once).
    property real madeLook: done ? 1 : 0
    Behavior on madeLook { NumberAnimation { objectName: "moveLookFade"; duration: 260 } }
    function mix(from, to, t) {
        return Qt.rgba(from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
                       from.b + (to.b - from.b) * t, from.a + (to.a - from.a) * t)
    }
    color: mix(QmDt.panelBg, Qt.rgba(0x34 / 255, 0xC7 / 255, 0x59 / 255, 0.06), madeLook)
    border.width: 1
    border.color: mix(QmDt.border, Qt.rgba(0x34 / 255, 0xC7 / 255, 0x59 / 255, 0.45), madeLook)

    // A made move glows softly in green.
    SoftShadow {
        objectName: "moveGlow"
        z: -1
        anchors.fill: parent
        opacity: card.madeLook
        visible: opacity > 0
        radius: card.radius
        offsetY: 0
        blur: 14
        color: Qt.rgba(0x34 / 255, 0xC7 / 255, 0x59 / 255, 0.16)
    }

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
                QmFaIcon {
                    anchors.centerIn: parent
                    text: card.done ? "\uf00c" : (card.move.icon || "")
                    size: 14
                    color: card.done ? card.green : QmDt.textSecondary
                    opacity: card.dismissed ? 0.45 : 1
                }
            }
            QmDtText {
                objectName: "moveLabel"
                lineHeight: 1
                anchors { left: kindBox.right; leftMargin: 8; verticalCenter: parent.verticalCenter }
                textStyle: "caption"
                font.weight: 600
                font.letterSpacing: 1.2
                color: card.done ? card.green : QmDt.textSecondary
                text: card.move.label
            }
            Rectangle {
                visible: !card.done && !card.dismissed
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                width: effortRow.implicitWidth + 14
                height: 22
                radius: 11
                color: QmDt.inputBg
                Row {
                    id: effortRow
                    anchors.centerIn: parent
                    spacing: 4
                    QmFaIcon { anchors.verticalCenter: parent.verticalCenter; text: "\uf017"; size: 11; color: QmDt.textSecondary }
                    QmDtText {
                        objectName: "moveEffort"
                        lineHeight: 1
                        anchors.verticalCenter: parent.verticalCenter
                        textStyle: "caption"
                        text: "~" + card.move.effort + " min"
                    }
                }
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
            maximumLineCount: card.textLines
            elide: Text.ElideRight
            font.strikeout: card.dismissed
            opacity: card.dismissed ? 0.45 : 1
            color: QmDt.textPrimary
            text: card.move.text
        }
        Item { width: 1; height: 8 }
        // The actions in a row, running on to a second one in a card too narrow for them.
        Flow {
            objectName: "moveActions"
            width: parent.width
            spacing: 6
            // Open: "I did it", then the list, then "Skip".
            QmHoverable {
                objectName: "moveToggle"
                visible: !card.done && !card.dismissed
                width: toggleRow.implicitWidth + 16
                height: 28
                accessibleName: "I did it"
                onTapped: if (!card.busy) card.statusAsked("done")
                Rectangle { anchors.fill: parent; radius: 8; color: Qt.rgba(QmDt.accent.r, QmDt.accent.g, QmDt.accent.b, 0.14) }
                Row {
                    id: toggleRow
                    anchors.centerIn: parent
                    spacing: 6
                    QmFaIcon { anchors.verticalCenter: parent.verticalCenter; size: 13; text: "\uf00c"; color: QmDt.accent }
                    QmDtText {
                        id: toggleLabel
                        lineHeight: 1
                        anchors.verticalCenter: parent.verticalCenter
                        textStyle: "caption"
                        font.weight: 600
                        color: QmDt.accent
                        text: "I did it"
                    }
                }
            }
            Row {
                objectName: "moveOnList"
                visible: card.move.offered === true && card.move.listed === true
                height: 28
                spacing: 6
                QmFaIcon { anchors.verticalCenter: parent.verticalCenter; text: "\uf0ae"; size: 14; color: QmDt.accent }
                QmDtText { lineHeight: 1; anchors.verticalCenter: parent.verticalCenter; textStyle: "caption"; font.weight: 600; color: QmDt.accent; text: "On your list" }
            }
            QmHoverable {
                objectName: "moveAddToList"
                visible: card.move.offered === true && card.move.listed !== true
                width: addRow.implicitWidth + 12
                height: 28
                accessibleName: "Add to list"
                onTapped: if (!card.busy) card.listAsked()
                Row {
                    id: addRow
                    anchors.centerIn: parent
                    spacing: 6
                    QmFaIcon { anchors.verticalCenter: parent.verticalCenter; text: "\uf067"; size: 14; color: card.quiet }
                    QmDtText { lineHeight: 1; anchors.verticalCenter: parent.verticalCenter; textStyle: "caption"; font.weight: 600; color: card.quiet; text: "Add to list" }
                }
            }
            QmHoverable {
                objectName: "moveSkip"
                visible: !card.done && !card.dismissed
                width: skipText.implicitWidth + 12
                height: 28
                accessibleName: "Skip"
                onTapped: if (!card.busy) card.statusAsked("dismissed")
                QmDtText { id: skipText; lineHeight: 1; anchors.centerIn: parent; textStyle: "caption"; font.weight: 600; color: card.quiet; text: "Skip" }
            }
            // Done: "Undo" first, where it stays in sight when the card is half
            // scrolled out, then the done line.
            QmHoverable {
                id: undoButton
                objectName: "moveUndo"
                visible: card.done
                width: undoText.implicitWidth + 12
                height: 28
                accessibleName: "Undo"
                onTapped: if (!card.busy) card.statusAsked("open")
                QmDtText { id: undoText; objectName: "moveUndoLabel"; lineHeight: 1; anchors.centerIn: parent; textStyle: "caption"; font.weight: 600; color: card.quiet; text: "Undo" }
            }
            QmDtText {
                id: doneLine
                objectName: "moveDoneLine"
                visible: card.done
                width: Math.min(implicitWidth, column.width - undoButton.width - 12)
                height: Math.max(28, implicitHeight)
                verticalAlignment: Text.AlignVCenter
                // Each line's leading lies under its glyphs: as much room above them puts
                // one line on the middle of the buttons' row, and the first of two level
                // with "Undo".
                topPadding: doneMetrics.height * (lineHeight - 1)
                textStyle: "caption"
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: card.green
                text: card.move.doneLine || ""
                FontMetrics { id: doneMetrics; font: doneLine.font }
            }
            // Set aside: "Bring it back".
            QmHoverable {
                objectName: "moveBringBack"
                visible: card.dismissed
                width: backText.implicitWidth + 12
                height: 28
                accessibleName: "Bring it back"
                onTapped: if (!card.busy) card.statusAsked("open")
                QmDtText { id: backText; lineHeight: 1; anchors.centerIn: parent; textStyle: "caption"; font.weight: 600; color: card.quiet; text: "Bring it back" }
            }
            // While its request runs, a small spinner follows the buttons.
            Item {
                objectName: "moveBusy"
                visible: card.move.inFlight === true
                width: 14
                height: 28
                QmLoading {
                    anchors.centerIn: parent
                    size: 14
                    color: QmDt.accent
                }
            }
        }
    }
}
