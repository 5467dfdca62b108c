import QtQuick
import Quillmere

// A circular arrow around a small "10": turning back (replay 10 s) or, with
// `forward`, ahead (forward 10 s). Drawn in a 24 x 24 box scaled to `size`.
Item {
    id: icon
    property bool forward: false
    property real size: 24
    property color color: AppTheme.iconColor
    implicitWidth: size
    implicitHeight: size

    QmIcon {
        objectName: "skipTenArrow"
        anchors.fill: parent
        size: icon.size
        color: icon.color
        // Three quarters of a circle about (12, 13) from its top, the arrow head at the top.
        markup: icon.forward ? '<path d="M12 5a8 8 0 1 0 8 8"/><path d="M9 2l3 3-3 3"/>'
                             : '<path d="M12 5a8 8 0 1 1-8 8"/><path d="M15 2l-3 3 3 3"/>'
    }
    Text {
        objectName: "skipTenCount"
        x: icon.size * 12 / 24 - width / 2
        y: icon.size * 13 / 24 - height / 2
        text: "10"
        font.family: AppTheme.fontFamily
        font.pixelSize: Math.round(icon.size * 0.34)
        font.weight: Font.Bold
        color: icon.color
        textFormat: Text.PlainText
    }
}
