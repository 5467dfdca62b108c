pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The scene carousel: one scene per page (93 % of the width), previous and next
// arrows when there are two or more; a spinner while the first scenes load, else an
// invitation to create some. Within 4 scenes of the end the next page loads.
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
        model: section.controller.scenarios
        onCurrentIndexChanged: section.controller.scenePageChanged(currentIndex)
        // Without the slide: the page the person was on, not a turn of the carousel.
        function jumpTo(index) {
            const duration = pager.highlightMoveDuration
            pager.highlightMoveDuration = 0
            pager.currentIndex = index
            pager.positionViewAtIndex(index, ListView.SnapPosition)
            pager.highlightMoveDuration = duration
        }
        delegate: Item {
            id: slide
            required property var modelData
            required property int index
            width: pager.width * 0.93
            height: pager.height
            ScenarioCardView {
                objectName: "chatPageScene_" + slide.index
                anchors.fill: parent
                anchors.margins: 6
                scenario: slide.modelData
                tappable: !(section.showcasing && slide.index === 0)
                onTapped: section.sceneTapped(slide.modelData)
                onLikesChanged: (sceneId, likes) => section.controller.sceneLikesChanged(sceneId, likes)
            }
        }
    }

    // A further page of scenes hands the carousel a longer list, which starts it again at
    // the first scene: it goes back to the page it showed.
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
