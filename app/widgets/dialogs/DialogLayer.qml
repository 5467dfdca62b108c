import QtQuick
import Quillmere

// What the root places around its pages: the navigator's current place for the
// loader dialog and the picture and media sheets. Dialogs themselves are laid over
// the whole window.
//
//   DialogLayer { anchors.fill: parent; QmStackView { anchors.fill: parent } }
Item {
    id: layer
    objectName: "dialogLayer"
    default property alias content: contentArea.data

    Item {
        id: contentArea
        anchors.fill: parent
    }

    Component.onCompleted: DialogHost.setNavigatorPlace(layer)
    Component.onDestruction: DialogHost.clearNavigatorPlace(layer)
}
