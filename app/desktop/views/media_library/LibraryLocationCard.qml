import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Quillmere

// The settings card "Media Library Folder": where the library lives, "Change Folder…"
// and "Use Default". Moving the library only repoints it; no folder is moved or
// deleted. Needs nothing from its host: it reads the location itself.
Rectangle {
    id: card
    objectName: "libraryLocationCard"
    readonly property LibraryLocationCardModel location: model

    LibraryLocationCardModel {
        id: model
        onConfirmRequested: (title, text, label) => question.ask(title, text, label)
        onMessageRequested: (title, text) => message.tell(title, text)
        onNotice: text => QmToast.showBottomSnackbar(text, "")
    }

    implicitHeight: column.implicitHeight + 36
    radius: 12
    color: QmDt.panelBg
    border.width: 1
    border.color: QmDt.border

    Column {
        id: column
        x: 18
        y: 18
        width: card.width - 36
        spacing: 10

        Item {
            width: parent.width
            height: 24
            Row {
                spacing: 10
                anchors.verticalCenter: parent.verticalCenter
                QmFaIcon { anchors.verticalCenter: parent.verticalCenter; color: QmDt.accent; text: "\uf07b" }
                QmDtText { textStyle: "title"; text: "Media Library Folder" }
            }
            QmLoading {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: model.checking || model.working
            }
        }
        QmDtText { visible: model.checking; textStyle: "body"; text: "Checking…" }

        // No library yet.
        Column {
            objectName: "libraryLocationNone"
            visible: !model.checking && !model.hasLibrary
            width: parent.width
            spacing: 8
            QmDtText { textStyle: "bodyStrong"; text: "No library on this computer yet." }
            QmDtText {
                width: parent.width
                textStyle: "body"
                wrapMode: Text.Wrap
                maximumLineCount: 3
                text: "Choose a folder to keep reusable media — sound effects, music, footage, stills, 3D and fonts."
            }
            QmButton {
                objectName: "libraryLocationChoose"
                label: "Choose Folder…"
                icon: "\uf07c"
                hasAction: !model.working
                onTapped: picker.open()
            }
        }

        // A library.
        Column {
            objectName: "libraryLocationHave"
            visible: !model.checking && model.hasLibrary
            width: parent.width
            spacing: 8
            TextEdit {
                objectName: "libraryLocationPath"
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                color: QmDt.textPrimary
                font.family: "monospace"
                font.pixelSize: 12
                text: model.path
            }
            QmDtText { objectName: "libraryLocationSummary"; textStyle: "caption"; text: model.summary }
            QmDtText {
                objectName: "libraryLocationFromEnv"
                visible: model.fromEnvironment
                width: parent.width
                textStyle: "body"
                wrapMode: Text.Wrap
                maximumLineCount: 3
                text: "This location is set by QUILLMERE_MEDIA_LIBRARY on this machine, so it cannot be changed here."
            }
            Row {
                visible: model.canChange
                spacing: 8
                QmGhostButton {
                    objectName: "libraryLocationChange"
                    icon: "\uf07c"
                    label: "Change Folder…"
                    hasAction: !model.working
                    onTapped: picker.open()
                }
                QmGhostButton {
                    objectName: "libraryLocationDefault"
                    visible: model.canUseDefault
                    label: "Use Default"
                    hasAction: !model.working
                    onTapped: model.resetToDefault()
                }
            }
        }

        QmDivider { width: parent.width }
        Row {
            width: parent.width
            spacing: 8
            QmFaIcon { color: QmDt.textTertiary; size: 13; text: "\uf05a" }
            QmDtText {
                width: parent.width - 24
                textStyle: "caption"
                wrapMode: Text.Wrap
                maximumLineCount: 4
                text: "These files stay on this computer. Your other devices can browse them if you allow it below. To actually use an asset in the web editor, sync it — only the assets you choose are uploaded."
            }
        }
    }

    FolderDialog {
        id: picker
        title: "Choose a folder for your Quillmere media library"
        onAccepted: model.changeFolder(decodeURIComponent(String(selectedFolder).replace(/^file:\/\//, "")))
    }

    Popup {
        id: question
        objectName: "libraryLocationQuestion"
        property string title: ""
        property string text: ""
        property string confirmLabel: ""
        property bool answered: false
        function ask(t, b, label) {
            question.title = t
            question.text = b
            question.confirmLabel = label
            question.answered = false
            question.open()
        }
        function answer(yes) {
            question.answered = true
            question.close()
            model.answerConfirm(yes)
        }
        onClosed: if (!question.answered) answer(false)
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 460
        padding: 22
        background: Rectangle { radius: 12; color: QmDt.elevatedBg; border.width: 1; border.color: QmDt.border }
        contentItem: Column {
            spacing: 12
            QmDtText { textStyle: "title"; text: question.title }
            // The text scrolls when it is longer than the room the window leaves.
            Flickable {
                objectName: "libraryLocationQuestionScroll"
                width: question.availableWidth
                height: Math.min(contentHeight, question.parent ? question.parent.height * 0.6 : 320)
                contentHeight: contentItem.childrenRect.height
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentHeight > height
                ScrollBar.vertical: QmDesktopScrollBar {}
                QmDtText {
                    objectName: "libraryLocationQuestionText"
                    width: question.availableWidth
                    textStyle: "body"
                    wrapMode: Text.Wrap
                    maximumLineCount: 100000
                    text: question.text
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                QmGhostButton { label: "Cancel"; onTapped: question.answer(false) }
                QmButton { objectName: "libraryLocationConfirm"; label: question.confirmLabel; onTapped: question.answer(true) }
            }
        }
    }

    Popup {
        id: message
        property string title: ""
        property string text: ""
        function tell(t, b) {
            message.title = t
            message.text = b
            message.open()
        }
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 420
        padding: 22
        background: Rectangle { radius: 12; color: QmDt.elevatedBg; border.width: 1; border.color: QmDt.border }
        contentItem: Column {
            spacing: 12
            QmDtText { textStyle: "title"; text: message.title }
            QmDtText { width: parent.width; textStyle: "body"; wrapMode: Text.Wrap; maximumLineCount: 8; text: message.text }
            QmButton { anchors.right: parent.right; label: "OK"; onTapped: message.close() }
        }
    }
}
