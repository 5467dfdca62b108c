pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// A unified diff as a compact read-only panel: a header with the file's path and the
// counts of added and removed lines, then the first `maxLines` lines with their
// numbers and signs, scrolling both ways inside at most 320 units, and a note of the
// lines left out. Markdown code blocks pass 60 lines, a step's detail 32.
Rectangle {
    id: root

    // The diff's text (parsed by DiffLinesModel) and how many lines to draw at most.
    property alias text: lines.text
    property alias maxLines: lines.maxLines

    // True where the panel sits on a dark surface whatever the theme (inside a code
    // block): it then takes the dark ink instead of the theme's.
    property bool darkSurface: false

    readonly property color textColor: { AppTheme.isLightMode; return root.darkSurface ? "#E5E7EB" : AppTheme.textPrimary }
    readonly property color mutedColor: { AppTheme.isLightMode; return root.darkSurface ? "#9CA3AF" : AppTheme.textSecondary }
    readonly property color added: "#3FB950"
    readonly property color removed: "#F85149"
    readonly property real digitWidth: QmScale.w(6.5)

    implicitWidth: 320
    implicitHeight: layout.implicitHeight + 12
    color: Qt.rgba(0, 0, 0, 0.28)
    radius: 6
    border.width: 1
    border.color: Qt.rgba(AppTheme.dividerColor.r, AppTheme.dividerColor.g, AppTheme.dividerColor.b, 0.5)

    DiffLinesModel {
        id: lines
    }

    Column {
        id: layout
        x: 6
        y: 6
        width: root.width - 12
        spacing: 4

        Item {
            objectName: "diff_header"
            width: parent.width
            height: visible ? Math.max(pathText.implicitHeight, counts.implicitHeight) : 0
            visible: lines.path.length > 0 || lines.added > 0 || lines.removed > 0

            Text {
                id: pathText
                objectName: "diff_path"
                anchors.left: parent.left
                anchors.right: counts.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: lines.path
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: "monospace"
                font.pixelSize: QmScale.sp(11)
                font.weight: Font.DemiBold
                color: Qt.rgba(root.textColor.r, root.textColor.g, root.textColor.b, 0.85)
            }
            Row {
                id: counts
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: lines.added > 0 && lines.removed > 0 ? 6 : 0
                Text {
                    objectName: "diff_added_count"
                    visible: lines.added > 0
                    text: "+" + lines.added
                    font.family: "monospace"
                    font.pixelSize: QmScale.sp(11)
                    color: root.added
                }
                Text {
                    objectName: "diff_removed_count"
                    visible: lines.removed > 0
                    text: "\u2212" + lines.removed
                    font.family: "monospace"
                    font.pixelSize: QmScale.sp(11)
                    color: root.removed
                }
            }
        }

        Flickable {
            id: body
            objectName: "diff_body"
            width: parent.width
            height: Math.min(rows.height, QmScale.h(320))
            contentWidth: Math.max(width, rows.width)
            contentHeight: rows.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.HorizontalAndVerticalFlick

            Column {
                id: rows
                width: Math.max(body.width, widest)
                property real widest: 0

                Repeater {
                    model: lines
                    delegate: Rectangle {
                        id: row
                        required property string kind
                        required property string lineText
                        required property string number
                        required property string sign

                        objectName: "diff_line"
                        width: rows.width
                        height: lineLabel.implicitHeight + 2
                        color: row.kind === "added" ? Qt.rgba(0.247, 0.725, 0.314, 0.13)
                             : row.kind === "removed" ? Qt.rgba(0.973, 0.318, 0.286, 0.13)
                             : row.kind === "hunk" ? Qt.rgba(root.mutedColor.r, root.mutedColor.g, root.mutedColor.b, 0.08)
                             : "transparent"
                        readonly property color ink: row.kind === "added" ? root.added
                                                   : row.kind === "removed" ? root.removed
                                                   : Qt.rgba(root.textColor.r, root.textColor.g, root.textColor.b, 0.72)
                        Component.onCompleted: rows.widest = Math.max(rows.widest, lineRow.implicitWidth)

                        Row {
                            id: lineRow
                            visible: row.kind !== "hunk"
                            spacing: 6
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                width: root.digitWidth * lines.numberDigits
                                horizontalAlignment: Text.AlignRight
                                text: row.number
                                font.family: "monospace"
                                font.pixelSize: QmScale.sp(10)
                                color: Qt.rgba(root.mutedColor.r, root.mutedColor.g, root.mutedColor.b, 0.38)
                            }
                            Text {
                                objectName: "diff_line_sign"
                                text: row.sign
                                font.family: "monospace"
                                font.pixelSize: QmScale.sp(12)
                                font.bold: true
                                color: Qt.rgba(row.ink.r, row.ink.g, row.ink.b, 0.9)
                            }
                            Text {
                                id: lineLabel
                                objectName: "diff_line_text"
                                text: row.lineText
                                textFormat: Text.PlainText
                                wrapMode: Text.NoWrap
                                font.family: "monospace"
                                font.pixelSize: QmScale.sp(12)
                                color: row.ink
                            }
                        }
                        Text {
                            objectName: "diff_hunk_text"
                            visible: row.kind === "hunk"
                            anchors.verticalCenter: parent.verticalCenter
                            x: 4
                            text: row.lineText
                            textFormat: Text.PlainText
                            wrapMode: Text.NoWrap
                            font.family: "monospace"
                            font.pixelSize: QmScale.sp(12)
                            color: Qt.rgba(root.mutedColor.r, root.mutedColor.g, root.mutedColor.b, 0.75)
                        }
                    }
                }
            }
        }

        Text {
            objectName: "diff_hidden_note"
            visible: lines.hidden > 0
            text: lines.hiddenNote
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(11)
            color: Qt.rgba(root.mutedColor.r, root.mutedColor.g, root.mutedColor.b, 0.6)
        }
    }
}
