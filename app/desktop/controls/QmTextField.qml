import QtQuick
import Quillmere

// A single-line field: input fill, a 1-pixel border that becomes 1.5 pixels of the
// faded accent while focused (animated over 110 ms), a leading glyph and a hint.
Rectangle {
    id: field
    property alias text: input.text
    property alias input: input
    property string hint: ""
    property string icon: "\uf002"
    property bool autofocus: false
    // What a screen reader calls the field: its hint unless a label is given.
    property string accessibleName: hint
    readonly property bool focused: input.activeFocus
    signal edited(string text)
    signal submitted(string text)

    implicitHeight: 32
    height: 32
    radius: 8
    color: QmDt.inputBg
    border.width: focused ? 1.5 : 1
    border.color: focused ? QmDt.focusRing : QmDt.border
    Behavior on border.color { ColorAnimation { duration: QmDt.transitionMs } }

    QmFaIcon {
        id: glyph
        anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
        text: field.icon
        size: 13
        color: QmDt.textTertiary
    }
    TextInput {
        id: input
        objectName: "textFieldInput"
        anchors { left: glyph.right; leftMargin: 8; right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
        color: QmDt.textPrimary
        font.family: QmDt.fontFamily
        font.pixelSize: 13
        selectByMouse: true
        activeFocusOnTab: true
        clip: true
        cursorDelegate: Rectangle { width: 1.5; color: QmDt.accent }
        Accessible.role: Accessible.EditableText
        Accessible.name: field.accessibleName
        onTextEdited: field.edited(text)
        onAccepted: field.submitted(text)
        Component.onCompleted: if (field.autofocus) forceActiveFocus()
        QmDtText {
            lineHeight: 1
            anchors.fill: parent
            verticalAlignment: Text.AlignVCenter
            visible: input.text.length === 0
            text: field.hint
            color: QmDt.textTertiary
        }
    }
}
