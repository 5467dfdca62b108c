import QtQuick
import Quillmere

// The amber strip under the title bar while another device operates this computer.
Rectangle {
    id: banner
    objectName: "remoteSessionBanner"

    required property RemoteSessionBannerModel model

    visible: banner.model.shown
    implicitHeight: visible ? Math.max(content.implicitHeight, 20) + 18 : 0
    color: "#2a1f05"
    Behavior on color { ColorAnimation { duration: 200 } }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Qt.rgba(1, 0xb0 / 255, 0x20 / 255, 0.55)
    }

    // The strip's words and buttons are made while it shows: most sessions never share
    // this computer's screen.
    Loader {
        id: content
        x: 14
        y: 9
        width: banner.width - 28
        active: banner.model.shown
        sourceComponent: rowComponent
    }
    Component {
        id: rowComponent
        Row {
            id: row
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
            // The words: the title in semi-bold, then the source and the time at 70 % white,
            // flowing on from the title's end, two lines at most with an ellipsis. Two texts,
            // since Qt's styled text knows only bold (700) and rich text cannot elide.
            Item {
                id: words
                readonly property bool titleFits: title.implicitWidth < width
                anchors.verticalCenter: parent.verticalCenter
                width: row.width - 9 - stop.width - (allow.visible ? allow.width + 10 : 0) - 20
                height: words.titleFits ? Math.max(title.height, rest.height) : title.height + rest.height
                Text {
                    id: title
                    objectName: "remoteSessionTitle"
                    width: Math.min(implicitWidth, words.width)
                    // The shared window's title, as it is: never read as markup.
                    textFormat: Text.PlainText
                    text: banner.model.title
                    color: "white"
                    font.family: AppTheme.timeFontFamily
                    font.pointSize: 11.5 * 72 / 96 // 11.5 px
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                Text {
                    id: rest
                    objectName: "remoteSessionText"
                    y: words.titleFits ? 0 : title.height
                    width: words.width
                    textFormat: Text.PlainText
                    text: "  ·  " + banner.model.sourceName + "  ·  " + banner.model.elapsed
                    color: "#b3ffffff"
                    font.family: AppTheme.timeFontFamily
                    font.pointSize: 11.5 * 72 / 96 // 11.5 px
                    wrapMode: Text.Wrap
                    maximumLineCount: words.titleFits ? 2 : 1
                    elide: Text.ElideRight
                    // The first line starts where the title ends; a title that takes the
                    // whole line leaves one line under it.
                    onLineLaidOut: line => {
                        if (line.number === 0 && words.titleFits) {
                            line.x = title.implicitWidth
                            line.width = words.width - title.implicitWidth
                        }
                    }
                }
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
}
