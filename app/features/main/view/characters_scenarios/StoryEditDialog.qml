pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The creator's edit dialog of a character or scene: the fields section by section
// (texts and lists of chips), the visibility switch, Cancel and "Save Changes", and
// the delete button with its confirmation. openOn(kind, id) reads the item first.
// The picture heads the form, with "Your own picture" and "Draw a new one" under it;
// a save or a switch to public that names real people asks the person first.
Popup {
    id: dialog
    objectName: "storyEditDialog"

    readonly property StoryEditController controller: edit
    readonly property color accent: edit.isScene ? "#FF8B5CF6" : "#FF3B82F6"
    signal finished()

    function openOn(kind, id) {
        edit.open(kind, id)
    }

    StoryEditController {
        id: edit
        onLoadedChanged: if (edit.loaded) dialog.open()
        onSaved: { dialog.close(); dialog.finished() }
        onDeleted: { dialog.close(); dialog.finished() }
        onToastChanged: toast.show(edit.toast)
    }
    onClosed: { confirm.close(); edit.people.dismiss() }

    StoryPeopleDialog { question: edit.people }

    modal: true
    dim: true
    padding: 0
    width: parent ? Math.min(parent.width - 32, 640) : 600
    height: parent ? parent.height - 48 : 800
    x: parent ? (parent.width - width) / 2 : 0
    y: 24
    background: Rectangle { color: AppTheme.sheetBackground; radius: 18 }

    Item {
        id: header
        width: parent.width
        height: 56
        Text {
            objectName: "storyEditTitle"
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 80
            elide: Text.ElideRight
            text: edit.title
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.Bold
            color: AppTheme.textPrimary
        }
        QmIcon {
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            size: 18
            color: AppTheme.iconColor
            markup: '<path d="M6 6l12 12M18 6L6 18"/>'
            MouseArea { anchors.fill: parent; anchors.margins: -8; onClicked: dialog.close() }
        }
    }

    Flickable {
        objectName: "storyEditForm"
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        anchors.margins: 20
        anchors.topMargin: 0
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: parent.width
            spacing: 10

            Rectangle {
                id: pictureFrame
                objectName: "storyEditPicture"
                width: 120
                height: 120
                radius: 14
                clip: true
                color: AppTheme.inputBackground
                anchors.horizontalCenter: parent.horizontalCenter
                Image {
                    objectName: "storyEditPictureImage"
                    anchors.fill: parent
                    visible: edit.picture.length > 0
                    source: edit.picture
                    fillMode: Image.PreserveAspectCrop
                    sourceSize.width: 240
                    asynchronous: true
                }
                QmIcon {
                    anchors.centerIn: parent
                    visible: edit.picture.length === 0
                    size: 28
                    color: AppTheme.textSecondary
                    markup: '<rect x="3" y="3" width="18" height="18" rx="2"/><circle cx="9" cy="9" r="2"/><path d="M21 15l-5-5L5 21"/>'
                }
                Text {
                    objectName: "storyEditPictureChecking"
                    anchors.centerIn: parent
                    visible: edit.checkingPicture
                    text: "Checking your picture\u2026"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 11
                    color: AppTheme.textSecondary
                }
            }
            StoryPictureActions {
                width: Math.min(column.width, 330)
                anchors.horizontalCenter: parent.horizontalCenter
                kind: edit.isScene ? "scenario" : "character"
                entityId: edit.entityId
                onUploadRequested: edit.pickPicture(pictureFrame)
                onToastRequested: (text) => toast.show(text)
            }

            Repeater {
                model: edit.fields
                delegate: Column {
                    id: field
                    required property var modelData
                    required property int index
                    readonly property bool newSection: index === 0 || edit.fields[index - 1].section !== modelData.section
                    objectName: "storyEditField_" + modelData.key
                    width: column.width
                    spacing: 6
                    Text {
                        visible: field.newSection
                        topPadding: field.index === 0 ? 0 : 10
                        text: field.modelData.section
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.Bold
                        color: dialog.accent
                    }
                    Text {
                        textFormat: Text.StyledText
                        text: field.modelData.label + (field.modelData.required ? ' <font color="#EF4444">*</font>' : "")
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        color: AppTheme.textPrimary
                    }
                    Text {
                        objectName: "storyEditCaption_" + field.modelData.key
                        visible: field.modelData.caption !== ""
                        width: parent.width
                        text: field.modelData.caption
                        wrapMode: Text.Wrap
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                        color: AppTheme.textSecondary
                    }
                    Rectangle {
                        visible: !field.modelData.list
                        width: parent.width
                        height: Math.max(40, field.modelData.lines * 20 + 20)
                        radius: 10
                        color: AppTheme.inputBackground
                        TextArea {
                            objectName: "storyEditText_" + field.modelData.key
                            anchors.fill: parent
                            text: field.modelData.text
                            onTextChanged: edit.setText(field.modelData.key, text)
                            placeholderText: field.modelData.hint
                            placeholderTextColor: AppTheme.textHint
                            color: AppTheme.textPrimary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 14
                            wrapMode: TextEdit.Wrap
                            background: null
                            padding: 10
                        }
                    }
                    Flow {
                        visible: field.modelData.list && field.modelData.items.length > 0
                        width: parent.width
                        spacing: 6
                        Repeater {
                            model: field.modelData.list ? field.modelData.items : []
                            delegate: Rectangle {
                                id: chip
                                required property string modelData
                                required property int index
                                objectName: "storyEditChip"
                                width: Math.min(chipText.implicitWidth + 40, column.width)
                                height: 28
                                radius: 14
                                color: Qt.rgba(dialog.accent.r, dialog.accent.g, dialog.accent.b, 0.15)
                                Text {
                                    id: chipText
                                    x: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width - 36
                                    elide: Text.ElideRight
                                    text: chip.modelData
                                    font.family: AppTheme.fontFamily
                                    font.pixelSize: 12
                                    color: AppTheme.textPrimary
                                }
                                QmIcon {
                                    anchors.right: parent.right
                                    anchors.rightMargin: 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    size: 12
                                    color: AppTheme.textSecondary
                                    markup: '<path d="M6 6l12 12M18 6L6 18"/>'
                                    MouseArea { anchors.fill: parent; anchors.margins: -6; onClicked: edit.removeItem(field.modelData.key, chip.index) }
                                }
                            }
                        }
                    }
                    Row {
                        visible: field.modelData.list
                        spacing: 8
                        width: parent.width
                        Rectangle {
                            width: parent.width - 48
                            height: 38
                            radius: 10
                            color: AppTheme.inputBackground
                            TextField {
                                id: newItem
                                objectName: "storyEditNew_" + field.modelData.key
                                anchors.fill: parent
                                placeholderText: field.modelData.hint
                                placeholderTextColor: AppTheme.textHint
                                color: AppTheme.textPrimary
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 13
                                background: null
                                onAccepted: { edit.addItem(field.modelData.key, text); text = "" }
                            }
                        }
                        Rectangle {
                            objectName: "storyEditAdd_" + field.modelData.key
                            width: 38
                            height: 38
                            radius: 19
                            color: dialog.accent
                            Text { anchors.centerIn: parent; text: "+"; color: "white"; font.pixelSize: 20 }
                            MouseArea { anchors.fill: parent; onClicked: { edit.addItem(field.modelData.key, newItem.text); newItem.text = "" } }
                        }
                    }
                }
            }

            Rectangle {
                width: parent.width
                height: 64
                radius: 12
                color: "transparent"
                border.width: 1
                border.color: AppTheme.cardBorderColor
                Column {
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    Text { text: "Visibility"; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
                    Text { objectName: "storyEditVisibility"; text: edit.visibilityText; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: AppTheme.textSecondary }
                }
                Switch {
                    objectName: "storyEditPublic"
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    checked: edit.isPublic
                    onToggled: edit.isPublic = checked
                }
            }

            Row {
                anchors.right: parent.right
                spacing: 12
                Rectangle {
                    width: 110
                    height: 44
                    radius: 22
                    color: "transparent"
                    border.width: 1
                    border.color: AppTheme.cardBorderColor
                    Text { anchors.centerIn: parent; text: "Cancel"; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textPrimary }
                    MouseArea { anchors.fill: parent; onClicked: dialog.close() }
                }
                Rectangle {
                    objectName: "storyEditSave"
                    width: 150
                    height: 44
                    radius: 22
                    enabled: !edit.busy
                    color: dialog.accent
                    opacity: enabled ? 1 : 0.6
                    Text { anchors.centerIn: parent; visible: !edit.busy; text: "Save Changes"; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.Bold; color: "white" }
                    BusyIndicator { anchors.centerIn: parent; width: 20; height: 20; visible: edit.busy; running: edit.busy }
                    MouseArea { anchors.fill: parent; enabled: parent.enabled; onClicked: edit.save() }
                }
            }

            Rectangle {
                objectName: "storyEditDelete"
                width: parent.width
                height: 44
                radius: 22
                enabled: !edit.busy
                opacity: enabled ? 1 : 0.5
                color: "#1AEF4444"
                border.width: 1
                border.color: "#FFEF4444"
                Text { anchors.centerIn: parent; text: edit.deleteLabel; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: "#FFEF4444" }
                MouseArea { anchors.fill: parent; enabled: parent.enabled; onClicked: confirm.open() }
            }
            Item { width: 1; height: 12 }
        }
    }

    Popup {
        id: confirm
        objectName: "storyEditConfirm"
        modal: true
        padding: 20
        width: Math.min(dialog.width - 40, 380)
        height: confirmColumn.implicitHeight + 40
        x: (dialog.width - width) / 2
        y: (dialog.height - height) / 2
        background: Rectangle { color: AppTheme.sheetBackground; radius: 14; border.width: 1; border.color: AppTheme.cardBorderColor }
        Column {
            id: confirmColumn
            width: confirm.availableWidth
            spacing: 12
            Text { text: "Confirm Delete"; font.family: AppTheme.fontFamily; font.pixelSize: 16; font.weight: Font.Bold; color: AppTheme.textPrimary }
            Text { width: parent.width; wrapMode: Text.Wrap; text: edit.deleteQuestion; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textSecondary }
            Row {
                anchors.right: parent.right
                spacing: 16
                Text { text: "Cancel"; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textSecondary; MouseArea { anchors.fill: parent; anchors.margins: -6; onClicked: confirm.close() } }
                Text {
                    objectName: "storyEditConfirmDelete"
                    text: "Delete"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.Bold
                    color: "#FFEF4444"
                    MouseArea { anchors.fill: parent; anchors.margins: -6; onClicked: { confirm.close(); edit.remove() } }
                }
            }
        }
    }

    // Results on the dialog's own toast, which the window's overlay lies under; the
    // kind gives the shared colours and icon.
    Item {
        id: toast
        objectName: "storyEditToast"
        property string message: ""
        function show(text) {
            message = text
            visible = true
            toastTimer.restart()
        }
        visible: false
        z: 5
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        width: Math.min(parent.width - 32, 420)
        height: card.height
        ToastCard {
            id: card
            objectName: "storyEditToastCard"
            width: parent.width
            // Read again when the theme changes, so the colours follow it.
            entry: { AppTheme.isLightMode; return toast.visible ? QmToast.entryFor(edit.toastKind, toast.message) : ({}) }
        }
        Timer { id: toastTimer; interval: 3000; onTriggered: toast.visible = false }
    }
}
