pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The avatars found for the person, as a message carries them: "Found N avatars in
// sync" over a strip of cards (picture, match score, name, short description). A tap
// on a card opens it.
Item {
    id: widget
    objectName: "avatarResultsWidget"
    property var results: []
    property string header: ""
    // "Start Chat" in a result's drawer.
    signal open(var result)

    // A card's detail drawer.
    function showAvatarDrawer(result) { resultDrawer.openWith(result) }

    implicitHeight: results.length === 0 ? 0 : headerRow.height + 8 + 180
    visible: results.length > 0

    Row {
        id: headerRow
        spacing: 6
        height: 22
        QmIcon {
            size: 18
            color: "#C8A2F0"
            markup: ChatIcons.people
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: widget.header
            font.family: "Urbanist"
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: AppTheme.textPrimary
        }
    }
    ListView {
        id: resultsRow
        objectName: "avatarResultsRow"
        y: headerRow.height + 8
        width: parent.width
        height: 180
        orientation: ListView.Horizontal
        spacing: 12
        clip: true
        model: widget.results
        // Every card is kept made (a message carries a few): Tab goes through the cards
        // in the order they are made, so a card let go and made again as the strip moved
        // would be met out of order going back.
        cacheBuffer: Math.max(0, count * (130 + spacing))
        // A frosted card; a tap spreads an ink over it and opens its drawer. A card the
        // keys reach is scrolled wholly into the strip.
        delegate: GlassCard {
            id: card
            required property var modelData
            required property int index
            objectName: "avatarResultCard"
            width: 130
            height: 180
            radius: 16
            Item {
                id: pictureBox
                y: 10
                anchors.horizontalCenter: parent.horizontalCenter
                width: 90
                height: 90
                Rectangle {
                    anchors.fill: parent
                    radius: 45
                    color: "#333333"
                    QmRoundImage {
                        id: picture
                        anchors.fill: parent
                        source: card.modelData.imageUrl
                    }
                    BusyIndicator {
                        objectName: "avatarResultCardSpinner"
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        visible: picture.status === Image.Loading
                        running: visible
                        palette.dark: "#9C6ADE"
                        palette.text: "#9C6ADE"
                    }
                    QmIcon {
                        anchors.centerIn: parent
                        visible: picture.status !== Image.Ready && picture.status !== Image.Loading
                        size: 36
                        color: "#BBBBBB"
                        markup: ChatIcons.person
                    }
                }
                SoftShadow {
                    visible: scoreBadge.visible
                    anchors.fill: scoreBadge
                    radius: scoreBadge.radius
                    offsetY: 1
                    blur: 4
                    color: Qt.rgba(0, 0, 0, 0.25)
                }
                Rectangle {
                    id: scoreBadge
                    objectName: "avatarResultCardScore"
                    visible: card.modelData.hasScore === true
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.rightMargin: -4
                    anchors.bottomMargin: -4
                    width: scoreText.implicitWidth + 10
                    height: 20
                    radius: 10
                    color: card.modelData.scoreColor || "transparent"
                    border.color: AppTheme.dividerColor
                    Text {
                        id: scoreText
                        anchors.centerIn: parent
                        text: (card.modelData.score || 0) + "%"
                        font.family: "Urbanist"
                        font.bold: true
                        font.pixelSize: 11
                        color: "white"
                    }
                }
            }
            Text {
                y: pictureBox.y + 98
                width: parent.width - 12
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                text: card.modelData.name
                elide: Text.ElideRight
                font.family: "Urbanist"
                font.bold: true
                font.pixelSize: 13
                color: AppTheme.textPrimary
            }
            Text {
                y: pictureBox.y + 118
                width: parent.width - 12
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                visible: text !== ""
                text: card.modelData.description
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                font.family: "Urbanist"
                font.pixelSize: 11
                color: AppTheme.textSecondary
            }
            InkRipple {
                id: cardInk
                color: Qt.rgba(AppTheme.textPrimary.r, AppTheme.textPrimary.g, AppTheme.textPrimary.b, 0.12)
            }
            QmTapArea {
                objectName: "avatarResultCardTap"
                anchors.fill: parent
                ringRadius: 16
                name: card.modelData.name || "Anonymous"
                description: "Open the avatar"
                onPressed: (mouse) => cardInk.tap(mouse.x, mouse.y)
                onTapped: widget.showAvatarDrawer(card.modelData)
                onActiveFocusChanged: if (activeFocus) resultsRow.positionViewAtIndex(card.index, ListView.Contain)
            }
        }
    }
    AvatarResultDrawer {
        id: resultDrawer
        onStartChat: result => widget.open(result)
        onOpenProfile: (userId, avatarId) => Navigator.push("ProfileScreen", { userId: userId, avatarId: avatarId })
    }
}
