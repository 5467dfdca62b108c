import QtQuick
import Quillmere

// The panel of a chat card: rounded corners, a faint border, a soft top-to-bottom
// gradient and one shadow, light or dark with the theme. Content goes inside.
Item {
    id: panel
    default property alias content: body.data
    readonly property real radius: QmScale.w(14)

    Rectangle {
        objectName: "card_shadow"
        x: 0
        y: QmScale.w(3)
        width: panel.width
        height: panel.height
        radius: panel.radius
        color: QmTone.cardShadow
    }
    Rectangle {
        objectName: "card_panel"
        anchors.fill: parent
        radius: panel.radius
        border.width: 1
        border.color: QmTone.cardBorder
        gradient: Gradient {
            GradientStop { position: 0; color: QmTone.cardTop }
            GradientStop { position: 1; color: QmTone.cardBottom }
        }
    }
    Item {
        id: body
        anchors.fill: parent
    }
}
