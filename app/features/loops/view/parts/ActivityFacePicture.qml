import QtQuick
import QtQuick.Window
import Quillmere

// A face's picture cut to a circle, shown once it has loaded. The circle is a painted
// path, which every scene graph draws (a mask effect draws nothing on the software one).
Item {
    id: root

    property url image
    property real side: 38
    readonly property bool ready: picture.status === Image.Ready

    QmRoundImage {
        id: picture
        objectName: "activityFacePicture"
        anchors.fill: parent
        source: root.image
        sourceWidth: Math.round(Screen.devicePixelRatio * root.side)
        sourceHeight: Math.round(Screen.devicePixelRatio * root.side)
        visible: root.ready
    }
}
