import QtQuick
import QtQuick.Layouts
import Quillmere

// A small label: filled (tertiary wash) or outlined (border), at most 260 wide; given
// less width than that (a narrow row, a layout that squeezes it), the label gives up its
// room first and ends in "…", so the chip never spills past its width. A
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
    // The icon's room, its gap included, and the widest the label may be in the width given.
    readonly property real iconRoom: icon.length > 0 ? glyph.implicitWidth + row.spacing : 0
    readonly property real labelRoom: Math.max(0, Math.min(260, width - 16 - iconRoom))
    readonly property real labelNatural: selectable ? natural.advanceWidth : plainLabel.implicitWidth
    implicitHeight: row.implicitHeight + 4
    implicitWidth: Math.min(labelNatural, 260) + iconRoom + 16
    // In a row layout the chip gives way rather than push the row past its width, and
    // never grows past its words.
    Layout.fillWidth: true
    Layout.maximumWidth: implicitWidth
    Layout.minimumWidth: iconRoom + 16
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        QmFaIcon { id: glyph; visible: chip.icon.length > 0; text: chip.icon; size: 10; color: QmDt.textTertiary; anchors.verticalCenter: parent.verticalCenter }
        QmDtText {
            id: plainLabel
            objectName: "chipLabel"
            visible: !chip.selectable
            text: chip.selectable ? "" : chip.label
            textStyle: "caption"
            font.weight: 600
            color: chip.filled ? QmDt.textTertiary : QmDt.textSecondary
            width: Math.min(implicitWidth, chip.labelRoom)
        }
        QmDtSelectableText {
            id: selectableLabel
            objectName: "chipSelectableLabel"
            visible: chip.selectable
            // Cut to end in "…" past the room it has, as the plain label is.
            text: cut.elidedText
            textStyle: "caption"
            font.weight: 600
            color: chip.filled ? QmDt.textTertiary : QmDt.textSecondary
            width: text === chip.label ? implicitWidth : chip.labelRoom
            TextMetrics { id: cut; font: selectableLabel.font; text: chip.selectable ? chip.label : ""; elide: Text.ElideRight; elideWidth: chip.labelRoom }
            // The words' own width, uncut (the cut one follows the room, which follows this).
            TextMetrics { id: natural; font: selectableLabel.font; text: chip.selectable ? chip.label : "" }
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
