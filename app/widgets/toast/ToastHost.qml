import QtQuick
import Quillmere

// What the root places around its pages: the root's snack-bar messenger (the
// place messages go when a call names none) with the toast overlay above it.
//
//   ToastHost { anchors.fill: parent; QmStackView { anchors.fill: parent } }
ToastMessenger {
    id: host
    objectName: "toastHost"

    ToastOverlay {
        id: overlay
        parent: host
        z: 10000
    }

    Component.onCompleted: QmToast.setNavigatorPlace(host)
}
