import QtQuick
import Quillmere

// The heart rate a watch measured during a recording: average, lowest and highest,
// a sparkline over the recording and the active energy. Nothing without data.
Item {
    id: graph
    objectName: "hrGraph"
    // {shown, avg, min, max, hasTimeline, timeline, energy}
    property var summary: ({})
    readonly property bool shown: graph.summary.shown === true
    readonly property color pink: "#EF4476"
    visible: graph.shown
    implicitHeight: graph.shown ? card.height + 10 : 0

    // One figure of the header: its value above its label, both to the right.
    component Stat: Column {
        id: figure
        required property string label
        required property string value
        Text {
            objectName: "hrStat_" + figure.label
            anchors.right: parent.right
            text: figure.value
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            font.weight: Font.Bold
        }
        Text {
            anchors.right: parent.right
            objectName: "hrLabel_" + figure.label
            text: figure.label
            color: AppTheme.textHint
            font.family: AppTheme.fontFamily
            font.pointSize: 9.5 * 72 / 96 // 9.5 px
        }
    }

    Rectangle {
        id: card
        y: 10
        width: parent.width
        height: column.implicitHeight + 24
        radius: 12
        color: AppTheme.cardColor
        border.color: AppTheme.dividerColor
        border.width: 1

        Column {
            id: column
            x: 12
            y: 12
            width: parent.width - 24
            Item {
                width: parent.width
                height: stats.implicitHeight
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Text {
                        text: "\uf004"
                        color: graph.pink
                        font.family: AppTheme.iconFontFamily
                        font.styleName: "Solid"
                        font.pixelSize: 13
                    }
                    Text {
                        objectName: "hrTitle"
                        text: "Heart rate"
                        color: AppTheme.textPrimary
                        font.family: AppTheme.fontFamily
                        font.pointSize: 12.5 * 72 / 96 // 12.5 px
                        font.weight: Font.DemiBold
                    }
                }
                Row {
                    id: stats
                    anchors.right: parent.right
                    spacing: 12
                    Repeater {
                        model: [["avg", graph.summary.avg], ["min", graph.summary.min], ["max", graph.summary.max]]
                        Stat {
                            id: stat
                            required property var modelData
                            label: stat.modelData[0]
                            value: stat.modelData[1] || "—"
                        }
                    }
                }
            }
            Item { width: 1; height: graph.summary.hasTimeline ? 10 : 0 }
            HrSparkline {
                objectName: "hrSparkline"
                visible: graph.summary.hasTimeline === true
                width: parent.width
                height: visible ? 48 : 0
                timeline: graph.summary.timeline || []
                lineColor: graph.pink
                gridColor: AppTheme.dividerColor
            }
            Item { width: 1; height: (graph.summary.energy || "").length > 0 ? 8 : 0 }
            Row {
                visible: (graph.summary.energy || "").length > 0
                spacing: 5
                Text {
                    text: "\uf06d"
                    color: AppTheme.textHint
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 11
                }
                Text {
                    objectName: "hrEnergy"
                    text: graph.summary.energy || ""
                    color: AppTheme.textHint
                    font.family: AppTheme.fontFamily
                    font.pointSize: 11.5 * 72 / 96 // 11.5 px
                }
            }
        }
    }
}
