import QtQuick
import Quillmere

// The saved scene lists as a bottom sheet over the screen: open() shows it with a
// fresh first page; a tap on a list gives `chosen` with its id (the opener closes the
// sheet). A tap beside the sheet closes it; what is still loading then ends unseen.
Item {
    id: sheet
    property string avatarId: ""
    property string avatarName: "Current Avatar"
    property bool opened: false
    signal chosen(string sceneListId)

    objectName: "sceneListHistory"
    visible: opened

    property real heightFraction: 0.6
    function dragTo(fraction) { heightFraction = Math.max(0.3, Math.min(0.9, fraction)) }

    function open() {
        opened = true
        heightFraction = 0.6
        body.setSource("SceneListHistoryBody.qml", { avatarId: sheet.avatarId, avatarName: sheet.avatarName })
    }
    function close() {
        opened = false
        body.source = ""
    }

    Rectangle {
        objectName: "sceneListHistoryScrim"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.4)
        MouseArea { anchors.fill: parent; onClicked: sheet.close() }
    }
    Rectangle {
        objectName: "sceneListHistorySheet"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        // Opens at 60 % of the height; its top drags it between 30 % and 90 %.
        height: parent.height * sheet.heightFraction
        radius: 20
        color: QmDt.contentBg
        // Square bottom corners.
        Rectangle { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; height: 20; color: parent.color }
        MouseArea { anchors.fill: parent } // a tap on the sheet stays on it
        Loader {
            id: body
            anchors.fill: parent
        }
        // The handle strip at the top drags the sheet up and down.
        MouseArea {
            objectName: "sceneListHistoryDragZone"
            width: parent.width
            height: 24
            cursorShape: Qt.SizeVerCursor
            property real pressY: 0
            property real pressFraction: 0
            onPressed: (mouse) => { pressY = mapToItem(null, 0, mouse.y).y; pressFraction = sheet.heightFraction }
            onPositionChanged: (mouse) => sheet.dragTo(pressFraction - (mapToItem(null, 0, mouse.y).y - pressY) / Math.max(1, sheet.height))
        }
        Connections {
            target: body.item
            ignoreUnknownSignals: true
            function onPicked(sceneListId) { sheet.chosen(sceneListId) }
        }
    }
}
