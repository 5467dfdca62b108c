pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Quillmere

// How the person's posts perform: for one avatar and a period, the hero card (score,
// rate, publishing success, posts, posts per week, last sync and the refresh from the
// platforms), the engagement strip and the sections below it. Everything comes from
// the dashboard's controller.
Item {
    id: screen
    objectName: "analyticsDashboardScreen"

    property var page: ({})
    // The registered controller: the first page built starts it, a page built again
    // while it lives takes up its state.
    readonly property AnalyticsDashboardController controller: AnalyticsScreens.controllerFor(screen)
    readonly property bool light: AppTheme.isLightMode
    readonly property color ink: light ? "#1A1A2E" : "white"
    readonly property color hint: light ? "#78787F" : "#9B9B9B"
    readonly property color muted: light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
    readonly property var tones: ({ green: "#34D399", amber: "#F59E0B", red: "#FF6B6B", hint: screen.hint, accent: "#8B7CF6", ink: screen.ink, muted: screen.muted })

    // Between two colours; a chip's or a pill's choice moves along it over 200 ms, while
    // a change of brightness takes effect at once.
    function mix(a, b, t) {
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t)
    }
    readonly property color violet: "#8B7CF6"
    readonly property color violetEnd: "#9D8DF7"
    readonly property color violetRim: Qt.rgba(0.545, 0.486, 0.965, 0.4)
    readonly property color white: "white"

    Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }

    BusyIndicator {
        objectName: "analyticsSpinner"
        anchors.centerIn: parent
        visible: screen.controller.isLoading && !screen.controller.hasAnalytics
        running: visible
        palette.dark: Qt.rgba(0.545, 0.486, 0.965, 0.4)
        palette.text: Qt.rgba(0.545, 0.486, 0.965, 0.4)
    }
    Column {
        objectName: "analyticsEmpty"
        anchors.centerIn: parent
        visible: !screen.controller.isLoading && !screen.controller.hasAnalytics
        spacing: 8
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf201"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 48; color: AppTheme.dividerColor }
        Text { objectName: "analyticsEmptyTitle"; anchors.horizontalCenter: parent.horizontalCenter; text: "No analytics data yet"; font.family: AppTheme.fontFamily; font.pixelSize: 15; color: screen.hint }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Schedule some posts to see insights here"; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: Qt.rgba(screen.hint.r, screen.hint.g, screen.hint.b, 0.6) }
    }

    Flickable {
        id: body
        objectName: "analyticsBody"
        visible: screen.controller.hasAnalytics
        // The page runs on behind the frosted bar.
        anchors.fill: parent
        contentHeight: column.implicitHeight + 88 + appBar.height
        boundsBehavior: Flickable.DragAndOvershootBounds
        clip: true
        // The pointer's travel while the page stands at its top starts the pull too.
        DragHandler {
            target: null
            onActiveChanged: pullRefresh.follow(active, centroid.scenePosition.y)
            onCentroidChanged: if (active) pullRefresh.follow(true, centroid.scenePosition.y)
        }

        Column {
            id: column
            x: 16
            y: appBar.height + 8
            width: Math.min(body.width, 760) - 32
            spacing: 0

            // The avatars, when there are two or more.
            Flickable {
                objectName: "analyticsAvatars"
                visible: screen.controller.avatarChips.length > 0
                width: parent.width
                height: visible ? 46 : 0
                contentWidth: chipRow.implicitWidth
                flickableDirection: Flickable.HorizontalFlick
                clip: true
                Row {
                    id: chipRow
                    spacing: 8
                    Repeater {
                        model: screen.controller.avatarChips
                        delegate: Rectangle {
                            id: chip
                            required property var modelData
                            objectName: "analyticsAvatar_" + modelData.name
                            property real chosen: modelData.selected ? 1 : 0
                            Behavior on chosen { NumberAnimation { duration: 200 } }
                            height: 34
                            width: chipContent.implicitWidth + 24
                            radius: 17
                            border.width: 1
                            border.color: screen.mix(AppTheme.dividerColor, screen.violetRim, chosen)
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop { position: 0; color: screen.mix(AppTheme.cardColor, screen.violet, chip.chosen) }
                                GradientStop { position: 1; color: screen.mix(AppTheme.cardColor, screen.violetEnd, chip.chosen) }
                            }
                            Row {
                                id: chipContent
                                anchors.centerIn: parent
                                spacing: 6
                                QmRoundImage {
                                    objectName: "analyticsAvatarPicture"
                                    visible: chip.modelData.imageUrl.length > 0
                                    width: 18
                                    height: 18
                                    anchors.verticalCenter: parent.verticalCenter
                                    source: chip.modelData.imageUrl
                                    sourceWidth: 36
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: chip.modelData.name
                                    font.family: AppTheme.fontFamily
                                    font.pixelSize: 13
                                    font.weight: chip.modelData.selected ? Font.DemiBold : Font.Medium
                                    color: screen.mix(screen.hint, screen.white, chip.chosen)
                                }
                            }
                            QmTapArea { anchors.fill: parent; ringRadius: 17; role: Accessible.RadioButton; name: chip.modelData.name; checked: chip.modelData.selected === true; onTapped: screen.controller.selectAvatar(chip.modelData.id) }
                        }
                    }
                }
            }
            // The period.
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                bottomPadding: 14
                Repeater {
                    model: screen.controller.periods
                    delegate: Item {
                        id: pillSlot
                        required property var modelData
                        width: pill.width + 8
                        height: pill.height
                        Rectangle {
                            id: pill
                            objectName: "analyticsPeriod_" + pillSlot.modelData.label
                            property real chosen: pillSlot.modelData.selected ? 1 : 0
                            Behavior on chosen { NumberAnimation { duration: 200 } }
                            x: 4
                            width: pillText.implicitWidth + 28
                            height: pillText.implicitHeight + 14
                            radius: height / 2
                            border.width: 1
                            border.color: screen.mix(AppTheme.dividerColor, screen.violetRim, chosen)
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop { position: 0; color: screen.mix(AppTheme.cardColor, screen.violet, pill.chosen) }
                                GradientStop { position: 1; color: screen.mix(AppTheme.cardColor, screen.violetEnd, pill.chosen) }
                            }
                            Text {
                                id: pillText
                                anchors.centerIn: parent
                                text: pillSlot.modelData.label
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 13
                                font.weight: pillSlot.modelData.selected ? Font.DemiBold : Font.Normal
                                color: screen.mix(screen.hint, screen.white, pill.chosen)
                            }
                            QmTapArea { anchors.fill: parent; ringRadius: height / 2; role: Accessible.RadioButton; name: pillSlot.modelData.label; checked: pillSlot.modelData.selected === true; onTapped: screen.controller.setPeriod(pillSlot.modelData.days) }
                        }
                    }
                }
            }

            // The hero card.
            Rectangle {
                id: heroCard
                objectName: "analyticsHero"
                readonly property var hero: screen.controller.hero
                width: parent.width
                height: heroColumn.implicitHeight + 28
                radius: 14
                color: AppTheme.cardColor
                border.width: 1
                border.color: AppTheme.dividerColor
                Column {
                    id: heroColumn
                    x: 14
                    y: 14
                    width: parent.width - 28
                    spacing: 14
                    Item {
                        width: parent.width
                        height: 72
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 4
                            Text { text: "Engagement Score"; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: screen.hint }
                            Text { objectName: "analyticsScore"; text: heroCard.hero.scoreText; font.family: AppTheme.fontFamily; font.pixelSize: 28; font.bold: true; color: screen.ink }
                            Rectangle {
                                objectName: "analyticsRate"
                                visible: heroCard.hero.hasRate
                                readonly property color tint: screen.tones[heroCard.hero.rateTone]
                                width: rateText.implicitWidth + 14
                                height: 20
                                radius: 10
                                color: Qt.rgba(tint.r, tint.g, tint.b, heroCard.hero.rateTone === "hint" ? 0.1 : 0.15)
                                Text { id: rateText; objectName: "analyticsRateText"; anchors.centerIn: parent; text: heroCard.hero.rateText; font.family: AppTheme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold; color: parent.tint }
                            }
                        }
                        Item {
                            id: ring
                            objectName: "analyticsRing"
                            readonly property color tint: screen.tones[heroCard.hero.ringTone]
                            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                            width: 68
                            height: 68
                            Shape {
                                anchors.fill: parent
                                antialiasing: true
                                layer.enabled: true
                                layer.samples: 4
                                ShapePath {
                                    strokeColor: AppTheme.cardColor
                                    strokeWidth: 5
                                    fillColor: "transparent"
                                    PathAngleArc { centerX: 34; centerY: 34; radiusX: 31; radiusY: 31; startAngle: 0; sweepAngle: 360 }
                                }
                                ShapePath {
                                    strokeColor: ring.tint
                                    strokeWidth: 5
                                    capStyle: ShapePath.RoundCap
                                    fillColor: "transparent"
                                    PathAngleArc { centerX: 34; centerY: 34; radiusX: 31; radiusY: 31; startAngle: -90; sweepAngle: 360 * heroCard.hero.success }
                                }
                            }
                            Column {
                                anchors.centerIn: parent
                                Text { objectName: "analyticsSuccess"; anchors.horizontalCenter: parent.horizontalCenter; text: heroCard.hero.successText; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.bold: true; color: screen.ink }
                                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "success"; font.family: AppTheme.fontFamily; font.pixelSize: 9; color: screen.hint }
                            }
                        }
                    }
                    Row {
                        width: parent.width
                        spacing: 16
                        Repeater {
                            model: [
                                { icon: "\uf15c", value: heroCard.hero.posted, caption: "published", name: "analyticsPosted" },
                                { icon: "\uf625", value: heroCard.hero.perWeek, caption: "/week", name: "analyticsPerWeek" },
                                { icon: "\uf021", value: screen.controller.lastSyncText, caption: "last sync", name: "analyticsLastSync" }
                            ]
                            delegate: Row {
                                id: mini
                                required property var modelData
                                width: (heroColumn.width - 32) / 3
                                spacing: 6
                                Text { anchors.verticalCenter: parent.verticalCenter; text: mini.modelData.icon; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 13; color: Qt.rgba(0.545, 0.486, 0.965, 0.6) }
                                Column {
                                    Text { objectName: mini.modelData.name; text: mini.modelData.value; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold; color: screen.ink }
                                    Text { text: mini.modelData.caption; font.family: AppTheme.fontFamily; font.pixelSize: 10; color: screen.hint }
                                }
                            }
                        }
                    }
                    Column {
                        width: parent.width
                        spacing: 6
                        Rectangle {
                            objectName: "analyticsRefreshAnalytics"
                            width: parent.width
                            height: 40
                            radius: 10
                            color: screen.controller.isSyncing ? Qt.rgba(0.545, 0.486, 0.965, 0.4) : "#8B7CF6"
                            Row {
                                anchors.centerIn: parent
                                spacing: 8
                                BusyIndicator { objectName: "analyticsSyncSpinner"; visible: screen.controller.isSyncing; running: visible; width: 18; height: 18; opacity: 0.8; palette.dark: "white" ; palette.text: "white"}
                                Text { visible: !screen.controller.isSyncing; anchors.verticalCenter: parent.verticalCenter; text: "\uf0ed"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 13; color: "white" }
                                Text { objectName: "analyticsRefreshLabel"; anchors.verticalCenter: parent.verticalCenter; text: screen.controller.isSyncing ? "Fetching latest engagement\u2026" : "Refresh Analytics"; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: screen.controller.isSyncing ? Qt.rgba(1, 1, 1, 0.6) : "white" }
                            }
                            QmTapArea { anchors.fill: parent; enabled: !screen.controller.isSyncing; name: "Refresh Analytics"; onTapped: screen.controller.sync() }
                        }
                        Row {
                            width: parent.width
                            spacing: 6
                            Text { id: noteIcon; text: "\uf05a"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 10; color: Qt.rgba(screen.hint.r, screen.hint.g, screen.hint.b, 0.7) }
                            Text {
                                objectName: "analyticsSyncNote"
                                width: parent.width - noteIcon.width - 6
                                text: "Pulls each connected platform's latest posts in 1 call."
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 10
                                color: screen.hint
                                wrapMode: Text.Wrap
                                elide: Text.ElideRight
                                maximumLineCount: 2
                            }
                        }
                    }
                }
            }
            Item { width: 1; height: 16 }

            // The engagement strip.
            Flickable {
                objectName: "analyticsStrip"
                visible: screen.controller.hasStrip
                width: parent.width
                height: visible ? 94 : 0
                contentWidth: stripRow.implicitWidth
                flickableDirection: Flickable.HorizontalFlick
                clip: true
                Row {
                    id: stripRow
                    spacing: 8
                    Repeater {
                        model: screen.controller.strip
                        delegate: Rectangle {
                            id: tile
                            required property var modelData
                            readonly property color tint: modelData.color
                            width: 80
                            height: 78
                            radius: 12
                            color: Qt.rgba(tint.r, tint.g, tint.b, 0.08)
                            border.width: 1
                            border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)
                            Column {
                                anchors.centerIn: parent
                                spacing: 3
                                Text { anchors.horizontalCenter: parent.horizontalCenter; text: tile.modelData.icon; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 14; color: tile.tint }
                                Text { objectName: "analyticsStripValue"; anchors.horizontalCenter: parent.horizontalCenter; text: tile.modelData.value; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.bold: true; color: screen.ink }
                                Text { anchors.horizontalCenter: parent.horizontalCenter; text: tile.modelData.label; font.family: AppTheme.fontFamily; font.pixelSize: 10; color: screen.hint }
                            }
                        }
                    }
                }
            }

            AnalyticsSections { width: parent.width; sections: screen.controller.sections; insights: screen.controller.insights; tones: screen.tones }
        }
    }

    // Pulling the page down loads everything again: the accent's disc on the sheet
    // background comes down under the bar and turns until the load is over.
    Item {
        anchors { left: parent.left; right: parent.right; top: appBar.bottom; bottom: parent.bottom }
        PullRefreshIndicator {
            id: pullRefresh
            list: body
            enabled: body.visible
            disc: AppTheme.sheetBackground
            accent: "#8B7CF6"
            busy: screen.controller.isLoading
            onRefresh: () => { Qt.callLater(() => screen.controller.reload()) }
        }
    }

    Item {
        id: appBar
        objectName: "analyticsAppBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        readonly property bool shaders: GraphicsInfo.shaderType === GraphicsInfo.RhiShader
        // Frosted: what scrolls behind the bar is blurred (a Gaussian of deviation 18 where
        // shaders run; else drawn small and stretched back) under the card colour.
        ShaderEffectSource {
            id: behindBar
            objectName: "analyticsAppBarBackdrop"
            anchors.fill: parent
            visible: !appBar.shaders && body.visible
            sourceItem: body.visible ? body : null
            live: true
            smooth: true
            sourceRect: Qt.rect(0, 0, appBar.width, appBar.height)
            textureSize.width: appBar.shaders ? Math.max(1, appBar.width) : Math.max(1, Math.ceil(appBar.width / 8))
            textureSize.height: appBar.shaders ? Math.max(1, appBar.height) : Math.max(1, Math.ceil(appBar.height / 8))
        }
        // Made once there is a page to blur: the blur bakes its shader when it is made,
        // which an empty page's first visit would otherwise wait for. (Its own file: a
        // component declared here is bound to this page's context, which the loader's is
        // not.)
        Loader {
            anchors.fill: parent
            active: body.visible
            source: "AnalyticsBarBlur.qml"
            onLoaded: {
                item.visible = Qt.binding(() => appBar.shaders)
                item.source = Qt.binding(() => appBar.shaders ? behindBar : null)
            }
        }
        Rectangle { anchors.fill: parent; color: AppTheme.cardColor; opacity: 0.85 }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.dividerColor }
        Text { objectName: "analyticsTitle"; anchors.centerIn: parent; text: "Analytics"; font.family: AppTheme.fontFamily; font.pixelSize: 18; font.weight: Font.DemiBold; color: screen.ink }
        BusyIndicator {
            objectName: "analyticsReloadSpinner"
            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
            width: 22
            height: 22
            visible: screen.controller.isLoading
            running: visible
            palette.dark: Qt.rgba(0.545, 0.486, 0.965, 0.5)
            palette.text: Qt.rgba(0.545, 0.486, 0.965, 0.5)
        }
        Text {
            objectName: "analyticsReload"
            visible: !screen.controller.isLoading
            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
            text: "\uf2f9"
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 16
            color: screen.muted
            QmTapArea { anchors.fill: parent; anchors.margins: -8; name: "Reload"; onTapped: screen.controller.reload() }
        }
    }
}
