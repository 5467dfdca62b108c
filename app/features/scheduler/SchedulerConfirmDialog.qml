import QtQuick
import Quillmere

// The question before an action on a post: "Cancel" does nothing, "Confirm" closes
// the dialog and starts the action.
Item {
    id: dialog
    objectName: "schedulerConfirm"

    property var tones: ({})
    property string question: ""
    property var action: null

    visible: false
    z: 10

    function ask(text, run) {
        question = text
        action = run
        visible = true
    }
    function close() { visible = false; action = null }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.5)
        MouseArea { anchors.fill: parent; onClicked: dialog.close() }
    }
    Rectangle {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 340)
        height: box.implicitHeight + 36
        radius: 16
        color: AppTheme.sheetBackground
        border.width: 1
        border.color: AppTheme.dividerColor
        MouseArea { anchors.fill: parent }
        Column {
            id: box
            x: 18
            y: 18
            width: parent.width - 36
            spacing: 18
            Text {
                objectName: "schedulerConfirmQuestion"
                width: parent.width
                text: dialog.question
                wrapMode: Text.Wrap
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: dialog.tones.ink
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                Rectangle {
                    objectName: "schedulerConfirmCancel"
                    width: 84
                    height: 34
                    radius: 10
                    color: "transparent"
                    Text { anchors.centerIn: parent; text: "Cancel"; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: dialog.tones.muted }
                    QmTapArea { anchors.fill: parent; name: "Cancel"; ringColor: AppTheme.accentColor; ringRadius: parent.radius; onTapped: dialog.close() }
                }
                Rectangle {
                    id: confirmOk
                    objectName: "schedulerConfirmOk"
                    function confirmAction() {
                        const run = dialog.action
                        dialog.close()
                        if (run)
                            run()
                    }
                    width: 84
                    height: 34
                    radius: 10
                    color: Qt.rgba(0.545, 0.486, 0.965, 0.12)
                    Text { anchors.centerIn: parent; text: "Confirm"; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: dialog.tones.violet }
                    QmTapArea { anchors.fill: parent; name: "Confirm"; ringColor: AppTheme.accentColor; ringRadius: parent.radius; onTapped: confirmOk.confirmAction() }
                }
            }
        }
    }
}
