import QtQuick
import Quillmere

// A small confirmation over the sidebar's page: a heading, an optional text, an
// optional one-line field, "Cancel" and a confirming button (red for `danger`).
// Enter in the field confirms; the field's text is given trimmed.
Item {
    id: prompt
    property bool open: false
    property string heading: ""
    property string text: ""
    property bool withField: false
    property alias field: input.text
    property string confirmLabel: "OK"
    property bool danger: false
    signal confirmed(string text)
    visible: open
    z: 10

    function confirm() {
        open = false
        confirmed(input.text.trim())
    }

    Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.35) }
    MouseArea { anchors.fill: parent; onClicked: prompt.open = false }
    Rectangle {
        anchors.centerIn: parent
        width: Math.min(parent.width - 24, 320)
        height: box.implicitHeight + 28
        radius: 10
        color: QmDt.elevatedBg
        border.width: 1
        border.color: QmDt.border
        MouseArea { anchors.fill: parent }
        Column {
            id: box
            x: 14; y: 14
            width: parent.width - 28
            spacing: 10
            QmDtText {
                objectName: "promptHeading"
                width: parent.width
                textStyle: "bodyStrong"
                text: prompt.heading
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            QmDtText {
                visible: prompt.text.length > 0
                width: parent.width
                textStyle: "label"
                text: prompt.text
                wrapMode: Text.Wrap
            }
            QmTextField {
                id: input
                objectName: "promptField"
                visible: prompt.withField
                width: parent.width
                icon: ""
                onSubmitted: prompt.confirm()
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                QmGhostButton { objectName: "promptCancel"; label: "Cancel"; onTapped: prompt.open = false }
                QmGhostButton {
                    objectName: "promptConfirm"
                    label: prompt.confirmLabel
                    active: !prompt.danger
                    onTapped: prompt.confirm()
                }
            }
        }
    }
}
