import QtQuick
import QtQuick.Window
import Quillmere

// The parts of a task card over its drawn body that take input or move, each made only
// while it is needed (each loader has a source only then): a face's picture, the
// request row of a card that waits on the person, the ask line, the busy bar, the "More
// actions" button (fading in and out with the hover), the watch-live button and the
// tooltips. The card makes this item only while one of them is needed; it fills the
// body, and tells the body the room its parts take.
Item {
    id: extras

    property ActivityTaskCardModel card: null
    property TaskCardBody body: null
    // The card's state.
    property bool hovered: false
    property bool pointerOver: false
    property bool showMore: false
    property bool moreWanted: false
    property bool requestMoreShown: false
    property bool wide: false
    // The watch-live control: touch size on narrow windows and phones.
    readonly property real watchSize: (Window.width > 0 && Window.width < 600) || Qt.platform.os === "android"
                                      || Qt.platform.os === "ios" ? 44 : 30
    // The "More actions" button is shown or still fading out.
    property bool moreFading: false
    readonly property ActivityCardMoreButton moreButton: more.item as ActivityCardMoreButton

    // The "More actions" button of the card or of its request row was pressed.
    signal moreClicked(Item target)

    readonly property bool request: card !== null && card.isRequest

    Binding {
        target: extras.body
        property: "pictureShown"
        value: facePicture.item !== null && (facePicture.item as TaskCardFacePicture).ready
    }
    Binding {
        target: extras.body
        property: "requestHeight"
        // The row wraps to the card's width, which can follow the card's height (a
        // list's scroll bar): take the height once the layout has settled.
        delayed: true
        value: requestRow.item !== null ? requestRow.height : 0
    }
    Binding {
        target: extras.body
        property: "askHeight"
        // Likewise taken once the layout has settled.
        delayed: true
        value: askLine.item !== null ? askLine.height : 0
    }
    Binding {
        target: extras.body
        property: "watchWidth"
        value: watch.shownButton !== null ? watch.shownButton.implicitWidth : 0
    }
    Binding {
        target: extras.body
        property: "watchHeight"
        value: watch.shownButton !== null ? watch.shownButton.implicitHeight : 0
    }

    // A face's picture, with its badge over it.
    Loader {
        id: facePicture
        x: extras.body !== null ? extras.body.faceRect.x : 0
        y: extras.body !== null ? extras.body.faceRect.y : 0
        source: extras.body !== null && extras.body.faceImage !== ""
                ? "TaskCardFacePicture.qml" : ""
        onLoaded: {
            const picture = item as TaskCardFacePicture
            picture.image = Qt.binding(() => extras.body.faceImage)
            picture.badge = Qt.binding(() => extras.body.faceCase === "kind" ? "" : extras.body.faceBadge)
        }
    }

    // The request row of a card that waits on the person.
    Loader {
        id: requestRow
        x: extras.card !== null ? extras.card.insetX : 0
        y: extras.card !== null ? extras.card.insetY : 0
        width: extras.width - 2 * x
        source: extras.request
                ? "ActivityTaskCardRequest.qml" : ""
        onLoaded: {
            const row = item as ActivityTaskCardRequest
            row.card = extras.card
            row.withMore = Qt.binding(() => extras.showMore)
            row.moreShown = Qt.binding(() => extras.requestMoreShown)
            row.moreClicked.connect(target => extras.moreClicked(target))
        }
    }

    // The ask line of a card that asks the person something.
    Loader {
        id: askLine
        x: extras.body !== null ? extras.body.textX : 0
        y: extras.body !== null ? extras.body.askY : 0
        width: extras.body !== null ? extras.body.textWidth : 0
        source: extras.card !== null && extras.card.isAskCard && !extras.request
                ? "../../../requests/ActivityAsk.qml" : ""
        onLoaded: item.card = Qt.binding(() => extras.card.cardData)
    }

    // The running bar while one of the card's actions is under way.
    Loader {
        x: extras.body !== null ? extras.body.textX : 0
        y: extras.body !== null ? extras.body.busyY : 0
        width: extras.body !== null ? extras.body.textWidth : 0
        height: 2
        source: extras.card !== null && extras.card.busy && !extras.request
                ? "ActivityCardBusyBar.qml" : ""
    }

    // The hover menu button.
    Loader {
        id: more
        x: extras.body !== null ? extras.body.moreRect.x : 0
        y: extras.body !== null ? extras.body.moreRect.y : 0
        source: extras.showMore && !extras.request && (extras.moreWanted || extras.moreFading)
                ? "ActivityCardMoreButton.qml" : ""
        onLoaded: {
            const button = item as ActivityCardMoreButton
            button.enabled = Qt.binding(() => !extras.card.busy)
            button.tooltip = extras.card.moreActionsTooltip
            // Set after it is made, so that it fades in.
            button.shown = Qt.binding(() => extras.moreWanted)
            button.clicked.connect(() => extras.moreClicked(button.target))
            button.fadingChanged.connect(() => extras.moreFading = button.fading)
        }
    }

    // A working card's computer, on wide windows.
    Loader {
        id: watch
        readonly property WatchLiveButton button: item as WatchLiveButton
        readonly property WatchLiveButton shownButton: button !== null && button.visible ? button : null
        x: extras.body !== null ? extras.body.trailingRect.x : 0
        y: extras.body !== null ? extras.body.trailingRect.y : 0
        source: extras.wide && extras.card !== null && !extras.request && extras.card.trailing === "chevron"
                && extras.card.watchExecutor.length > 0
                ? "../parts/WatchLiveButton.qml" : ""
        onLoaded: {
            const button = item as WatchLiveButton
            button.objectName = "row_watch"
            button.executor = Qt.binding(() => extras.card.watchExecutor)
            button.showLabel = false
            button.size = Qt.binding(() => extras.watchSize)
        }
    }

    // The tooltips of the title, the status line and the face.
    Loader {
        anchors.fill: parent
        source: extras.pointerOver ? "ActivityTaskCardTips.qml" : ""
        onLoaded: {
            const tips = item as ActivityTaskCardTips
            tips.body = extras.body
            tips.card = extras.card
            tips.faceOnly = Qt.binding(() => extras.request)
        }
    }
}
