import QtQuick
import Quillmere

// "Delete Scene List?": ask(id, title) shows it; "Delete" gives `confirmed`, while
// "Cancel" or a tap beside it closes it without a word.
Item {
    id: dialog
    property string listId: ""
    property string title: ""
    property bool shown: false
    signal confirmed(string listId, string title)

    objectName: "sceneListDeleteDialog"
    visible: shown
    z: 20

    function ask(id, name) {
        listId = id
        title = name
        shown = true
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.35)
        MouseArea { anchors.fill: parent; onClicked: dialog.shown = false }
    }
    Rectangle {
        anchors.centerIn: parent
        width: Math.min(420, parent.width - 48)
        height: column.implicitHeight + 40
        radius: 16
        color: QmDt.elevatedBg
        border.width: 1
        border.color: QmDt.border
        MouseArea { anchors.fill: parent } // a tap on the dialog stays on it
        Column {
            id: column
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 12
            Row {
                spacing: 8
                QmFaIcon { text: "\uf071"; size: 16; color: "#F59E0B"; anchors.verticalCenter: parent.verticalCenter }
                QmDtText { objectName: "sceneListDeleteTitle"; textStyle: "title"; text: "Delete Scene List?" }
            }
            QmDtText {
                objectName: "sceneListDeleteQuestion"
                width: parent.width
                wrapMode: Text.Wrap
                maximumLineCount: 3
                text: "Are you sure you want to delete \"" + dialog.title + "\"?"
            }
            QmDtText {
                width: parent.width
                wrapMode: Text.Wrap
                maximumLineCount: 3
                color: "#E5484D"
                textStyle: "caption"
                text: "This will permanently remove all scenes, images, and videos in this list."
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                QmGhostButton {
                    objectName: "sceneListDeleteCancel"
                    label: "Cancel"
                    onTapped: dialog.shown = false
                }
                Rectangle {
                    objectName: "sceneListDeleteConfirm"
                    width: deleteLabel.implicitWidth + 28
                    height: 34
                    radius: 8
                    color: "#E5484D"
                    QmDtText { id: deleteLabel; lineHeight: 1; anchors.centerIn: parent; color: "#FFFFFF"; textStyle: "bodyStrong"; text: "Delete" }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            dialog.shown = false
                            dialog.confirmed(dialog.listId, dialog.title)
                        }
                    }
                }
            }
        }
    }
}
