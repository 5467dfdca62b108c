pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The energy wave in the desktop theme: a header that sums the reading up
// ("CHARGE", a level word, how many rows are engaged), the painted plot drawing in
// over 900 ms, and, under the pointer, the hovered row's explanation in a card above
// every screen that lets the pointer through.
Rectangle {
    id: wave
    objectName: "energyWave"
    property var chakras: []
    property var history: []
    property var averages: ({})
    property var counts: ({})
    // A tap on a row gives that centre's place in chakras.
    signal rowTapped(int index)
    readonly property alias plot: plot
    readonly property color accent: QmDt.accent
    readonly property color inkColor: QmDt.light ? "#5A6472" : "#9BA6B4"
    readonly property color mutedColor: QmDt.light ? "#8A94A2" : "#6B7684"

    visible: plot.rowCount >= 2
    implicitHeight: visible ? header.y + header.height + plot.plotHeight : 0
    radius: 12
    border.width: 1
    border.color: QmDt.border
    clip: true
    gradient: Gradient {
        GradientStop { position: 0; color: Qt.tint(QmDt.panelBg, Qt.rgba(wave.accent.r, wave.accent.g, wave.accent.b, 0.05)) }
        GradientStop { position: 1; color: QmDt.panelBg }
    }

    // The charge on the left, the engaged count on the right; where the wave is too narrow
    // for both on one line (a stacked wave in the least window), the count goes under the
    // charge instead of over its words.
    Item {
        id: header
        objectName: "waveHeader"
        readonly property bool wraps: chargeWords.implicitWidth + 16 + countWords.implicitWidth > width
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 16; rightMargin: 16; topMargin: 12 }
        height: wraps ? chargeWords.implicitHeight + 6 + countWords.implicitHeight : 44
        Column {
            id: chargeWords
            y: header.wraps ? 0 : header.height - height
            spacing: 2
            QmDtText { textStyle: "overline"; text: "CHARGE" }
            Row {
                spacing: 8
                QmDtText {
                    id: chargeFigure
                    objectName: "waveCharge"
                    textStyle: "display"
                    font.pixelSize: 26
                    lineHeight: 1.05
                    color: wave.accent
                    text: plot.chargeText
                }
                QmDtText {
                    objectName: "waveChargeWord"
                    anchors.baseline: chargeFigure.baseline
                    textStyle: "caption"
                    font.weight: 600
                    text: plot.chargeWord
                }
                QmDtText {
                    objectName: "waveSplitWord"
                    anchors.baseline: chargeFigure.baseline
                    visible: plot.splitWord.length > 0
                    textStyle: "caption"
                    font.weight: 600
                    color: "#E5484D"
                    text: "· " + plot.splitWord
                }
            }
        }
        Column {
            id: countWords
            x: header.wraps ? 0 : header.width - width
            y: header.height - height
            spacing: 3
            QmDtText {
                objectName: "waveEngaged"
                anchors.right: header.wraps ? undefined : parent.right
                textStyle: "caption"
                text: plot.engagedCount + " of " + plot.rowCount + " engaged"
            }
            Row {
                anchors.right: header.wraps ? undefined : parent.right
                visible: plot.earlierCount > 0
                spacing: 4
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Repeater {
                        model: [77, 46, 23]
                        delegate: Rectangle {
                            id: bar
                            required property int modelData
                            width: 7; height: 2
                            color: Qt.rgba(wave.mutedColor.r, wave.mutedColor.g, wave.mutedColor.b, bar.modelData / 255)
                        }
                    }
                }
                QmDtText { objectName: "waveEarlier"; textStyle: "caption"; color: wave.mutedColor; text: "last " + plot.earlierCount }
            }
        }
    }

    ChakraWavePlot {
        id: plot
        objectName: "wavePlot"
        anchors { left: parent.left; right: parent.right; top: header.bottom }
        height: plotHeight
        chakras: wave.chakras
        history: wave.history
        averages: wave.averages
        counts: wave.counts
        panel: QmDt.panelBg
        border: QmDt.border
        borderStrong: QmDt.borderStrong
        ink: wave.inkColor
        muted: wave.mutedColor
        fontFamily: QmDt.fontFamily
        plusBlend: true
        onReadingReset: if (width > 0) draw.restart()
        onWidthChanged: if (width > 0 && drawProgress === 0 && !draw.running) draw.restart()

        NumberAnimation { id: draw; target: plot; property: "drawProgress"; from: 0; to: 1; duration: 900 }

        // A press lights the row under it; the release clears the light, then reports
        // the row it lies on.
        TapHandler {
            objectName: "waveTapHandler"
            onPressedChanged: if (pressed) plot.hoveredRow = plot.rowAt(point.position.y)
            onCanceled: plot.hoveredRow = -1
            onTapped: (point) => {
                const row = plot.rowAt(point.position.y)
                plot.hoveredRow = -1
                if (row >= 0)
                    wave.rowTapped(plot.rowInfo(row).index)
            }
        }
        MouseArea {
            id: hoverArea
            objectName: "waveHoverArea"
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.NoButton
            // Only a pointer that moved changes the light: the hover event that follows a
            // release at the same place leaves the row the release cleared.
            property point last: Qt.point(-1, -1)
            function lightAt(x, y) {
                if (x === hoverArea.last.x && y === hoverArea.last.y)
                    return
                hoverArea.last = Qt.point(x, y)
                plot.hoveredRow = plot.rowAt(y)
            }
            // A pointer that comes on in one step and rests gets no move after its enter.
            onEntered: lightAt(mouseX, mouseY)
            onPositionChanged: (mouse) => lightAt(mouse.x, mouse.y)
            onExited: { hoverArea.last = Qt.point(-1, -1); plot.hoveredRow = -1 }
        }
    }

    // The hovered row's explanation, above every screen; it takes no pointer input.
    readonly property var hoveredInfo: plot.hoveredRow >= 0 ? plot.rowInfo(plot.hoveredRow) : ({})
    readonly property bool cardShown: plot.hoveredRow >= 0 && hoveredInfo.engaged === true
                                      && (hoveredInfo.explanation || "").length > 0 && plot.width > 0
    Rectangle {
        id: card
        objectName: "waveHoverCard"
        parent: Overlay.overlay
        visible: wave.cardShown && parent !== null
        enabled: false
        z: 1000
        readonly property real screenWidth: parent ? parent.width : 0
        readonly property point anchorPoint: {
            const info = wave.hoveredInfo
            if (!wave.cardShown || !parent)
                return Qt.point(0, 0)
            return plot.mapToItem(parent, info.x, info.y)
        }
        width: plot.cardWidth(screenWidth)
        height: Math.min(cardColumn.implicitHeight + 24, Math.max((parent ? parent.height : 0) - 20, 120))
        x: plot.cardLeft(anchorPoint.x, screenWidth, width)
        y: anchorPoint.y - height / 2
        radius: 8
        color: QmDt.elevatedBg
        border.width: 1
        border.color: wave.cardShown ? Qt.rgba(wave.hoveredInfo.color.r, wave.hoveredInfo.color.g, wave.hoveredInfo.color.b, 0.55) : QmDt.border
        // Two shadows: a wide soft one and a close one.
        SoftShadow {
            objectName: "waveHoverCardShadow"
            z: -1
            anchors.fill: parent
            radius: card.radius
            offsetY: QmDt.light ? 8 : 10
            blur: QmDt.light ? 24 : 28
            color: QmDt.light ? "#1F0F172A" : "#66000000"
        }
        SoftShadow {
            z: -1
            anchors.fill: parent
            radius: card.radius
            offsetY: QmDt.light ? 1 : 2
            blur: QmDt.light ? 4 : 6
            layers: 3
            color: QmDt.light ? "#140F172A" : "#40000000"
        }
        Column {
            id: cardColumn
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
            spacing: 8
            Row {
                width: parent.width
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 7; height: 7; radius: 3.5
                    color: wave.cardShown ? wave.hoveredInfo.color : "transparent"
                }
                Item { width: 6; height: 1 }
                QmDtText {
                    objectName: "waveCardTitle"
                    width: parent.width - 13 - cardScore.implicitWidth
                    textStyle: "body"
                    font.weight: 600
                    text: wave.cardShown ? wave.hoveredInfo.title : ""
                }
                QmDtText {
                    id: cardScore
                    textStyle: "caption"
                    font.weight: 700
                    color: wave.cardShown ? wave.hoveredInfo.color : QmDt.textTertiary
                    text: wave.cardShown ? wave.hoveredInfo.score : ""
                }
            }
            QmDtText {
                objectName: "waveCardText"
                width: parent.width
                textStyle: "body"
                // 12.5 px, as a point size at 96 dpi (pixel sizes are whole numbers).
                font.pointSize: 12.5 * 0.75
                lineHeight: 1.55
                color: wave.inkColor
                wrapMode: Text.WordWrap
                maximumLineCount: 6
                elide: Text.ElideRight
                text: wave.cardShown ? wave.hoveredInfo.explanation : ""
            }
        }
    }
    Component.onDestruction: plot.hoveredRow = -1
}
