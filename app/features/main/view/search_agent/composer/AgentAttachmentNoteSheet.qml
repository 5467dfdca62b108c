import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The note of one attachment in the composer: a sheet with the attachment's picture (or
// a film or sound icon), "Describe this" and its kind, its name, a field of at most 120
// characters and "Save note". Only "Save note" writes the note; closing the sheet any
// other way leaves it as it was.
Popup {
    id: sheet
    property AgentChatScreen screen
    property int position: -1
    property var info: ({})

    objectName: "attachment_note_popup"
    modal: true
    parent: Overlay.overlay
    width: parent ? Math.min(parent.width, 560) : 480
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    height: Math.min(content.implicitHeight + topPadding + bottomPadding, parent ? parent.height * 0.8 : 480)
    padding: 20
    topPadding: 12

    enter: Transition { NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 0; duration: 120; easing.type: Easing.OutCubic } }

    // Opens the sheet for the attachment at a position; nothing when it is not in the list.
    function openFor(index) {
        if (!screen)
            return
        const found = screen.attachmentNote(index)
        if (!("kind" in found))
            return
        position = index
        info = found
        field.text = found.note || ""
        open()
        field.forceActiveFocus()
    }

    background: Rectangle {
        color: AppTheme.scaffoldBackground
        radius: 20
        Rectangle { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: 20; color: parent.color }
    }

    ColumnLayout {
        id: content
        objectName: "attachment_note_sheet"
        anchors.fill: parent
        spacing: 14
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 40; height: 4; radius: 2
            color: AppTheme.dividerColor
        }
        RowLayout {
            spacing: 12
            Rectangle {
                width: 52; height: 52; radius: 10
                color: AppTheme.inputBackground
                clip: true
                Image {
                    id: thumb
                    anchors.fill: parent
                    visible: sheet.info.kind === "image" && status === Image.Ready
                    source: sheet.info.kind === "image" ? (sheet.info.url || "") : ""
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    sourceSize.width: 104
                }
                QmFaIcon {
                    anchors.centerIn: parent
                    visible: !thumb.visible
                    text: sheet.info.kind === "video" ? "\uf008" : sheet.info.kind === "audio" ? "\uf83e" : "\uf03e"
                    color: AgentChatPalette.muted
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "attachment_note_title"
                    text: "Describe this " + (sheet.info.kind || "image")
                    font.family: AgentChatPalette.family
                    font.pixelSize: QmScale.sp(15)
                    font.weight: Font.DemiBold
                    color: AgentChatPalette.darkText
                }
                Text {
                    objectName: "attachment_note_name"
                    Layout.fillWidth: true
                    text: sheet.info.name || ""
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    font.family: AgentChatPalette.family
                    font.pixelSize: QmScale.sp(11)
                    color: AgentChatPalette.muted
                }
            }
        }
        TextArea {
            id: field
            objectName: "attachment_note_field"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(implicitHeight, fieldMetrics.height * 2 + 20)
            wrapMode: TextEdit.Wrap
            placeholderText: sheet.info.hint || ""
            placeholderTextColor: AppTheme.textHint
            color: AgentChatPalette.darkText
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(13)
            background: Rectangle { radius: 12; color: AppTheme.inputBackground; border.width: 1; border.color: AppTheme.dividerColor }
            // At most 120 characters, also when pasted.
            onTextChanged: if (text.length > 120) { const at = cursorPosition; text = text.slice(0, 120); cursorPosition = Math.min(at, 120) }
            FontMetrics { id: fieldMetrics; font: field.font }
        }
        Text {
            objectName: "attachment_note_counter"
            Layout.alignment: Qt.AlignRight
            text: field.text.length + "/120"
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(10)
            color: AgentChatPalette.caption
        }
        Rectangle {
            objectName: "attachment_note_save"
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            radius: 12
            color: AgentChatPalette.accent
            Accessible.role: Accessible.Button
            Accessible.name: "Save note"
            Text {
                anchors.centerIn: parent
                text: "Save note"
                font.family: AgentChatPalette.family
                font.pixelSize: QmScale.sp(14)
                font.weight: Font.DemiBold
                color: "white"
            }
            QmSheetTapHandler {
                onTapped: {
                    const text = field.text
                    const at = sheet.position
                    sheet.close()
                    sheet.screen.saveAttachmentNote(at, text)
                }
            }
        }
    }
}
