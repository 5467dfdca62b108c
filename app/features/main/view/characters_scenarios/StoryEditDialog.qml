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
    // The fields of one section, in their order.
    function fieldsOf(sectionName: string): var {
        const out = []
        for (const f of edit.fields)
            if (f.section === sectionName)
                out.push(f)
        return out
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

        // A press beside the fields takes the keyboard focus away from them.
        MouseArea {
            objectName: "storyEditBackdrop"
            width: column.width
            height: column.implicitHeight
            onPressed: dialog.contentItem.forceActiveFocus()
        }
        Column {
            id: column
            width: parent.width
            spacing: 10

            // A character's picture is a 100 px circle, a scene's a 120 px rounded square;
            // without a picture, the kind's "add" icon; while loading a small ring; when it
            // cannot be loaded, the kind's own icon.
            Rectangle {
                id: pictureFrame
                objectName: "storyEditPicture"
                width: edit.isScene ? 120 : 100
                height: width
                radius: edit.isScene ? 12 : width / 2
                clip: true
                color: AppTheme.inputBackground
                anchors.horizontalCenter: parent.horizontalCenter
                // Cut by a painted path, which every scene graph draws (a mask effect
                // draws nothing on the software one).
                QmRoundImage {
                    id: pictureImage
                    objectName: "storyEditPictureShown"
                    anchors.fill: parent
                    visible: edit.picture.length > 0 && pictureImage.status === Image.Ready
                    source: edit.picture
                    radius: edit.isScene ? pictureFrame.radius : -1
                    sourceWidth: 240
                }
                QmSpinner {
                    objectName: "storyEditPictureLoading"
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    strokeWidth: 2.5
                    visible: running
                    running: edit.picture.length > 0 && pictureImage.status === Image.Loading
                    color: dialog.accent
                }
                Text {
                    objectName: "storyEditPictureIcon"
                    anchors.centerIn: parent
                    readonly property bool failed: edit.picture.length > 0 && pictureImage.status === Image.Error
                    visible: edit.picture.length === 0 || failed
                    // user-plus / camera for "add a picture"; user / film when it failed.
                    text: failed ? (edit.isScene ? "\uf008" : "\uf007") : (edit.isScene ? "\uf030" : "\uf234")
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.weight: Font.Black
                    font.pixelSize: 28
                    color: AppTheme.textSecondary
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
                // A tap on the picture picks one of the person's own, as "Your own picture" does.
                MouseArea {
                    objectName: "storyEditPictureTap"
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: edit.pickPicture(pictureFrame)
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

            // Each section in a bordered box under its heading in the kind's colour.
            Repeater {
                model: {
                    const names = []
                    for (const f of edit.fields)
                        if (names.indexOf(f.section) < 0)
                            names.push(f.section)
                    return names
                }
                delegate: Column {
                    id: section
                    required property string modelData
                    required property int index
                    width: column.width
                    spacing: 8
                    topPadding: index === 0 ? 0 : 8
                    Row {
                        spacing: 8
                        Text {
                            objectName: "storyEditSectionIcon"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: section.modelData === "Scene Details"
                            text: "\uf15c"
                            font.family: AppTheme.iconFontFamily
                            font.styleName: "Solid"
                            font.weight: Font.Black
                            font.pixelSize: 14
                            color: dialog.accent
                        }
                        Text {
                            objectName: "storyEditSection"
                            anchors.verticalCenter: parent.verticalCenter
                            text: section.modelData
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 14
                            font.weight: Font.Bold
                            color: dialog.accent
                        }
                    }
                    Rectangle {
                        objectName: "storyEditSectionBox"
                        width: parent.width
                        height: sectionFields.implicitHeight + 28
                        radius: 12
                        color: "transparent"
                        border.width: 1
                        border.color: AppTheme.cardBorderColor
                        Column {
                            id: sectionFields
                            x: 14
                            y: 14
                            width: parent.width - 28
                            spacing: 12
                            Repeater {
                                model: dialog.fieldsOf(section.modelData)
                                delegate: Column {
                                    id: field
                                    required property var modelData
                                    objectName: "storyEditField_" + modelData.key
                                    width: sectionFields.width
                                    spacing: 6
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
                                            // A one-line field takes no line breaks: Enter
                                            // starts a new line only where there are more.
                                            Keys.onReturnPressed: (event) => { event.accepted = field.modelData.lines <= 1 }
                                            Keys.onEnterPressed: (event) => { event.accepted = field.modelData.lines <= 1 }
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
                                                width: Math.min(chipText.implicitWidth + 40, sectionFields.width)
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
                    QmSpinner { objectName: "storyEditSaving"; anchors.centerIn: parent; width: 20; height: 20; strokeWidth: 2.5; color: "white"; visible: edit.busy; running: edit.busy }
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
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    Text { objectName: "storyEditDeleteIcon"; anchors.verticalCenter: parent.verticalCenter; text: "\uf2ed"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.weight: Font.Black; font.pixelSize: 14; color: "#FFEF4444" }
                    Text { anchors.verticalCenter: parent.verticalCenter; text: edit.deleteLabel; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: "#FFEF4444" }
                }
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
