import QtQuick
import Quillmere

// The amber strip under the title bar while another device operates this computer.
Rectangle {
    id: banner
    objectName: "remoteSessionBanner"

    required property RemoteSessionBannerModel model

    // The source's name is a window title, outside text: shown inside styled text only
    // escaped, so markup in it (a picture to fetch, a faked line) is shown as it is.
    function escaped(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                           .replace(/"/g, "&quot;")
    }

    visible: banner.model.shown
    implicitHeight: visible ? Math.max(row.implicitHeight, 20) + 18 : 0
    color: "#2a1f05"
    Behavior on color { ColorAnimation { duration: 200 } }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Qt.rgba(1, 0xb0 / 255, 0x20 / 255, 0.55)
    }

    Row {
        id: row
        x: 14
        y: 9
        width: banner.width - 28
        spacing: 10

        Rectangle {
            objectName: "remoteSessionDot"
            anchors.verticalCenter: parent.verticalCenter
            width: 9
            height: 9
            radius: 4.5
            color: "#ffb020"
            SequentialAnimation on opacity {
                running: banner.visible && AnimationPolicy.motionAllowed
                loops: Animation.Infinite
                NumberAnimation { from: 0.35; to: 1.0; duration: 1100 }
                NumberAnimation { from: 1.0; to: 0.35; duration: 1100 }
            }
        }
        Text {
            objectName: "remoteSessionText"
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - 9 - stop.width - (allow.visible ? allow.width + 10 : 0) - 30
            textFormat: Text.StyledText
            // Styled text folds runs of blanks: the two on each side of a dot are kept as
            // no-break spaces.
            readonly property string gap: "\u00a0\u00a0·\u00a0\u00a0"
            text: "<b>" + banner.escaped(banner.model.title) + "</b><font color='#b3ffffff'>" + gap
                  + banner.escaped(banner.model.sourceName) + gap + banner.escaped(banner.model.elapsed) + "</font>"
            color: "white"
            font.family: AppTheme.timeFontFamily
            font.pointSize: 11.5 * 72 / 96 // 11.5 px
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Rectangle {
            id: allow
            objectName: "remoteSessionAllow"
            visible: banner.model.offerFullControl
            anchors.verticalCenter: parent.verticalCenter
            width: allowLabel.implicitWidth + 24
            height: allowLabel.implicitHeight + 12
            radius: height / 2
            color: Qt.rgba(1, 0xb0 / 255, 0x20 / 255, 0.22)
            Text {
                id: allowLabel
                objectName: "remoteSessionAllowLabel"
                anchors.centerIn: parent
                text: banner.model.busy ? "Setting up…" : "Allow full control"
                color: "white"
                font.family: AppTheme.timeFontFamily
                font.pixelSize: 11
                font.weight: 600
            }
            MouseArea {
                anchors.fill: parent
                enabled: !banner.model.busy
                onClicked: banner.model.allowFullControl()
            }
        }
        Rectangle {
            id: stop
            objectName: "remoteSessionStop"
            anchors.verticalCenter: parent.verticalCenter
            width: stopLabel.implicitWidth + 24
            height: stopLabel.implicitHeight + 12
            radius: height / 2
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(1, 0xb0 / 255, 0x20 / 255, 0.6)
            Text {
                id: stopLabel
                anchors.centerIn: parent
                text: "Stop sharing"
                color: "#ffb020"
                font.family: AppTheme.timeFontFamily
                font.pixelSize: 11
                font.weight: 600
            }
            MouseArea {
                anchors.fill: parent
                onClicked: banner.model.stopSharing()
            }
        }
    }
}
