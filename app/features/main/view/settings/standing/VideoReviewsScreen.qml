pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The videos waiting for the person's review, in three tabs: publish, edit or reject
// each; while one is publishing its row asks again on a tap.
Item {
    id: view
    objectName: "videoReviewsScreen"

    property var page: ({})
    property int tab: 0
    property string rejecting: ""
    readonly property VideoReviewsModel model: reviews
    readonly property var lists: [reviews.pending, reviews.approved, reviews.all]
    readonly property var emptyIcons: ["\uf008", "\uf058", "\uf87c"]
    readonly property var empties: ["No videos pending review\n\nYour automated videos will appear here for approval", "No approved videos yet\n\nApproved videos will be listed here", "No video reviews found"]

    VideoReviewsModel { id: reviews }
    Component.onCompleted: reviews.start()
    onTabChanged: reviews.follow(view.tab)
    Component.onDestruction: reviews.stop()

    function back() {
        if (view.page && view.page.frame)
            view.page.frame.back()
        else
            Navigator.back()
    }
    function tint(name) {
        return ({ orange: "#F59E0B", blue: "#3B82F6", green: "#22C55E", red: "#EF4444", purple: "#A855F7" })[name] || "#9CA3AF"
    }

    ThemedBackground { animate: false }

    Item {
        id: bar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        Text {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "\uf053"
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 16
            color: AppTheme.textPrimary
            MouseArea { anchors.fill: parent; anchors.margins: -10; onClicked: view.back() }
        }
        Row {
            anchors.centerIn: parent
            spacing: 6
            Repeater {
                model: ["Pending", "Approved", "History"]
                delegate: Rectangle {
                    id: tabButton
                    required property string modelData
                    required property int index
                    objectName: "reviewsTab_" + modelData
                    width: tabLabel.implicitWidth + 24
                    height: 32
                    radius: 16
                    color: view.tab === index ? AppTheme.accentColor : Qt.rgba(0.5, 0.5, 0.5, 0.12)
                    Text { id: tabLabel; anchors.centerIn: parent; text: tabButton.modelData; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.bold: view.tab === tabButton.index; color: view.tab === tabButton.index ? "white" : AppTheme.textPrimary }
                    MouseArea { anchors.fill: parent; onClicked: view.tab = tabButton.index }
                }
            }
        }
    }

    // The three tabs side by side; the row slides to the one chosen. A tab's list
    // starts the first time the tab is drawn.
    Item {
        id: pages
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        clip: true
        // Pages at fixed places (a Row would close up the hidden ones).
        Item {
            id: strip
            x: -view.tab * pages.width
            width: 3 * pages.width
            height: pages.height
            Behavior on x {
                enabled: pages.width > 0
                NumberAnimation { id: slide; duration: 300; easing.type: Easing.OutCubic }
            }
            Repeater {
                model: 3
                delegate: Item {
                    id: tabPage
                    required property int index
                    readonly property var shownList: view.lists[tabPage.index]
                    readonly property bool waiting: !reviews.loaded[tabPage.index] && tabPage.shownList.length === 0
                    objectName: "reviewsPage" + index
                    x: tabPage.index * pages.width
                    width: pages.width
                    height: pages.height
                    visible: view.tab === tabPage.index || slide.running

                    QmSpinner {
                        objectName: "reviewsLoading"
                        visible: tabPage.waiting
                        running: visible
                        anchors.centerIn: parent
                        color: AppTheme.accentColor
                    }
                    Column {
                        objectName: "reviewsEmptyState"
                        visible: !tabPage.waiting && tabPage.shownList.length === 0
                        anchors.centerIn: parent
                        width: parent.width - 64
                        spacing: 16
                        Text {
                            objectName: "reviewsEmptyIcon"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: view.emptyIcons[tabPage.index]
                            font.family: AppTheme.iconFontFamily
                            font.styleName: "Solid"
                            font.pixelSize: 64
                            color: AppTheme.textHint
                        }
                        Text {
                            objectName: "reviewsEmpty"
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: view.empties[tabPage.index]
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 15
                            color: AppTheme.textSecondary
                        }
                    }
                    ListView {
                        anchors { fill: parent; margins: 16 }
                        spacing: 14
                        clip: true
                        model: tabPage.shownList
                        delegate: cardDelegate
                    }
                }
            }
        }
    }

    Component {
        id: cardDelegate
        Rectangle {
            id: card
            required property var modelData
            objectName: "reviewCard"
            width: ListView.view.width
            height: Math.max(120, details.implicitHeight + 24)
            radius: 14
            color: AppTheme.cardColor
            border.width: 1
            border.color: AppTheme.dividerColor
            // The thumbnail column: the cover, a spinner while it loads, the film
            // placeholder when there is none; a play button and the status badge over it.
            Item {
                id: thumb
                objectName: "reviewThumbnail"
                width: 110
                height: parent.height
                Rectangle { anchors.fill: parent; radius: 14; color: "#2A2A2A" }
                // Squares off the right corners: only the card's left corners are round.
                Rectangle { anchors { right: parent.right; top: parent.top; bottom: parent.bottom } width: 14; color: "#2A2A2A" }
                Image {
                    id: cover
                    objectName: "reviewCover"
                    anchors.fill: parent
                    source: card.modelData.thumbnailSource
                    fillMode: Image.PreserveAspectCrop
                    // Decoded at the thumbnail's size, not the picture's own.
                    sourceSize.width: Math.ceil(width * Screen.devicePixelRatio)
                    sourceSize.height: Math.ceil(height * Screen.devicePixelRatio)
                    asynchronous: true
                    clip: true
                    visible: status === Image.Ready
                }
                QmSpinner {
                    objectName: "reviewCoverLoading"
                    visible: cover.status === Image.Loading
                    running: visible
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    strokeWidth: 2
                    color: "white"
                }
                Text {
                    objectName: "reviewCoverPlaceholder"
                    visible: cover.status === Image.Null || cover.status === Image.Error
                    anchors.centerIn: parent
                    text: "\uf008"
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 22
                    color: "#777777"
                }
                Rectangle {
                    objectName: "reviewPlay"
                    anchors.centerIn: parent
                    width: 36
                    height: 36
                    radius: 18
                    color: "white"
                    Text {
                        anchors.centerIn: parent
                        anchors.horizontalCenterOffset: 1
                        text: "\uf04b"
                        font.family: AppTheme.iconFontFamily
                        font.styleName: "Solid"
                        font.pixelSize: 14
                        color: "#1A1A2E"
                    }
                }
                Rectangle {
                    anchors { left: parent.left; right: parent.right; top: parent.top; margins: 6 }
                    height: 20
                    radius: 10
                    color: view.tint(card.modelData.badgeColor)
                    opacity: 0.85
                    Text { id: badgeText; objectName: "reviewBadge"; anchors.centerIn: parent; width: parent.width - 8; horizontalAlignment: Text.AlignHCenter; elide: Text.ElideRight; text: card.modelData.badge; font.family: AppTheme.fontFamily; font.pixelSize: 10; font.bold: true; color: "white" }
                }
                MouseArea {
                    objectName: "reviewThumbnailTap"
                    anchors.fill: parent
                    onClicked: view.play(card.modelData)
                }
            }
            Column {
                id: details
                anchors { left: thumb.right; leftMargin: 12; right: parent.right; rightMargin: 12; top: parent.top; topMargin: 12 }
                spacing: 6
                Text { width: parent.width; elide: Text.ElideRight; maximumLineCount: 1; text: card.modelData.title; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
                Text { visible: card.modelData.description.length > 0; width: parent.width; wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight; text: card.modelData.description; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: AppTheme.textSecondary }
                Row {
                    spacing: 5
                    Text { objectName: "reviewClock"; anchors.verticalCenter: parent.verticalCenter; text: "\uf017"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 11; color: AppTheme.textHint }
                    Text { objectName: "reviewAge"; anchors.verticalCenter: parent.verticalCenter; text: card.modelData.age; font.family: AppTheme.fontFamily; font.pixelSize: 11; color: AppTheme.textHint }
                }
                Row {
                    visible: card.modelData.pending
                    width: parent.width
                    spacing: 8
                    AccountButton { objectName: "reviewReject"; width: (parent.width - 8) / 2; height: 34; label: "Reject"; icon: "\uf00d"; filled: false; outlined: true; tint: "#EF4444"; onClicked: view.rejecting = card.modelData.reviewId }
                    AccountButton { objectName: "reviewEdit"; width: (parent.width - 8) / 2; height: 34; label: "Edit"; icon: "\uf303"; filled: false; outlined: true; tint: "#3B82F6"; onClicked: reviews.handleEdit(card.modelData.reviewId) }
                }
                AccountButton { objectName: "reviewPublish"; visible: card.modelData.pending; width: parent.width; height: 36; label: "Publish"; icon: "\uf1d8"; tint: "#22C55E"; onClicked: reviews.handleApprove(card.modelData.reviewId, card) }
                Item {
                    objectName: "reviewPublishing"
                    visible: card.modelData.processing
                    width: parent.width
                    height: publishingText.implicitHeight
                    QmSpinner {
                        objectName: "reviewPublishingSpinner"
                        running: parent.visible
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: 14
                        strokeWidth: 2
                        color: "#3B82F6"
                    }
                    Text {
                        id: publishingText
                        objectName: "reviewPublishingText"
                        x: 22
                        width: parent.width - 22
                        wrapMode: Text.Wrap
                        text: "Publishing to social media... (tap to check)"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                        color: "#3B82F6"
                    }
                    MouseArea { anchors.fill: parent; onClicked: reviews.manualCheckStatus(card.modelData.reviewId) }
                }
            }
        }
    }

    // The full-screen player of a card's video, made when it opens and released when
    // it closes.
    function play(row) {
        player.setSource("../../search_agent/widgets/video/FullScreenVideoPlayer.qml", {
            source: row.videoUrl, title: row.title, thumbnail: row.thumbnailUrl, visible: true
        })
    }
    Loader {
        id: player
        objectName: "reviewPlayerLoader"
    }
    Connections {
        target: player.item
        ignoreUnknownSignals: true
        function onClosed() { player.source = "" }
    }

    Item {
        objectName: "reviewRejectDialog"
        anchors.fill: parent
        visible: view.rejecting.length > 0
        z: 5
        Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.5); MouseArea { anchors.fill: parent } }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 400)
            height: rejectColumn.implicitHeight + 40
            radius: 16
            color: AppTheme.cardColorElevated
            Column {
                id: rejectColumn
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 12
                Text { text: "Reject Video?"; font.family: AppTheme.fontFamily; font.pixelSize: 18; font.bold: true; color: AppTheme.textPrimary }
                Text { width: parent.width; wrapMode: Text.Wrap; text: "This video will not be published. You can request a redo instead."; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textSecondary }
                Row {
                    anchors.right: parent.right
                    spacing: 10
                    AccountButton { width: 100; label: "Cancel"; filled: false; outlined: true; tint: AppTheme.textSecondary; onClicked: view.rejecting = "" }
                    AccountButton { objectName: "reviewRejectConfirm"; width: 100; label: "Reject"; tint: "#EF4444"; onClicked: { reviews.handleReject(view.rejecting); view.rejecting = "" } }
                }
            }
        }
    }
}
