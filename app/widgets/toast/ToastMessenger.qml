import QtQuick
import Quillmere

// A snack-bar messenger: pages placed inside it get their snack bars and
// messenger toasts at its bottom edge. QmToast finds the nearest messenger above a
// place and puts messages here through the "entry" property.
Item {
    id: messenger
    objectName: "toastMessenger"

    default property alias content: contentArea.data
    property var entry: null
    property var shownEntry: null
    property real progress: 0
    // Controls of a page inside that the bar leaves uncovered (ToastHost.keepClear):
    // while they are shown the bar stops above their top edge.
    property Item keepClearOf: null
    // The top edge of keepClearOf here, or the bottom when there is nothing to avoid.
    property real clearTop: height
    function measureClear() {
        const item = messenger.keepClearOf
        messenger.clearTop = item && item.visible ? item.mapToItem(messenger, 0, 0).y : messenger.height
    }
    onKeepClearOfChanged: measureClear()
    onHeightChanged: measureClear()
    onWidthChanged: measureClear()
    Connections {
        target: messenger.keepClearOf
        function onYChanged() { messenger.measureClear() }
        function onHeightChanged() { messenger.measureClear() }
        function onVisibleChanged() { messenger.measureClear() }
    }

    onEntryChanged: {
        if (entry) {
            measureClear()
            content.active = true
            hide.stop()
            shownEntry = entry
            progress = 0
            show.restart()
        } else if (shownEntry) {
            show.stop()
            hide.restart()
        }
    }

    NumberAnimation {
        id: show
        objectName: messenger.objectName + "Show"
        target: messenger; property: "progress"; to: 1
        duration: 250; easing.type: Easing.OutCubic
    }
    NumberAnimation {
        id: hide
        target: messenger; property: "progress"; to: 0
        duration: 250; easing.type: Easing.InCubic
        onFinished: if (!messenger.entry) messenger.shownEntry = null
    }

    Item {
        id: contentArea
        anchors.fill: parent
    }

    Item {
        id: bar
        objectName: messenger.objectName + "Bar"
        z: 9000
        visible: messenger.shownEntry !== null
        readonly property bool isToast: messenger.shownEntry !== null && messenger.shownEntry.family === "toast"
        readonly property real margin: QmScale.w(16)
        readonly property real bottomGap: isToast ? QmScale.h(messenger.shownEntry.bottomSpacing || 0) : margin
        width: isToast ? Math.min(420, messenger.width - 2 * margin) : messenger.width - 2 * margin
        height: content.item ? (content.item as Item).height : 0
        x: (isToast ? (messenger.width - width) / 2 : margin) + swipe.offset
        // Above the controls to keep clear of, never above the top margin.
        readonly property real restGap: Math.min(Math.max(bottomGap, messenger.height - messenger.clearTop + margin),
                                                 Math.max(0, messenger.height - margin - height))
        readonly property bool atTop: messenger.shownEntry !== null && messenger.shownEntry.top === true
        // A top snack bar comes down from above the messenger to the top margin.
        y: atTop ? -height + (margin + height) * messenger.progress
                 : messenger.height - restGap - height + (1 - messenger.progress) * (restGap + height)
        opacity: messenger.progress * (1 - Math.min(1, Math.abs(swipe.offset) / Math.max(1, width)))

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
            enabled: messenger.progress === 1 && messenger.entry !== null
            target: null
            yAxis.enabled: false
            readonly property real offset: active ? translation.x : 0
            onActiveChanged: {
                if (!active && Math.abs(translation.x) > bar.width / 4)
                    QmToast.dismiss(messenger)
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
            entry: messenger.shownEntry || ({})
            settled: messenger.progress === 1
            onActionTapped: QmToast.triggerAction(entry.id)
            onSecondActionTapped: QmToast.triggerSecondAction(entry.id)
        }
    }
    Component {
        id: snackbarCard
        SnackbarCard {
            entry: messenger.shownEntry || ({})
        }
    }

    // qmllint enable unqualified

    Component.onCompleted: QmToast.attachMessenger(messenger)
}
