pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// One character or scene in a tall sheet over the current screen: its picture, name,
// who made it, tagline or summary, the like button, Edit (the owner's) and Talk or
// Play, then the character's category, about and backstory, or the scene's
// description, themes, goals and characters. Opened with a card map and, when the
// opener can start a story, startable: Talk or Play then opens the story screen.
Popup {
    id: drawer
    objectName: "detailDrawer"

    property var character: ({})
    property var scenario: ({})
    property bool startable: false
    // Talk or Play opens the story screen itself; an opener that starts the story
    // its own way clears it and handles started().
    property bool opensStory: true
    readonly property DetailDrawerController controller: item

    signal editRequested(string id, bool scene)
    signal profileRequested(string accountId, string avatarId)
    // A like was stored: the opener's card takes the item's new count.
    signal likesChanged(bool scene, string itemId, int likes)
    signal started(var storyArguments)

    DetailDrawerController {
        id: item
        character: drawer.character
        scenario: drawer.scenario
        canStart: drawer.startable
        onSnackChanged: snack.show(item.snack)
        onLikesStored: (scene, id, likes) => drawer.likesChanged(scene, id, likes)
    }

    onOpened: item.open()
    onClosed: item.close()

    // Modal over the screen as it is: nothing dims it.
    modal: true
    dim: false
    padding: 0
    width: parent ? Math.min(parent.width, 720) : 640
    // The sheet opens at 90 % of the window and is dragged between 80 and 90 % by its
    // handle; a drag well below 80 % dismisses it.
    property real heightFraction: 0.9
    onAboutToShow: heightFraction = 0.9
    height: parent ? parent.height * heightFraction : 800
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    background: Rectangle {
        color: AppTheme.sheetBackground
        radius: 20
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 20; color: parent.color }
    }

    component Card: Rectangle {
        id: card
        property string heading: ""
        // A Font Awesome glyph before the heading, when the card has one.
        property string headingIcon: ""
        default property alias content: inner.data
        width: parent ? parent.width : 0
        height: inner.implicitHeight + 28
        radius: 16
        color: AppTheme.cardColor
        border.width: 1
        border.color: AppTheme.cardBorderColor
        Column {
            id: inner
            x: 14
            y: 14
            width: card.width - 28
            spacing: 8
            Row {
                spacing: 8
                Text {
                    objectName: card.objectName + "Icon"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: card.headingIcon.length > 0
                    text: card.headingIcon
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.weight: Font.Black
                    font.pixelSize: 14
                    color: AppTheme.accentColor
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.heading
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.Bold
                    color: AppTheme.textPrimary
                }
            }
        }
    }
    component Chip: Rectangle {
        id: chip
        property string label: ""
        property string icon: ""
        width: chipRow.implicitWidth + 24
        height: 30
        radius: 15
        color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.14)
        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 6
            QmIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: chip.icon.length > 0
                size: 14
                color: AppTheme.accentColor
                markup: chip.icon
            }
        Text {
            id: chipLabel
            anchors.verticalCenter: parent.verticalCenter
            text: chip.label
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: AppTheme.textPrimary
        }
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            x: 20
            width: scroller.width - 40
            spacing: 14

            Item {
                objectName: "detailDrawerHandle"
                width: parent.width
                height: 20
                Rectangle {
                    anchors.centerIn: parent
                    width: 40
                    height: 4
                    radius: 2
                    color: AppTheme.dividerColor
                }
                DragHandler {
                    id: handleDrag
                    target: null
                    yAxis.enabled: true
                    xAxis.enabled: false
                    property real startFraction: 0.9
                    readonly property real wanted: drawer.parent
                        ? startFraction - translation.y / drawer.parent.height : startFraction
                    onActiveChanged: {
                        if (active) {
                            startFraction = drawer.heightFraction
                        } else if (wanted < 0.7) {
                            drawer.close()
                        }
                    }
                    onTranslationChanged: if (active) drawer.heightFraction = Math.max(0.8, Math.min(0.9, wanted))
                }
            }

            Item {
                id: pictureBox
                width: parent.width
                height: 300
                Rectangle {
                    id: pictureMask
                    anchors.fill: parent
                    radius: 18
                    color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.10)
                }
                // Cut by a painted path, which every scene graph draws (a mask effect
                // draws nothing on the software one), at full strength over the tint.
                QmRoundImage {
                    id: photo
                    objectName: "detailDrawerPicture"
                    anchors.fill: parent
                    source: item.picture
                    radius: 18
                    alignTop: true
                }
                Image {
                    objectName: "detailDrawerLogo"
                    anchors.centerIn: parent
                    width: 120
                    height: 120
                    visible: photo.status !== Image.Ready
                    source: "qrc:/qt/qml/Quillmere/assets/images/logo.png"
                    fillMode: Image.PreserveAspectFit
                }
                // The picture opens its creator's profile (nothing when no creator is known).
                QmTapArea {
                    objectName: "detailDrawerPictureTap"
                    anchors.fill: parent
                    ringRadius: 16
                    name: "Creator's profile"
                    onTapped: {
                        const target = item.profileTarget()
                        if (target.accountId === undefined)
                            return
                        drawer.close()
                        drawer.profileRequested(target.accountId, target.avatarId)
                        // The creator's profile opens over the opener, whichever it is.
                        Navigator.push("ProfileScreen", { userId: target.accountId, avatarId: target.avatarId })
                    }
                }
            }

            Text {
                objectName: "detailDrawerName"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: item.name
                font.family: AppTheme.fontFamily
                font.pixelSize: 26
                font.weight: Font.Bold
                color: AppTheme.textPrimary
            }
            Text {
                objectName: "detailDrawerProvenance"
                width: parent.width
                visible: item.provenance.length > 0
                horizontalAlignment: Text.AlignHCenter
                text: item.provenance
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                color: AppTheme.textSecondary
            }
            Text {
                objectName: "detailDrawerSubtitle"
                width: parent.width
                visible: item.subtitle.length > 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: item.subtitle
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                color: AppTheme.accentColor
            }

            Rectangle {
                id: likeButton
                objectName: "detailDrawerLike"
                anchors.horizontalCenter: parent.horizontalCenter
                width: likeRow.implicitWidth + 28
                height: 38
                radius: 19
                color: item.liked ? "#26EF4444" : "#12EF4444"
                Row {
                    id: likeRow
                    anchors.centerIn: parent
                    spacing: 8
                    Text {
                        objectName: "detailDrawerHeart"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\uf004"
                        font.family: AppTheme.iconFontFamily
                        font.styleName: item.liked ? "Solid" : "Regular"
                        font.weight: item.liked ? Font.Black : Font.Normal
                        font.pixelSize: 18
                        color: item.liked ? "#FFEF4444" : "#FFF87171"
                    }
                    Text {
                        objectName: "detailDrawerLikes"
                        anchors.verticalCenter: parent.verticalCenter
                        text: item.likes
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: item.liked ? "#FFEF4444" : "#FFF87171"
                    }
                }
                QmTapArea {
                    anchors.fill: parent
                    ringRadius: parent.radius
                    name: item.liked ? "Unlike" : "Like"
                    description: String(item.likes)
                    onTapped: item.toggleLike()
                }
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12
                Rectangle {
                    objectName: "detailDrawerEdit"
                    visible: item.owner
                    width: 130
                    height: 44
                    radius: 22
                    color: "transparent"
                    border.width: 1
                    border.color: AppTheme.accentColor
                    Text {
                        anchors.centerIn: parent
                        text: "Edit"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: AppTheme.accentColor
                    }
                    QmTapArea {
                        anchors.fill: parent
                        ringRadius: parent.radius
                        name: "Edit"
                        onTapped: {
                            drawer.editRequested(item.itemId, item.isScenario)
                            editDialog.openOn(item.isScenario ? "scenario" : "character", item.itemId)
                        }
                    }
                }
                Rectangle {
                    id: startButton
                    objectName: "detailDrawerStart"
                    property string label: item.actionLabel
                    enabled: item.canStart
                    opacity: enabled ? 1 : 0.45
                    width: 130
                    height: 44
                    radius: 22
                    color: AppTheme.accentColor
                    Text {
                        objectName: "detailDrawerStartText"
                        anchors.centerIn: parent
                        text: startButton.label
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.Bold
                        color: "white"
                    }
                    QmTapArea {
                        anchors.fill: parent
                        ringRadius: parent.radius
                        ringColor: "white"
                        enabled: startButton.enabled
                        name: startButton.label
                        onTapped: {
                            const args = item.startArguments()
                            drawer.close()
                            drawer.started(args)
                            if (drawer.opensStory)
                                Navigator.push("StoryScreen", args, true)
                        }
                    }
                }
            }

            // A character's category, about and backstory.
            Rectangle {
                visible: !item.isScenario
                width: parent.width
                height: 1
                color: AppTheme.dividerColor
            }
            Chip {
                objectName: "detailDrawerCategory"
                visible: !item.isScenario && item.category.length > 0
                anchors.horizontalCenter: parent.horizontalCenter
                label: item.category
                icon: '<path d="M3 12V4h8l9 9-8 8zM7.5 7.5h0"/>'
            }
            Rectangle {
                objectName: "detailDrawerAbout"
                visible: !item.isScenario && item.about.length > 0
                width: parent.width
                height: aboutText.implicitHeight + 24
                radius: 14
                color: AppTheme.inputBackground
                Text {
                    id: aboutText
                    x: 14
                    y: 12
                    width: parent.width - 28
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: item.about
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    color: AppTheme.textSecondary
                }
            }
            Card {
                objectName: "detailDrawerBackstory"
                visible: !item.isScenario && item.backstory.length > 0
                heading: "Backstory"
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: item.backstory
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    color: AppTheme.textSecondary
                }
            }

            // A scene's description, themes, goals and characters.
            Card {
                objectName: "detailDrawerDescription"
                visible: item.isScenario && item.description.length > 0
                heading: "Description"
                headingIcon: "\uf15c"
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: item.description
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    color: AppTheme.textSecondary
                }
            }
            Card {
                objectName: "detailDrawerThemes"
                visible: item.isScenario && item.tags.length > 0
                heading: "THEMES"
                Flow {
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: item.tags
                        delegate: Chip {
                            required property string modelData
                            objectName: "detailDrawerTheme"
                            label: modelData
                        }
                    }
                }
            }
            Card {
                objectName: "detailDrawerGoals"
                visible: item.isScenario && item.goals.length > 0
                heading: "Goals"
                headingIcon: "\uf024"
                Rectangle { width: parent.width; height: 1; color: AppTheme.dividerColor }
                Repeater {
                    model: item.goals
                    delegate: Row {
                        id: goalRow
                        required property string modelData
                        objectName: "detailDrawerGoal"
                        width: parent ? parent.width : 0
                        spacing: 8
                        Text {
                            objectName: "detailDrawerGoalCheck"
                            text: "\uf00c"
                            font.family: AppTheme.iconFontFamily
                            font.styleName: "Solid"
                            font.weight: Font.Black
                            font.pixelSize: 13
                            topPadding: 2
                            color: "#FF22C55E"
                        }
                        Text {
                            width: goalRow.width - 21
                            wrapMode: Text.Wrap
                            text: goalRow.modelData
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 14
                            color: AppTheme.textSecondary
                        }
                    }
                }
            }
            Card {
                objectName: "detailDrawerCharacters"
                visible: item.isScenario && item.characters.length > 0
                heading: "CHARACTERS"
                Flow {
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: item.characters
                        delegate: Chip {
                            required property string modelData
                            objectName: "detailDrawerCharacter"
                            label: modelData
                        }
                    }
                }
            }
        }
    }

    // The owner's edit dialog; a save or a deletion closes the drawer too.
    StoryEditDialog {
        id: editDialog
        parent: drawer.parent
        onFinished: drawer.close()
    }

    // Close at the right, share at the left, over the picture.
    Rectangle {
        objectName: "detailDrawerClose"
        x: drawer.width - width - 32
        y: 36
        width: 36
        height: 36
        radius: 18
        color: Qt.rgba(0, 0, 0, 0.45)
        QmIcon {
            anchors.centerIn: parent
            size: 16
            color: "white"
            markup: '<path d="M6 6l12 12M18 6L6 18"/>'
        }
        QmTapArea {
            anchors.fill: parent
            ringRadius: width / 2
            ringColor: "white"
            name: "Close"
            onTapped: drawer.close()
        }
    }
    Rectangle {
        objectName: "detailDrawerShare"
        x: 32
        y: 36
        width: 36
        height: 36
        radius: 18
        color: Qt.rgba(0, 0, 0, 0.45)
        QmIcon {
            anchors.centerIn: parent
            visible: !item.sharing
            size: 16
            color: "white"
            markup: '<path d="M12 15V4M7 9l5-5 5 5M5 14v5h14v-5"/>'
        }
        BusyIndicator {
            anchors.centerIn: parent
            width: 18
            height: 18
            running: item.sharing
            visible: item.sharing
        }
        QmTapArea {
            anchors.fill: parent
            ringRadius: width / 2
            ringColor: "white"
            name: "Share"
            onTapped: item.share()
        }
    }

    Rectangle {
        id: snack
        objectName: "detailDrawerSnack"
        property string message: ""
        function show(text) {
            message = text
            visible = true
            snackTimer.restart()
        }
        visible: false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(parent.width - 32, snackText.implicitWidth + 32)
        height: snackText.implicitHeight + 24
        radius: 10
        color: AppTheme.isLightMode ? "#FF2B2B33" : "#FFE8E8EE"
        Text {
            id: snackText
            objectName: "detailDrawerSnackText"
            anchors.centerIn: parent
            text: snack.message
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            color: AppTheme.isLightMode ? "white" : "#FF1A1A2E"
        }
        Timer {
            id: snackTimer
            interval: 2000
            onTriggered: snack.visible = false
        }
    }
}
