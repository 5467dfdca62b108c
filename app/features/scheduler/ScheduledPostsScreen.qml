pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The posting calendar: the month with a marker for each kind of post or plan on a
// day, the status filters, and the selected day's content plans and posts as cards.
// Everything shown comes from the screen's controller; a pull past the top, or the
// refresh button, loads the month again.
Item {
    id: screen
    objectName: "scheduledPostsScreen"

    // The page record of the navigator or the workspace.
    property var page: ({})
    // The route's controller: a page built again finds it as it was left.
    readonly property ScheduledPostsController controller: SchedulerScreens.controllerFor(screen)
    readonly property var tones: screen.controller.palette

    readonly property bool sheetShown: screen.shows(details) || screen.shows(planSheet) || screen.shows(reschedule) || confirm.visible
    function shows(loader: Loader): bool { return loader.item !== null && (loader.item as Item).visible }
    function back() {
        const view = screen.StackView.view
        if (view && screen.StackView.index > 0)
            view.pop()
    }
    function openAnalytics() {
        if (typeof ShellController !== "undefined" && ShellController.goToKey)
            ShellController.goToKey("analytics")
        else
            Navigator.push("AnalyticsDashboardScreen")
    }

    Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }

    Flickable {
        id: body
        objectName: "schedulerBody"
        // The page runs on behind the frosted bar.
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 80
        boundsBehavior: Flickable.DragAndOvershootBounds
        clip: true
        // The pointer's travel while the page stands at its top starts the pull too.
        DragHandler {
            target: null
            // Not through a sheet over the page.
            enabled: !screen.sheetShown
            yAxis.enabled: true
            xAxis.enabled: false
            onActiveChanged: pullRefresh.follow(active, centroid.scenePosition.y)
            onCentroidChanged: if (active) pullRefresh.follow(true, centroid.scenePosition.y)
        }

        Column {
            id: column
            x: 14
            width: Math.min(body.width, 760) - 28
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12
            topPadding: appBar.height + 12

            SchedulerCalendar { width: parent.width; controller: screen.controller; tones: screen.tones; swipeEnabled: !screen.sheetShown }
            SchedulerFilterBar { width: parent.width; controller: screen.controller; tones: screen.tones }
            Text {
                objectName: "schedulerDayLabel"
                text: screen.controller.dayLabel
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: screen.tones.muted
            }
            // While the lists load, the spinner is centred in what is left of the page below
            // the day's label (the page's 80 below the column included, nothing to scroll).
            Item {
                objectName: "schedulerBodyLoading"
                visible: screen.controller.bodyState === "spinner"
                width: parent.width
                height: Math.max(96, body.height - y - 80)
                BusyIndicator {
                    objectName: "schedulerBodySpinner"
                    running: parent.visible
                    anchors.centerIn: parent
                    palette.dark: Qt.rgba(0.545, 0.486, 0.965, 0.4)
                    palette.text: Qt.rgba(0.545, 0.486, 0.965, 0.4)
                }
            }
            Column {
                objectName: "schedulerEmpty"
                visible: screen.controller.bodyState === "empty"
                width: parent.width
                spacing: 10
                topPadding: 40
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "\uf274"
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Regular"
                    font.pixelSize: 40
                    color: AppTheme.dividerColor
                }
                Text {
                    objectName: "schedulerEmptyText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: screen.controller.emptyText
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    color: screen.tones.subtle
                }
            }
            Repeater {
                // A day's lists are empty but in the "list" state.
                model: screen.controller.selectedDayPlans
                delegate: SchedulerCardSlot {
                    id: planSlot
                    required property var modelData
                    required index
                    width: column.width
                    source: "ContentPlanCard.qml"
                    card: modelData
                    tones: screen.tones
                    view: body
                    listColumn: column
                    guessHeight: 120
                    Connections {
                        target: planSlot.made
                        ignoreUnknownSignals: true
                        function onOpened() { screen.showContentPlanDetailSheet(planSlot.modelData.planId) }
                    }
                }
            }
            Repeater {
                model: screen.controller.selectedDayPosts
                delegate: SchedulerCardSlot {
                    id: postSlot
                    required property var modelData
                    required index
                    width: column.width
                    source: "ScheduledPostCard.qml"
                    card: modelData
                    tones: screen.tones
                    view: body
                    listColumn: column
                    Connections {
                        target: postSlot.made
                        ignoreUnknownSignals: true
                        function onPublishAsked() { confirm.ask("Publish this post now?", () => screen.controller.publish(postSlot.modelData.draftId)) }
                        function onCancelAsked() { confirm.ask("Cancel this post?", () => screen.controller.cancel(postSlot.modelData.draftId)) }
                        function onRescheduleAsked() { screen.showRescheduleSheet(postSlot.modelData.draftId) }
                        function onLinkTapped(url) { screen.controller.openLink(url) }
                        function onOpened() { screen.showPostDetailSheet(postSlot.modelData.draftId) }
                    }
                }
            }
        }
    }

    // Pulling the page down loads the month again: a violet disc on the sheet
    // background comes down under the bar and turns until the load is over.
    Item {
        anchors { left: parent.left; right: parent.right; top: appBar.bottom; bottom: parent.bottom }
        PullRefreshIndicator {
            id: pullRefresh
            list: body
            disc: AppTheme.sheetBackground
            accent: "#8B7CF6"
            busy: screen.controller.isLoading
            onRefresh: () => { Qt.callLater(() => screen.controller.reload()) }
        }
    }

    Item {
        id: appBar
        objectName: "schedulerAppBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        z: 2
        readonly property bool shaders: GraphicsInfo.shaderType === GraphicsInfo.RhiShader
        // Frosted: what scrolls behind the bar is blurred under the card colour (where
        // shaders run; else drawn small and stretched back, which smears it alike).
        ShaderEffectSource {
            id: behindBar
            objectName: "schedulerAppBarBackdrop"
            anchors.fill: parent
            visible: !appBar.shaders
            sourceItem: body
            live: true
            smooth: true
            sourceRect: Qt.rect(0, 0, appBar.width, appBar.height)
            textureSize.width: appBar.shaders ? Math.max(1, appBar.width) : Math.max(1, Math.ceil(appBar.width / 6))
            textureSize.height: appBar.shaders ? Math.max(1, appBar.height) : Math.max(1, Math.ceil(appBar.height / 6))
        }
        QmGaussianBlur {
            objectName: "schedulerAppBarBlur"
            anchors.fill: parent
            visible: appBar.shaders
            source: appBar.shaders ? behindBar : null
            radius: 16
            samples: 17
            deviation: 8
        }
        Rectangle { anchors.fill: parent; color: AppTheme.cardColor; opacity: 0.85 }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.dividerColor }
        Text {
            objectName: "schedulerBack"
            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
            text: "\uf060"
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 17
            color: screen.tones.ink
            QmTapArea { anchors.fill: parent; anchors.margins: -8; name: "Back"; ringColor: AppTheme.accentColor; ringRadius: height / 2; onTapped: screen.back() }
        }
        Text {
            objectName: "schedulerTitle"
            anchors.centerIn: parent
            text: "Scheduled Posts"
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: screen.tones.ink
        }
        Row {
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            spacing: 14
            Text {
                objectName: "schedulerAnalytics"
                anchors.verticalCenter: parent.verticalCenter
                text: "\uf080"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 17
                color: screen.tones.violet
                ToolTip.visible: analyticsHover.hovered
                ToolTip.text: "Analytics"
                HoverHandler { id: analyticsHover }
                QmTapArea { anchors.fill: parent; anchors.margins: -6; name: "Analytics"; ringColor: AppTheme.accentColor; ringRadius: height / 2; onTapped: screen.openAnalytics() }
            }
            Item {
                width: 22
                height: 22
                anchors.verticalCenter: parent.verticalCenter
                BusyIndicator {
                    objectName: "schedulerRefreshSpinner"
                    anchors.fill: parent
                    visible: screen.controller.isLoading
                    running: visible
                    palette.dark: Qt.rgba(0.545, 0.486, 0.965, 0.5)
                    palette.text: Qt.rgba(0.545, 0.486, 0.965, 0.5)
                }
                Text {
                    objectName: "schedulerRefresh"
                    anchors.centerIn: parent
                    visible: !screen.controller.isLoading
                    text: "\uf2f9"
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 16
                    color: screen.tones.muted
                    QmTapArea { anchors.fill: parent; anchors.margins: -6; name: "Refresh"; ringColor: AppTheme.accentColor; ringRadius: height / 2; onTapped: screen.controller.reload() }
                }
            }
        }
    }

    // The sheets are made when they first open: the screen shows sooner.
    function showPostDetailSheet(id) {
        if (!details.item)
            details.setSource("details/PostDetailSheet.qml", { controller: screen.controller, tones: screen.tones })
        const sheet = details.item as PostDetailSheet
        sheet.openFor(id)
    }
    function showContentPlanDetailSheet(id) {
        if (!planSheet.item)
            planSheet.setSource("details/ContentPlanDetailSheet.qml", { controller: screen.controller, tones: screen.tones })
        const sheet = planSheet.item as ContentPlanDetailSheet
        sheet.openFor(id)
    }
    function showRescheduleSheet(id) {
        if (!reschedule.item)
            reschedule.setSource("SchedulerRescheduleSheet.qml", { controller: screen.controller, tones: screen.tones })
        const sheet = reschedule.item as SchedulerRescheduleSheet
        sheet.openFor(id)
    }

    Loader {
        id: details
        anchors.fill: parent
        z: 9
        onLoaded: item.tones = Qt.binding(() => screen.tones)
    }
    Connections {
        target: details.item
        ignoreUnknownSignals: true
        function onPublishNow(id) { confirm.ask("Publish this post now?", () => screen.controller.publish(id)) }
        function onCancel(id) { confirm.ask("Cancel this post?", () => screen.controller.cancel(id)) }
        function onReschedule(id) { screen.showRescheduleSheet(id) }
        function onLinkTapped(url) { screen.controller.openLink(url) }
    }
    Loader {
        id: planSheet
        anchors.fill: parent
        z: 9
        onLoaded: item.tones = Qt.binding(() => screen.tones)
    }
    SchedulerConfirmDialog { id: confirm; anchors.fill: parent; tones: screen.tones }
    Loader {
        id: reschedule
        anchors.fill: parent
        z: 10
        onLoaded: item.tones = Qt.binding(() => screen.tones)
    }
}
