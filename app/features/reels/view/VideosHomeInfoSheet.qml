import QtQuick
import Quillmere

// The description sheet of a video on the videos home: the creator's name (or
// "Details"), its views and likes, and its description, on a near-black panel that
// rises from the bottom. What it shows is taken when it opens. The keys go to its
// close button; Escape closes it too, and the keys go back where they were.
FocusScope {
    id: sheet
    objectName: "videosHomeInfoSheet"
    property VideosHomeController controller
    property var info: ({})
    visible: false
    anchors.fill: parent
    z: 30

    // What held the keys when the sheet opened.
    property Item cameFrom: null
    function openFor(video) {
        info = controller ? controller.infoOf(video) : ({})
        cameFrom = sheet.Window.window ? sheet.Window.window.activeFocusItem : null
        visible = true
        sheet.forceActiveFocus(Qt.PopupFocusReason)
    }
    function close() {
        if (!visible)
            return
        visible = false
        if (cameFrom && cameFrom.visible)
            cameFrom.forceActiveFocus(Qt.PopupFocusReason)
        cameFrom = null
    }
    Keys.onEscapePressed: sheet.close()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.45)
        MouseArea { anchors.fill: parent; onClicked: sheet.close() }
    }
    Rectangle {
        id: panel
        objectName: "videosHomeInfoPanel"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.min(column.y + column.implicitHeight + 16, sheet.height * 0.78)
        radius: 20
        color: "#141414"
        MouseArea { anchors.fill: parent }
        Rectangle { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; height: 20; color: parent.color }
        Column {
            id: column
            objectName: "videosHomeInfoColumn"
            x: 20
            y: 10
            width: parent.width - 40
            spacing: 12
            Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 36; height: 4; radius: 2; color: Qt.rgba(1, 1, 1, 0.3) }
            Item {
                width: parent.width
                height: 28
                Text {
                    objectName: "videosHomeInfoTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 40
                    text: sheet.info.title || "Details"
                    color: "white"
                    font.pixelSize: 17
                    font.bold: true
                    elide: Text.ElideRight
                }
                QmFaIcon {
                    objectName: "videosHomeInfoClose"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\uf00d"
                    size: 18
                    color: "white"
                    QmTapArea {
                        objectName: "videosHomeInfoCloseTap"
                        anchors.fill: parent
                        anchors.margins: -8
                        focus: true
                        name: "Close"
                        ringColor: "white"
                        ringRadius: width / 2
                        onTapped: sheet.close()
                    }
                }
            }
            Text {
                objectName: "videosHomeInfoCounts"
                visible: (sheet.info.counts || "") !== ""
                text: sheet.info.counts || ""
                color: Qt.rgba(1, 1, 1, 0.75)
                font.pixelSize: 13
            }
            Flickable {
                width: parent.width
                height: Math.min(description.implicitHeight, sheet.height * 0.42)
                contentHeight: description.implicitHeight
                clip: true
                Text {
                    id: description
                    objectName: "videosHomeInfoDescription"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: (sheet.info.description || "") !== "" ? sheet.info.description : "No description available for this loop."
                    color: (sheet.info.description || "") !== "" ? "white" : Qt.rgba(1, 1, 1, 0.55)
                    font.pixelSize: 14
                    lineHeight: 1.3
                }
            }
        }
    }
}
