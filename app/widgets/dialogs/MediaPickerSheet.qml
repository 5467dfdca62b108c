import QtQuick
import Quillmere

// The picture or media sheet: a strip along the bottom of the window with one
// choice (an image icon above its label). Tapping the choice asks the route's
// opener to open the file picker; tapping above the sheet or Escape dismisses it.
FocusScope {
    id: root
    objectName: "mediaPickerSheet"
    anchors.fill: parent

    property var route: null
    property string label: ""
    // Set while the file picker is open.
    property bool picking: false

    Keys.onEscapePressed: if (route) route.close()

    Rectangle {
        objectName: "mediaPickerSheetVeil"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.54)
        MouseArea {
            objectName: "mediaPickerSheetDismiss"
            anchors.fill: parent
            onClicked: if (root.route && !root.picking) root.route.close()
        }
    }

    Rectangle {
        id: sheet
        objectName: "mediaPickerSheetPanel"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: QmScale.h(100)
        color: "#FF161E33"

        MouseArea { anchors.fill: parent }

        Item {
            anchors.fill: parent
            anchors.leftMargin: QmScale.w(60)
            anchors.rightMargin: QmScale.w(60)
            anchors.topMargin: QmScale.h(10)
            anchors.bottomMargin: QmScale.h(10)

            Column {
                id: choice
                objectName: "mediaPickerSheetChoice"
                anchors.centerIn: parent
                spacing: 2
                opacity: root.picking ? 0.6 : 1

                QmIcon {
                    objectName: "mediaPickerSheetIcon"
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: QmScale.h(40)
                    color: AppTheme.textPrimary
                    markup: '<rect width="18" height="18" x="3" y="3" rx="2"/><circle cx="9" cy="9" r="2"/>'
                            + '<path d="m21 15-3.086-3.086a2 2 0 0 0-2.828 0L6 21"/>'
                }
                Text {
                    objectName: "mediaPickerSheetLabel"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.label
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(15)
                    font.weight: Font.Normal
                }
            }

            MouseArea {
                objectName: "mediaPickerSheetChoiceArea"
                anchors.fill: choice
                cursorShape: Qt.PointingHandCursor
                onClicked: if (root.route) root.route.press("choose")
            }
        }
    }
}
