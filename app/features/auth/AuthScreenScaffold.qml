import QtQuick
import Quillmere

// The frame of a sign-in screen: the sign-in backdrop behind a scrolling column of
// content that stays clear of the edges and is at most 440 wide. A tap outside a
// field takes the keyboard focus away.
FocusScope {
    id: scaffold
    objectName: "authScreenScaffold"
    default property alias content: column.data
    property real maxContentWidth: QmScale.w(440)
    property real topPadding: QmScale.h(40)
    readonly property alias flickable: flick

    AuthBackdrop {}

    MouseArea {
        anchors.fill: parent
        onClicked: scaffold.forceActiveFocus()
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 2 * scaffold.topPadding)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            width: Math.min(scaffold.maxContentWidth, flick.width - 2 * QmScale.w(24))
            x: (flick.width - width) / 2
            y: Math.max(scaffold.topPadding, (flick.contentHeight - implicitHeight) / 2)
            spacing: QmScale.h(16)
        }
    }
}
