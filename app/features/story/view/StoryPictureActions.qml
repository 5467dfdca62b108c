import QtQuick
import QtQuick.Controls
import Quillmere

// Under the picture in a character's or scene's editor: "Your own picture" (the
// editor's upload, uploadRequested) and "Draw a new one", confirmed first, then
// started on the backend; the toast says what became of it.
Item {
    id: actions
    objectName: "storyPictureActions"

    property string kind: "character"
    property string entityId: ""
    readonly property StoryPictureActionsModel model: actionsModel
    signal uploadRequested()
    // Each message for the person (the editor shows it as its toast).
    signal toastRequested(string text)

    StoryPictureActionsModel {
        id: actionsModel
        kind: actions.kind
        entityId: actions.entityId
        // While the editor shows the buttons its own toast says it; once it is closed
        // the window's toast does.
        onToastSerialChanged: {
            if (actions.visible)
                actions.toastRequested(actionsModel.toast)
            else
                QmToast.showInfoToast(actionsModel.toast)
        }
    }
    Component.onDestruction: actionsModel.close()

    implicitWidth: flow.implicitWidth
    implicitHeight: flow.implicitHeight

    component ActionButton: Rectangle {
        id: button
        property string label: ""
        property string iconMarkup: ""
        property bool active: true
        signal tapped()
        width: row.implicitWidth + 24
        height: 36
        radius: 18
        color: hover.hovered && active ? Qt.rgba(AppTheme.textSecondary.r, AppTheme.textSecondary.g, AppTheme.textSecondary.b, 0.1) : "transparent"
        opacity: active ? 1 : 0.55
        HoverHandler { id: hover }
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            QmIcon {
                anchors.verticalCenter: parent.verticalCenter
                size: 16
                color: AppTheme.textSecondary
                markup: button.iconMarkup
            }
            Text {
                objectName: button.objectName + "Text"
                anchors.verticalCenter: parent.verticalCenter
                text: button.label
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: AppTheme.textSecondary
            }
        }
        QmTapArea {
            anchors.fill: parent
            ringRadius: button.radius
            enabled: button.active
            name: button.label
            onTapped: button.tapped()
        }
    }

    // Side by side and centred; one above the other, still centred, when they do not fit.
    Grid {
        id: flow
        readonly property real oneLine: upload.width + 4 + redraw.width
        anchors.horizontalCenter: parent.horizontalCenter
        columns: actions.width > 0 && actions.width < oneLine ? 1 : 2
        spacing: 4
        horizontalItemAlignment: Grid.AlignHCenter
        ActionButton {
            id: upload
            objectName: "storyPictureUpload"
            label: "Your own picture"
            iconMarkup: '<path d="M12 16V4M7 9l5-5 5 5M5 20h14"/>'
            onTapped: actions.uploadRequested()
        }
        ActionButton {
            id: redraw
            objectName: "storyPictureDraw"
            label: actionsModel.drawLabel
            active: !actionsModel.starting
            iconMarkup: '<path d="M12 3l1.8 5.2L19 10l-5.2 1.8L12 17l-1.8-5.2L5 10l5.2-1.8zM19 16l.8 2.2L22 19l-2.2.8L19 22l-.8-2.2L16 19l2.2-.8z"/>'
            onTapped: confirm.open()
        }
    }

    Popup {
        id: confirm
        objectName: "storyPictureConfirm"
        modal: true
        dim: true
        parent: Overlay.overlay
        width: parent ? Math.min(parent.width - 48, 400) : 400
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        padding: 22
        background: Rectangle { color: AppTheme.sheetBackground; radius: 18; border.width: 1; border.color: AppTheme.cardBorderColor }
        Column {
            width: parent.width
            spacing: 14
            Text {
                objectName: "storyPictureConfirmTitle"
                width: parent.width
                text: "Draw a new picture?"
                font.family: AppTheme.fontFamily
                font.pixelSize: 18
                font.weight: Font.Bold
                color: AppTheme.textPrimary
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "It is drawn with the image model you chose in agent settings. If drawing fails, the current picture stays."
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                color: AppTheme.textSecondary
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                ActionButton {
                    objectName: "storyPictureConfirmCancel"
                    label: "Cancel"
                    onTapped: confirm.close()
                }
                Rectangle {
                    objectName: "storyPictureConfirmDraw"
                    width: drawText.implicitWidth + 32
                    height: 36
                    radius: 18
                    color: AppTheme.accentColor
                    Text {
                        id: drawText
                        anchors.centerIn: parent
                        text: "Draw it"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.Bold
                        color: "white"
                    }
                    QmTapArea {
                        anchors.fill: parent
                        ringRadius: parent.radius
                        ringColor: "white"
                        name: "Draw it"
                        onTapped: {
                            confirm.close()
                            actionsModel.draw()
                        }
                    }
                }
            }
        }
    }
}
