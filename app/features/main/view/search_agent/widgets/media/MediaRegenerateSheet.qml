import QtQuick
import QtQuick.Controls
import Quillmere

// The sheet that lets the person adjust the prompt of a failed music, video or
// picture run and start it again. open(prompt, kind, handler) shows it over the
// window with the prompt in its editor (focused); "Generate" with a prompt that is
// not blank closes the sheet and then calls handler with the trimmed text; "Cancel",
// or a tap beside the sheet, closes it without a call. The editor starts afresh at
// every open.
Item {
    id: sheet
    property Item owner: null
    property string kind: ""
    property var handler: null
    property bool opened: false
    readonly property string kindIcon: kind === "music" ? "\uf001" : kind === "video" ? "\uf03d" : "\uf03e"

    function open(prompt, newKind, newHandler) {
        kind = newKind
        handler = newHandler
        field.text = prompt
        opened = true
        field.textArea.forceActiveFocus()
        field.textArea.cursorPosition = field.textArea.length
    }
    function close() {
        opened = false
        handler = null
        field.text = ""
    }
    function generate() {
        const text = field.text.trim()
        if (text.length === 0)
            return
        const receive = handler
        close()
        if (typeof receive === "function")
            receive(text)
    }

    parent: owner && owner.Window.window ? owner.Window.window.contentItem : owner
    anchors.fill: parent
    visible: opened
    z: 900

    Rectangle {
        objectName: "regenerate_scrim"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.35)
        MouseArea {
            anchors.fill: parent
            onClicked: sheet.close()
        }
    }
    Rectangle {
        objectName: "regenerate_sheet"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: column.implicitHeight + QmScale.w(36)
        radius: QmScale.w(20)
        color: QmTone.cardTop
        border.color: QmTone.cardBorder
        // Swallows taps so that they do not reach the scrim.
        MouseArea {
            anchors.fill: parent
        }
        Column {
            id: column
            x: QmScale.w(20)
            y: QmScale.w(10)
            width: parent.width - 2 * QmScale.w(20)
            spacing: QmScale.w(12)

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: QmScale.w(40)
                height: QmScale.w(4)
                radius: height / 2
                color: QmTone.withAlpha(QmTone.cardText, 0.25)
            }
            Row {
                spacing: QmScale.w(10)
                QmFaIcon {
                    objectName: "regenerate_icon"
                    text: sheet.kindIcon
                    size: QmScale.sp(18)
                    color: QmTone.accent
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "regenerate_title"
                    text: "Adjust your prompt"
                    color: QmTone.cardText
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(17)
                    font.bold: true
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Text {
                objectName: "regenerate_note"
                width: parent.width
                text: "The last run failed. Tweak the prompt if you like, then generate again."
                wrapMode: Text.Wrap
                color: QmTone.cardSubtext
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(13)
            }
            // Three to six lines of text.
            GlassTextField {
                id: field
                objectName: "regenerate_field"
                width: parent.width
                minLines: 3
                maxLines: 6
                hintText: "Describe what you want…"
                areaName: "regenerate_editor"
                hintName: "regenerate_hint"
            }
            Row {
                width: parent.width
                spacing: QmScale.w(10)
                QmCardButton {
                    objectName: "regenerate_cancel"
                    width: (parent.width - parent.spacing) / 3
                    label: "Cancel"
                    action: function() { sheet.close() }
                }
                QmCardButton {
                    objectName: "regenerate_generate"
                    width: (parent.width - parent.spacing) * 2 / 3
                    primary: true
                    icon: "\uf0d0"
                    label: "Generate"
                    action: function() { sheet.generate() }
                }
            }
        }
    }
}
