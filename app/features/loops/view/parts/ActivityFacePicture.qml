import QtQuick
import QtQuick.Window
import Qt5Compat.GraphicalEffects

// A face's picture cut to a circle, shown once it has loaded.
Item {
    id: root

    property url image
    property real side: 38
    readonly property bool ready: picture.status === Image.Ready

    Image {
        id: picture
        objectName: "activityFacePictureSource"
        anchors.fill: parent
        source: root.image
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: Math.round(Screen.devicePixelRatio * root.side)
        sourceSize.height: Math.round(Screen.devicePixelRatio * root.side)
        asynchronous: true
        smooth: true
        visible: false
    }
    Rectangle {
        id: mask
        anchors.fill: parent
        radius: width / 2
        visible: false
    }
    OpacityMask {
        objectName: "activityFacePicture"
        anchors.fill: parent
        source: picture
        maskSource: mask
        visible: root.ready
    }
}
