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

    // The shadow under it: black at 40 %, 6 down, blurred 18.
    SoftShadow {
        objectName: "remoteSpeechShadow"
        z: -1
        anchors.fill: parent
        radius: pill.radius
        offsetY: 6
        blur: 18
        color: Qt.rgba(0, 0, 0, 0.4)
    }

    Row {
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: pill.width - 14 - 8
        spacing: 6

        // The dot with 4 of the 10 between it and the words (the row's spacing gives 6).
        Item {
            objectName: "remoteSpeechDotSlot"
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 10
            CloudListeningDot {
                objectName: "remoteSpeechDot"
                listening: pill.listening
                tint: pill.accent
            }
        }
        Text {
            objectName: "remoteSpeechText"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 14 - cancelButton.width - insertButton.width - sendButton.width - 6 * 4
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
