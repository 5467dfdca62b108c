// The rows are Loaders over components of their own, which bound components cannot be
// (Qt 6.4 refuses to make them there), so their ids are reached unbound.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import Quillmere

// The activity page: the work that outlives a conversation. Everything it shows comes
// from the activity controller through the page model; it keeps no copy.
//
// Layouts by width: the desk (the page 620 or wider: a header with the board switcher,
// segments, a menu and "New" over the board, or the done or archived list), the phone
// (page and window under 620: an app bar, one list and a "New task" bar) and the
// narrow desk (a window of 620 or more giving the page less: a slim bar over the list).
Item {
    id: screen
    objectName: "todayScreen"

    // The page record of the workspace (unused).
    property var page: ({})

    // The board opens these groups in full to show a focused card.
    signal openGroupsRequested(bool waiting, bool working)

    // The panel, the list's expansions and the page's requests.
    ActivityPageState {
        id: pageState
        focusedCardId: activityFocus.highlightedCardId
        onNewRequested: editor.openFor("")
        onEditRequested: (id) => editor.openFor(id)
        onArchiveRequested: screen.openArchive()
    }

    readonly property ActivityPageModel activity: pageModel
    readonly property real windowWidth: Window.window ? Window.window.width : width
    // None until the page has its width, so that no layout is made only to be replaced.
    readonly property string layoutMode: width <= 0 ? "" : width >= 620 ? "desk" : (windowWidth < 620 ? "phone" : "narrow")
    readonly property bool deskWide: width >= 900

    ActivityPageModel {
        id: pageModel
        onStopShown: (text) => screen.toast(text)
        // A board or column write the store refused is told, never passed in silence.
        onWriteErrorChanged: if (pageModel.writeError.length > 0) QmToast.showBottomSnackbar(pageModel.writeError, "", AppTheme.cardColor, 5000)
        onEditorRequested: (cardId) => pageState.edit(cardId)
    }

    function toast(text) { QmToast.showBottomSnackbar(text, "", AppTheme.cardColor, 2000) }

    // A card or request another part of the program asks to show (a tapped
    // notification): highlighted, its group opened, scrolled into view.
    ActivityFocus {
        id: activityFocus
        controller: pageModel.controller
        onOpenGroups: (waiting, working, upNext) => {
            if (waiting)
                pageState.waitingExpanded = true
            if (working)
                pageState.workingExpanded = true
            if (upNext)
                pageState.upNextExpanded = true
            screen.openGroupsRequested(waiting, working)
        }
        onToasted: (text, durationMs) => QmToast.showBottomSnackbar(text, "", AppTheme.cardColor, durationMs)
    }
    Component.onCompleted: activityFocus.start()
    Component.onDestruction: activityFocus.stop()

    // The app's themed background, the page's frame above it.
    ThemedBackground { animate: false }

    // ---- the desk ---------------------------------------------------------------------
    Item {
        id: desk
        objectName: "activity_desk"
        visible: screen.layoutMode === "desk"
        anchors.fill: parent

        ActivityDeskHeader {
            id: deskHeader
            x: 24
            y: 12
            width: parent.width - 48
            screen: pageState
            activity: pageModel
        }
        Item {
            id: deskBody
            anchors.top: deskHeader.bottom
            anchors.topMargin: 12
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12

            readonly property bool panelAlone: screen.panelShown && (pageState.panelExpanded || !screen.deskWide)
            readonly property real panelWidth: pageState.panel === "map" ? 360 : 300

            Loader {
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                active: desk.visible && deskBody.panelAlone
                sourceComponent: panelComponent
                onLoaded: {
                    item.expandable = screen.deskWide
                    item.expanded = true
                }
            }
            Loader {
                id: sidePanel
                x: 24
                width: deskBody.panelWidth
                height: parent.height
                active: desk.visible && screen.panelShown && !deskBody.panelAlone
                sourceComponent: panelComponent
                onLoaded: {
                    item.expandable = true
                    item.expanded = false
                }
            }
            Item {
                id: deskColumn
                visible: !deskBody.panelAlone
                x: sidePanel.active ? sidePanel.x + sidePanel.width + 18 - 24 : 0
                width: parent.width - x
                height: parent.height

                Loader {
                    anchors.fill: parent
                    active: desk.visible
                    sourceComponent: screen.contentState === "ready" ? deskReady : stateComponent
                }
            }
        }
    }

    // An open side panel is part of the ready content: while the page loads, failed or
    // has nothing, its state view shows instead.
    readonly property bool panelShown: pageState.panel !== "none" && contentState === "ready"
    // The content state: "loading", "failed", "empty" or "ready".
    readonly property string contentState: pageModel.loading ? "loading"
                                         : (pageModel.loadError.length > 0 && !pageModel.holdsCards) ? "failed"
                                         : pageModel.isEmpty ? "empty" : "ready"

    Component {
        id: stateComponent
        ActivityStateView {
            mode: screen.contentState
            activity: pageModel
            onNewRequested: pageState.newCard()
        }
    }

    Component {
        id: deskReady
        Item {
            BoardFilterBar {
                id: whoBar
                width: parent.width
                controller: pageModel.controller
            }
            ActivityOfflineLine {
                id: offlineLine
                anchors.top: whoBar.bottom
                x: 24
                width: parent.width - 48
                visible: pageModel.offline
                height: visible ? implicitHeight : 0
            }
            TodayBoard {
                id: deskBoard
                visible: pageModel.tab !== "done" && pageModel.tab !== "archived"
                Connections {
                    target: screen
                    function onOpenGroupsRequested(waiting, working) { deskBoard.openGroups(waiting, working) }
                }
                anchors.top: offlineLine.bottom
                anchors.topMargin: 10
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                activity: pageModel
                focusedCardId: pageState.focusedCardId
                onEditRequested: (id) => pageState.edit(id)
            }
            // The done or archived list, made while its tab is shown.
            Loader {
                active: pageModel.tab === "done" || pageModel.tab === "archived"
                anchors.top: offlineLine.bottom
                anchors.topMargin: 10
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(760, parent.width - 48)
                anchors.bottom: parent.bottom
                sourceComponent: ActivityDeskList {
                    activity: pageModel
                    onEditRequested: (id) => pageState.edit(id)
                }
            }
        }
    }

    // The panel body: the schedule's planner in its titled frame, or Places, the life
    // map of the focused day, in a rounded, bordered box of its own.
    Component {
        id: panelComponent
        Item {
            id: panelBody
            property bool expandable: false
            property bool expanded: false
            ActivityPanelFrame {
                anchors.fill: parent
                visible: pageState.panel === "schedule"
                title: "Schedule"
                expandable: panelBody.expandable
                expanded: panelBody.expanded
                onCloseRequested: pageState.closePanel()
                onExpandRequested: pageState.panelExpanded = !pageState.panelExpanded
                Loader {
                    anchors.fill: parent
                    active: pageState.panel === "schedule"
                    sourceComponent: PlannerRail {
                        controller: pageModel.controller
                        expanded: pageState.panelExpanded
                        onOpenCardRequested: (cardId) => pageModel.openPlannedCard(cardId)
                        onOpenVisitRequested: pageState.togglePanel("map")
                        onOpenPostRequested: (post) => screen.openPost(post)
                        onOpenPlanRequested: (plan) => screen.openPlan(plan)
                    }
                }
            }
            Rectangle {
                objectName: "panel_places"
                visible: pageState.panel === "map"
                anchors.fill: parent
                radius: 12
                color: "transparent"
                border.width: 1
                border.color: AppTheme.dividerColor
                clip: true
                Loader {
                    objectName: "panel_map"
                    anchors.fill: parent
                    anchors.margins: 1
                    active: pageState.panel === "map"
                    source: "qrc:/qt/qml/Quillmere/features/map/view/MapScreen.qml"
                    // The map gets the panel's close action and, where the panel can be
                    // enlarged, whether it is and the action that flips it.
                    onLoaded: {
                        item.closeAction = () => pageState.closePanel()
                        item.expanded = Qt.binding(() => panelBody.expandable ? panelBody.expanded : null)
                        item.toggleExpandAction = Qt.binding(() => panelBody.expandable
                            ? (() => { pageState.panelExpanded = !pageState.panelExpanded }) : null)
                    }
                }
            }
        }
    }

    // A post or a plan of the planner, in its detail sheet without any action.
    ScheduledPostsController { id: postSheets }
    // The sheets follow the theme's palette while they are kept.
    function openPost(post) {
        if (!postSheet.item) {
            postSheet.setSource("qrc:/qt/qml/Quillmere/features/scheduler/details/PostDetailSheet.qml", { controller: postSheets, tones: postSheets.palette })
            postSheet.item.tones = Qt.binding(() => postSheets.palette)
        }
        postSheet.item.showPost(post)
    }
    function openPlan(plan) {
        if (!planSheet.item) {
            planSheet.setSource("qrc:/qt/qml/Quillmere/features/scheduler/details/ContentPlanDetailSheet.qml", { controller: postSheets, tones: postSheets.palette })
            planSheet.item.tones = Qt.binding(() => postSheets.palette)
        }
        planSheet.item.showPlan(plan)
    }
    Loader {
        id: postSheet
        objectName: "plannerPostSheet"
        anchors.fill: parent
        z: 20
    }
    Loader {
        id: planSheet
        objectName: "plannerPlanSheet"
        anchors.fill: parent
        z: 20
    }

    // ---- the phone and the narrow desk ----------------------------------------------------
    Item {
        id: listLayout
        objectName: "activity_list_layout"
        visible: screen.layoutMode === "phone" || screen.layoutMode === "narrow"
        anchors.fill: parent
        readonly property bool phone: screen.layoutMode === "phone"

        // The bar is made only for the phone and the narrow desk.
        Loader {
            id: bar
            width: parent.width
            active: listLayout.visible
            sourceComponent: ActivityListBar {
                screen: pageState
                activity: pageModel
                phone: listLayout.phone
                titleShown: pageState.titleShown
            }
        }
        Loader {
            anchors.top: bar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: newBar.visible ? newBar.top : parent.bottom
            active: listLayout.visible
            sourceComponent: screen.panelShown ? panelComponent
                           : screen.contentState === "ready" ? listReady : stateComponent
        }
        Component {
            id: listReady
            ActivityList {
                screen: pageState
                activity: pageModel
            }
        }
        Rectangle {
            id: newBar
            objectName: "activity_new_bar"
            visible: screen.layoutMode === "phone" && pageState.panel === "none"
            anchors.bottom: parent.bottom
            width: parent.width
            height: 56
            color: AppTheme.cardColor
            border.color: AppTheme.cardBorderColor
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                Rectangle {
                    width: 30
                    height: 30
                    radius: 15
                    color: AppTheme.accentColor
                    QmIcon {
                        anchors.centerIn: parent
                        size: 16
                        color: "white"
                        markup: '<path d="M12 5v14M5 12h14"/>'
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "New task"
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
            }
            QmTapArea {
                anchors.fill: parent
                name: "New task"
                ringRadius: 0
                onTapped: pageState.newCard()
            }
        }
    }

    // The archive is made when it is first opened, and kept.
    function openArchive() {
        if (archiveLoader.item === null)
            archiveLoader.setSource("board/ActivityArchiveDialog.qml", { activity: pageModel })
        const dialog = archiveLoader.item as ActivityArchiveDialog
        dialog.open()
    }
    Loader {
        id: archiveLoader
    }
    Connections {
        target: archiveLoader.item
        ignoreUnknownSignals: true
        function onEditRequested(id) { pageState.edit(id) }
    }
    ActivityEditorHost {
        id: editor
        activity: pageModel
    }
    AgentRunSheetHost {}
}
