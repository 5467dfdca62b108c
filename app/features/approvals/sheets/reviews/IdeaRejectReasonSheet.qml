pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// "Why not this idea?": one tap on a reason closes the sheet with it; a tap beside
// the sheet or Escape dismisses it without one.
FocusScope {
    id: sheet
    objectName: "ideaRejectReasonSheet"
    anchors.fill: parent

    property var route: null
    property var choices: []

    Keys.onEscapePressed: if (sheet.route) sheet.route.close()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.54)
        MouseArea {
            objectName: "ideaRejectBarrier"
            anchors.fill: parent
            onClicked: if (sheet.route) sheet.route.close()
        }
    }
    Rectangle {
        id: panel
        objectName: "ideaRejectPanel"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: column.implicitHeight + 40
        radius: 16
        color: AppTheme.cardColor
        // Only the top corners are rounded.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 16
            color: AppTheme.cardColor
        }
        MouseArea { anchors.fill: parent }

        Column {
            id: column
            x: 20
            y: 20
            width: panel.width - 40
            Text {
                objectName: "ideaRejectTitle"
                text: "Why not this idea?"
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: AppTheme.textPrimary
            }
            Item { width: 1; height: 4 }
            Text {
                objectName: "ideaRejectSubtitle"
                text: "Your agents learn from this for the next ideas."
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                color: AppTheme.textSecondary
            }
            Item { width: 1; height: 14 }
            Flow {
                width: column.width
                spacing: 8
                Repeater {
                    model: sheet.choices
                    delegate: Rectangle {
                        id: chip
                        required property string modelData
                        required property int index
                        objectName: "ideaRejectChip_" + index
                        width: chipText.implicitWidth + 28
                        height: 34
                        radius: 17
                        color: chipArea.containsMouse ? AppTheme.semanticWash(SheetKit.accent) : "transparent"
                        border.width: 1
                        border.color: AppTheme.dividerColor
                        Text {
                            id: chipText
                            anchors.centerIn: parent
                            text: chip.modelData
                            textFormat: Text.PlainText
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                            color: AppTheme.textPrimary
                        }
                        MouseArea {
                            id: chipArea
                            objectName: "ideaRejectChipArea_" + chip.index
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: if (sheet.route) sheet.route.close(chip.modelData)
                        }
                    }
                }
            }
        }
    }
}
