import QtQuick
import Quillmere

// The frame of the first-run screens: the theme's background, a scrolling column at
// most 560 wide, an optional bar fixed at the bottom, and a tap outside a field that
// takes the keyboard focus away.
FocusScope {
    id: frame
    default property alias content: column.data
    property alias bottomBar: bar.data
    property real barHeight: 0

    ThemedBackground {}
    MouseArea { anchors.fill: parent; onClicked: frame.forceActiveFocus() }

    Flickable {
        id: flick
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: bar.top
        contentWidth: width
        contentHeight: column.implicitHeight + QmScale.h(64)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Column {
            id: column
            width: Math.min(QmScale.w(560), flick.width - QmScale.w(48))
            x: (flick.width - width) / 2
            y: QmScale.h(32)
            spacing: QmScale.h(18)
        }
    }
    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: frame.barHeight
    }
}
