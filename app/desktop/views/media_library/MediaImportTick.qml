import QtQuick
import QtQuick.Controls
import Quillmere

// The import dialog's tick box in the desktop colours: a rounded square framed in the
// strong border colour, filled with the accent and ticked when checked; the focus
// ring's colour frames it while the keyboard is on it.
CheckBox {
    id: box
    property string accessibleName: ""

    padding: 0
    spacing: 0
    implicitWidth: 28
    implicitHeight: 28
    Accessible.name: box.accessibleName
    contentItem: Item {}
    indicator: Rectangle {
        objectName: "importTickBox"
        x: (box.width - width) / 2
        y: (box.height - height) / 2
        width: 16
        height: 16
        radius: 4
        color: box.checked ? QmDt.accent : "transparent"
        border.width: box.checked && !box.visualFocus ? 0 : 1.5
        border.color: box.visualFocus ? QmDt.focusRing : QmDt.borderStrong
        QmFaIcon {
            anchors.centerIn: parent
            visible: box.checked
            text: "\uf00c"
            size: 10
            color: QmDt.onAccent
        }
    }
}
