import QtQuick
import QtQuick.Controls
import Quillmere

// The create dialog of "My Avatars": the picture (a photo or an AI picture), the
// display name checked while typing, a description and "Create Avatar".
Popup {
    id: dialog
    objectName: "createAvatarDialog"

    property alias list: creator.list
    readonly property AvatarCreateController controller: creator

    AvatarCreateController {
        id: creator
        onDone: dialog.close()
    }
    onClosed: creator.dismissed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(460, (parent ? parent.width : 460) - 32)
    height: Math.min(650, (parent ? parent.height : 650) - 32)
    modal: true
    padding: 0
    closePolicy: creator.canClose ? (Popup.CloseOnEscape | Popup.CloseOnPressOutside) : Popup.NoAutoClose
    background: Rectangle { radius: 24; color: AppTheme.sheetBackground; border.width: 1; border.color: AppTheme.cardBorderColor }

    Item {
        anchors.fill: parent
        Text {
            id: heading
            objectName: "createAvatarTitle"
            anchors { left: parent.left; top: parent.top; margins: 20 }
            text: "Create New Avatar"
            font.family: AppTheme.fontFamily
            font.pixelSize: 20
            font.weight: Font.Bold
            color: AppTheme.textPrimary
        }
        Text {
            objectName: "createAvatarClose"
            anchors { right: parent.right; rightMargin: 20; verticalCenter: heading.verticalCenter }
            text: "\uf00d"
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 18
            color: AppTheme.iconColor
            opacity: creator.canClose ? 1 : 0.4
            MouseArea { anchors.fill: parent; anchors.margins: -8; enabled: creator.canClose; onClicked: creator.close() }
        }

        Flickable {
            id: body
            anchors { left: parent.left; right: parent.right; top: heading.bottom; topMargin: 12; bottom: createHint.visible ? createHint.top : footer.top; bottomMargin: 12 }
            contentHeight: fields.height
            clip: true
            MouseArea { anchors.fill: parent; onClicked: body.forceActiveFocus() }
            Column {
                id: fields
                width: body.width - 40
                x: 20
                spacing: 12

                Item {
                    id: circle
                    objectName: "createAvatarPicture"
                    width: 120
                    height: 120
                    anchors.horizontalCenter: parent.horizontalCenter
                    Rectangle { anchors.fill: parent; radius: 60; color: AppTheme.inputBackground; border.width: 2; border.color: creator.isGenerating ? "#8B5CF6" : AppTheme.cardBorderColor }
                    Text {
                        anchors.centerIn: parent
                        visible: shown.status !== Image.Ready
                        text: "\uf234"
                        font.family: AppTheme.iconFontFamily
                        font.styleName: "Solid"
                        font.pixelSize: 34
                        color: AppTheme.mutedIconColor
                    }
                    // Cut round by a painted path, which every scene graph draws (a mask
                    // effect draws nothing on the software one).
                    QmRoundImage {
                        id: shown
                        objectName: "createAvatarShownPicture"
                        anchors.fill: parent
                        source: creator.shownPicture
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 60
                        visible: creator.isGenerating
                        color: Qt.rgba(0, 0, 0, 0.55)
                        QmSpinner { anchors.centerIn: parent; width: 32; height: 32; color: "white" }
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: !creator.isCreating && !creator.isGenerating
                        cursorShape: Qt.PointingHandCursor
                        onClicked: creator.pickPicture(dialog.contentItem)
                    }
                    Rectangle {
                        objectName: "createAvatarClearPicture"
                        visible: creator.shownPicture !== "" && !creator.isGenerating
                        anchors { right: parent.right; top: parent.top }
                        width: 26; height: 26; radius: 13
                        color: "#EF4444"
                        Text { anchors.centerIn: parent; text: "\uf00d"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 12; color: "white" }
                        MouseArea { anchors.fill: parent; onClicked: creator.clearPicture() }
                    }
                    Rectangle {
                        visible: !creator.isGenerating && creator.generatedImageUrl === ""
                        anchors { right: parent.right; bottom: parent.bottom }
                        width: 30; height: 30; radius: 15
                        color: AppTheme.accentColor
                        Text { anchors.centerIn: parent; text: "\uf030"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 13; color: "white" }
                    }
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Tap to upload or use Generate below"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    color: AppTheme.textSecondary
                }
                Rectangle {
                    objectName: "createAvatarGenerate"
                    width: parent.width
                    height: 42
                    radius: 12
                    color: "transparent"
                    border.width: 1
                    border.color: "#8B5CF6"
                    opacity: creator.isCreating || creator.isGenerating ? 0.5 : 1
                    Text {
                        anchors.centerIn: parent
                        text: creator.isGenerating ? "Generating..." : "Generate AI Image"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: "#8B5CF6"
                    }
                    MouseArea { anchors.fill: parent; enabled: !creator.isCreating && !creator.isGenerating; onClicked: creator.generateImage() }
                }
                AvatarTextField {
                    id: nameField
                    objectName: "createAvatarName"
                    width: parent.width
                    hint: "Display name (1-60 characters)"
                    wrapMode: TextArea.NoWrap
                    enabled: !creator.isCreating
                    rightPadding: 40
                    frame: creator.isNameAvailable ? "#22C55E" : (creator.nameMessage !== "" ? "#EF4444" : AppTheme.cardBorderColor)
                    onTextChanged: if (text !== creator.name) creator.setName(text)
                    Keys.onReturnPressed: event => event.accepted = true
                    QmSpinner {
                        anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                        width: 16; height: 16; strokeWidth: 2
                        visible: creator.isCheckingName
                    }
                    Text {
                        objectName: "createAvatarNameOk"
                        anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                        visible: creator.isNameAvailable
                        text: "\uf00c"
                        font.family: AppTheme.iconFontFamily
                        font.styleName: "Solid"
                        font.pixelSize: 14
                        color: "#22C55E"
                    }
                }
                Row {
                    visible: creator.nameMessage !== ""
                    spacing: 6
                    width: parent.width
                    Text {
                        text: creator.isNameAvailable ? "\uf058" : "\uf05a"
                        font.family: AppTheme.iconFontFamily
                        font.styleName: "Solid"
                        font.pixelSize: 13
                        color: creator.isNameAvailable ? "#22C55E" : "#EF4444"
                    }
                    Text {
                        objectName: "createAvatarNameMessage"
                        width: parent.width - 24
                        text: creator.nameMessage
                        wrapMode: Text.WordWrap
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        color: creator.isNameAvailable ? "#22C55E" : "#EF4444"
                    }
                }
                // Three lines high; a longer description scrolls inside.
                ScrollView {
                    objectName: "createAvatarDescriptionBox"
                    width: parent.width
                    height: Math.ceil(descriptionMetrics.lineSpacing * 3) + descriptionField.topPadding + descriptionField.bottomPadding
                    FontMetrics { id: descriptionMetrics; font: descriptionField.font }
                    AvatarTextField {
                        id: descriptionField
                        objectName: "createAvatarDescription"
                        hint: "Tell us about your avatar (helps AI generation)..."
                        enabled: !creator.isCreating
                        text: creator.description
                        onTextChanged: creator.description = text
                    }
                }
            }
        }

        Row {
            id: footer
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 20 }
            spacing: 12
            height: 44
            Rectangle {
                objectName: "createAvatarCancel"
                width: (parent.width - 12) / 3
                height: 44
                radius: 22
                color: AppTheme.inputBackground
                opacity: creator.canClose ? 1 : 0.5
                Text { anchors.centerIn: parent; text: "Cancel"; font.family: AppTheme.fontFamily; font.pixelSize: 15; color: AppTheme.textPrimary }
                MouseArea { anchors.fill: parent; enabled: creator.canClose; onClicked: creator.cancel() }
            }
            AvatarPillButton {
                objectName: "createAvatarCreate"
                width: (parent.width - 12) * 2 / 3
                label: "Create Avatar"
                enabled: creator.canCreate
                busy: creator.isCreating
                onClicked: creator.create()
            }
        }
        // Why "Create Avatar" is not ready yet.
        Text {
            id: createHint
            objectName: "createAvatarHint"
            visible: text.length > 0
            anchors { left: parent.left; right: parent.right; bottom: footer.top; leftMargin: 20; rightMargin: 20; bottomMargin: 8 }
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: creator.createHint
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            color: AppTheme.textSecondary
        }
    }
}
