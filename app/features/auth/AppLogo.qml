import QtQuick
import Quillmere

// The application's logo in a circular frame with a soft shadow.
Item {
    id: logo
    objectName: "appLogo"
    property real size: QmScale.w(84)
    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    SoftShadow {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(0.49, 0.23, 0.93, 0.35)
        offsetY: 6
        blur: 18
    }
    Image {
        objectName: "appLogoImage"
        anchors.fill: parent
        source: QmAssets.logo
        sourceSize.width: logo.size * 2
        sourceSize.height: logo.size * 2
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
}
