import QtQuick
import Quillmere

// One button of the activity surfaces in one of four looks ("primary", "secondary",
// "text", "destructive"; ActivityButtons.style). The height is fixed; the label is one
// line cut with an ellipsis, after an optional 18-pixel icon glyph. Without an action the
// button is disabled: fill and label at half opacity. Space, Return and Enter press it
// while it has the keyboard focus.
Item {
    id: button

    property string kind: "secondary"
    property string label: ""
    property string icon: ""
    property real buttonHeight: 44
    // The label's pixel size when above 0 (a small button in a dense row); else the kind's.
    property real labelSize: 0
    // Called on press; none means disabled.
    property var action: null
    // Replaces the label when set.
    property Component child: null
    signal pressed()

    readonly property bool usable: typeof action === "function"
    // Read again whenever the theme changes, so the look follows it at the next redraw.
    readonly property var look: {
        AppTheme.accentColor; AppTheme.textPrimary; AppTheme.cardColorElevated; AppTheme.cardBorderColor;
        AppTheme.accentInk; AppTheme.dangerColor;
        return ActivityButtons.style(button.kind, button.buttonHeight, button.activeFocus)
    }
    readonly property bool hovered: area.containsMouse
    readonly property bool down: area.pressed

    implicitHeight: buttonHeight
    height: buttonHeight
    // The natural width of the content (a Text keeps its unelided width as implicitWidth).
    readonly property real contentWidth: (glyph.visible ? glyph.implicitWidth + content.spacing : 0)
                                         + (child !== null ? childLoader.implicitWidth : labelText.implicitWidth)
    implicitWidth: Math.max(look.minWidth, contentWidth + 2 * look.sideInset)

    activeFocusOnTab: usable || activeFocus
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.focusable: usable
    Accessible.onPressAction: button.press()
    Keys.onSpacePressed: button.press()
    Keys.onReturnPressed: button.press()
    Keys.onEnterPressed: button.press()

    function press() {
        if (!usable)
            return
        button.pressed()
        const run = button.action
        run()
    }

    Rectangle {
        id: box
        objectName: button.objectName.length > 0 ? button.objectName + "_box" : "activityButtonBox"
        anchors.fill: parent
        radius: button.look.radius
        color: button.look.fill
        opacity: button.usable ? 1 : button.look.disabledOpacity
        border.width: button.look.borderWidth
        border.color: button.look.borderColor
    }

    Rectangle {
        objectName: "activityButtonOverlay"
        anchors.fill: parent
        radius: button.look.radius
        color: button.look.overlay
        visible: button.usable && (button.hovered || button.down)
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: button.icon.length > 0 ? 6 : 0
        opacity: button.usable ? 1 : button.look.disabledOpacity

        Text {
            id: glyph
            visible: button.icon.length > 0
            anchors.verticalCenter: parent.verticalCenter
            text: button.icon
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 18
            color: button.look.label
            Accessible.ignored: true
        }

        Loader {
            id: childLoader
            active: button.child !== null
            visible: active
            sourceComponent: button.child
            anchors.verticalCenter: parent.verticalCenter
        }

        Text {
            id: labelText
            objectName: button.objectName.length > 0 ? button.objectName + "_label" : "activityButtonLabel"
            visible: button.child === null
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, Math.max(0, button.width - 2 * button.look.sideInset
                                                       - (glyph.visible ? glyph.implicitWidth + content.spacing : 0)))
            text: button.label
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: "Urbanist"
            font.weight: Font.DemiBold
            font.pixelSize: button.labelSize > 0 ? button.labelSize : button.look.fontSize
            color: button.look.label
            Accessible.ignored: true
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        enabled: button.usable
        cursorShape: button.usable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.press()
    }
}
