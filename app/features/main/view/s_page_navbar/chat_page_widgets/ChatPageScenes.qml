pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The scene carousel: one scene per page (93 % of the width), previous and next
// arrows when there are two or more; a spinner while the first scenes load, else an
// invitation to create some. Within 4 scenes of the end the next page loads. Each
// card is a button the keys reach: Tab enters the carousel at the scene shown, then
// goes from scene to scene (Shift+Tab back), the carousel turning to each.
Item {
    id: section
    objectName: "chatPageScenes"

    required property ChatPageWidgetsController controller
    property color ink: "white"
    // While the first-use tour shows, the first scene's card takes no tap.
    property bool showcasing: false
    signal sceneTapped(var scene)

    readonly property int count: section.controller.scenarios.length

    Column {
        objectName: "chatPageScenesEmpty"
        anchors.centerIn: parent
        spacing: 10
        visible: section.count === 0
        BusyIndicator {
            objectName: "chatPageScenesSpinner"
            anchors.horizontalCenter: parent.horizontalCenter
            running: section.controller.scenariosLoading
            visible: running
            palette.dark: "#E040FB"
            palette.text: "#E040FB"
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !section.controller.scenariosLoading
            text: "\uf008"
            font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.weight: Font.Black
            font.pixelSize: 40
            color: "grey"
        }
        Text {
            objectName: "chatPageScenesEmptyText"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !section.controller.scenariosLoading
            text: "Create Your Scenes to Start"
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            color: "grey"
        }
    }

    ListView {
        id: pager
        objectName: "chatPageScenesPager"
        anchors.fill: parent
        visible: section.count > 0
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        preferredHighlightBegin: (width - width * 0.93) / 2
        preferredHighlightEnd: preferredHighlightBegin + width * 0.93
        highlightMoveDuration: 300
        boundsBehavior: Flickable.DragAndOvershootBounds
        clip: true
        // Rows kept by id: a further page adds its scenes after the ones shown, whose
        // cards stay made (and the keys on one stay there).
        model: section.controller.sceneRows
        onCurrentIndexChanged: section.controller.scenePageChanged(currentIndex)
        // Without the slide: the page the person was on, not a turn of the carousel.
        function jumpTo(index) {
            const duration = pager.highlightMoveDuration
            pager.highlightMoveDuration = 0
            pager.currentIndex = index
            pager.positionViewAtIndex(index, ListView.SnapPosition)
            pager.highlightMoveDuration = duration
        }
        // The keys go to the card of the scene at index, the carousel turned to it at once.
        function keysTo(index: int, reason: int) {
            pager.jumpTo(index)
            const slide = pager.itemAtIndex(index)
            const children = slide ? slide.children : []
            for (let i = 0; i < children.length; ++i)
                if (children[i].objectName === "chatPageSceneTap")
                    children[i].forceActiveFocus(reason)
        }
        delegate: Item {
            id: slide
            required property var card
            required property int index
            width: pager.width * 0.93
            height: pager.height
            ScenarioCardView {
                id: sceneCard
                objectName: "chatPageScene_" + slide.index
                anchors.fill: parent
                anchors.margins: 6
                scenario: slide.card
                tappable: !(section.showcasing && slide.index === 0)
                onTapped: section.sceneTapped(slide.card)
                onLikesChanged: (sceneId, likes) => section.controller.sceneLikesChanged(sceneId, likes)
            }
            // The card by the keys (the pointer goes to the card itself): a button named
            // by its scene, where it is in the carousel its description; Enter or Space
            // opens it as a tap does. Only the scene shown is in the Tab order, so the keys
            // enter the carousel there; Tab and Shift+Tab go on to the scene after or
            // before, and past the last or the first out of the carousel. A card that
            // takes the keys any other way is turned to as well.
            QmTapArea {
                id: sceneKeys
                objectName: "chatPageSceneTap"
                // The ring just outside the card, on the page's background, where the ink
                // stands out in both looks (on the card's dark edge a dark ring would not).
                anchors.fill: sceneCard
                anchors.margins: -3
                acceptedButtons: Qt.NoButton
                ringRadius: 23
                ringColor: section.ink
                name: slide.card.title || "Untitled scene"
                // The whole count once every scene has loaded; while more may come, only
                // the scene's place (the scenes loaded so far are not all of them).
                description: "Scene " + (slide.index + 1)
                             + (section.controller.hasMoreScenarios ? "" : " of " + pager.count)
                activeFocusOnTab: slide.ListView.isCurrentItem || activeFocus
                onTapped: if (sceneCard.tappable) section.sceneTapped(slide.card)
                onActiveFocusChanged: if (activeFocus && pager.currentIndex !== slide.index) pager.jumpTo(slide.index)
                // Shift+Tab comes as Backtab, or as Tab with Shift held.
                Keys.onTabPressed: event => (event.modifiers & Qt.ShiftModifier) ? sceneKeys.back(event) : sceneKeys.on(event)
                Keys.onBacktabPressed: event => sceneKeys.back(event)
                function on(event: KeyEvent) {
                    if (slide.index < pager.count - 1)
                        pager.keysTo(slide.index + 1, Qt.TabFocusReason)
                    else
                        event.accepted = false
                }
                function back(event: KeyEvent) {
                    if (slide.index > 0)
                        pager.keysTo(slide.index - 1, Qt.BacktabFocusReason)
                    else
                        event.accepted = false
                }
            }
        }
    }

    // A further page of scenes leaves the carousel on its page; it is put back there
    // all the same, should a list given anew have started it again at the first.
    Connections {
        target: section.controller
        function onScenePagerJumpRequested(page) {
            if (page >= 0 && page < section.count)
                pager.jumpTo(page)
        }
    }

    component Arrow: Rectangle {
        id: arrow
        property string glyph: ""
        property string name: ""
        signal tapped()
        width: 40; height: 40; radius: 20
        color: Qt.rgba(0, 0, 0, 0.45)
        anchors.verticalCenter: parent.verticalCenter
        visible: section.count > 1
        Text { anchors.centerIn: parent; text: arrow.glyph; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.weight: Font.Black; font.pixelSize: 16; color: "white" }
        // A button named in words: a click, or Enter or Space once Tab has reached it,
        // turns the carousel; its ring shows while it has the keys.
        QmTapArea {
            objectName: "chatPageSceneArrowTap"
            anchors.fill: parent
            ringRadius: arrow.radius
            ringColor: "white"
            name: arrow.name
            onTapped: arrow.tapped()
        }
    }
    Arrow {
        objectName: "chatPageScenesPrevious"
        name: "Previous scene"
        glyph: "\uf053"
        anchors.left: parent.left; anchors.leftMargin: 8
        onTapped: {
            if (pager.currentIndex > 0) {
                pager.currentIndex = pager.currentIndex - 1
            } else {
                // From the first scene straight to the last, without the slide.
                const duration = pager.highlightMoveDuration
                pager.highlightMoveDuration = 0
                pager.currentIndex = section.count - 1
                pager.highlightMoveDuration = duration
            }
        }
    }
    Arrow {
        objectName: "chatPageScenesNext"
        name: "Next scene"
        glyph: "\uf054"
        anchors.right: parent.right; anchors.rightMargin: 8
        onTapped: if (pager.currentIndex < section.count - 1) pager.currentIndex = pager.currentIndex + 1
    }
}
