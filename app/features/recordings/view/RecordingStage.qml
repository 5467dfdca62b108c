import QtQuick
import Quillmere

// A running capture, full screen: spreading rings behind the breathing logo, the
// elapsed time, the "Recording" mark and Stop.
Item {
    id: stage
    objectName: "recordingStage"
    required property RecordingsScreenModel library
    readonly property color accent: AppTheme.accentColor
    property real ripple
    property real breathe

    NumberAnimation on ripple { from: 0; to: 1; duration: 3200; loops: Animation.Infinite; running: stage.visible && AnimationPolicy.motionAllowed }
    SequentialAnimation on breathe {
        running: stage.visible && AnimationPolicy.motionAllowed
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 2200 }
        NumberAnimation { from: 1; to: 0; duration: 2200 }
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Vertical
            GradientStop { position: 0; color: "black" }
            GradientStop { position: 0.5; color: Qt.darker(stage.accent, 5) }
            GradientStop { position: 1; color: "black" }
        }
    }
    Column {
        anchors.centerIn: parent
        spacing: 6
        Item {
            width: 300
            height: 300
            anchors.horizontalCenter: parent.horizontalCenter
            RecordingRings { anchors.fill: parent; phase: stage.ripple; color: stage.accent }
            Rectangle {
                anchors.centerIn: parent
                width: 104
                height: 104
                radius: 52
                scale: 0.97 + 0.06 * stage.breathe
                color: Qt.rgba(stage.accent.r, stage.accent.g, stage.accent.b, 0.3)
                border.color: Qt.rgba(stage.accent.r, stage.accent.g, stage.accent.b, 0.4 + 0.3 * stage.breathe)
                border.width: 6
                Image {
                    anchors.fill: parent
                    anchors.margins: 22
                    fillMode: Image.PreserveAspectFit
                    source: "qrc:/qt/qml/Quillmere/assets/images/logo.png"
                }
            }
        }
        Text {
            objectName: "recordingElapsed"
            anchors.horizontalCenter: parent.horizontalCenter
            text: stage.library.elapsedText
            color: "white"
            font.family: AppTheme.fontFamily
            font.pixelSize: 44
            font.weight: Font.Light
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 7
            Rectangle { width: 7; height: 7; radius: 3.5; color: "#D64545"; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: "Recording"
                color: Qt.rgba(1, 1, 1, 0.55)
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                font.letterSpacing: 1.5
            }
        }
    }
    Rectangle {
        objectName: "recordingStop"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 32
        width: 120
        height: 48
        radius: 24
        color: "#D64545"
        Row {
            anchors.centerIn: parent
            spacing: 8
            Text { text: "\uf04d"; color: "white"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 14 }
            Text { text: "Stop"; color: "white"; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold }
        }
        TapHandler { onTapped: stage.library.stopRecording() }
    }
}
