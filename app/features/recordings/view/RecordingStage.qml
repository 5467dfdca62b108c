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

    // A radial wash over the whole screen: the accent darkened 80 % toward black in
    // the middle, black from 0.95 of the radius out. Painted once per size or accent.
    Canvas {
        id: wash
        objectName: "recordingStageWash"
        anchors.fill: parent
        readonly property color centre: Qt.rgba(stage.accent.r * 0.2, stage.accent.g * 0.2, stage.accent.b * 0.2, 1)
        onCentreChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            const cx = width / 2, cy = height / 2
            const r = Math.sqrt(cx * cx + cy * cy)
            const g = ctx.createRadialGradient(cx, cy, 0, cx, cy, r)
            g.addColorStop(0, centre)
            g.addColorStop(0.95, "black")
            g.addColorStop(1, "black")
            ctx.fillStyle = g
            ctx.fillRect(0, 0, width, height)
        }
    }
    // The free height is shared 3 : 2 : 3 above the visual, between the visual and the
    // timer, and below the "Recording" mark (the Stop button keeps its own place).
    readonly property real freeHeight: Math.max(0, height - (300 + elapsed.implicitHeight + 6 + mark.implicitHeight)
                                                - (stop.height + 32))
    Column {
        id: stack
        objectName: "recordingStageStack"
        anchors.horizontalCenter: parent.horizontalCenter
        y: stage.freeHeight * 3 / 8
        spacing: 0
        Item {
            id: visual
            objectName: "recordingStageVisual"
            width: 300
            height: 300
            anchors.horizontalCenter: parent.horizontalCenter
            RecordingRings { anchors.fill: parent; phase: stage.ripple; color: stage.accent }
            Rectangle {
                id: logoDisc
                anchors.centerIn: parent
                width: 104
                height: 104
                radius: 52
                scale: 0.97 + 0.06 * stage.breathe
                color: "transparent"
                // The accent glow around the disc breathes between 0.4 and 0.7.
                SoftShadow {
                    objectName: "recordingStageGlow"
                    z: -1
                    anchors.fill: parent
                    anchors.margins: -6
                    radius: width / 2
                    offsetY: 0
                    blur: 44
                    color: stage.accent
                    opacity: 0.4 + 0.3 * stage.breathe
                }
                // Filled from the accent at 30 % in the middle to clear at the rim.
                Canvas {
                    anchors.fill: parent
                    readonly property color tint: stage.accent
                    onTintChanged: requestPaint()
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        const c = width / 2
                        const g = ctx.createRadialGradient(c, c, 0, c, c, c)
                        g.addColorStop(0, Qt.rgba(tint.r, tint.g, tint.b, 0.3))
                        g.addColorStop(1, Qt.rgba(tint.r, tint.g, tint.b, 0))
                        ctx.fillStyle = g
                        ctx.beginPath(); ctx.arc(c, c, c, 0, 2 * Math.PI); ctx.fill()
                    }
                }
                Image {
                    anchors.fill: parent
                    anchors.margins: 22
                    fillMode: Image.PreserveAspectFit
                    source: "qrc:/qt/qml/Quillmere/assets/images/logo.png"
                }
            }
        }
        Item { width: 1; height: stage.freeHeight * 2 / 8 }
        Text {
            id: elapsed
            objectName: "recordingElapsed"
            anchors.horizontalCenter: parent.horizontalCenter
            text: stage.library.elapsedText
            color: "white"
            font.family: AppTheme.fontFamily
            font.pixelSize: 44
            font.weight: Font.Light
        }
        Item { width: 1; height: 6 }
        Row {
            id: mark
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
        id: stop
        objectName: "recordingStop"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 32
        width: 120
        height: 48
        radius: 24
        color: "#D64545"
        SoftShadow {
            objectName: "recordingStopShadow"
            z: -1
            anchors.fill: parent
            radius: parent.radius
            offsetY: 6
            blur: 18
            color: Qt.rgba(0xD6 / 255, 0x45 / 255, 0x45 / 255, 0.4)
        }
        Row {
            anchors.centerIn: parent
            spacing: 8
            Text { text: "\uf04d"; color: "white"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 14 }
            Text { text: "Stop"; color: "white"; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold }
        }
        TapHandler { onTapped: stage.library.stopRecording() }
    }
}
