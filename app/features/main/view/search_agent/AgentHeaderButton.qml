import QtQuick
import Quillmere

// A button of the chat's floating header: a small rounded square in the card colour
// with a thin divider border and an 18-unit icon in the muted colour.
Rectangle {
    id: button
    property string glyph
    property string label
    signal clicked()

    width: QmScale.w(36)
    height: width
    radius: QmScale.w(10)
    color: AppTheme.cardColor
    border.width: 1
    border.color: AppTheme.dividerColor
    Accessible.role: Accessible.Button
    Accessible.name: label

    QmFaIcon {
        anchors.centerIn: parent
        text: button.glyph
        size: QmScale.w(16)
        color: AgentChatPalette.muted
    }
    TapHandler { onTapped: button.clicked() }
}
