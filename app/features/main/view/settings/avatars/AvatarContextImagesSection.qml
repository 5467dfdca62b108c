pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The context images of the avatar: one card each with its picture, name and
// description, an edit and a delete button, and the add button.
Column {
    id: section
    objectName: "avatarContextImages"
    required property AvatarEditorController editor
    spacing: 10

    Row {
        spacing: 8
        Text { anchors.verticalCenter: parent.verticalCenter; text: "\uf302"; font.family: AppTheme.iconFontFamily; font.styleName: "Regular"; font.pixelSize: 15; color: AppTheme.accentColor }
        Text { anchors.verticalCenter: parent.verticalCenter; text: "Context Images"; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: badge.implicitWidth + 14
            height: 20
            radius: 10
            color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.15)
            Text { id: badge; anchors.centerIn: parent; text: "For AI Context"; font.family: AppTheme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold; color: AppTheme.accentColor }
        }
    }
    Text {
        width: parent.width
        wrapMode: Text.WordWrap
        text: "Add images that help AI understand your avatar (sidekicks, alter-egos, etc.)"
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
        color: AppTheme.textHint
    }
    Repeater {
        model: section.editor.contextImages
        delegate: Rectangle {
            id: card
            required property var modelData
            required property int index
            objectName: "avatarContextImage_" + index
            width: section.width
            height: 84
            radius: 14
            color: AppTheme.cardColor
            border.width: 1
            border.color: AppTheme.cardBorderColor
            Rectangle {
                id: thumb
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                width: 64
                height: 64
                radius: 10
                clip: true
                color: "#2A2A2A"
                Image {
                    id: picture
                    objectName: "contextImageTilePicture"
                    anchors.fill: parent
                    source: card.modelData.url
                    fillMode: Image.PreserveAspectCrop
                    // Decoded at the tile's size, not the picture's own.
                    sourceSize.width: Math.ceil(width * Screen.devicePixelRatio)
                    sourceSize.height: Math.ceil(height * Screen.devicePixelRatio)
                    asynchronous: true
                }
                QmSpinner { anchors.centerIn: parent; visible: picture.status === Image.Loading; width: 18; height: 18; strokeWidth: 2; color: "white" }
                Text {
                    anchors.centerIn: parent
                    visible: picture.status === Image.Error
                    text: "\uf071"
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 18
                    color: "#EF4444"
                }
            }
            Column {
                anchors { left: thumb.right; leftMargin: 12; right: buttons.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                spacing: 4
                Text { objectName: "avatarContextImageName"; width: parent.width; text: card.modelData.name || ""; elide: Text.ElideRight; maximumLineCount: 1; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.Bold; color: AppTheme.textPrimary }
                Text { width: parent.width; text: card.modelData.description || ""; wrapMode: Text.WordWrap; maximumLineCount: 2; elide: Text.ElideRight; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: AppTheme.textSecondary }
            }
            Column {
                id: buttons
                anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                spacing: 10
                opacity: section.editor.contextWorking ? 0.4 : 1
                Text {
                    objectName: "avatarContextImageEdit"
                    text: "\uf303"
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 15
                    color: AppTheme.iconColor
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -6
                        enabled: !section.editor.contextWorking && !section.editor.isSaving
                        onClicked: imageSheet.openToEdit(card.modelData)
                    }
                }
                Text {
                    objectName: "avatarContextImageDelete"
                    text: "\uf2ed"
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 15
                    color: "#EF4444"
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -6
                        enabled: !section.editor.contextWorking && !section.editor.isSaving
                        onClicked: { deleteDialog.image = card.modelData; deleteDialog.open() }
                    }
                }
            }
        }
    }
    Rectangle {
        objectName: "avatarEditorAddImage"
        width: parent.width
        height: 46
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: AppTheme.accentColor
        readonly property bool off: section.editor.contextAdding || section.editor.contextWorking || section.editor.isSaving
        opacity: off ? 0.6 : 1
        Row {
            anchors.centerIn: parent
            spacing: 8
            QmSpinner { anchors.verticalCenter: parent.verticalCenter; visible: section.editor.contextAdding; width: 16; height: 16; strokeWidth: 2; color: AppTheme.accentColor }
            Text { anchors.verticalCenter: parent.verticalCenter; visible: !section.editor.contextAdding; text: "\uf302"; font.family: AppTheme.iconFontFamily; font.styleName: "Regular"; font.pixelSize: 14; color: AppTheme.accentColor }
            Text {
                objectName: "avatarEditorAddImageLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: section.editor.contextAdding ? "Adding..." : "Add Context Image"
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: AppTheme.accentColor
            }
        }
        MouseArea { anchors.fill: parent; enabled: !parent.off; cursorShape: Qt.PointingHandCursor; onClicked: imageSheet.openToAdd() }
    }

    ContextImageSheet { id: imageSheet; editor: section.editor }

    Dialog {
        id: deleteDialog
        objectName: "avatarContextDeleteDialog"
        property var image: ({})
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 380
        modal: true
        title: "Delete Context Image?"
        Label {
            objectName: "avatarContextDeleteText"
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Are you sure you want to delete \"" + (deleteDialog.image.name || "") + "\"?"
        }
        footer: Row {
            spacing: 8
            padding: 12
            layoutDirection: Qt.RightToLeft
            Button { objectName: "avatarContextDeleteConfirm"; text: "Delete"; palette.buttonText: "#EF4444"; onClicked: deleteDialog.accept() }
            Button { text: "Cancel"; onClicked: deleteDialog.reject() }
        }
        onAccepted: section.editor.removeContextImage(deleteDialog.image.url)
    }
}
