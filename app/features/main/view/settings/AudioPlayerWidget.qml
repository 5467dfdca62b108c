pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// A compact player of one stored audio file: a seek bar with its times, back and
// forward by 10 seconds, play and pause, and the speed menu.
Item {
    id: widget
    objectName: "audioPlayerWidget"
    property string audioUrl: ""
    readonly property AudioPlayerController controller: player
    implicitHeight: player.isLoading ? 60 : panel.height
    implicitWidth: 360

    AudioPlayerController { id: player; audioUrl: widget.audioUrl }

    QmSpinner {
        objectName: "audioPlayerLoading"
        anchors.centerIn: parent
        visible: player.isLoading
        width: 26
        height: 26
        strokeWidth: 3
        color: AppTheme.accentColor
    }

    Rectangle {
        id: panel
        objectName: "audioPlayerPanel"
        visible: !player.isLoading
        width: parent.width
        height: 124
        radius: 16
        color: AppTheme.cardColor
        border.width: 1
        border.color: AppTheme.cardBorderColor

        Slider {
            id: bar
            objectName: "audioPlayerSeek"
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 10 }
            from: 0
            to: Math.max(player.durationMs, 1)
            value: player.positionMs
            onMoved: player.seek(value)
        }
        Text { objectName: "audioPlayerPosition"; anchors { left: bar.left; leftMargin: 8; top: bar.bottom; topMargin: 2 } text: player.positionText; font.family: AppTheme.fontFamily; font.pixelSize: 11; color: AppTheme.textHint }
        Text { objectName: "audioPlayerDuration"; anchors { right: bar.right; rightMargin: 8; top: bar.bottom; topMargin: 2 } text: player.durationText; font.family: AppTheme.fontFamily; font.pixelSize: 11; color: AppTheme.textHint }

        component Control: Text {
            id: control
            signal tapped()
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 18
            color: AppTheme.iconColor
            MouseArea { anchors.fill: parent; anchors.margins: -8; cursorShape: Qt.PointingHandCursor; onClicked: control.tapped() }
        }
        // Back or ahead by ten seconds: a circular arrow around "10".
        component SkipControl: SkipTenIcon {
            id: skip
            signal tapped()
            size: 24
            MouseArea { anchors.fill: parent; anchors.margins: -6; cursorShape: Qt.PointingHandCursor; onClicked: skip.tapped() }
        }

        // The four controls spaced evenly: the same gap before, between and after them.
        Row {
            readonly property real gap: Math.max(0, (panel.width - back.width - play.width - ahead.width - speed.width) / 5)
            anchors { bottom: parent.bottom; bottomMargin: 12 }
            x: gap
            spacing: gap
            SkipControl { id: back; objectName: "audioPlayerBack"; anchors.verticalCenter: parent.verticalCenter; onTapped: player.back() }
            Rectangle {
                id: play
                objectName: "audioPlayerPlay"
                width: 46
                height: 46
                radius: 23
                gradient: Gradient {
                    GradientStop { position: 0; color: "#60A5FA" }
                    GradientStop { position: 1; color: "#2563EB" }
                }
                // The icon morphs from play (0) to pause (1) over 200 ms, following the player.
                property real morph: player.isPlaying ? 1 : 0
                Behavior on morph { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                Text {
                    objectName: "audioPlayerPlayIcon"
                    anchors.centerIn: parent
                    anchors.horizontalCenterOffset: 2
                    opacity: 1 - parent.morph
                    scale: 1 - 0.4 * parent.morph
                    rotation: 90 * parent.morph
                    text: "\uf04b"
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 16
                    color: "white"
                }
                Text {
                    objectName: "audioPlayerPauseIcon"
                    anchors.centerIn: parent
                    opacity: parent.morph
                    scale: 0.6 + 0.4 * parent.morph
                    rotation: -90 * (1 - parent.morph)
                    text: "\uf04c"
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 16
                    color: "white"
                }
                MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: player.togglePlay() }
            }
            SkipControl { id: ahead; objectName: "audioPlayerForward"; anchors.verticalCenter: parent.verticalCenter; forward: true; onTapped: player.forward() }
            Control { id: speed; objectName: "audioPlayerSpeed"; anchors.verticalCenter: parent.verticalCenter; text: "\uf625"; onTapped: speedMenu.popup(speed, 0, speed.height) }
        }
    }

    Menu {
        id: speedMenu
        objectName: "audioPlayerSpeedMenu"
        // Fusion fills a menu with palette.base: the theme's card colour, under labels in its text colour.
        palette.base: AppTheme.cardColor
        Repeater {
            model: player.speeds
            delegate: MenuItem {
                id: choice
                required property var modelData
                objectName: "audioPlayerSpeed_" + modelData.label
                text: modelData.label
                font.family: AppTheme.fontFamily
                font.bold: Math.abs(player.speed - modelData.value) < 0.001
                // Fusion draws a menu item's label in palette.text.
                palette.windowText: font.bold ? "#2563EB" : AppTheme.textPrimary
                palette.text: font.bold ? "#2563EB" : AppTheme.textPrimary
                onTriggered: player.setSpeed(choice.modelData.value)
            }
        }
    }
}
