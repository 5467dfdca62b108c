import QtQuick
import QtQuick.Controls
import Quillmere

// The writing box at the top of the journal page: the entry field (Ctrl+Enter
// saves), the attachment, and a row of controls with "Save entry". The phone layout's
// box has the attached video and picture as strips, the camera button and the round
// action button (microphone, send, or stop while dictating); the desktop page's box
// (desktopLayout) the picture as a small chip, "Attach an image" and "Dictate".
// Everything it shows comes from its controller.
Rectangle {
    id: box
    objectName: "journalComposer"
    required property JournalComposerController composer
    // The desktop journal page's box.
    property bool desktopLayout: false
    // The desktop field's text: 13.5 pixels (a point is 4/3 of a pixel here) on lines
    // 1.55 times as high, three to eight lines in sight.
    readonly property real desktopLine: 13.5 * 1.55
    // Where Tab leaves the entry field for; without one it goes on to the composer's own
    // buttons (the picture, dictation, "Save entry"). Ctrl+Tab types a tab.
    property Item nextInTab: null

    function focusField() { field.forceActiveFocus(Qt.TabFocusReason) }
    // The field and the save button, for a tour that points at them.
    readonly property Item fieldItem: field
    readonly property Item sendItem: actionButton

    implicitHeight: content.implicitHeight + 24
    radius: 12
    color: QmDt.panelBg
    border.width: field.activeFocus ? 1.5 : 1
    border.color: field.activeFocus ? Qt.rgba(QmDt.accent.r, QmDt.accent.g, QmDt.accent.b, 0.65) : QmDt.border

    // The desktop page's temporary rows are the desktop's; the phone layout's box makes
    // the phone's.
    Binding { target: box.composer; property: "desktopForm"; value: box.desktopLayout }
    Binding { target: box.composer; property: "desktopPage"; value: box.desktopLayout }

    Connections {
        target: box.composer
        function onChanged() {
            if (field.text === box.composer.text)
                return
            // The composer may capitalise what was typed; the caret stays where it was.
            const at = field.cursorPosition
            field.text = box.composer.text
            field.cursorPosition = Math.min(at, field.length)
        }
        function onFocusDropRequested() { field.focus = false }
        function onFocusReturnRequested() { field.forceActiveFocus() }
    }

    // The full-screen preview (and its player) is made the first time a video is opened.
    Loader {
        id: videoPreview
        active: false
        source: Qt.resolvedUrl("JournalVideoPreview.qml")
        onLoaded: (item as JournalVideoPreview).show(box.composer.selectedVideoPath)
        function show() {
            if (item)
                (item as JournalVideoPreview).show(box.composer.selectedVideoPath)
            else
                active = true
        }
    }

    Column {
        id: content
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 8
        // The phone layout's previews stand above the field, the video first.
        // The attached video: a strip with its play symbol (this computer makes no
        // poster frames, so a video camera stands for it); a click plays it full screen.
        Rectangle {
            id: videoStrip
            objectName: "composerVideo"
            visible: !box.desktopLayout && box.composer.selectedVideoPath.length > 0
            width: parent.width
            height: visible ? 120 : 0
            radius: 8
            color: QmDt.inputBg
            border.width: 1
            border.color: QmDt.border
            QmFaIcon {
                anchors { left: parent.left; leftMargin: 14; top: parent.top; topMargin: 12 }
                text: "\uf03d"
                size: 16
                color: QmDt.textTertiary
            }
            Rectangle {
                anchors.centerIn: parent
                width: 44; height: 44; radius: 22
                color: Qt.rgba(0, 0, 0, 0.55)
                QmFaIcon {
                    anchors.centerIn: parent
                    anchors.horizontalCenterOffset: 2
                    text: "\uf04b"
                    size: 16
                    color: "#FFFFFF"
                }
            }
            QmDtText {
                objectName: "composerVideoName"
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 10 }
                horizontalAlignment: Text.AlignHCenter
                textStyle: "caption"
                elide: Text.ElideMiddle
                text: box.composer.videoName
            }
            TapHandler {
                objectName: "composerVideoOpen"
                onTapped: videoPreview.show()
            }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            QmIconButton {
                objectName: "composerVideoRemove"
                anchors { right: parent.right; top: parent.top; margins: 6 }
                icon: "\uf00d"
                tooltip: "Remove video"
                onTapped: box.composer.removeSelectedVideo()
            }
        }
        // The attached picture fills its strip; the × in its corner drops it.
        Rectangle {
            objectName: "composerAttachment"
            visible: !box.desktopLayout && box.composer.selectedImagePath.length > 0
            width: parent.width
            height: visible ? 120 : 0
            radius: 8
            color: QmDt.inputBg
            clip: true
            Image {
                id: thumb
                objectName: "composerAttachmentPicture"
                anchors.fill: parent
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                sourceSize.width: 720
                source: !box.desktopLayout && box.composer.selectedImagePath.length > 0 ? "file://" + box.composer.selectedImagePath : ""
            }
            QmFaIcon { anchors.centerIn: parent; visible: thumb.status === Image.Error; text: "\uf03e"; size: 22; color: QmDt.textTertiary }
            QmDtText {
                objectName: "composerAttachmentName"
                visible: thumb.status !== Image.Ready
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 10 }
                horizontalAlignment: Text.AlignHCenter
                textStyle: "caption"
                elide: Text.ElideMiddle
                text: box.composer.attachmentName
            }
            Rectangle {
                anchors.fill: removeButton
                radius: 6
                color: Qt.rgba(0, 0, 0, 0.45)
                visible: thumb.status === Image.Ready
            }
            QmIconButton {
                id: removeButton
                objectName: "composerAttachmentRemove"
                anchors { right: parent.right; top: parent.top; margins: 6 }
                icon: "\uf00d"
                color: thumb.status === Image.Ready ? "#FFFFFF" : "transparent"
                tooltip: "Remove attachment"
                onTapped: box.composer.removeSelectedImage()
            }
        }
        ScrollView {
            width: parent.width
            // One line to eight (three to eight on the desktop), then the field scrolls.
            height: (box.desktopLayout ? Math.min(Math.max(field.contentHeight, box.desktopLine * 3), box.desktopLine * 8)
                                       : Math.min(Math.max(field.contentHeight, 13.5 * 1.55), 13.5 * 1.55 * 8))
                    + field.topPadding + field.bottomPadding
            TextArea {
                id: field
                objectName: "composerField"
                placeholderText: "What's going on?"
                Accessible.name: "Journal entry: what's going on?"
                Accessible.description: "Ctrl+Enter saves the entry"
                // Tab reaches it as any field.
                activeFocusOnTab: true
                placeholderTextColor: QmDt.textTertiary
                wrapMode: TextEdit.Wrap
                font: box.desktopLayout ? Qt.font({ family: QmDt.fontFamily, pointSize: 13.5 * 0.75 })
                                        : Qt.font({ family: QmDt.fontFamily, pixelSize: 14 })
                color: QmDt.textPrimary
                selectionColor: QmDt.accentSubtle
                padding: 2
                background: null
                onTextChanged: box.composer.text = text
                Keys.onTabPressed: (event) => {
                    if (event.modifiers & Qt.ControlModifier)
                        field.insert(field.cursorPosition, "\t")
                    else if (box.nextInTab)
                        box.nextInTab.forceActiveFocus(Qt.TabFocusReason)
                    else
                        field.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                }
                Keys.onPressed: (event) => {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                            && (event.modifiers & (Qt.ControlModifier | Qt.MetaModifier))) {
                        event.accepted = true
                        box.composer.submit()
                    }
                }
                SheetLineSpacing {
                    objectName: "composerFieldSpacing"
                    document: box.desktopLayout ? field.textDocument : null
                    lineHeight: box.desktopLine
                }
            }
        }
        // The desktop's attachment chip: the picture small and rounded (the picture mark
        // on the input ground when the file cannot be read), its name and the ×.
        Item {
            objectName: "composerChip"
            visible: box.desktopLayout && box.composer.selectedImagePath.length > 0
            width: parent.width
            height: visible ? 34 : 0
            Rectangle {
                id: chipThumb
                objectName: "composerChipThumb"
                width: 34
                height: 34
                radius: 6
                color: QmDt.inputBg
                // Cut by a painted path, which every scene graph draws (a mask effect
                // draws nothing on the software one).
                QmRoundImage {
                    id: chipPicture
                    objectName: "composerChipImage"
                    anchors.fill: parent
                    radius: 6
                    sourceWidth: 68
                    sourceHeight: 68
                    visible: status === Image.Ready
                    source: box.desktopLayout && box.composer.selectedImagePath.length > 0 ? "file://" + box.composer.selectedImagePath : ""
                }
                QmFaIcon {
                    objectName: "composerChipBroken"
                    anchors.centerIn: parent
                    visible: chipPicture.status === Image.Error
                    text: "\uf03e"
                    size: 14
                    color: QmDt.textTertiary
                }
            }
            QmDtText {
                objectName: "composerChipName"
                lineHeight: 1
                anchors { left: chipThumb.right; leftMargin: 10; right: chipRemove.left; rightMargin: 6; verticalCenter: parent.verticalCenter }
                textStyle: "label"
                text: box.composer.attachmentName
            }
            QmIconButton {
                id: chipRemove
                objectName: "composerChipRemove"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                icon: "\uf00d"
                tooltip: "Remove attachment"
                onTapped: box.composer.removeSelectedImage()
            }
        }
        Item {
            width: parent.width
            height: 32
            // The desktop's two icon buttons: a picture, and dictation (red "Stop
            // dictation" while listening); neither takes a click while a save runs.
            QmIconButton {
                id: pictureButton
                objectName: "composerAttachImage"
                visible: box.desktopLayout
                anchors.verticalCenter: parent.verticalCenter
                icon: "\uf03e"
                tooltip: "Attach an image"
                hasAction: !box.composer.submitting
                onTapped: box.composer.pickImage()
            }
            QmIconButton {
                objectName: "composerDictateDesktop"
                visible: box.desktopLayout
                anchors { left: pictureButton.right; leftMargin: 4; verticalCenter: parent.verticalCenter }
                icon: box.composer.listening ? "\uf04d" : "\uf130"
                tooltip: box.composer.listening ? "Stop dictation" : "Dictate"
                danger: box.composer.listening
                active: box.composer.listening
                hasAction: !box.composer.submitting
                onTapped: box.composer.toggleDictation()
            }
            QmIconButton {
                id: attachButton
                objectName: "composerAttach"
                visible: !box.desktopLayout
                anchors.verticalCenter: parent.verticalCenter
                icon: "\uf030"
                // Purple while a video is attached.
                color: box.composer.selectedVideoPath.length > 0 ? "#8E4EC6" : "transparent"
                tooltip: "Attach a picture or a video"
                hasAction: !box.composer.submitting
                onTapped: box.composer.selectMedia()
            }
            // The round action button: stop (red) while dictating, send with a text,
            // else the microphone.
            Rectangle {
                id: actionButton
                objectName: "composerAction"
                visible: !box.desktopLayout
                readonly property string action: box.composer.action
                anchors { left: attachButton.right; leftMargin: 6; verticalCenter: parent.verticalCenter }
                width: 32; height: 32; radius: 16
                color: action === "stop" ? QmDt.danger
                     : action === "send" ? QmDt.accent
                     : Qt.rgba(QmDt.accent.r, QmDt.accent.g, QmDt.accent.b, 0.14)
                opacity: box.composer.submitting && action !== "stop" ? 0.5 : 1
                QmIconButton {
                    id: dictateButton
                    objectName: "composerDictate"
                    anchors.fill: parent
                    size: 32
                    radius: 16
                    icon: actionButton.action === "stop" ? "\uf04d" : actionButton.action === "send" ? "\uf1d8" : "\uf130"
                    color: actionButton.action === "mic" ? QmDt.accent : "#FFFFFF"
                    tooltip: actionButton.action === "stop" ? "Stop dictation" : actionButton.action === "send" ? "Save entry" : "Dictate"
                    hasAction: !box.composer.submitting || actionButton.action === "stop"
                    onTapped: box.composer.act()
                }
            }
            QmDtText {
                objectName: "composerHint"
                lineHeight: 1
                anchors { right: saveButton.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
                textStyle: "caption"
                text: box.composer.listening ? "Listening…" : "Ctrl + Enter"
                color: box.composer.listening ? QmDt.danger : styleData.color
            }
            QmButton {
                id: saveButton
                objectName: "composerSave"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                label: "Save entry"
                icon: "\uf061"
                busy: box.composer.submitting
                hasAction: box.composer.canSubmit
                onTapped: box.composer.submit()
            }
        }
    }
}
