import QtQuick
import QtQuick.Layouts
import Quillmere

// A page's header: title and subtitle, then an optional accessory and the actions
// (8 between actions, 10 after the accessory only when there are actions).
Rectangle {
    id: header
    property string title: ""
    property string subtitle: ""
    property Item accessory: null
    property list<Item> actions

    color: "transparent"
    implicitHeight: row.implicitHeight + 36
    RowLayout {
        id: row
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 32; rightMargin: 32; topMargin: 20 }
        spacing: 0
        Column {
            Layout.fillWidth: true
            spacing: 4
            QmDtText { objectName: "pageHeaderTitle"; textStyle: "display"; text: header.title; width: parent.width }
            QmDtText { textStyle: "label"; text: header.subtitle; width: parent.width; visible: text.length > 0 }
        }
        Item {
            id: accessorySlot
            Layout.preferredWidth: header.accessory ? header.accessory.width : 0
            Layout.preferredHeight: header.accessory ? header.accessory.height : 0
            Layout.rightMargin: header.accessory && header.actions.length > 0 ? 10 : 0
            Component.onCompleted: if (header.accessory) header.accessory.parent = accessorySlot
        }
        Row {
            id: actionRow
            spacing: 8
            Component.onCompleted: { for (let i = 0; i < header.actions.length; ++i) header.actions[i].parent = actionRow }
        }
    }
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: QmDt.border }
}
