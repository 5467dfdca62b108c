import QtQuick
import Quillmere

// Wraps a part of a request card so the keyboard can reach it: while focused it draws
// a 2-pixel accent border with corner radius 6 over its content, and tells
// accessibility its label, that it is focusable and whether it is focused.
FocusScope {
    id: ring

    property string label: ""
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    activeFocusOnTab: true
    Accessible.role: Accessible.StaticText
    Accessible.name: label
    Accessible.focusable: true
    Accessible.focused: activeFocus

    Item {
        id: holder
        anchors.fill: parent
    }
    Rectangle {
        objectName: ring.objectName.length > 0 ? ring.objectName + "_border" : "requestFocusBorder"
        anchors.fill: parent
        radius: 6
        color: "transparent"
        border.width: 2
        border.color: AppTheme.accentColor
        visible: ring.activeFocus
    }
}
