import QtQuick
import QtQuick.Controls
import Quillmere

// The frame the library's dialogs share: a rounded panel with a tinted icon tile
// and a title; a tap outside closes it.
Popup {
    id: frame
    property string heading: ""
    // The header's icon: a Font Awesome glyph, or when none is given stroke markup
    // drawn in a 24 x 24 box.
    property string glyph: ""
    property string markup: ""
    // A list with a plus at its foot: the icon of the dialogs that make or fill playlists.
    readonly property string playlistAddMarkup: '<path d="M3 6h14"/><path d="M3 11h14"/><path d="M3 16h8"/>'
        + '<path d="M18 13v8"/><path d="M14 17h8"/>'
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
    // The panel's ground runs corner to corner from the divider colour to the card colour,
    // laid over the opaque card colour: nothing is blurred behind it, so what lies under
    // the dialog must not show through.
    background: Item {
        objectName: "musicDialogPanel"
        Rectangle {
            objectName: "musicDialogUnderlay"
            anchors.fill: parent
            radius: 20
            color: AppTheme.cardColor
        }
        QmDiagonalFill {
            objectName: "musicDialogGround"
            anchors.fill: parent
            radius: 20
            from: AppTheme.dividerColor
            to: AppTheme.cardColor
        }
        Rectangle {
            objectName: "musicDialogBorder"
            anchors.fill: parent
            radius: 20
            color: "transparent"
            border.width: 1
            border.color: AppTheme.dividerColor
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
                QmFaIcon { anchors.centerIn: parent; visible: frame.glyph !== ""; text: frame.glyph; color: frame.tint }
                QmIcon {
                    objectName: "musicDialogIcon"
                    anchors.centerIn: parent
                    visible: frame.glyph === ""
                    size: 20
                    color: frame.tint
                    markup: frame.markup
                }
            }
            QmDtText {
                objectName: "dialogTitle"
                lineHeight: 1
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
