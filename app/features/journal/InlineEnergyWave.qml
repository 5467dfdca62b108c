import QtQuick
import Quillmere

// The energy wave beside an entry's analysis: the compact chart in the app's own
// colours. One header row ("CHARGE", then the charge figure and one word pushed to the
// right), the rows sharing the height the wave is given, no labels, values, axis
// labels or hover; a tap on a row reports that centre's place in `chakras`.
Rectangle {
    id: wave
    objectName: "inlineEnergyWave"
    property var chakras: []
    property var history: []
    property var averages: ({})
    property var counts: ({})
    signal rowTapped(int index)
    readonly property alias plot: plot

    readonly property bool light: AppTheme.isLightMode
    readonly property real s: QmScale.sp(1)
    readonly property color accent: AppTheme.accentColor
    readonly property color panel: light
        ? Qt.tint("#FFFFFF", Qt.rgba(0, 0, 0, 0.035))
        : Qt.tint(Qt.tint(Qt.rgba(AppTheme.solidBackgroundColor.r, AppTheme.solidBackgroundColor.g, AppTheme.solidBackgroundColor.b, 1),
                          Qt.rgba(0, 0, 0, 0.35)), Qt.rgba(1, 1, 1, 0.055))
    readonly property color inkColor: light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 179 / 255)
    readonly property color mutedColor: light ? "#78787F" : "#9B9B9B"

    visible: plot.rowCount >= 2
    radius: 12 * s
    border.width: 1
    border.color: light ? Qt.rgba(0, 0, 0, 0.07) : Qt.rgba(1, 1, 1, 0.08)
    clip: true
    gradient: Gradient {
        GradientStop { position: 0; color: Qt.tint(wave.panel, Qt.rgba(wave.accent.r, wave.accent.g, wave.accent.b, 0.05)) }
        GradientStop { position: 1; color: wave.panel }
    }

    // The compact header: "CHARGE", 8, then the figure, 5 and one word at the right.
    Item {
        id: header
        objectName: "inlineWaveHeader"
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 10 * wave.s; rightMargin: 10 * wave.s; topMargin: 7 * wave.s }
        height: 26 * wave.s - 7 * wave.s
        Text {
            id: overline
            anchors { left: parent.left; bottom: parent.bottom; bottomMargin: 2 }
            text: "CHARGE"
            font.family: AppTheme.fontFamily
            font.pointSize: 8 * wave.s * 0.75
            font.weight: Font.Bold
            font.letterSpacing: 0.9
            lineHeight: 1.2
            color: wave.light ? "#78787F" : "#9B9B9B"
        }
        Text {
            id: word
            objectName: "inlineWaveWord"
            anchors { right: parent.right; bottom: parent.bottom; bottomMargin: 2 }
            width: Math.min(implicitWidth, parent.width - overline.width - 8 - figure.width - 5)
            elide: Text.ElideRight
            maximumLineCount: 1
            text: plot.splitWord.length > 0 ? plot.splitWord : plot.chargeWord
            font.family: AppTheme.fontFamily
            font.pointSize: 8.5 * wave.s * 0.75
            font.weight: Font.DemiBold
            lineHeight: 1.2
            color: wave.light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 179 / 255)
        }
        Text {
            id: figure
            objectName: "inlineWaveCharge"
            anchors { right: word.left; rightMargin: 5; bottom: parent.bottom }
            text: plot.chargeText
            font.family: AppTheme.fontFamily
            font.pointSize: 15 * wave.s * 0.75
            font.weight: Font.Bold
            lineHeight: 1.05
            color: wave.accent
        }
    }

    ChakraWavePlot {
        id: plot
        objectName: "inlineWavePlot"
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: parent.bottom; topMargin: 26 * wave.s }
        compact: true
        chakras: wave.chakras
        // At most the three newest earlier readings.
        history: wave.history.length > 3 ? wave.history.slice(0, 3) : wave.history
        averages: wave.averages
        counts: wave.counts
        panel: wave.panel
        border: wave.light ? Qt.rgba(0, 0, 0, 0.07) : Qt.rgba(1, 1, 1, 0.08)
        borderStrong: wave.light ? Qt.rgba(0, 0, 0, 0.14) : Qt.rgba(1, 1, 1, 0.16)
        ink: wave.inkColor
        muted: wave.mutedColor
        fontFamily: AppTheme.fontFamily
        // Additive glows only on the dark look.
        plusBlend: !wave.light
        onReadingReset: if (width > 0) draw.restart()
        onWidthChanged: if (width > 0 && drawProgress === 0 && !draw.running) draw.restart()

        NumberAnimation { id: draw; target: plot; property: "drawProgress"; from: 0; to: 1; duration: 900 }

        TapHandler {
            objectName: "inlineWaveTap"
            onPressedChanged: plot.hoveredRow = pressed ? plot.rowAt(point.position.y) : -1
            onCanceled: plot.hoveredRow = -1
            onTapped: (point) => {
                const row = plot.rowAt(point.position.y)
                plot.hoveredRow = -1
                if (row >= 0)
                    wave.rowTapped(plot.rowInfo(row).index)
            }
        }
    }
}
