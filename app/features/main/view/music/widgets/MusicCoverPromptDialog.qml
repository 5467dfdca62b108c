pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// What the new cover should look like: a description (empty lets the system choose),
// the reference pictures with the avatar's portrait first, and Generate.
Popup {
    id: dialog
    objectName: "musicCoverPrompt"
    required property MusicCoverFlow flow

    parent: Overlay.overlay
    modal: true
    focus: true
    width: 320
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 3 : 0
    padding: 20
    closePolicy: Popup.CloseOnEscape
    onClosed: if (flow.stage === "prompt") flow.dismissPrompt()
    onOpened: promptInput.forceActiveFocus()
    background: Rectangle {
        objectName: "musicCoverPromptPanel"
        radius: 16
        color: QmDt.elevatedBg
        border.width: 1
        border.color: QmDt.border
    }
    Column {
        width: dialog.availableWidth
        spacing: 14
        Row {
            spacing: 10
            QmFaIcon { text: "\uf53f"; size: 18; color: QmDt.accent; anchors.verticalCenter: parent.verticalCenter }
            QmDtText { objectName: "musicCoverPromptTitle"; textStyle: "title"; text: "Regenerate Cover" }
        }
        // Three lines high; a longer prompt scrolls inside, keeping the caret in view.
        Rectangle {
            objectName: "musicCoverPromptBox"
            width: parent.width
            height: Math.ceil(promptMetrics.lineSpacing * 3) + 16
            radius: 8
            color: QmDt.inputBg
            border.width: 1
            border.color: promptInput.activeFocus ? QmDt.focusRing : QmDt.border
            FontMetrics { id: promptMetrics; font: promptInput.font }
            Flickable {
                id: promptScroll
                objectName: "musicCoverPromptScroll"
                anchors.fill: parent
                anchors.margins: 8
                clip: true
                contentWidth: width
                contentHeight: promptInput.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                TextEdit {
                    id: promptInput
                    objectName: "musicCoverPromptInput"
                    width: promptScroll.width
                    wrapMode: TextEdit.Wrap
                    color: QmDt.textPrimary
                    font.family: QmDt.fontFamily
                    font.pixelSize: 13
                    text: dialog.flow.promptText
                    onTextChanged: if (dialog.flow.promptText !== text) dialog.flow.promptText = text
                    onCursorRectangleChanged: {
                        const r = cursorRectangle
                        if (r.y < promptScroll.contentY)
                            promptScroll.contentY = r.y
                        else if (r.y + r.height > promptScroll.contentY + promptScroll.height)
                            promptScroll.contentY = r.y + r.height - promptScroll.height
                    }
                }
            }
            QmDtText {
                anchors.fill: parent
                anchors.margins: 8
                visible: promptInput.text.length === 0
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                maximumLineCount: 3
                color: QmDt.textTertiary
                text: "E.g., \"Cinematic album poster, moody amber light...\" or leave empty for auto"
            }
        }
        // The shared reference strip: pictures from the device (kept under the person's
        // "cover_references" folder) or from the avatar's profile, each removable.
        ContextImageStrip {
            objectName: "musicCoverReferences"
            width: parent.width
            title: "Reference images"
            folder: "cover_references"
            scope: dialog.flow.uploadScope
            avatarId: dialog.flow.avatarId
            images: dialog.flow.references
            onEdited: (list) => dialog.flow.references = list
        }
        QmDtText {
            objectName: "musicCoverInfo"
            width: parent.width
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            maximumLineCount: 3
            color: QmDt.textSecondary
            text: dialog.flow.infoLine
        }
        Row {
            width: parent.width
            spacing: 8
            QmGhostButton {
                objectName: "musicCoverPromptCancel"
                width: (parent.width - 8) / 3
                label: "Cancel"
                onTapped: dialog.flow.dismissPrompt()
            }
            QmButton {
                objectName: "musicCoverGenerate"
                width: (parent.width - 8) * 2 / 3
                icon: "\uf0d0"
                label: "Generate"
                onTapped: dialog.flow.generate()
            }
        }
    }
}
