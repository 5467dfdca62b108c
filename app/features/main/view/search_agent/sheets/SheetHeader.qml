import QtQuick
import QtQuick.Layouts
import Quillmere

// The header of the chat's review sheets: the icon in a tinted square, the title with
// an optional subtitle, an optional control and a close button.
RowLayout {
    id: header
    property string glyph
    property string title
    property string subtitle
    // A control shown before the close button, or none.
    property Component control: null
    signal closeRequested()

    objectName: "sheet_header"
    spacing: 12

    Rectangle {
        Layout.preferredWidth: 40
        Layout.preferredHeight: 40
        radius: 12
        border.width: 1
        border.color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.3)
        gradient: Gradient {
            GradientStop { position: 0; color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.25) }
            GradientStop { position: 1; color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.10) }
        }
        QmFaIcon { anchors.centerIn: parent; text: header.glyph; size: 16; color: AgentChatPalette.accent }
    }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        spacing: 2
        Text {
            objectName: "sheet_header_title"
            text: header.title
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(17)
            font.weight: Font.DemiBold
            font.letterSpacing: -0.3
            color: AgentChatPalette.darkText
            Layout.fillWidth: true
            elide: Text.ElideRight
        }
        Text {
            objectName: "sheet_header_subtitle"
            visible: header.subtitle !== ""
            text: header.subtitle
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(11)
            color: AgentChatPalette.muted
            Layout.fillWidth: true
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    Loader {
        objectName: "sheet_header_control"
        active: header.control !== null
        visible: active
        sourceComponent: header.control
    }
    Rectangle {
        objectName: "sheet_header_close"
        Layout.preferredWidth: 34
        Layout.preferredHeight: 34
        radius: 17
        color: "transparent"
        QmFaIcon { anchors.centerIn: parent; text: "\uf00d"; size: 14; color: AgentChatPalette.muted }
        // A mouse area takes the press: the header sits in modal sheets, where a tap
        // handler would hand the tap to what lies under the sheet too.
        QmTapArea {
            objectName: "sheet_header_close_tap"
            anchors.fill: parent
            ringRadius: parent.radius
            name: "Close"
            onTapped: header.closeRequested()
        }
    }
}
