import QtQuick
import Quillmere

// "Add column" beside a board's columns: 180 wide, 36 below the top of the columns;
// a tap asks for the new column's name.
Item {
    id: holder
    required property ActivityPageModel activity
    width: 180
    height: 36 + 40

    Rectangle {
        objectName: "add_column"
        y: 36
        width: 180
        height: 40
        radius: 10
        color: area.containsMouse ? Qt.rgba(AppTheme.textPrimary.r, AppTheme.textPrimary.g, AppTheme.textPrimary.b, 0.05) : "transparent"
        border.color: AppTheme.cardBorderColor
        Row {
            anchors.centerIn: parent
            spacing: 6
            QmIcon {
                anchors.verticalCenter: parent.verticalCenter
                size: 16
                color: AppTheme.textSecondary
                markup: '<path d="M12 5v14M5 12h14"/>'
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Add column"
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: holder.promptForColumn()
        }
    }
    // The dialog is made when first asked for, and kept.
    property ActivityNameDialog nameDialog: null
    function promptForColumn() {
        if (holder.nameDialog === null)
            holder.nameDialog = nameDialogComponent.createObject(holder) as ActivityNameDialog
        holder.nameDialog.ask("New column", "")
    }
    Component {
        id: nameDialogComponent
        ActivityNameDialog {
            onAnswered: (text) => holder.activity.addColumn(text)
        }
    }
}
