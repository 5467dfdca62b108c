pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// Confirming a publication: the preview, an optional title, the caption, the places to
// publish to, and a subreddit or Facebook page when those are chosen. A tap beside the
// card, the close button or Cancel backs out without a result.
FocusScope {
    id: dialog
    objectName: "publishPlatformDialog"
    anchors.fill: parent

    property var route: null
    property PublishPlatformDialogState controller: null
    readonly property bool ready: dialog.controller !== null
    readonly property color green: "#22A45D"

    Keys.onEscapePressed: if (dialog.ready) dialog.controller.cancel()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, AppTheme.isLightMode ? 0.38 : 0.70)
        MouseArea {
            objectName: "publishDialogBarrier"
            Accessible.role: Accessible.Button
            Accessible.name: "Publish Dialog"
            anchors.fill: parent
            onClicked: if (dialog.ready) dialog.controller.cancel()
        }
    }

    Rectangle {
        id: card
        objectName: "publishDialogCard"
        width: Math.min(420, dialog.width - 32)
        height: Math.min(header.height + 1 + bodyColumn.implicitHeight + 28 + actions.height, dialog.height * 0.85,
                         dialog.height - 80)
        x: (dialog.width - width) / 2
        y: (dialog.height - height) / 2 + slide.offset
        radius: 22
        color: AppTheme.sheetBackground
        border.width: 1
        border.color: AppTheme.glassBorderColor
        clip: true

        QtObject {
            id: slide
            property real offset: card.height
            Component.onCompleted: slideIn.start()
        }
        NumberAnimation {
            id: slideIn
            target: slide
            property: "offset"
            from: card.height
            to: 0
            duration: 300
            easing.type: Easing.OutCubic
        }
        // A tap on the card outside a control takes the focus from the fields.
        MouseArea {
            anchors.fill: parent
            onClicked: card.forceActiveFocus()
        }

        Column {
            id: layout
            width: card.width

            // ---- header ----
            Item {
                id: header
                width: parent.width
                height: 76
                Rectangle {
                    id: avatarCircle
                    x: 18
                    anchors.verticalCenter: parent.verticalCenter
                    width: 48
                    height: 48
                    radius: 24
                    color: AppTheme.semanticWash(AppTheme.accentColor)
                    clip: true
                    Image {
                        id: avatarImage
                        objectName: "publishDialogAvatar"
                        anchors.fill: parent
                        source: dialog.ready ? dialog.controller.avatarImageUrl : ""
                        fillMode: Image.PreserveAspectCrop
                        visible: status === Image.Ready
                    }
                    Text {
                        objectName: "publishDialogAvatarGlyph"
                        anchors.centerIn: parent
                        visible: avatarImage.status !== Image.Ready
                        text: "\uf007"
                        font.family: AppTheme.iconFontFamily
                        font.weight: Font.Black
                        font.pixelSize: 20
                        color: AppTheme.accentColor
                    }
                }
                Column {
                    anchors.left: avatarCircle.right
                    anchors.leftMargin: 12
                    anchors.right: closeButton.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        objectName: "publishDialogTitle"
                        width: parent.width
                        text: dialog.ready ? dialog.controller.headerTitle : ""
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 18
                        font.weight: Font.Bold
                        color: AppTheme.textPrimary
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "publishDialogAs"
                        width: parent.width
                        text: dialog.ready ? dialog.controller.avatarLine : ""
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        color: AppTheme.textSecondary
                        elide: Text.ElideRight
                    }
                }
                Rectangle {
                    id: closeButton
                    objectName: "publishDialogClose"
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: 34
                    height: 34
                    radius: 17
                    color: closeArea.containsMouse ? AppTheme.semanticWash(AppTheme.textSecondary) : "transparent"
                    Text {
                        anchors.centerIn: parent
                        text: "\uf00d"
                        font.family: AppTheme.iconFontFamily
                        font.weight: Font.Black
                        font.pixelSize: 15
                        color: AppTheme.textSecondary
                    }
                    MouseArea {
                        id: closeArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: if (dialog.ready) dialog.controller.cancel()
                    }
                }
            }
            Rectangle { width: parent.width; height: 1; color: AppTheme.dividerColor }

            // ---- scrolling body ----
            Flickable {
                id: body
                objectName: "publishDialogBody"
                width: parent.width
                height: Math.max(0, card.height - header.height - 1 - actions.height)
                contentHeight: bodyColumn.implicitHeight + 28
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                Column {
                    id: bodyColumn
                    x: 18
                    y: 14
                    width: body.width - 36
                    spacing: 14

                    PublishPlatformDialogPreview {
                        width: parent.width
                        controller: dialog.controller
                    }

                    Column {
                        width: parent.width
                        spacing: 6
                        PublishPlatformDialogLabel { text: "Title (optional)" }
                        PublishPlatformDialogField {
                            id: titleField
                            objectName: "publishDialogTitleField"
                            width: parent.width
                            placeholder: "Add a short title..."
                            maximumLength: 255
                            text: dialog.ready ? dialog.controller.title : ""
                            onEdited: (value) => { if (dialog.ready) dialog.controller.title = value }
                        }
                        Text {
                            objectName: "publishDialogTitleCounter"
                            anchors.right: parent.right
                            text: titleField.text.length + "/255"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 11
                            color: AppTheme.textHint
                        }
                    }

                    Column {
                        width: parent.width
                        spacing: 6
                        PublishPlatformDialogLabel { text: "Caption" }
                        Rectangle {
                            width: parent.width
                            height: 86
                            radius: 12
                            color: AppTheme.inputBackground
                            border.width: captionArea.activeFocus ? 1.5 : 1
                            border.color: captionArea.activeFocus ? AppTheme.accentColor : AppTheme.dividerColor
                            ScrollView {
                                anchors.fill: parent
                                anchors.margins: 4
                                TextArea {
                                    id: captionArea
                                    objectName: "publishDialogCaption"
                                    wrapMode: TextEdit.Wrap
                                    placeholderText: "Write a caption for your post..."
                                    placeholderTextColor: AppTheme.textHint
                                    color: AppTheme.textPrimary
                                    font.family: AppTheme.fontFamily
                                    font.pixelSize: 14
                                    background: null
                                    text: dialog.ready ? dialog.controller.description : ""
                                    onTextChanged: if (dialog.ready && dialog.controller.description !== text) dialog.controller.description = text
                                }
                            }
                        }
                    }

                    Item {
                        width: parent.width
                        height: 24
                        PublishPlatformDialogLabel {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Publish to"
                        }
                        Row {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 6
                            visible: dialog.ready && dialog.controller.showAllNone
                            PublishPlatformDialogSmallButton {
                                objectName: "publishDialogAll"
                                label: "All"
                                onTapped: dialog.controller.selectAll()
                            }
                            PublishPlatformDialogSmallButton {
                                objectName: "publishDialogNone"
                                label: "None"
                                onTapped: dialog.controller.selectNone()
                            }
                        }
                    }

                    Column {
                        width: parent.width
                        spacing: 8
                        Repeater {
                            model: dialog.ready ? dialog.controller.tiles : []
                            delegate: PublishPlatformDialogTile {
                                required property var modelData
                                width: bodyColumn.width
                                tile: modelData
                                chosen: dialog.controller.selected.indexOf(modelData.id) >= 0
                                onTapped: dialog.controller.toggle(modelData.id)
                            }
                        }
                    }

                    Rectangle {
                        objectName: "publishDialogInfo"
                        visible: dialog.ready && dialog.controller.infoText.length > 0
                        width: parent.width
                        height: infoRow.implicitHeight + 20
                        radius: 12
                        color: AppTheme.semanticWash(AppTheme.accentColor)
                        Row {
                            id: infoRow
                            x: 12
                            y: 10
                            width: parent.width - 24
                            spacing: 10
                            Text {
                                text: dialog.ready && dialog.controller.infoMusic ? "\uf001" : "\uf05a"
                                font.family: AppTheme.iconFontFamily
                                font.weight: Font.Black
                                font.pixelSize: 14
                                color: AppTheme.accentColor
                            }
                            Text {
                                objectName: "publishDialogInfoText"
                                width: parent.width - 24
                                text: dialog.ready ? dialog.controller.infoText : ""
                                wrapMode: Text.WordWrap
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 12
                                color: AppTheme.textSecondary
                            }
                        }
                    }

                    Column {
                        visible: dialog.ready && dialog.controller.redditSelected
                        width: parent.width
                        spacing: 6
                        PublishPlatformDialogLabel { text: "Subreddit"; color: "#FF5700" }
                        PublishPlatformDialogField {
                            objectName: "publishDialogSubreddit"
                            width: parent.width
                            prefix: "r/"
                            tint: "#FF5700"
                            placeholder: "e.g. funny"
                            text: dialog.ready ? dialog.controller.subreddit : ""
                            onEdited: (value) => { dialog.controller.subreddit = value }
                        }
                    }
                    Column {
                        visible: dialog.ready && dialog.controller.facebookSelected
                        width: parent.width
                        spacing: 6
                        PublishPlatformDialogLabel { text: "Facebook Page"; color: "#1877F2" }
                        PublishPlatformDialogField {
                            objectName: "publishDialogFacebookPage"
                            width: parent.width
                            tint: "#1877F2"
                            placeholder: "Page ID (from your connected account)"
                            text: dialog.ready ? dialog.controller.facebookPageId : ""
                            onEdited: (value) => { dialog.controller.facebookPageId = value }
                        }
                    }
                }
            }

            // ---- actions ----
            Item {
                id: actions
                width: parent.width
                height: 72
                Rectangle { width: parent.width; height: 1; color: AppTheme.dividerColor }
                Row {
                    x: 18
                    y: 14
                    width: parent.width - 36
                    height: 46
                    spacing: 10
                    Rectangle {
                        objectName: "publishDialogCancel"
                        width: (parent.width - 10) / 3
                        height: parent.height
                        radius: 14
                        color: "transparent"
                        border.width: 1
                        border.color: AppTheme.dividerColor
                        Text {
                            anchors.centerIn: parent
                            text: "Cancel"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            color: AppTheme.textSecondary
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: dialog.controller.cancel()
                        }
                    }
                    Rectangle {
                        objectName: "publishDialogPublish"
                        width: (parent.width - 10) * 2 / 3
                        height: parent.height
                        radius: 14
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: "#2EBD6B" }
                            GradientStop { position: 1; color: "#16935A" }
                        }
                        Row {
                            anchors.centerIn: parent
                            spacing: 8
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "\uf1d8"
                                font.family: AppTheme.iconFontFamily
                                font.weight: Font.Black
                                font.pixelSize: 14
                                color: "white"
                            }
                            Text {
                                objectName: "publishDialogPublishLabel"
                                anchors.verticalCenter: parent.verticalCenter
                                text: dialog.ready ? dialog.controller.publishLabel : ""
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 15
                                font.weight: Font.Bold
                                color: "white"
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: dialog.controller.publish()
                        }
                    }
                }
            }
        }
    }
}
