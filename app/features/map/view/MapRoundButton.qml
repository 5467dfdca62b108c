import QtQuick
import Quillmere

// A flat round button of the map's top bar: an icon glyph, muted and inert when not
// active.
Item {
    id: button
    property string glyph: ""
    property bool active: true
    signal tapped()
    width: 44
    height: 44
    Text {
        anchors.centerIn: parent
        text: button.glyph
        color: button.active ? AppTheme.iconColor : AppTheme.textHint
        font.family: AppTheme.iconFontFamily
        font.styleName: "Solid"
        font.pixelSize: 16
    }
    MouseArea {
        anchors.fill: parent
        enabled: button.active
        onClicked: button.tapped()
    }
}
