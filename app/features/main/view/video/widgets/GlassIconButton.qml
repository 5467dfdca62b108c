import QtQuick
import QtQuick.Controls
import Quillmere

// A round icon button: the card colour with a divider-coloured ring, or, when
// isPrimary, the highlight gradient with a soft glow. The tooltip shows after half a
// second of hovering, pressing or holding the keys.
Item {
    id: root
    property string icon: ""
    property real size: 36
    property bool isPrimary: false
    property string tooltip: ""
    signal tap()

    implicitWidth: QmScale.w(size)
    implicitHeight: QmScale.w(size)

    SoftShadow {
        objectName: "glassButtonGlow"
        visible: root.isPrimary
        anchors.fill: disc
        radius: disc.radius
        color: Qt.rgba(0x66 / 255, 0x7E / 255, 0xEA / 255, 0.3)
        offsetY: 4
        blur: 10
    }

    Rectangle {
        id: disc
        objectName: "glassButtonDisc"
        anchors.fill: parent
        radius: width / 2
        border.width: 1
        border.color: AppTheme.dividerColor
        color: root.isPrimary ? "transparent" : AppTheme.cardColor
        gradient: root.isPrimary ? highlight : null
        Gradient {
            id: highlight
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#667EEA" }
            GradientStop { position: 1; color: "#764BA2" }
        }
    }

    QmFaIcon {
        objectName: "glassButtonIcon"
        anchors.centerIn: parent
        text: root.icon
        size: QmScale.w(18)
        color: AppTheme.textPrimary
    }

    // A click, Enter or Space taps it; a screen reader meets a button named by its tooltip,
    // and the keys on it draw a ring round the disc.
    QmTapArea {
        id: mouse
        objectName: "glassButtonArea"
        anchors.fill: parent
        hoverEnabled: true
        name: root.tooltip
        ringRadius: width / 2
        onTapped: root.tap()
    }

    ToolTip.visible: root.tooltip.length > 0 && (mouse.containsMouse || mouse.pressed || mouse.activeFocus)
    ToolTip.delay: 500
    ToolTip.text: root.tooltip
}
