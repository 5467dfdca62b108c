pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// A row of character or scene cards; a tap asks for the card's detail drawer.
Item {
    id: row
    property alias kind: sectionModel.kind
    property alias avatarId: sectionModel.avatarId
    property bool active: false
    property string emptyText: ""
    property string placeholderGlyph: ""
    readonly property DashboardSection section: sectionModel
    readonly property color hint: AppTheme.isLightMode ? "#78787F" : "#9B9B9B"
    signal opened(var card)
    // Half the row's width less 20, kept between 160 and 260 on a wide window.
    readonly property real cardWidth: Math.min(260, Math.max(160, width / 2 - 20))

    // The row of cards is 260 high; the loading and empty faces 240.
    height: sectionModel.items.length > 0 ? 260 : 240
    DashboardSection { id: sectionModel }
    onActiveChanged: if (active) sectionModel.start()
    Component.onCompleted: if (active) sectionModel.start()

    BusyIndicator { objectName: row.objectName + "Spinner"; anchors.centerIn: parent; visible: sectionModel.isLoading && sectionModel.items.length === 0; running: visible; palette.dark: "#9C27B0" ; palette.text: "#9C27B0"}
    Column {
        anchors.centerIn: parent
        visible: !sectionModel.isLoading && sectionModel.items.length === 0
        spacing: 6
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: row.placeholderGlyph; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 28; color: row.hint }
        Text { objectName: row.objectName + "Empty"; anchors.horizontalCenter: parent.horizontalCenter; text: row.emptyText; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: row.hint }
    }
    ListView {
        anchors.fill: parent
        orientation: ListView.Horizontal
        spacing: 8
        clip: true
        model: sectionModel.items
        delegate: GlassCard {
            id: card
            required property var modelData
            objectName: row.objectName + "Card_" + modelData.id
            width: row.cardWidth
            height: 250
            radius: 12
            // A screen reader and the keys reach the card as the button that opens its drawer.
            Rectangle { objectName: "dashboardCardFocusRing"; anchors.fill: parent; z: 5; radius: card.radius; color: "transparent"; border.width: 2; border.color: AppTheme.accentColor; visible: cardTap.activeFocus }
            // Dark grey with the placeholder when there is no picture or it failed; a
            // card-colour box while it loads.
            Rectangle {
                id: picture
                objectName: "cardPictureArea"
                readonly property bool loading: img.status === Image.Loading
                width: parent.width
                height: 160
                radius: 12
                color: loading ? AppTheme.cardColor : "#2A2A33"
                Text { objectName: "cardPlaceholder"; anchors.centerIn: parent; visible: img.status !== Image.Ready && !picture.loading; text: row.placeholderGlyph; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 36; color: "#9B9B9B" }
                QmRoundImage { id: img; objectName: "cardPicture"; anchors.fill: parent; radius: picture.radius; squareBottom: true; alignTop: row.kind === "characters"; source: card.modelData.imageUrl; sourceWidth: 480; fadeMs: 180 }
            }
            Column {
                x: 10
                anchors.top: picture.bottom
                anchors.topMargin: 8
                width: parent.width - 20
                spacing: 3
                Text { width: parent.width; text: card.modelData.title; elide: Text.ElideRight; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.bold: true; color: AppTheme.textPrimary }
                Text { width: parent.width; visible: card.modelData.line.length > 0; text: card.modelData.line; elide: Text.ElideRight; font.family: AppTheme.fontFamily; font.pixelSize: 11; color: row.hint }
                Text { width: parent.width; visible: card.modelData.description.length > 0; text: card.modelData.description; elide: Text.ElideRight; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: row.hint }
                Text { objectName: "cardCounts"; text: "\uf004 " + card.modelData.likes + "   \uf075 " + card.modelData.interactions; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 11; color: row.hint }
            }
            // The card for a screen reader and the keys too; its ring is drawn over the picture.
            QmTapArea { id: cardTap; anchors.fill: parent; name: card.modelData.title; ringColor: "transparent"; onTapped: row.opened(card.modelData.card) }
        }
    }
}
