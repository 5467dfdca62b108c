import QtQuick
import Quillmere

// A small label: filled (tertiary wash) or outlined (border), at most 260 wide. A
// selectable chip's words can be selected and copied; the others leave the pointer to
// what lies under them. Tab reaches a selectable chip (its ring shows then) and
// Ctrl+C copies its words.
Rectangle {
    id: chip
    property string label: ""
    property string icon: ""
    property bool filled: true
    property bool selectable: false
    Accessible.role: Accessible.StaticText
    Accessible.name: label
    Accessible.focusable: selectable
    activeFocusOnTab: selectable || activeFocus
    Keys.onPressed: (event) => {
        if (chip.selectable && event.matches(StandardKey.Copy)) {
            event.accepted = true
            selectableLabel.selectAll()
            selectableLabel.copy()
            selectableLabel.deselect()
        }
    }
    radius: 4
    color: filled ? Qt.rgba(QmDt.textTertiary.r, QmDt.textTertiary.g, QmDt.textTertiary.b, 0x24 / 255) : "transparent"
    border.width: filled ? 0 : 1
    border.color: QmDt.border
    height: row.implicitHeight + 4
    width: row.implicitWidth + 16
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        QmFaIcon { visible: chip.icon.length > 0; text: chip.icon; size: 10; color: QmDt.textTertiary; anchors.verticalCenter: parent.verticalCenter }
        QmDtText {
            objectName: "chipLabel"
            visible: !chip.selectable
            text: chip.selectable ? "" : chip.label
            textStyle: "caption"
            font.weight: 600
            color: chip.filled ? QmDt.textTertiary : QmDt.textSecondary
            width: Math.min(implicitWidth, 260)
        }
        QmDtSelectableText {
            id: selectableLabel
            objectName: "chipSelectableLabel"
            visible: chip.selectable
            // Cut to end in "…" past 260, as the plain label is.
            text: cut.elidedText
            textStyle: "caption"
            font.weight: 600
            color: chip.filled ? QmDt.textTertiary : QmDt.textSecondary
            width: text === chip.label ? implicitWidth : 260
            TextMetrics { id: cut; font: selectableLabel.font; text: chip.selectable ? chip.label : ""; elide: Text.ElideRight; elideWidth: 260 }
        }
    }
    // Only Tab gives the chip itself the focus (a press selects in its words instead).
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -2
        radius: chip.radius + 2
        color: "transparent"
        border.width: 2
        border.color: QmDt.accent
        visible: chip.activeFocus
    }
}
