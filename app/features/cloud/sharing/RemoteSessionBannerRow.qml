import QtQuick
import Quillmere

// The words and buttons of the screen-share strip, made by the strip only while it shows.
Row {
    id: row
    property RemoteSessionBannerModel model
    // True while the strip is on screen: its dot pulses only then.
    property bool live: false
    spacing: 10

    Rectangle {
        objectName: "remoteSessionDot"
        anchors.verticalCenter: parent.verticalCenter
        width: 9
        height: 9
        radius: 4.5
        color: "#ffb020"
        SequentialAnimation on opacity {
            running: row.live && AnimationPolicy.motionAllowed
            loops: Animation.Infinite
            NumberAnimation { from: 0.35; to: 1.0; duration: 1100 }
            NumberAnimation { from: 1.0; to: 0.35; duration: 1100 }
        }
    }
    // The words: the title in semi-bold, then the source and the time at 70 % white,
    // after the title's end or on the line under it, each line cut with an ellipsis.
    // Two texts, since Qt's styled text knows only bold (700) and rich text cannot elide.
    Item {
        id: words
        readonly property bool titleFits: title.implicitWidth < width
        anchors.verticalCenter: parent.verticalCenter
        width: row.width - 9 - stop.width - (allow.visible ? allow.width + 10 : 0) - 20
        height: rest.followsTitle ? Math.max(title.height, rest.height) : title.height + rest.height
        Text {
            id: title
            objectName: "remoteSessionTitle"
            width: Math.min(implicitWidth, words.width)
            // The shared window's title, as it is: never read as markup.
            textFormat: Text.PlainText
            text: row.model.title
            color: "white"
            font.family: AppTheme.timeFontFamily
            font.pointSize: 11.5 * 72 / 96 // 11.5 px
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        Text {
            id: rest
            // On the title's line when it fits after the title, else on a line of its own.
            readonly property bool followsTitle: words.titleFits && title.implicitWidth + implicitWidth <= words.width
            objectName: "remoteSessionText"
            x: rest.followsTitle ? title.implicitWidth : 0
            y: rest.followsTitle ? 0 : title.height
            width: rest.followsTitle ? words.width - title.implicitWidth : words.width
            textFormat: Text.PlainText
            text: "  ·  " + row.model.sourceName + "  ·  " + row.model.elapsed
            color: "#b3ffffff"
            font.family: AppTheme.timeFontFamily
            font.pointSize: 11.5 * 72 / 96 // 11.5 px
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }
    Rectangle {
        id: allow
        objectName: "remoteSessionAllow"
        visible: row.model.offerFullControl
        anchors.verticalCenter: parent.verticalCenter
        width: allowLabel.implicitWidth + 24
        height: allowLabel.implicitHeight + 12
        radius: height / 2
        color: Qt.rgba(1, 0xb0 / 255, 0x20 / 255, 0.22)
        Text {
            id: allowLabel
            objectName: "remoteSessionAllowLabel"
            anchors.centerIn: parent
            text: row.model.busy ? "Setting up…" : "Allow full control"
            color: "white"
            font.family: AppTheme.timeFontFamily
            font.pixelSize: 11
            font.weight: 600
        }
        MouseArea {
            anchors.fill: parent
            enabled: !row.model.busy
            onClicked: row.model.allowFullControl()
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
            onClicked: row.model.stopSharing()
        }
    }
}
