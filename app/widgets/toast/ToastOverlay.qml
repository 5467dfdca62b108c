import QtQuick
import Quillmere

// The window's toast overlay: one bar at the bottom that floats above every
// page, slides in and out over one second, leaves after its duration and can be
// swiped away sideways. QmToast puts messages here through the "entry" property.
Item {
    id: overlay
    objectName: "toastOverlay"
    anchors.fill: parent
    z: 10000

    property var entry: null
    // What is drawn (kept while the bar slides out).
    property var shownEntry: null
    property real progress: 0
    // Controls of the page below that the bar leaves uncovered (ToastHost.keepClear):
    // while they are shown the bar stops above their top edge.
    property Item keepClearOf: null
    // The top edge of keepClearOf here, or the bottom when there is nothing to avoid.
    property real clearTop: height
    function measureClear() {
        const item = overlay.keepClearOf
        overlay.clearTop = item && item.visible ? item.mapToItem(overlay, 0, 0).y : overlay.height
    }
    onKeepClearOfChanged: measureClear()
    onHeightChanged: measureClear()
    onWidthChanged: measureClear()
    Connections {
        target: overlay.keepClearOf
        function onYChanged() { overlay.measureClear() }
        function onHeightChanged() { overlay.measureClear() }
        function onVisibleChanged() { overlay.measureClear() }
    }

    onEntryChanged: {
        if (entry) {
            measureClear()
            content.active = true
            slideOut.stop()
            shownEntry = entry
            progress = 0
            slideIn.restart()
        } else if (shownEntry) {
            slideIn.stop()
            slideOut.restart()
        }
    }

    NumberAnimation {
        id: slideIn
        objectName: "toastOverlaySlideIn"
        target: overlay; property: "progress"; to: 1
        duration: 1000; easing.type: Easing.OutCirc
    }
    NumberAnimation {
        id: slideOut
        target: overlay; property: "progress"; to: 0
        duration: 1000; easing.type: Easing.OutCirc
        onFinished: if (!overlay.entry) overlay.shownEntry = null
    }

    Item {
        id: bar
        objectName: "toastOverlayBar"
        visible: overlay.shownEntry !== null
        readonly property bool isToast: overlay.shownEntry !== null && overlay.shownEntry.family === "toast"
        readonly property real spacing: overlay.shownEntry ? QmScale.h(overlay.shownEntry.bottomSpacing || 16) : 0
        readonly property real margin: QmScale.w(16)
        width: isToast ? Math.min(420, overlay.width) : overlay.width - 2 * margin
        height: content.item ? (content.item as Item).height : 0
        x: (isToast ? (overlay.width - width) / 2 : margin) + swipe.offset
        // At its place near the bottom, raised above the controls to keep clear of, and
        // never above the top margin; or, asked for, at the top margin.
        readonly property bool atTop: overlay.shownEntry !== null && overlay.shownEntry.top === true
        readonly property real shownY: Math.max(margin, Math.min(overlay.height - (isToast ? spacing : margin),
                                                                 overlay.clearTop - margin) - height)
        // A top snack bar comes down from above the window to the top margin.
        y: atTop ? -height + (margin + height) * overlay.progress
                 : overlay.height + (shownY - overlay.height) * overlay.progress
        opacity: 1 - Math.min(1, Math.abs(swipe.offset) / Math.max(1, width))

        // The card is made for the first message shown here, then kept.
        Loader {
            id: content
            width: bar.width
            active: false
            sourceComponent: bar.isToast ? toastCard : snackbarCard
        }

        DragHandler {
            id: swipe
            // Only a bar standing at its place is swiped: while it slides in or out a
            // press is the page's below (a person aims at what stood there).
            enabled: overlay.progress === 1 && overlay.entry !== null
            target: null
            yAxis.enabled: false
            readonly property real offset: active ? translation.x : 0
            onActiveChanged: {
                if (!active && Math.abs(translation.x) > bar.width / 4)
                    QmToast.dismiss(overlay)
            }
        }
    }

    // The cards read this item's entry. Qt 6.4's qmllint flags any id read from inside
    // a Component unless the file is `pragma ComponentBehavior: Bound`, and these
    // components cannot be bound: Qt 6.4's Loader refuses to make bound components.
    // qmllint disable unqualified
    Component {
        id: toastCard
        ToastCard {
            entry: overlay.shownEntry || ({})
            settled: overlay.progress === 1
            onActionTapped: QmToast.triggerAction(entry.id)
            onSecondActionTapped: QmToast.triggerSecondAction(entry.id)
        }
    }
    Component {
        id: snackbarCard
        SnackbarCard {
            entry: overlay.shownEntry || ({})
            inOverlay: true
        }
    }

    // qmllint enable unqualified

    Component.onCompleted: QmToast.attachOverlay(overlay)
}
