import QtQuick
import Quillmere

// The card shown while the picture is not live: a spinner while connecting, else the
// reason and "Reconnect".
Rectangle {
    id: panel
    objectName: "cloudScreenPanel"

    property color accent: "#4a9bd9"
    property bool connecting: false
    property bool reconnecting: false
    property string title: ""
    property string subtitle: ""
    signal reconnect()

    height: column.implicitHeight + 40
    radius: 18
    color: Qt.rgba(0x15 / 255, 0x15 / 255, 0x1c / 255, 0.96)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.1)

    // A deep shadow lifts the card off the dimmed video.
    SoftShadow {
        objectName: "cloudScreenPanelShadow"
        z: -1
        anchors.fill: parent
        radius: panel.radius
        offsetY: 10
        blur: 30
        color: Qt.rgba(0, 0, 0, 0.45)
    }

    Column {
        id: column
        x: 20
        y: 20
        width: panel.width - 40
        spacing: 0

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 30
            height: 30
            Rectangle {
                id: spinner
                objectName: "cloudScreenSpinner"
                visible: panel.connecting || panel.reconnecting
                anchors.fill: parent
                radius: 15
                color: "transparent"
                border.width: 2.2
                border.color: Qt.alpha(panel.accent, 0.25)
                Rectangle {
                    width: 7
                    height: 7
                    radius: 3.5
                    color: panel.accent
                    x: parent.width / 2 - 3.5
                    y: -1
                }
                RotationAnimation on rotation {
                    running: spinner.visible && AnimationPolicy.motionAllowed
                    from: 0
                    to: 360
                    duration: 900
                    loops: Animation.Infinite
                }
            }
            Text {
                objectName: "cloudScreenOffIcon"
                visible: !spinner.visible
                anchors.centerIn: parent
                text: "\uf127"
                color: Qt.rgba(1, 1, 1, 0.55)
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.weight: Font.Black
                font.pixelSize: 26
            }
        }
        Item { width: 1; height: 14 }
        Text {
            objectName: "cloudScreenPanelTitle"
            width: parent.width
            text: panel.title
            color: "white"
            font.family: AppTheme.timeFontFamily
            font.pointSize: 13.5 * 72 / 96 // 13.5 px
            font.weight: 600
            lineHeight: 1.25
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Item { width: 1; height: 6 }
        Text {
            objectName: "cloudScreenPanelSubtitle"
            width: parent.width
            text: panel.subtitle
            color: Qt.rgba(1, 1, 1, 0.6)
            font.family: AppTheme.timeFontFamily
            font.pixelSize: 11
            lineHeight: 1.4
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 16; visible: !panel.connecting }
        Rectangle {
            objectName: "cloudScreenReconnect"
            visible: !panel.connecting
            width: parent.width
            height: 36
            radius: 18
            color: panel.reconnecting ? Qt.alpha(panel.accent, 0.35) : panel.accent
            Text {
                objectName: "cloudScreenReconnectLabel"
                anchors.centerIn: parent
                text: panel.reconnecting ? "Reconnecting…" : "Reconnect"
                color: "white"
                font.family: AppTheme.timeFontFamily
                font.pixelSize: 12
                font.weight: 600
            }
            MouseArea {
                anchors.fill: parent
                enabled: !panel.reconnecting
                cursorShape: Qt.PointingHandCursor
                onClicked: panel.reconnect()
            }
        }
    }
}
