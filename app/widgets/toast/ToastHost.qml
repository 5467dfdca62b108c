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

    // A page asks the snack bars and toasts to leave its controls uncovered while it is
    // shown (the welcome screen's sign-in buttons) and lets go when it is gone.
    function keepClear(item: Item) {
        host.keepClearOf = item
        overlay.keepClearOf = item
    }
    function release(item: Item) {
        if (host.keepClearOf === item)
            host.keepClearOf = null
        if (overlay.keepClearOf === item)
            overlay.keepClearOf = null
    }

    Component.onCompleted: QmToast.setNavigatorPlace(host)
}
