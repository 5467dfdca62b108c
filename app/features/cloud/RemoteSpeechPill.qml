import QtQuick
import Quillmere

// The words being dictated for the remote computer, with Cancel, Insert (type them)
// and Send (type them and press Enter).
Rectangle {
    id: pill
    objectName: "remoteSpeechPill"

    property string text: ""
    property bool hasWords: false
    property bool listening: false
    property bool finishing: false
    property color accent: "#4a9bd9"
    signal cancel()
    signal insert()
    signal send()

    height: 64
    radius: 20
    color: Qt.rgba(0x15 / 255, 0x15 / 255, 0x1c / 255, 0.97)
    border.width: 1
    border.color: Qt.alpha(pill.accent, 0.55)

    // The shadow under it.
    Rectangle {
        z: -1
        x: 0
        y: 6
        width: parent.width
        height: parent.height
        radius: parent.radius
        color: Qt.rgba(0, 0, 0, 0.4)
        opacity: 0.6
    }

    Row {
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: pill.width - 14 - 8
        spacing: 6

        CloudListeningDot {
            anchors.verticalCenter: parent.verticalCenter
            listening: pill.listening
            tint: pill.accent
        }
        Item { width: 4; height: 1 }
        Text {
            objectName: "remoteSpeechText"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 10 - 4 - cancelButton.width - insertButton.width - sendButton.width - 6 * 5
            text: pill.text
            color: pill.hasWords ? "white" : Qt.rgba(1, 1, 1, 0.5)
            font.family: AppTheme.timeFontFamily
            font.pixelSize: 13
            lineHeight: 1.3
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        CloudRoundIcon {
            id: cancelButton
            objectName: "remoteSpeechCancel"
            anchors.verticalCenter: parent.verticalCenter
            icon: "\uf00d"
            tooltip: "Cancel"
            onActivated: pill.cancel()
        }
        CloudPillButton {
            id: insertButton
            objectName: "remoteSpeechInsert"
            anchors.verticalCenter: parent.verticalCenter
            label: "Insert"
            tooltip: "Type the words on the computer"
            enabled: !pill.finishing
            onActivated: pill.insert()
        }
        CloudPillButton {
            id: sendButton
            objectName: "remoteSpeechSend"
            anchors.verticalCenter: parent.verticalCenter
            label: "Send"
            tooltip: "Type the words and press Enter"
            icon: "\uf3be"
            tint: pill.accent
            enabled: !pill.finishing
            onActivated: pill.send()
        }
    }
}
