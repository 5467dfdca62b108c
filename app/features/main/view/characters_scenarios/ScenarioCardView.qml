pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The tall card of one scene: the picture (9 of 14 parts), then on dark glass its
// badges, title, creator, description, goals and characters, and the like and
// interaction counts. The like badge toggles the like (the host hears the new count
// through likesChanged); a tap elsewhere runs tapped().
Item {
    id: card
    objectName: "scenarioCard"

    property var scenario: ({})
    property bool tappable: true
    readonly property DetailDrawerController controller: item
    signal tapped()
    signal likesChanged(string sceneId, int likes)

    DetailDrawerController {
        id: item
        scenario: card.scenario
        quietLikeFailure: true
        onSnackChanged: snack.show(item.snack)
        onLikeChanged: card.likesChanged(item.itemId, item.likes)
    }
    Component.onCompleted: item.checkLikeStatus()
    Component.onDestruction: item.close()

    // The soft shadow under the card.
    SoftShadow {
        objectName: "scenarioCardShadow"
        anchors.fill: frame
        radius: frame.radius
        offsetY: 6
        blur: 18
        color: Qt.rgba(0, 0, 0, 0.35)
    }
    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 20
        color: Qt.rgba(0.08, 0.08, 0.12, 0.92)
        border.width: 1
        border.color: Qt.rgba(0.6, 0.6, 0.6, 0.35)
    }

    Item {
        id: pictureArea
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: card.height * 9 / 14
        Rectangle {
            id: pictureMask
            anchors.fill: parent
            radius: 20
            color: "#FF2A2A32"
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 20; color: parent.color }
        }
        // Rounded at the top by a painted path, which every scene graph draws (a mask
        // effect draws nothing on the software one).
        QmRoundImage {
            id: photo
            objectName: "scenarioCardPicture"
            anchors.fill: parent
            source: item.picture
            radius: 20
            squareBottom: true
        }
        // While the picture loads: a diagonal dark gradient under the logo, in the
        // area's shape (rounded at the top).
        Canvas {
            objectName: "scenarioCardLoadingBack"
            anchors.fill: parent
            visible: photo.status === Image.Loading
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const r = 20
                const g = ctx.createLinearGradient(0, 0, width, height)
                g.addColorStop(0, "#34344A")
                g.addColorStop(1, "#0A0A10")
                ctx.fillStyle = g
                ctx.beginPath()
                ctx.moveTo(0, height)
                ctx.lineTo(0, r)
                ctx.arcTo(0, 0, r, 0, r)
                ctx.lineTo(width - r, 0)
                ctx.arcTo(width, 0, width, r, r)
                ctx.lineTo(width, height)
                ctx.closePath()
                ctx.fill()
            }
        }
        Column {
            objectName: "scenarioCardLoading"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.verticalCenter
            anchors.topMargin: 56
            visible: photo.status === Image.Loading
            spacing: 8
            QmLoading {
                objectName: "scenarioCardSpinner"
                anchors.horizontalCenter: parent.horizontalCenter
                size: 22
                color: "#FF8B5CF6"
            }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Loading..."; color: "#FFB0B0C0"; font.family: AppTheme.fontFamily; font.pixelSize: 12 }
        }
        Image {
            objectName: "scenarioCardLogo"
            anchors.centerIn: parent
            width: 96
            height: 96
            visible: photo.status !== Image.Ready
            opacity: photo.status === Image.Loading ? 0.6 : 1
            source: "qrc:/qt/qml/Quillmere/assets/images/logo.png"
            fillMode: Image.PreserveAspectFit
            // Decoded at the mark's size, not the logo's own.
            sourceSize.width: Math.ceil(width * Screen.devicePixelRatio)
            sourceSize.height: Math.ceil(height * Screen.devicePixelRatio)
        }
    }

    Rectangle {
        id: textArea
        anchors { left: parent.left; right: parent.right; top: pictureArea.bottom; bottom: parent.bottom }
        color: Qt.rgba(0, 0, 0, 0.7)
        radius: 20
        Rectangle { anchors.top: parent.top; width: parent.width; height: 20; color: parent.color }

        Flickable {
            anchors { left: parent.left; right: parent.right; top: parent.top; bottom: counts.top }
            anchors.margins: 14
            contentHeight: details.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: details
                width: parent.width
                spacing: 6
                Flickable {
                    width: parent.width
                    height: 24
                    contentWidth: badges.implicitWidth
                    clip: true
                    Row {
                        id: badges
                        spacing: 6
                        component Badge: Rectangle {
                            property string label: ""
                            property color tint: "#FF8B5CF6"
                            width: badgeText.implicitWidth + 14
                            height: 22
                            radius: 11
                            color: Qt.rgba(tint.r, tint.g, tint.b, 0.22)
                            Text { id: badgeText; anchors.centerIn: parent; text: parent.label; color: parent.tint; font.family: AppTheme.fontFamily; font.pixelSize: 10; font.weight: Font.Bold }
                        }
                        Badge { objectName: "scenarioCardKind"; label: "SCENARIO" }
                        Repeater {
                            model: item.tags
                            delegate: Badge {
                                required property string modelData
                                objectName: "scenarioCardTag"
                                label: modelData.toUpperCase()
                                tint: "#FF60A5FA"
                            }
                        }
                        Badge {
                            objectName: "scenarioCardChallenges"
                            visible: item.challengeCount > 0
                            label: item.challengeCount + " CHALLENGES"
                            tint: "#FFFB923C"
                        }
                    }
                }
                Text {
                    objectName: "scenarioCardTitle"
                    width: parent.width
                    text: item.name
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    color: "white"
                }
                Text {
                    objectName: "scenarioCardCreator"
                    width: parent.width
                    text: "by " + item.creatorName
                    elide: Text.ElideRight
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                    font.italic: true
                    color: "#FF9CA3AF"
                }
                Text { visible: item.description.length > 0; text: "DESCRIPTION"; color: "#FFB0B0C0"; font.family: AppTheme.fontFamily; font.pixelSize: 10; font.weight: Font.Bold }
                Text {
                    objectName: "scenarioCardDescription"
                    visible: item.description.length > 0
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: item.description
                    color: "#FFE5E7EB"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                }
                Text { visible: item.goals.length > 0; text: "GOALS"; color: "#FFFBBF24"; font.family: AppTheme.fontFamily; font.pixelSize: 10; font.weight: Font.Bold }
                Text {
                    objectName: "scenarioCardGoals"
                    visible: item.goals.length > 0
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: item.goalsLine
                    color: "#FFFBBF24"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                }
                Text { visible: item.characters.length > 0; text: "CHARACTERS"; color: "#FF4ADE80"; font.family: AppTheme.fontFamily; font.pixelSize: 10; font.weight: Font.Bold }
                Text {
                    objectName: "scenarioCardCharacters"
                    visible: item.characters.length > 0
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: item.charactersLine
                    color: "#FF4ADE80"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                }
            }
        }

        Row {
            id: counts
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            spacing: 8
            Rectangle {
                id: likeBadge
                objectName: "scenarioCardLike"
                width: likeRow.implicitWidth + 18
                height: 28
                radius: 14
                color: item.liked ? "#33EF4444" : "#1AEF4444"
                Row {
                    id: likeRow
                    anchors.centerIn: parent
                    spacing: 5
                    Text {
                        objectName: "scenarioCardHeart"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\uf004"
                        font.family: AppTheme.iconFontFamily
                        font.styleName: item.liked ? "Solid" : "Regular"
                        font.weight: item.liked ? Font.Black : Font.Normal
                        font.pixelSize: 13
                        color: item.liked ? "#FFEF4444" : "#FFFCA5A5"
                    }
                    Text {
                        objectName: "scenarioCardLikes"
                        anchors.verticalCenter: parent.verticalCenter
                        text: item.likes
                        color: item.liked ? "#FFEF4444" : "#FFFCA5A5"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                }
            }
            Rectangle {
                objectName: "scenarioCardInteractions"
                width: talkRow.implicitWidth + 18
                height: 28
                radius: 14
                color: "#1A60A5FA"
                Row {
                    id: talkRow
                    anchors.centerIn: parent
                    spacing: 5
                    QmIcon { anchors.verticalCenter: parent.verticalCenter; size: 13; color: "#FF60A5FA"; markup: '<path d="M4 5h16v11H9l-5 4z"/>' }
                    Text {
                        objectName: "scenarioCardInteractionCount"
                        text: item.interactionCount
                        color: "#FF60A5FA"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                }
            }
        }
    }

    // Over everything: the like badge toggles the like, anywhere else runs tapped().
    // (The text area scrolls with the wheel underneath.)
    MouseArea {
        objectName: "scenarioCardTapArea"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: mouse => {
            const onLike = likeBadge.mapFromItem(this, mouse.x, mouse.y)
            if (likeBadge.contains(onLike))
                item.toggleLike()
            else if (card.tappable)
                card.tapped()
        }
    }

    Rectangle {
        id: snack
        objectName: "scenarioCardSnack"
        property string message: ""
        function show(text) {
            message = text
            visible = true
            snackTimer.restart()
        }
        visible: false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 56
        width: snackText.implicitWidth + 28
        height: snackText.implicitHeight + 20
        radius: 10
        color: "#FFE8E8EE"
        Text { id: snackText; objectName: "scenarioCardSnackText"; anchors.centerIn: parent; text: snack.message; color: "#FF1A1A2E"; font.family: AppTheme.fontFamily; font.pixelSize: 13 }
        Timer { id: snackTimer; interval: 2000; onTriggered: snack.visible = false }
    }
}
