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
    readonly property var empties: ["No videos pending review\n\nYour automated videos will appear here for approval", "No approved videos yet\n\nApproved videos will be listed here", "No video reviews found"]

    VideoReviewsModel { id: reviews }
    Component.onCompleted: reviews.start()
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

    Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }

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

    Text {
        objectName: "reviewsEmpty"
        visible: view.lists[view.tab].length === 0
        anchors.centerIn: parent
        width: parent.width - 64
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: view.empties[view.tab]
        font.family: AppTheme.fontFamily
        font.pixelSize: 15
        color: AppTheme.textSecondary
    }

    ListView {
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom; margins: 16 }
        spacing: 14
        clip: true
        model: view.lists[view.tab]
        delegate: Rectangle {
            id: card
            required property var modelData
            objectName: "reviewCard"
            width: ListView.view.width
            height: Math.max(120, details.implicitHeight + 24)
            radius: 14
            color: AppTheme.cardColor
            border.width: 1
            border.color: AppTheme.dividerColor
            Rectangle {
                id: thumb
                width: 110
                height: parent.height
                radius: 14
                color: "#2A2A2A"
                clip: true
                Image { anchors.fill: parent; source: card.modelData.thumbnailUrl; fillMode: Image.PreserveAspectCrop; visible: status === Image.Ready }
                Text { anchors.centerIn: parent; text: "\uf008"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 22; color: "#777777" }
                Rectangle {
                    x: 6
                    y: 6
                    width: badgeText.implicitWidth + 12
                    height: 20
                    radius: 10
                    color: view.tint(card.modelData.badgeColor)
                    opacity: 0.85
                    Text { id: badgeText; objectName: "reviewBadge"; anchors.centerIn: parent; text: card.modelData.badge; font.family: AppTheme.fontFamily; font.pixelSize: 10; font.bold: true; color: "white" }
                }
            }
            Column {
                id: details
                anchors { left: thumb.right; leftMargin: 12; right: parent.right; rightMargin: 12; top: parent.top; topMargin: 12 }
                spacing: 6
                Text { width: parent.width; elide: Text.ElideRight; text: card.modelData.title; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
                Text { visible: card.modelData.description.length > 0; width: parent.width; wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight; text: card.modelData.description; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: AppTheme.textSecondary }
                Text { text: "\uf017  " + card.modelData.age; font.family: AppTheme.fontFamily; font.pixelSize: 11; color: AppTheme.textHint }
                Row {
                    visible: card.modelData.pending
                    width: parent.width
                    spacing: 8
                    AccountButton { objectName: "reviewReject"; width: (parent.width - 8) / 2; height: 34; label: "Reject"; icon: "\uf00d"; filled: false; outlined: true; tint: "#EF4444"; onClicked: view.rejecting = card.modelData.reviewId }
                    AccountButton { objectName: "reviewEdit"; width: (parent.width - 8) / 2; height: 34; label: "Edit"; icon: "\uf303"; filled: false; outlined: true; tint: "#3B82F6"; onClicked: reviews.edit(card.modelData.reviewId) }
                }
                AccountButton { objectName: "reviewPublish"; visible: card.modelData.pending; width: parent.width; height: 36; label: "Publish"; icon: "\uf1d8"; tint: "#22C55E"; onClicked: reviews.publish(card.modelData.reviewId, card) }
                Text {
                    objectName: "reviewPublishing"
                    visible: card.modelData.processing
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Publishing to social media... (tap to check)"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                    color: "#3B82F6"
                    MouseArea { anchors.fill: parent; onClicked: reviews.manualCheck(card.modelData.reviewId) }
                }
            }
        }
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
                    AccountButton { objectName: "reviewRejectConfirm"; width: 100; label: "Reject"; tint: "#EF4444"; onClicked: { reviews.reject(view.rejecting); view.rejecting = "" } }
                }
            }
        }
    }
}
