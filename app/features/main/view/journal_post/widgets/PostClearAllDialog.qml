import QtQuick
import QtQuick.Controls
import Quillmere

// "Clear All Posts?": Cancel closes; Clear (in red) empties the thread.
Dialog {
    id: dialog
    objectName: "clearAllDialog"
    signal cleared()

    modal: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(360, (parent ? parent.width : 360) - 32)
    padding: 20
    background: Rectangle {
        radius: 16
        color: AppTheme.sheetBackground
        border.color: AppTheme.cardBorderColor
    }
    contentItem: Column {
        spacing: 12
        Text {
            objectName: "clearAllTitle"
            text: "Clear All Posts?"
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 17
            font.bold: true
        }
        Text {
            width: dialog.availableWidth
            wrapMode: Text.WordWrap
            text: "This will remove all posts from the editor. Saved history will not be affected."
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            Button {
                objectName: "clearAllCancel"
                text: "Cancel"
                flat: true
                onClicked: dialog.close()
            }
            Button {
                objectName: "clearAllConfirm"
                text: "Clear"
                flat: true
                palette.buttonText: AppTheme.isLightMode ? "#C0392B" : "#F87171"
                onClicked: {
                    dialog.close()
                    dialog.cleared()
                }
            }
        }
    }
}
