import QtQuick
import QtQuick.Controls
import Quillmere

// The quick-reply prompt that a toast's "Reply" opens, over the window: the toast's
// title, a text box and Send / Cancel. Enter sends, Esc cancels.
Item {
    id: root
    objectName: "quickReplyPrompt"
    visible: QuickReplyRequests.open
    anchors.fill: parent

    Rectangle { anchors.fill: parent; color: "#66000000" }
    MouseArea { anchors.fill: parent; onClicked: QuickReplyRequests.cancel() }

    Rectangle {
        objectName: "quickReplyPanel"
        Accessible.role: Accessible.Dialog
        Accessible.name: "Reply to " + QuickReplyRequests.title
        anchors.centerIn: parent
        width: Math.min(420, parent.width - 32)
        height: column.implicitHeight + 32
        radius: 12
        color: QmDt.elevatedBg
        border.width: 1
        border.color: QmDt.borderStrong
        MouseArea { anchors.fill: parent }
        Column {
            id: column
            anchors.fill: parent
            anchors.margins: 16
            spacing: 12
            Text {
                objectName: "quickReplyTitle"
                width: parent.width
                text: QuickReplyRequests.title
                elide: Text.ElideRight
                font.family: QmDt.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: QmDt.textPrimary
            }
            TextField {
                id: field
                objectName: "quickReplyField"
                width: parent.width
                placeholderText: QuickReplyRequests.placeholder
                Accessible.name: "Your reply"
                font.family: QmDt.fontFamily
                font.pixelSize: 13
                color: QmDt.textPrimary
                placeholderTextColor: QmDt.textTertiary
                background: Rectangle {
                    radius: 8
                    color: QmDt.inputBg
                    border.width: 1
                    border.color: field.activeFocus ? QmDt.accent : QmDt.border
                }
                onAccepted: if (QuickReplyRequests.send(text)) text = ""
                Keys.onEscapePressed: QuickReplyRequests.cancel()
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                QmGhostButton {
                    objectName: "quickReplyCancel"
                    label: "Cancel"
                    onTapped: QuickReplyRequests.cancel()
                }
                QmButton {
                    objectName: "quickReplySend"
                    label: "Send"
                    hasAction: field.text.trim() !== ""
                    onTapped: if (QuickReplyRequests.send(field.text)) field.text = ""
                }
            }
        }
    }
    // Each toast's reply starts from an empty field, whatever a cancelled one left; the
    // prompt made by the first ask is shown at once.
    function begin() {
        field.text = ""
        field.forceActiveFocus()
    }
    onVisibleChanged: if (visible) begin()
    Component.onCompleted: if (visible) begin()
}
