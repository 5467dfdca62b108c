import QtQuick
import Quillmere

// The panel of the side menu behind its cards: a soft shadow, what lies behind it
// (`backdrop`) blurred under it when given, and its fill, the page colour in light
// mode and a dark veil otherwise, rounded at the right.
Item {
    id: panel
    objectName: "commonTopMenuPanel"
    property Item backdrop: null
    property bool light: false

    SoftShadow {
        anchors.fill: parent
        radius: 32
        color: Qt.rgba(0, 0, 0, panel.light ? 0.12 : 0.35)
        offsetX: 4
        offsetY: 0
        blur: 24
    }
    Item {
        anchors.fill: parent
        clip: true
        Item {
            // Frosted: what lies behind is blurred under the panel.
            x: -32
            width: parent.width + 32
            height: parent.height
            visible: panel.backdrop !== null
            ShaderEffectSource {
                id: behind
                anchors.fill: parent
                visible: false
                sourceItem: panel.backdrop
                sourceRect: Qt.rect(-32, 0, panel.width + 32, panel.height)
            }
            QmGaussianBlur { id: blurred; anchors.fill: parent; radius: 36; samples: 33; deviation: 4.5; source: behind; visible: false }
            Rectangle { id: frostMask; anchors.fill: parent; radius: 32; visible: false }
            QmOpacityMask { anchors.fill: parent; source: blurred; maskSource: frostMask }
        }
        Rectangle {
            objectName: "commonTopMenuPanelFill"
            x: -32
            width: parent.width + 32
            height: parent.height
            radius: 32
            color: panel.light ? AppTheme.scaffoldBackground : "transparent"
            gradient: panel.light ? null : veil
            border.width: 1
            border.color: AppTheme.cardBorderColor
            Gradient {
                id: veil
                GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0.08) }
                GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.16) }
            }
        }
    }
}
