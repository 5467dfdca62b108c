pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The character row: cards 230 wide in list order, a spinner while the first page
// loads, else "Your characters will appear here". A scroll that ends within 100 px
// of the end loads the next page. The keys go through the cards in order, each one
// they reach scrolled into sight; the last loaded card they reach loads the next page
// too, and Tab goes on into it.
Item {
    id: section
    objectName: "chatPageCharacters"

    required property ChatPageWidgetsController controller
    property color ink: "white"
    signal characterTapped(var character)

    // Scrolls the row so the card at index is whole in sight; at the last card loaded,
    // the next page is asked for. The row's rows are kept by id, so the cards shown stay
    // made (and the keys stay on theirs) while the page's cards are added after them.
    // The card is brought in with the row's margin on either side kept (a plain
    // positionViewAtIndex would leave it flush with the row's edge).
    function reveal(index: int) {
        const card = row.itemAtIndex(index)
        if (card) {
            const least = row.originX - row.leftMargin
            const most = Math.max(least, row.originX + row.contentWidth + row.rightMargin - row.width)
            let x = row.contentX
            if (card.x + card.width > x + row.width - row.rightMargin)
                x = card.x + card.width + row.rightMargin - row.width
            if (card.x < x + row.leftMargin)
                x = card.x - row.leftMargin
            row.cancelFlick()
            row.contentX = Math.min(most, Math.max(least, x))
        } else {
            row.positionViewAtIndex(index, ListView.Contain)
        }
        if (index === row.count - 1 && section.controller.hasMoreCharacters)
            section.controller.characterRowKeysAtEnd()
    }

    readonly property bool showRow: !section.controller.charactersLoading && section.controller.characters.length > 0

    Item {
        objectName: "chatPageCharactersEmpty"
        anchors.fill: parent
        visible: !section.showRow
        BusyIndicator {
            objectName: "chatPageCharactersSpinner"
            anchors.centerIn: parent
            running: section.controller.charactersLoading
            visible: running
            palette.dark: AppTheme.isLightMode ? AppTheme.textPrimary : "white"
            palette.text: AppTheme.isLightMode ? AppTheme.textPrimary : "white"
        }
        Text {
            objectName: "chatPageCharactersEmptyText"
            anchors.centerIn: parent
            visible: !section.controller.charactersLoading
            text: "Your characters will appear here"
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            color: "grey"
        }
    }

    ListView {
        id: row
        objectName: "chatPageCharacterRow"
        anchors.fill: parent
        visible: section.showRow
        orientation: ListView.Horizontal
        spacing: 12
        leftMargin: 12
        rightMargin: 12
        clip: true
        boundsBehavior: Flickable.DragAndOvershootBounds
        model: section.controller.characterRows
        // Every card loaded is kept made, not only those in sight: Tab goes through the
        // cards in the order they are made, so a card let go and made again as the row
        // moved would be met out of order (or again) by the keys.
        cacheBuffer: Math.max(0, count * (230 + spacing))
        onMovementStarted: section.controller.characterRowScrollStarted()
        onMovementEnded: section.controller.characterRowScrollEnded(contentX - originX + leftMargin,
                                                                     Math.max(0, contentWidth + leftMargin + rightMargin - width))
        delegate: Rectangle {
            id: tile
            required property var card
            required property int index
            objectName: "chatPageCharacter_" + tile.index
            width: 230
            height: row.height
            radius: 14
            color: Qt.rgba(0, 0, 0, 0.35)
            border.width: tile.card.featured ? 2 : 1
            border.color: tile.card.featured ? Qt.rgba(0.61, 0.15, 0.69, 0.7) : Qt.rgba(0.5, 0.5, 0.5, 0.2)

            // A featured name glows purple around its card: rings fading outwards.
            Repeater {
                model: tile.card.featured ? 4 : 0
                Rectangle {
                    required property int index
                    objectName: "chatPageCharacterGlow"
                    z: -1
                    anchors.centerIn: parent
                    width: tile.width + 2 + 5 * (index + 1)
                    height: tile.height + 2 + 5 * (index + 1)
                    radius: tile.radius + 1 + 2.5 * (index + 1)
                    color: "transparent"
                    border.width: 3
                    border.color: Qt.rgba(0.61, 0.15, 0.69, 0.3 / (index + 1.5))
                }
            }

            // The picture: its left corners rounded as the card's, the photo cut to them.
            Item {
                id: picture
                objectName: "chatPageCharacterPicture"
                width: 55
                height: parent.height
                Rectangle {
                    anchors.fill: parent
                    radius: tile.radius
                    color: "#2A2A2A"
                }
                Rectangle {
                    x: parent.width / 2
                    width: parent.width / 2
                    height: parent.height
                    color: "#2A2A2A"
                }
                QmRoundImage {
                    id: photo
                    objectName: "chatPageCharacterPhoto"
                    anchors.fill: parent
                    radius: tile.radius
                    squareRight: true
                    source: tile.card.imageUrl || ""
                }
                Image {
                    objectName: "chatPageCharacterLogo"
                    anchors.centerIn: parent
                    width: 36; height: 36
                    visible: photo.status !== Image.Ready
                    source: "qrc:/qt/qml/Quillmere/assets/images/logo.png"
                    fillMode: Image.PreserveAspectFit
                    // Decoded at the mark's size, not the logo's own.
                    sourceSize.width: Math.ceil(width * Screen.devicePixelRatio)
                    sourceSize.height: Math.ceil(height * Screen.devicePixelRatio)
                }
            }
            Column {
                anchors { left: picture.right; right: parent.right; top: parent.top; bottom: parent.bottom; margins: 8 }
                spacing: 3
                Rectangle {
                    width: badge.implicitWidth + 10
                    height: badge.implicitHeight + 4
                    radius: 4
                    color: Qt.rgba(0.13, 0.59, 0.95, 0.15)
                    border.width: 1
                    border.color: Qt.rgba(0.13, 0.59, 0.95, 0.5)
                    Text { id: badge; anchors.centerIn: parent; text: "CHARACTER"; font.family: AppTheme.fontFamily; font.pixelSize: 8; font.weight: Font.Bold; color: "#90CAF9" }
                }
                Text {
                    objectName: "chatPageCharacterName"
                    width: parent.width
                    text: tile.card.name
                    elide: Text.ElideRight
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: section.ink
                }
                Text {
                    objectName: "chatPageCharacterTagline"
                    width: parent.width
                    text: tile.card.taglineText
                    elide: Text.ElideRight
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 11
                    color: "grey"
                }
                Rectangle {
                    width: parent.width
                    height: Math.max(0, tile.height - 16 - y)
                    radius: 6
                    color: Qt.rgba(0, 0, 0, 0.2)
                    Text {
                        objectName: "chatPageCharacterGreeting"
                        anchors.fill: parent
                        anchors.margins: 4
                        text: tile.card.greetingText
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 10
                        font.italic: true
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: "#C8C8C8"
                    }
                }
            }
            InkRipple { id: cardInk }
            // The card is a button named by its character (its tagline the description):
            // a click, or Enter or Space once Tab has reached it, opens it. A card the
            // keys reach scrolls wholly into the row.
            QmTapArea {
                objectName: "chatPageCharacterTap"
                anchors.fill: parent
                ringRadius: tile.radius
                ringColor: section.ink
                name: tile.card.name || ""
                description: tile.card.taglineText || ""
                onPressed: (mouse) => cardInk.tap(mouse.x, mouse.y)
                onTapped: section.characterTapped(tile.card)
                onActiveFocusChanged: if (activeFocus) section.reveal(tile.index)
            }
        }
    }
}
