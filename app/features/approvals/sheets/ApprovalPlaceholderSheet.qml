import QtQuick
import Quillmere

// The sheet that stands in for a review sheet this version does not have yet: it
// names the sheet, says that nothing was answered, and closes.
FocusScope {
    id: sheet
    objectName: "approvalPlaceholderSheet"
    anchors.fill: parent

    property var route: null
    property string kind: ""
    property string title: ""
    property string message: ""

    Keys.onEscapePressed: if (sheet.route) sheet.route.close()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.7)
        MouseArea {
            objectName: "placeholderSheetBarrier"
            anchors.fill: parent
            onClicked: if (sheet.route) sheet.route.close()
        }
    }
    Rectangle {
        id: panel
        objectName: "placeholderSheetPanel"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: column.implicitHeight + 48
        radius: 24
        border.width: 1
        border.color: AppTheme.dividerColor
        color: SheetKit.surface
        MouseArea { anchors.fill: parent }

        Column {
            id: column
            x: 20
            y: 20
            width: panel.width - 40
            spacing: 12
            Item {
                width: column.width
                height: 32
                Text {
                    objectName: "placeholderSheetTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: sheet.title
                    textFormat: Text.PlainText
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    color: AppTheme.textPrimary
                }
                SheetCloseButton {
                    objectName: "placeholderSheetClose"
                    anchors.right: parent.right
                    onClicked: if (sheet.route) sheet.route.close()
                }
            }
            Text {
                objectName: "placeholderSheetMessage"
                width: column.width
                text: sheet.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                color: AppTheme.textSecondary
            }
        }
    }
}
