import QtQuick
import Quillmere

// The application's background picture at the full width, scaled to cover its area.
Image {
    objectName: "appBackgroundImage"
    source: QmAssets.appBackground
    fillMode: Image.PreserveAspectCrop
    // One picture for every screen that shows it: drawn once, not again for each page.
    cache: true
    width: parent ? parent.width : implicitWidth
    height: parent ? parent.height : implicitHeight
}
