import QtQuick
import QtQuick.Controls
import Quillmere

// One saved scene list: its cover (or a video-collection icon), the title, the line
// "12 scenes • active • 2h ago" and a red delete button.
Rectangle {
    id: item
    property var row: ({})
    signal open()
    signal remove()

    objectName: "sceneListRow_" + (row.id || "")
    height: 64
    radius: 10
    color: hover.hovered ? QmDt.hover : "transparent"
    HoverHandler { id: hover }
    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: item.open() }

    Rectangle {
        id: cover
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        height: 44
        radius: 8
        color: (item.row.thumbnail || "").length > 0 ? "#1E1E24" : "transparent"
        clip: true
        QmFaIcon {
            anchors.centerIn: parent
            visible: picture.status !== Image.Ready
            text: "\uf87c"
            size: 20
            color: (item.row.thumbnail || "").length > 0 ? "#9A9AA5" : QmDt.textSecondary
        }
        Image {
            id: picture
            anchors.fill: parent
            visible: status === Image.Ready
            source: item.row.thumbnail || ""
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            sourceSize.width: 88
        }
    }
    Column {
        anchors.left: cover.right
        anchors.leftMargin: 12
        anchors.right: remove.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        QmDtText { objectName: "sceneListRowTitle"; width: parent.width; textStyle: "bodyStrong"; text: item.row.title || "" }
        QmDtText { objectName: "sceneListRowLine"; width: parent.width; textStyle: "caption"; color: QmDt.textSecondary; text: item.row.line || "" }
    }
    QmFaIcon {
        id: remove
        objectName: "sceneListRowDelete"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: "\uf2ed"
        size: 16
        color: "#E5484D"
        ToolTip.visible: removeHover.hovered
        ToolTip.text: "Delete scene list"
        HoverHandler { id: removeHover }
        MouseArea { anchors.fill: parent; anchors.margins: -8; onClicked: item.remove() }
    }
}
