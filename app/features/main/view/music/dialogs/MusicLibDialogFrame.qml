import QtQuick
import QtQuick.Controls
import Quillmere

// The frame the library's dialogs share: a rounded panel with a tinted icon tile
// and a title; a tap outside closes it.
Popup {
    id: frame
    property string heading: ""
    property string glyph: "\uf0ca"
    property color tint: "#1e88e5"
    // A close mark at the header's end.
    property bool closable: false
    default property alias content: body.data
    parent: Overlay.overlay
    modal: true
    focus: true
    width: Math.min(320, parent ? parent.width - 48 : 320)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? Math.max(24, (parent.height - height) / 2) : 0
    padding: 24
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // The panel's ground runs corner to corner from the divider colour to the card colour.
    background: Item {
        objectName: "musicDialogPanel"
        QmDiagonalFill {
            objectName: "musicDialogGround"
            anchors.fill: parent
            radius: 20
            from: QmDt.border
            to: QmDt.panelBg
        }
        Rectangle {
            anchors.fill: parent
            radius: 20
            color: "transparent"
            border.width: 1
            border.color: QmDt.border
        }
    }
    Column {
        width: frame.availableWidth
        spacing: 16
        Row {
            spacing: 10
            width: parent.width
            Rectangle {
                width: 36
                height: 36
                radius: 10
                color: Qt.alpha(frame.tint, 0.14)
                QmFaIcon { anchors.centerIn: parent; text: frame.glyph; color: frame.tint }
            }
            QmDtText {
                objectName: "dialogTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: frame.heading
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: QmDt.textPrimary
                width: parent.width - 46 - (frame.closable ? 46 : 0)
            }
            MusicLibIconButton {
                objectName: frame.objectName + "Close"
                visible: frame.closable
                anchors.verticalCenter: parent.verticalCenter
                glyph: "\uf00d"
                tip: "Close"
                onClicked: frame.close()
            }
        }
        Column {
            id: body
            width: frame.availableWidth
            spacing: 16
        }
    }
}
