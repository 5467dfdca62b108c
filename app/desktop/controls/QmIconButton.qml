import QtQuick
import Quillmere

// A square icon button: disabled without an action (tertiary glyph, arrow cursor);
// danger draws it red with a red wash, active in the accent.
QmHoverable {
    id: button
    property string icon: ""
    property real size: 30
    property real iconSize: 15
    property color color: "transparent"
    property bool active: false
    property bool danger: false
    property bool hasAction: true

    enabled: hasAction
    radius: 6
    width: size
    height: size
    hoverColor: danger ? Qt.rgba(0xE5 / 255, 0x48 / 255, 0x4D / 255, 0x1F / 255) : QmDt.hover
    readonly property color glyphColor: danger ? QmDt.danger
                                       : active ? QmDt.accent
                                       : button.color.a > 0 ? button.color
                                       : button.enabled ? QmDt.textSecondary : QmDt.textTertiary
    QmFaIcon {
        objectName: "iconButtonGlyph"
        anchors.centerIn: parent
        text: button.icon
        size: button.iconSize
        color: button.glyphColor
    }
}
