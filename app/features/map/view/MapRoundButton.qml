import QtQuick
import Quillmere

// A round button of the map's top bar: an icon glyph, muted and inert when not
// active. Flat ones (inside the date pill) have no background; the others are circles
// on the card colour with a thin border.
Item {
    id: button
    property string glyph: ""
    property bool active: true
    property bool flat: true
    readonly property alias iconSize: icon.font.pixelSize
    // What a screen reader calls it; Tab reaches it, Enter or Space presses it.
    property string label: ""
    signal tapped()
    width: 44
    height: 44
    Accessible.role: Accessible.Button
    Accessible.name: button.label
    Accessible.description: button.active ? "" : "Unavailable"
    Accessible.focusable: true
    Accessible.onPressAction: if (button.active) button.tapped()
    activeFocusOnTab: button.label.length > 0 || button.activeFocus
    Keys.onSpacePressed: if (button.active) button.tapped()
    Keys.onReturnPressed: if (button.active) button.tapped()
    Keys.onEnterPressed: if (button.active) button.tapped()
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: AppTheme.textPrimary
        visible: button.activeFocus
    }
    Rectangle {
        anchors.fill: parent
        visible: !button.flat
        radius: width / 2
        color: AppTheme.cardColor
        border.width: 1
        border.color: AppTheme.cardBorderColor
    }
    Text {
        id: icon
        anchors.centerIn: parent
        text: button.glyph
        color: button.active ? AppTheme.iconColor : AppTheme.textHint
        font.family: AppTheme.iconFontFamily
        font.styleName: "Solid"
        font.pixelSize: 20
    }
    // Always takes the press: an inert button's tap does nothing, and never reaches the
    // map under it.
    MouseArea {
        anchors.fill: parent
        onClicked: {
            if (button.active)
                button.tapped()
        }
    }
}
