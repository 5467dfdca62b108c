import QtQuick
import Quillmere

// The profile background picture at the full width, stretched to fill its area.
// Every use shares the one cached picture.
Image {
    objectName: "profileBackgroundImage"
    source: QmAssets.profileBackground
    fillMode: Image.Stretch
    cache: true
    width: parent ? parent.width : implicitWidth
    height: parent ? parent.height : implicitHeight
}
