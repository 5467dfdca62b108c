pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// A picture card of a character or a scene: the picture (or a gradient with a person
// or film icon), a shade, the author badge on a large card, "Private" or a scene's
// first tag, the title, its text and the like and interaction counts.
Item {
    id: card
    objectName: "libraryCard"

    property var item: ({})
    property bool large: false
    property bool isPrivate: false
    signal tapped()

    readonly property bool scene: item.kind === "scenario"
    readonly property string tag: !isPrivate && large && scene ? (item.tag || "") : ""

    Accessible.role: Accessible.Button
    Accessible.name: item.title || ""

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 18
        clip: true
        color: "transparent"
        QmDiagonalFill {
            z: -1
            anchors.fill: parent
            radius: parent.radius
            from: AppTheme.isLightMode ? AppTheme.cardColor : Qt.rgba(1, 1, 1, 0.08)
            to: AppTheme.accentColor
        }
        Text {
            objectName: "libraryCardFallback"
            anchors.centerIn: parent
            visible: picture.status !== Image.Ready
            text: card.scene ? "\ue131" : "\uf007"
            font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.weight: Font.Black
            font.pixelSize: card.large ? 48 : 32
            color: "white"
        }
        Image {
            id: picture
            objectName: "libraryCardPicture"
            anchors.fill: parent
            source: card.item.picture || ""
            fillMode: Image.PreserveAspectCrop
            // Decoded at the card's size, not the picture's own.
            sourceSize.width: Math.ceil(width * Screen.devicePixelRatio)
            sourceSize.height: Math.ceil(height * Screen.devicePixelRatio)
            verticalAlignment: Image.AlignTop
            asynchronous: true
            visible: status === Image.Ready
        }
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.3; color: "transparent" }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, card.large ? 0.85 : 0.7) }
            }
        }
    }

    component Badge: Rectangle {
        id: badge
        property string label: ""
        property string glyph: ""
        property color tint: "white"
        // The glyph's outline form (the icon font's regular style).
        property bool outline: false
        property real maxWidth: 120
        height: 24
        radius: 12
        width: Math.min(maxWidth, badgeRow.implicitWidth + 16)
        color: Qt.rgba(0, 0, 0, 0.45)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.25)
        clip: true
        Row {
            id: badgeRow
            anchors.verticalCenter: parent.verticalCenter
            x: 8
            spacing: 5
            Text { id: badgeIcon; objectName: badge.objectName + "Icon"; visible: badge.glyph.length > 0; text: badge.glyph; font.family: AppTheme.iconFontFamily; font.styleName: badge.outline ? "Regular" : "Solid"; font.weight: badge.outline ? Font.Normal : Font.Black; font.pixelSize: 10; color: badge.tint; anchors.verticalCenter: parent.verticalCenter }
            // Short of room the text first shrinks (down to 8), then is cut.
            Text {
                objectName: badge.objectName + "Text"
                readonly property real room: badge.maxWidth - 16 - (badge.glyph.length > 0 ? badgeIcon.implicitWidth + badgeRow.spacing : 0)
                width: Math.min(natural.advanceWidth + 1, room)
                height: 16
                verticalAlignment: Text.AlignVCenter
                text: badge.label
                elide: Text.ElideRight
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 8
                font.family: AppTheme.fontFamily
                font.pixelSize: 11
                font.weight: Font.Bold
                color: "white"
                TextMetrics {
                    id: natural
                    text: badge.label
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 11
                    font.weight: Font.Bold
                }
            }
        }
    }

    Row {
        anchors { left: parent.left; top: parent.top; margins: 10 }
        visible: card.large
        Badge {
            objectName: "libraryCardAuthor"
            label: (card.item.author || "").length > 0 ? card.item.author : "Your Avatar"
            glyph: "\uf007"
            outline: true
            maxWidth: 130
        }
        VerifiedMarkFor {
            anchors.verticalCenter: parent.verticalCenter
            userId: card.large ? (card.item.authorUid || "") : ""
            leadingGap: 4
        }
    }
    Badge {
        objectName: "libraryCardPrivate"
        visible: card.isPrivate
        anchors { right: parent.right; top: parent.top; margins: 10 }
        label: "Private"
        glyph: "\uf023"
        tint: AppTheme.accentColor
        maxWidth: 80
    }
    Badge {
        objectName: "libraryCardTag"
        visible: card.tag.length > 0
        anchors { right: parent.right; top: parent.top; margins: 10 }
        label: card.tag
        maxWidth: 100
    }

    Column {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 12 }
        spacing: 4
        Text {
            objectName: "libraryCardTitle"
            width: parent.width
            text: card.item.title || ""
            wrapMode: Text.WordWrap
            maximumLineCount: card.large ? 2 : 1
            elide: Text.ElideRight
            font.family: AppTheme.fontFamily
            font.pixelSize: card.large ? 20 : 14
            font.weight: Font.Bold
            color: "white"
        }
        Text {
            objectName: "libraryCardText"
            visible: text.length > 0
            width: parent.width
            text: card.item.text || ""
            wrapMode: Text.WordWrap
            maximumLineCount: card.large ? 3 : 2
            elide: Text.ElideRight
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            color: Qt.rgba(1, 1, 1, 0.8)
        }
        // The two counts, and a forward arrow at the row's end.
        Item {
            width: parent.width
            height: 24
            Row {
                spacing: 6
                Badge { objectName: "libraryCardLikes"; label: String(card.item.likes || 0); glyph: "\uf004"; tint: "#FF8A80" }
                Badge { label: String(card.item.interactions || 0); glyph: card.scene ? "\uf0e7" : "\uf075"; tint: "#80DEEA" }
            }
            Text {
                objectName: "libraryCardArrow"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "\uf061"
                font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.weight: Font.Black
                font.pixelSize: card.large ? 16 : 12
                color: Qt.rgba(1, 1, 1, 0.85)
            }
        }
    }
    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: card.tapped() }
}
