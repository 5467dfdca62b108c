pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// Recommended avatars near the person's current one, with their match; a tap asks for
// that avatar's drawer.
Item {
    id: row
    property alias avatarId: sectionModel.avatarId
    property bool active: false
    readonly property DashboardSection section: sectionModel
    readonly property color hint: AppTheme.isLightMode ? "#78787F" : "#9B9B9B"
    signal opened(var avatar)

    height: 200
    DashboardSection { id: sectionModel; kind: "nearby" }
    onActiveChanged: if (active) sectionModel.start()
    Component.onCompleted: if (active) sectionModel.start()

    BusyIndicator { objectName: "dashboardNearbySpinner"; anchors.centerIn: parent; visible: sectionModel.isLoading && sectionModel.items.length === 0; running: visible; palette.dark: "#9C27B0" ; palette.text: "#9C27B0"}
    Column {
        anchors.centerIn: parent
        visible: !sectionModel.isLoading && sectionModel.items.length === 0
        spacing: 6
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf0c0"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 28; color: row.hint }
        Text { objectName: "dashboardNearbyEmpty"; anchors.horizontalCenter: parent.horizontalCenter; text: "No avatars available"; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: row.hint }
    }
    ListView {
        anchors.fill: parent
        orientation: ListView.Horizontal
        spacing: 12
        clip: true
        model: sectionModel.items
        delegate: GlassCard {
            id: card
            required property var modelData
            objectName: "dashboardNearbyCard_" + modelData.id
            width: 140
            height: 196
            radius: 12
            // A screen reader and the keys reach the card as the button that opens its drawer.
            Rectangle { objectName: "dashboardCardFocusRing"; anchors.fill: parent; z: 5; radius: card.radius; color: "transparent"; border.width: 2; border.color: AppTheme.accentColor; visible: cardTap.activeFocus }
            Item {
                id: portrait
                y: 10
                anchors.horizontalCenter: parent.horizontalCenter
                width: 100
                height: 100
                Rectangle {
                    objectName: "dashboardNearbyDisc"
                    anchors.fill: parent
                    radius: 50
                    // A plain card-colour disc while the picture loads; the dark one
                    // with a person when there is none or it failed.
                    readonly property bool loading: pic.status === Image.Loading
                    color: loading ? AppTheme.cardColor : "#3A3A44"
                    Text { anchors.centerIn: parent; visible: pic.status !== Image.Ready && !parent.loading; text: "\uf007"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 36; color: "#9B9B9B" }
                    QmRoundImage { id: pic; objectName: "dashboardNearbyPicture"; anchors.fill: parent; source: card.modelData.imageUrl; sourceWidth: 320; fadeMs: 180 }
                }
                Rectangle {
                    visible: card.modelData.match.length > 0
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    width: matchText.implicitWidth + 10
                    height: 18
                    radius: 9
                    color: "#FF4D8D"
                    Text { id: matchText; objectName: "dashboardNearbyMatch_" + card.modelData.id; anchors.centerIn: parent; text: card.modelData.match; font.family: AppTheme.fontFamily; font.pixelSize: 10; font.bold: true; color: "white" }
                }
            }
            Column {
                anchors.top: portrait.bottom
                anchors.topMargin: 8
                x: 8
                width: parent.width - 16
                spacing: 2
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 4
                    Text { width: Math.min(implicitWidth, card.width - 16 - (mark.shown ? mark.width + 4 : 0)); text: card.modelData.name; elide: Text.ElideRight; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.bold: true; color: AppTheme.textPrimary }
                    VerifiedMarkFor {
                        id: mark
                        anchors.verticalCenter: parent.verticalCenter
                        userId: card.modelData.userId
                        knownVerified: card.modelData.verified === null ? undefined : card.modelData.verified
                    }
                }
                Text {
                    objectName: "dashboardNearbyText_" + card.modelData.id
                    width: parent.width
                    visible: card.modelData.description.length > 0
                    horizontalAlignment: Text.AlignHCenter
                    text: card.modelData.description
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 11
                    color: row.hint
                }
            }
            // The card for a screen reader and the keys too; its ring is drawn over the picture.
            QmTapArea { id: cardTap; anchors.fill: parent; name: card.modelData.name; ringColor: "transparent"; onTapped: row.opened(card.modelData) }
        }
    }
}
