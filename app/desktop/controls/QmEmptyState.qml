import QtQuick
import Quillmere

// Nothing to show: a round icon, a title, an optional message and an optional action.
Item {
    id: empty
    property string icon: ""
    property string title: ""
    property string message: ""
    default property alias action: actionSlot.data

    implicitWidth: column.implicitWidth + 64
    implicitHeight: column.implicitHeight + 64
    Column {
        id: column
        anchors.centerIn: parent
        spacing: 0
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 46; height: 46; radius: 23
            color: QmDt.panelBg
            border.width: 1
            border.color: QmDt.border
            QmFaIcon { anchors.centerIn: parent; text: empty.icon; size: 19; color: QmDt.textTertiary }
        }
        Item { width: 1; height: 16 }
        QmDtText { objectName: "emptyStateTitle"; anchors.horizontalCenter: parent.horizontalCenter; textStyle: "title"; text: empty.title }
        Item { width: 1; height: 6; visible: empty.message.length > 0 }
        QmDtText {
            objectName: "emptyStateMessage"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: empty.message.length > 0
            textStyle: "label"
            text: empty.message
            // At most 340 wide and never cut: the message is as long as its words.
            width: Math.min(implicitWidth, 340)
            wrapMode: Text.WordWrap
            maximumLineCount: undefined
            elide: Text.ElideNone
            horizontalAlignment: Text.AlignHCenter
        }
        Item { width: 1; height: 20; visible: actionSlot.children.length > 0 }
        Item {
            id: actionSlot
            anchors.horizontalCenter: parent.horizontalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }
}
