pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The tray of the picture card: the prompt, the reference pictures, the aspect ratio,
// the last failure and the actions. Made when the tray first opens, and kept.
Column {
    id: tray
    required property AgentImageCardState imageState
    required property var card
    required property MediaSaveAction saving
    spacing: QmScale.w(8)
    bottomPadding: QmScale.w(12)

    Text {
        visible: tray.imageState.prompt.length > 0
        text: "PROMPT"
        color: QmTone.cardSubtext
        font.family: AppTheme.fontFamily
        font.pixelSize: QmScale.sp(10)
        font.weight: Font.DemiBold
    }
    QmFieldPanel {
        visible: tray.imageState.prompt.length > 0
        width: parent.width
        height: Math.min(Math.max(promptEditor.contentHeight, 2 * promptMetrics.height), 6 * promptMetrics.height) + QmScale.w(16)
        FontMetrics { id: promptMetrics; font: promptEditor.font }
        TextEdit {
            id: promptEditor
            objectName: "image_prompt"
            x: QmScale.w(8)
            y: QmScale.w(8)
            width: parent.width - 2 * QmScale.w(8)
            height: parent.height - 2 * QmScale.w(8)
            text: tray.imageState.prompt
            Component.onCompleted: cursorPosition = length
            wrapMode: TextEdit.Wrap
            color: QmTone.cardText
            selectByMouse: true
            clip: true
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(13)
            Text {
                visible: promptEditor.length === 0
                text: "Describe the image…"
                color: QmTone.cardSubtext
                font: promptEditor.font
            }
        }
    }
    Text {
        objectName: "image_references_label"
        text: tray.imageState.referencesLabel.toUpperCase()
        color: QmTone.cardSubtext
        font.family: AppTheme.fontFamily
        font.pixelSize: QmScale.sp(10)
        font.weight: Font.DemiBold
    }
    ContextImageStrip {
        width: parent.width
        images: tray.imageState.references
        folder: "agent_image_references"
        scope: tray.imageState.referencesScope
        onEdited: list => tray.imageState.setChosenReferences(list)
    }
    Text {
        objectName: "image_references_note"
        visible: text.length > 0
        width: parent.width
        wrapMode: Text.Wrap
        text: tray.imageState.referencesNote
        color: QmTone.cardSubtext
        font.family: AppTheme.fontFamily
        font.pixelSize: QmScale.sp(11)
    }
    Item {
        width: parent.width
        height: QmScale.w(30)
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "ASPECT RATIO"
            color: QmTone.cardSubtext
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(10)
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "image_aspect_plain"
            visible: !tray.imageState.canRegenerate
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: tray.imageState.aspect.length > 0 ? tray.imageState.aspect : "—"
            color: QmTone.cardText
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(12)
        }
        QmCardButton {
            id: aspectFace
            objectName: "image_aspect_menu"
            visible: tray.imageState.canRegenerate
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.width * 0.6)
            label: tray.imageState.aspectFace + "  \u2304"
            action: tray.imageState.regenerating ? null : function() { aspectMenu.popup(aspectFace, 0, aspectFace.height) }
            ToolTip.visible: aspectHover.hovered
            ToolTip.text: "Aspect ratio"
            HoverHandler { id: aspectHover }
            Menu {
                id: aspectMenu
                objectName: "image_aspect_entries"
                Repeater {
                    model: tray.imageState.aspectEntries
                    delegate: MenuItem {
                        required property var modelData
                        objectName: "image_aspect_" + (modelData.value.length > 0 ? modelData.value : "same")
                        text: modelData.label
                        checkable: true
                        checked: modelData.current
                        onTriggered: tray.imageState.chooseAspect(modelData.value)
                    }
                }
            }
        }
    }
    Text {
        objectName: "image_error"
        visible: tray.imageState.error.length > 0
        width: parent.width
        wrapMode: Text.Wrap
        text: tray.imageState.error
        color: "#FF8A80"
        font.family: AppTheme.fontFamily
        font.pixelSize: QmScale.sp(12)
    }
    Flow {
        width: parent.width
        spacing: QmScale.w(8)
        QmCardButton {
            objectName: "image_regenerate"
            visible: tray.imageState.canRegenerate
            label: tray.imageState.regenerating ? "Generating…" : "Regenerate"
            icon: tray.imageState.regenerating ? "\uf254" : "\uf2f1"
            action: tray.imageState.regenerating ? null : function() {
                tray.imageState.runRegenerate(tray.imageState.prompt.length > 0 ? promptEditor.text : "")
            }
        }
        QmCardButton {
            objectName: "image_open"
            label: "Open"
            icon: "\uf065"
            action: function() { tray.card.openFullScreen(tray.imageState.shownUrl) }
        }
        QmCardButton {
            objectName: "image_download"
            label: tray.saving.busy ? "Saving…" : "Download"
            icon: tray.saving.busy ? "\uf254" : "\uf019"
            action: tray.saving.busy ? null : tray.card.download
        }
        QmCardButton {
            objectName: "image_edit"
            visible: tray.card.editable
            label: "Edit"
            icon: "\uf1de"
            action: tray.card.edit
        }
    }
}
