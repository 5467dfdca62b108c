import QtQuick
import QtQuick.Layouts
import Quillmere

// The bar above a text field while dictation is on: "Listening — speak, then tap stop"
// and a "Stop" that ends dictation. Shows nothing and takes no space while idle.
Item {
    id: root
    objectName: "dictation_listening_bar"

    property DictationToggle toggle: null

    readonly property bool listening: toggle !== null && toggle.listening
    readonly property color accent: "#FF6B6B"

    visible: listening
    implicitWidth: 320
    implicitHeight: listening ? pill.height + QmScale.h(8) : 0

    Rectangle {
        id: pill
        objectName: "dictation_listening_pill"
        width: parent.width
        height: row.implicitHeight + 16
        radius: height / 2
        color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.12)
        border.width: 1
        border.color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.35)

        RowLayout {
            id: row
            anchors.verticalCenter: parent.verticalCenter
            x: 14
            width: parent.width - 28
            spacing: 10

            Text {
                objectName: "dictation_listening_text"
                Layout.fillWidth: true
                text: "Listening \u2014 speak, then tap stop"
                maximumLineCount: 1
                elide: Text.ElideRight
                font.family: AppTheme.fontFamily
                font.weight: Font.DemiBold
                font.pixelSize: QmScale.sp(13)
                color: AppTheme.isLightMode ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
            }

            Text {
                objectName: "dictation_listening_stop"
                text: "Stop"
                font.family: AppTheme.fontFamily
                font.weight: Font.Bold
                font.pixelSize: QmScale.sp(13)
                color: root.accent

                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -8
                    cursorShape: Qt.PointingHandCursor
                    onClicked: if (root.toggle) root.toggle.stopListening()
                }
            }
        }
    }
}
