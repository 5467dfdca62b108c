import QtQuick
import Quillmere

// The application's background picture at the full width, scaled to cover its area.
Image {
    objectName: "appBackgroundImage"
    source: QmAssets.appBackground
    fillMode: Image.PreserveAspectCrop
    cache: false
    width: parent ? parent.width : implicitWidth
    height: parent ? parent.height : implicitHeight
}
