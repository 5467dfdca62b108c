pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The dashboard's sections below the hero card: platform performance (rolling cards
// or the leaderboard), the top posts, the content mix and the smart insights. Each
// shows only when its figures are there; all of them are worked out in C++.
// A section with a heading is the heading, 8, the section and 16 before the next one.
Column {
    id: block
    property var sections: ({})
    property var insights: ({})
    property var tones: ({})
    readonly property color faintDivider: Qt.rgba(AppTheme.dividerColor.r, AppTheme.dividerColor.g, AppTheme.dividerColor.b, 0.3)
    spacing: 0

    function tint(mark) { return (mark.color || "").length > 0 ? mark.color : (tones[mark.tone] || tones.muted) }

    // A figure of the leaderboard or a top post: its icon in the hint colour and the value.
    component MetricChip: Row {
        id: chip
        property string icon
        property string value
        property var tones: ({})
        spacing: 4
        Text { anchors.verticalCenter: parent.verticalCenter; text: chip.icon; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 10; color: chip.tones.hint }
        Text { objectName: "analyticsChipValue"; anchors.verticalCenter: parent.verticalCenter; text: chip.value; font.family: AppTheme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium; color: chip.tones.muted }
    }
    // The faint line between two rows of a card, with "below" under it.
    component FaintDivider: Item {
        property int below: 12
        height: 1 + below
        Rectangle { width: parent.width; height: 1; color: Qt.rgba(AppTheme.dividerColor.r, AppTheme.dividerColor.g, AppTheme.dividerColor.b, 0.3) }
    }

    Column {
        objectName: "analyticsPlatformsSection"
        width: block.width
        visible: block.sections.platformsTitle !== undefined
        spacing: 8
        bottomPadding: 16
        AnalyticsHeading { tones: block.tones; objectName: "analyticsPlatformsTitle"; text: block.sections.platformsTitle || "" }
        Repeater {
            model: block.sections.rolling || []
            delegate: AnalyticsGlass {
                id: rolling
                width: block.width
                required property var modelData
                objectName: "analyticsRollingCard"
                Item {
                    width: parent.width
                    height: 36
                    Rectangle {
                        id: badge
                        readonly property color tint: block.tint(rolling.modelData.mark)
                        width: 32
                        height: 32
                        radius: 8
                        anchors.verticalCenter: parent.verticalCenter
                        color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)
                        Text { anchors.centerIn: parent; text: rolling.modelData.mark.icon; font.family: rolling.modelData.mark.brand ? AppTheme.brandIconFontFamily : AppTheme.iconFontFamily; font.styleName: rolling.modelData.mark.brand ? "Regular" : "Solid"; font.pixelSize: 14; color: badge.tint }
                    }
                    Column {
                        anchors { left: badge.right; leftMargin: 10; verticalCenter: parent.verticalCenter }
                        Text { objectName: "analyticsPlatformLabel"; text: rolling.modelData.label; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: block.tones.ink }
                        Text { objectName: "analyticsHandleLine"; visible: rolling.modelData.handleLine !== undefined; text: rolling.modelData.handleLine || ""; font.family: AppTheme.fontFamily; font.pixelSize: 11; color: block.tones.hint }
                    }
                    Rectangle {
                        readonly property color tint: block.tones[rolling.modelData.pill.tone]
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        width: pillText.implicitWidth + 14
                        height: 20
                        radius: 10
                        color: Qt.rgba(tint.r, tint.g, tint.b, rolling.modelData.pill.tone === "muted" ? 0.12 : 0.15)
                        Text { id: pillText; objectName: "analyticsSyncPill"; anchors.centerIn: parent; text: rolling.modelData.pill.text; font.family: AppTheme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold; color: parent.tint }
                    }
                }
                Text { objectName: "analyticsSyncError"; visible: rolling.modelData.error !== undefined; width: parent.width; wrapMode: Text.Wrap; text: rolling.modelData.error || ""; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: block.tones.amber }
                Row {
                    visible: rolling.modelData.cells !== undefined
                    width: parent.width
                    Repeater {
                        model: rolling.modelData.cells || []
                        delegate: Column {
                            id: cell
                            required property var modelData
                            width: rolling.width / Math.max(1, (rolling.modelData.cells || []).length) - 6
                            Row {
                                spacing: 4
                                Text { text: cell.modelData.icon; font.family: AppTheme.iconFontFamily; font.styleName: "Regular"; font.pixelSize: 10; color: block.tones.muted }
                                Text { text: cell.modelData.label; font.family: AppTheme.fontFamily; font.pixelSize: 11; color: block.tones.muted }
                            }
                            Text { objectName: "analyticsMetricValue"; text: cell.modelData.value; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.bold: true; color: block.tones.ink }
                        }
                    }
                }
                Column {
                    visible: rolling.modelData.topPosts !== undefined
                    width: parent.width
                    spacing: 6
                    Rectangle { width: parent.width; height: 1; color: AppTheme.dividerColor }
                    Text { text: "Top posts"; font.family: AppTheme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold; font.letterSpacing: 0.4; color: block.tones.muted }
                    Repeater {
                        model: rolling.modelData.topPosts || []
                        delegate: Item {
                            id: line
                            required property var modelData
                            width: parent.width
                            height: 20
                            Text { id: spark; anchors.verticalCenter: parent.verticalCenter; text: "\uf0d0"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 10; color: badge.tint; opacity: 0.7 }
                            Text { anchors.left: spark.right; anchors.leftMargin: 6; anchors.right: figure.left; anchors.rightMargin: 8; anchors.verticalCenter: parent.verticalCenter; text: line.modelData.title; elide: Text.ElideRight; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: block.tones.ink }
                            Text { id: figure; objectName: "analyticsTopPostFigure"; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; text: line.modelData.figure; font.family: AppTheme.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold; color: block.tones.muted }
                        }
                    }
                }
            }
        }
        AnalyticsGlass {
            objectName: "analyticsLeaderboard"
            width: block.width
            visible: block.sections.leaderboard !== undefined
            Repeater {
                model: block.sections.leaderboard || []
                delegate: Column {
                    id: entry
                    required property var modelData
                    readonly property color tint: block.tint(modelData.mark)
                    width: parent.width
                    spacing: 6
                    FaintDivider { objectName: "analyticsLeaderDivider"; visible: entry.modelData.rank > 0; width: parent.width; below: 6 }
                    Item {
                        width: parent.width
                        height: 28
                        Rectangle {
                            id: rankBadge
                            width: 26
                            height: 26
                            radius: 7
                            anchors.verticalCenter: parent.verticalCenter
                            color: Qt.rgba(entry.tint.r, entry.tint.g, entry.tint.b, 0.12)
                            Text {
                                objectName: "analyticsRank"
                                anchors.centerIn: parent
                                text: entry.modelData.rank === 0 ? "\uf091" : (entry.modelData.rank < 3 ? "\uf5a2" : String(entry.modelData.rank + 1))
                                font.family: entry.modelData.rank < 3 ? AppTheme.iconFontFamily : AppTheme.fontFamily
                                font.styleName: entry.modelData.rank < 3 ? "Solid" : ""
                                font.bold: entry.modelData.rank >= 3
                                font.pixelSize: 12
                                color: entry.tint
                            }
                        }
                        // The platform's mark: the application's own logo for its feed.
                        Item {
                            id: leaderMark
                            anchors { left: rankBadge.right; leftMargin: 8; verticalCenter: parent.verticalCenter }
                            width: 16
                            height: 16
                            Image {
                                objectName: "analyticsLeaderLogo"
                                visible: entry.modelData.mark.isApp === true
                                anchors.fill: parent
                                source: visible ? QmAssets.logoPng : ""
                                sourceSize.width: 32
                                sourceSize.height: 32
                                fillMode: Image.PreserveAspectFit
                            }
                            Text {
                                objectName: "analyticsLeaderMark"
                                visible: entry.modelData.mark.isApp !== true
                                anchors.centerIn: parent
                                text: entry.modelData.mark.icon
                                font.family: entry.modelData.mark.brand ? AppTheme.brandIconFontFamily : AppTheme.iconFontFamily
                                font.styleName: entry.modelData.mark.brand ? "Regular" : "Solid"
                                font.pixelSize: 13
                                color: entry.tint
                            }
                        }
                        Text { objectName: "analyticsLeaderName"; anchors { left: leaderMark.right; leftMargin: 8; right: leaderFigures.left; rightMargin: 8; verticalCenter: parent.verticalCenter } elide: Text.ElideRight; text: entry.modelData.name; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: block.tones.ink }
                        Row {
                            id: leaderFigures
                            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                            spacing: 8
                            Rectangle { width: postsText.implicitWidth + 12; height: 20; radius: 10; color: Qt.rgba(entry.tint.r, entry.tint.g, entry.tint.b, 0.1); Text { id: postsText; anchors.centerIn: parent; text: entry.modelData.posts; font.family: AppTheme.fontFamily; font.pixelSize: 11; color: entry.tint } }
                            Text { objectName: "analyticsLeaderRate"; anchors.verticalCenter: parent.verticalCenter; text: entry.modelData.rate; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold; color: block.tones[entry.modelData.rateTone] }
                        }
                    }
                    Rectangle {
                        objectName: "analyticsLeaderTrack"
                        width: parent.width
                        height: 6
                        radius: 3
                        color: AppTheme.cardColor
                        Rectangle { objectName: "analyticsLeaderBar"; width: parent.width * entry.modelData.fill; height: parent.height; radius: 3; color: entry.tint }
                    }
                    Item {
                        width: parent.width
                        height: Math.max(leaderChips.implicitHeight, leaderScore.implicitHeight)
                        Row {
                            id: leaderChips
                            objectName: "analyticsLeaderChips"
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 12
                            MetricChip { tones: block.tones; icon: "\uf06e"; value: entry.modelData.views }
                            MetricChip { tones: block.tones; icon: "\uf004"; value: entry.modelData.likes }
                            MetricChip { tones: block.tones; icon: "\uf075"; value: entry.modelData.comments }
                            MetricChip { tones: block.tones; icon: "\uf1e0"; value: entry.modelData.shares }
                        }
                        Text { id: leaderScore; objectName: "analyticsLeaderScore"; anchors { right: parent.right; verticalCenter: parent.verticalCenter } text: entry.modelData.score; font.family: AppTheme.fontFamily; font.pixelSize: 12; font.bold: true; color: block.tones.accent }
                    }
                }
            }
        }
    }

    Column {
        objectName: "analyticsTopPostsSection"
        width: block.width
        visible: block.sections.topPosts !== undefined
        spacing: 8
        bottomPadding: 16
        AnalyticsHeading { tones: block.tones; objectName: "analyticsTopPostsTitle"; text: "Top Performing Posts" }
        AnalyticsGlass {
            objectName: "analyticsTopPosts"
            width: block.width
            Repeater {
                model: block.sections.topPosts || []
                delegate: Column {
                    id: topPost
                    required property var modelData
                    required property int index
                    width: parent.width
                    FaintDivider { objectName: "analyticsTopDivider"; visible: topPost.index > 0; width: parent.width }
                    Item {
                        width: parent.width
                        height: 44
                        Rectangle {
                            id: rank
                            objectName: "analyticsTopBadge"
                            width: 32
                            height: 32
                            radius: 8
                            anchors.verticalCenter: parent.verticalCenter
                            color: topPost.modelData.gold ? "transparent" : AppTheme.cardColor
                            // The first one's badge: gold fading from the left.
                            Rectangle {
                                objectName: "analyticsTopGold"
                                visible: topPost.modelData.gold === true
                                anchors.fill: parent
                                radius: parent.radius
                                gradient: Gradient {
                                    orientation: Gradient.Horizontal
                                    GradientStop { position: 0; color: Qt.rgba(1, 0.843, 0, 0.3) }
                                    GradientStop { position: 1; color: Qt.rgba(1, 0.843, 0, 0.1) }
                                }
                            }
                            Text { objectName: "analyticsTopRank"; anchors.centerIn: parent; text: topPost.modelData.rank; font.family: AppTheme.fontFamily; font.pixelSize: 12; font.bold: true; color: topPost.modelData.gold ? "#FFD700" : block.tones.hint }
                        }
                        Column {
                            anchors { left: rank.right; leftMargin: 10; right: topFigures.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
                            spacing: 3
                            Text { objectName: "analyticsTopTitle"; width: parent.width; text: topPost.modelData.title; elide: Text.ElideRight; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.Medium; color: block.tones.ink }
                            Row {
                                spacing: 4
                                Repeater {
                                    model: topPost.modelData.marks || []
                                    delegate: Text {
                                        required property var modelData
                                        objectName: "analyticsTopMark"
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: modelData.icon
                                        font.family: modelData.brand ? AppTheme.brandIconFontFamily : AppTheme.iconFontFamily
                                        font.styleName: modelData.brand ? "Regular" : "Solid"
                                        font.pixelSize: 10
                                        color: block.tint(modelData)
                                    }
                                }
                                Text { objectName: "analyticsTopDate"; visible: text.length > 0; leftPadding: 2; anchors.verticalCenter: parent.verticalCenter; text: topPost.modelData.date || ""; font.family: AppTheme.fontFamily; font.pixelSize: 11; color: block.tones.hint }
                            }
                        }
                        Column {
                            id: topFigures
                            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                            spacing: 3
                            Text { objectName: "analyticsTopScore"; anchors.right: parent.right; text: topPost.modelData.score; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.bold: true; color: block.tones.accent }
                            Row {
                                objectName: "analyticsTopChips"
                                anchors.right: parent.right
                                spacing: 8
                                MetricChip { tones: block.tones; icon: "\uf06e"; value: topPost.modelData.views }
                                MetricChip { tones: block.tones; icon: "\uf004"; value: topPost.modelData.likes }
                                MetricChip { tones: block.tones; icon: "\uf075"; value: topPost.modelData.comments }
                            }
                        }
                    }
                }
            }
        }
    }

    Column {
        objectName: "analyticsContentMixSection"
        width: block.width
        visible: block.sections.contentMix !== undefined
        spacing: 8
        bottomPadding: 16
        AnalyticsHeading { tones: block.tones; objectName: "analyticsContentMixTitle"; text: "Content Mix" }
        AnalyticsGlass {
            objectName: "analyticsContentMix"
            width: block.width
            Repeater {
                model: block.sections.contentMix || []
                delegate: Item {
                    id: mix
                    required property var modelData
                    width: parent.width
                    height: 34
                    Text { id: mixIcon; anchors.verticalCenter: parent.verticalCenter; text: mix.modelData.icon; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 13; color: mix.modelData.color }
                    Text { id: mixLabel; anchors.left: mixIcon.right; anchors.leftMargin: 8; anchors.verticalCenter: parent.verticalCenter; width: 90; text: mix.modelData.label; elide: Text.ElideRight; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: block.tones.ink }
                    Rectangle {
                        objectName: "analyticsMixTrack"
                        anchors { left: mixLabel.right; leftMargin: 8; right: mixFigures.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                        height: 6
                        radius: 3
                        color: AppTheme.cardColor
                        Rectangle { width: parent.width * mix.modelData.fill; height: parent.height; radius: 3; color: mix.modelData.color }
                    }
                    Column {
                        id: mixFigures
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        width: 80
                        Text { anchors.right: parent.right; text: mix.modelData.views; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: block.tones.muted }
                        Text { anchors.right: parent.right; text: mix.modelData.posts; font.family: AppTheme.fontFamily; font.pixelSize: 11; color: block.tones.hint }
                    }
                }
            }
        }
    }

    Column {
        objectName: "analyticsInsightsSection"
        width: block.width
        visible: block.insights.shown === true
        spacing: 8
        bottomPadding: 16
        AnalyticsHeading { tones: block.tones; objectName: "analyticsInsightsTitle"; text: "Smart Insights" }
        AnalyticsGlass {
            width: block.width
            visible: block.insights.bestDay !== undefined || block.insights.peakHour !== undefined
            Repeater {
                model: [
                    { label: "Best day to post", value: block.insights.bestDay, icon: "\uf133", tone: "green", name: "analyticsBestDay" },
                    { label: "Peak engagement hour", value: block.insights.peakHour, icon: "\uf017", tone: "amber", name: "analyticsPeakHour" }
                ]
                delegate: Row {
                    id: insight
                    required property var modelData
                    visible: modelData.value !== undefined
                    spacing: 10
                    Rectangle {
                        readonly property color tint: block.tones[insight.modelData.tone]
                        width: 32
                        height: 32
                        radius: 8
                        color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
                        Text { anchors.centerIn: parent; text: insight.modelData.icon; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 13; color: parent.tint }
                    }
                    Column {
                        Text { text: insight.modelData.label; font.family: AppTheme.fontFamily; font.pixelSize: 11; color: block.tones.hint }
                        Text { objectName: insight.modelData.name; text: insight.modelData.value || ""; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: block.tones.ink }
                    }
                }
            }
        }
        AnalyticsGlass {
            objectName: "analyticsHeatmap"
            width: block.width
            visible: block.insights.heatmap !== undefined
            Row {
                width: parent.width
                Repeater {
                    model: block.insights.heatmap || []
                    delegate: Column {
                        id: day
                        required property var modelData
                        width: parent.width / 7
                        spacing: 4
                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: Math.min(36, parent.width - 6)
                            height: width
                            radius: 8
                            color: day.modelData.count > 0 ? Qt.rgba(0.545, 0.486, 0.965, day.modelData.alpha) : AppTheme.cardColor
                            border.width: 1
                            border.color: day.modelData.count > 0 ? Qt.rgba(0.545, 0.486, 0.965, 0.3) : block.faintDivider
                            Text { objectName: "analyticsHeatCell"; anchors.centerIn: parent; text: day.modelData.text; font.family: AppTheme.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold; color: day.modelData.count > 0 ? "white" : Qt.rgba(block.tones.hint.r, block.tones.hint.g, block.tones.hint.b, 0.4) }
                        }
                        Text { anchors.horizontalCenter: parent.horizontalCenter; text: day.modelData.initial; font.family: AppTheme.fontFamily; font.pixelSize: 11; color: day.modelData.count > 0 ? block.tones.muted : Qt.rgba(block.tones.hint.r, block.tones.hint.g, block.tones.hint.b, 0.5) }
                    }
                }
            }
        }
        Text { visible: block.insights.slots !== undefined; text: "Recommended Posting Slots"; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.Medium; color: block.tones.muted }
        Repeater {
            model: block.insights.slots || []
            delegate: Rectangle {
                id: slotTile
                required property var modelData
                objectName: "analyticsSlot"
                width: block.width
                height: slotColumn.implicitHeight + 20
                radius: 12
                border.width: 1
                border.color: Qt.rgba(0.545, 0.486, 0.965, 0.15)
                color: "transparent"
                QmDiagonalFill {
                    objectName: "analyticsSlotFill"
                    z: -1
                    anchors.fill: parent
                    radius: parent.radius
                    from: Qt.rgba(0.545, 0.486, 0.965, 0.08)
                    to: Qt.rgba(0.545, 0.486, 0.965, 0.03)
                }
                Row {
                    x: 12
                    y: 10
                    spacing: 10
                    Text { text: "\uf0d0"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 13; color: "#9D8DF7" }
                    Column {
                        id: slotColumn
                        width: slotTile.width - 50
                        Row {
                            spacing: 6
                            Text { objectName: "analyticsSlotWhen"; text: slotTile.modelData.when; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.Medium; color: block.tones.ink }
                            Text { anchors.baseline: parent.children[0].baseline; text: slotTile.modelData.tz; font.family: AppTheme.fontFamily; font.pixelSize: 11; color: block.tones.hint }
                        }
                        Text { width: parent.width; wrapMode: Text.Wrap; text: slotTile.modelData.reason; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: block.tones.hint }
                    }
                }
            }
        }
    }
}
