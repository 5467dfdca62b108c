pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The sheet in which the person makes a new character or scene: idea chips, their
// description (or an idea drawn from their journal), who can play it, and create. A
// creation closes the sheet and opens the story on the new item (created()).
Popup {
    id: sheet
    objectName: "storyCreateSheet"

    property string kind: "character"
    readonly property StoryCreateController controller: maker
    readonly property color accent: maker.kind === "scenario" ? "#FF8B5CF6" : "#FF3B82F6"
    // Open the story screen on the new item (an opener that does it itself clears it).
    property bool opensStory: true

    signal created(var storyArguments)
    signal agentRequested(string request)

    StoryCreateController {
        id: maker
        kind: sheet.kind
        onCreated: storyArguments => {
            sheet.close()
            sheet.created(storyArguments)
            if (sheet.opensStory)
                Navigator.push("StoryScreen", storyArguments, true)
        }
        onToastChanged: toast.show(maker.toast)
    }
    onClosed: maker.close()

    StoryPeopleDialog { question: maker.people }

    modal: true
    dim: true
    // While a journal step runs ("Discovering …", "Creating …") neither Escape nor a press
    // beside the sheet closes it.
    closePolicy: maker.drawing ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
    padding: 0
    width: parent ? Math.min(parent.width, 720) : 640
    height: parent ? Math.min(parent.height * 0.92, column.implicitHeight + 48) : 800
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    background: Rectangle {
        color: AppTheme.sheetBackground
        radius: 22
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 22; color: parent.color }
    }

    component Pill: Rectangle {
        id: pill
        property string label: ""
        property bool selected: false
        property bool active: true
        // An optional line icon before the label (24-unit path markup).
        property string markup: ""
        // One of a set to choose from (a radio button to a screen reader), not an action.
        property bool choice: false
        signal tapped()
        height: 34
        width: pillRow.implicitWidth + 26
        radius: 17
        opacity: active ? 1 : 0.5
        color: selected ? sheet.accent : AppTheme.inputBackground
        border.width: 1
        border.color: selected ? sheet.accent : AppTheme.cardBorderColor
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 6
            QmIcon {
                objectName: "storyCreatePillIcon"
                anchors.verticalCenter: parent.verticalCenter
                visible: pill.markup.length > 0
                size: 15
                color: pill.selected ? "white" : AppTheme.textPrimary
                markup: pill.markup
            }
            Text {
                id: pillText
                anchors.verticalCenter: parent.verticalCenter
                text: pill.label
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: pill.selected ? "white" : AppTheme.textPrimary
            }
        }
        QmTapArea {
            anchors.fill: parent
            ringRadius: pill.radius
            enabled: pill.active
            role: pill.choice ? Accessible.RadioButton : Accessible.Button
            checked: pill.selected
            name: pill.label
            onTapped: pill.tapped()
        }
    }

    Flickable {
        anchors.fill: parent
        anchors.margins: 24
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: parent.width
            spacing: 14

            Item {
                width: parent.width
                height: titleText.implicitHeight
                Text {
                    id: titleText
                    objectName: "storyCreateTitle"
                    text: maker.title
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 19
                    font.weight: Font.ExtraBold
                    color: AppTheme.textPrimary
                }
                QmIcon {
                    objectName: "storyCreateClose"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    size: 18
                    color: AppTheme.iconColor
                    markup: '<path d="M6 6l12 12M18 6L6 18"/>'
                    QmTapArea { anchors.fill: parent; anchors.margins: -8; ringRadius: width / 2; name: "Close"; onTapped: sheet.close() }
                }
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: maker.subtitle
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                color: AppTheme.textSecondary
            }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: maker.ideaChips
                    delegate: Pill {
                        required property string modelData
                        required property int index
                        objectName: "storyCreateChip"
                        label: modelData
                        onTapped: {
                            maker.useChip(index)
                            description.cursorPosition = description.length
                        }
                    }
                }
            }
            Rectangle {
                width: parent.width
                height: Math.min(Math.max(description.implicitHeight, 5 * 21 + 24), 10 * 21 + 24)
                radius: 16
                color: AppTheme.inputBackground
                TextArea {
                    id: description
                    objectName: "storyCreateDescription"
                    anchors.fill: parent
                    text: maker.description
                    onTextChanged: if (text !== maker.description) maker.description = text
                    placeholderText: maker.hint
                    placeholderTextColor: AppTheme.textHint
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                    wrapMode: TextEdit.Wrap
                    background: null
                    padding: 12
                }
            }
            Row {
                spacing: 8
                objectName: "storyCreateJournal"
                enabled: !maker.creating && !maker.drawing
                opacity: enabled ? 1 : 0.5
                QmIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    size: 18
                    color: sheet.accent
                    markup: '<path d="M4 5a2 2 0 0 1 2-2h5v17H6a2 2 0 0 0-2 2zM20 5a2 2 0 0 0-2-2h-5v17h5a2 2 0 0 1 2 2z"/>'
                }
                Text {
                    text: "Ideas from my journal"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: sheet.accent
                    QmTapArea {
                        anchors.fill: parent
                        anchors.margins: -6
                        name: "Ideas from my journal"
                        onTapped: maker.journalIdeas()
                    }
                }
            }
            Row {
                id: pictureRow
                spacing: 6
                Rectangle {
                    objectName: "storyCreatePicture"
                    readonly property bool active: !maker.creating && !maker.checkingPicture
                    width: pictureButtonRow.implicitWidth + 20
                    height: 34
                    radius: 17
                    color: "transparent"
                    border.width: 1
                    border.color: AppTheme.cardBorderColor
                    opacity: active ? 1 : 0.5
                    Row {
                        id: pictureButtonRow
                        anchors.centerIn: parent
                        spacing: 8
                        Item {
                            width: 24
                            height: 24
                            anchors.verticalCenter: parent.verticalCenter
                            QmIcon {
                                anchors.centerIn: parent
                                visible: maker.picture.length === 0
                                size: 18
                                color: AppTheme.textSecondary
                                markup: '<path d="M12 16V4M7 9l5-5 5 5M5 20h14"/>'
                            }
                            Rectangle {
                                anchors.fill: parent
                                visible: maker.picture.length > 0
                                radius: 6
                                color: AppTheme.inputBackground
                                // Cut to the 6 px corners (a rectangle's clip is square).
                                QmRoundImage {
                                    objectName: "storyCreatePictureThumb"
                                    anchors.fill: parent
                                    radius: 6
                                    source: maker.picture
                                    sourceWidth: 72
                                }
                            }
                        }
                        Text {
                            objectName: "storyCreatePictureLabel"
                            anchors.verticalCenter: parent.verticalCenter
                            text: maker.pictureLabel
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: AppTheme.textSecondary
                        }
                    }
                    QmTapArea {
                        anchors.fill: parent
                        enabled: parent.active
                        name: maker.pictureLabel
                        onTapped: maker.pickPicture(pictureRow)
                    }
                }
                QmIcon {
                    objectName: "storyCreatePictureRemove"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: maker.picture.length > 0
                    opacity: maker.creating ? 0.5 : 1
                    size: 16
                    color: AppTheme.iconColor
                    markup: '<path d="M6 6l12 12M18 6L6 18"/>'
                    ToolTip.visible: removeArea.containsMouse
                    ToolTip.text: "Remove your picture"
                    QmTapArea {
                        id: removeArea
                        anchors.fill: parent
                        anchors.margins: -6
                        hoverEnabled: true
                        ringRadius: width / 2
                        enabled: !maker.creating
                        name: "Remove your picture"
                        onTapped: maker.removePicture()
                    }
                }
            }
            Text {
                text: "Who can play it"
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Bold
                color: AppTheme.textPrimary
            }
            Row {
                spacing: 8
                Pill {
                    objectName: "storyCreateOnlyMe"
                    label: "Only me"
                    choice: true
                    markup: '<rect x="5" y="10.5" width="14" height="10" rx="2"/><path d="M8 10.5V7.5a4 4 0 0 1 8 0v3"/>'
                    selected: !maker.isPublic
                    onTapped: maker.isPublic = false
                }
                Pill {
                    objectName: "storyCreateAnyone"
                    label: "Anyone"
                    choice: true
                    markup: '<circle cx="12" cy="12" r="8.5"/><path d="M3.5 12h17"/><path d="M12 3.5a13 13 0 0 1 0 17 13 13 0 0 1 0-17z"/>'
                    selected: maker.isPublic
                    onTapped: maker.isPublic = true
                }
            }
            Text {
                objectName: "storyCreateWho"
                width: parent.width
                wrapMode: Text.Wrap
                text: maker.whoText
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                color: AppTheme.textSecondary
            }
            Rectangle {
                objectName: "storyCreateButton"
                width: parent.width
                height: 50
                radius: 25
                enabled: !maker.creating && !maker.drawing && !maker.checkingPicture
                color: sheet.accent
                opacity: maker.creating ? 0.7 : 1
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    BusyIndicator {
                        objectName: "storyCreateButtonSpinner"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: maker.creating
                        running: maker.creating
                        width: 20
                        height: 20
                        palette.dark: AppTheme.accentColor
                        palette.text: AppTheme.accentColor
                    }
                    Text {
                        objectName: "storyCreateButtonText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: maker.createLabel
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.Bold
                        color: "white"
                    }
                }
                QmTapArea {
                    anchors.fill: parent
                    ringRadius: parent.radius
                    ringColor: "white"
                    enabled: parent.enabled
                    name: maker.createLabel
                    onTapped: maker.create()
                }
            }
            Text {
                objectName: "storyCreateAgent"
                anchors.horizontalCenter: parent.horizontalCenter
                enabled: !maker.creating
                opacity: enabled ? 1 : 0.5
                text: "Or design it with your agent \u2192"
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                color: AppTheme.textSecondary
                QmTapArea {
                    anchors.fill: parent
                    anchors.margins: -4
                    enabled: parent.enabled
                    name: "Or design it with your agent"
                    onTapped: {
                        const request = maker.agentRequest()
                        sheet.close()
                        maker.designWithAgent()
                        sheet.agentRequested(request)
                    }
                }
            }
        }
    }

    // A journal step under way.
    Rectangle {
        objectName: "storyCreateDrawing"
        anchors.fill: parent
        visible: maker.drawing
        radius: 22
        color: Qt.rgba(0, 0, 0, 0.55)
        MouseArea { anchors.fill: parent }
        Column {
            anchors.centerIn: parent
            spacing: 12
            // Purple while themes are found, the kind's colour while a description is written.
            BusyIndicator {
                objectName: "storyCreateDrawingSpinner"
                anchors.horizontalCenter: parent.horizontalCenter
                running: maker.drawing
                palette.dark: maker.drawingText.startsWith("Discovering") ? "#FF8B5CF6" : sheet.accent
                palette.text: maker.drawingText.startsWith("Discovering") ? "#FF8B5CF6" : sheet.accent
            }
            Text {
                objectName: "storyCreateDrawingText"
                horizontalAlignment: Text.AlignHCenter
                text: maker.drawingText
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                color: "white"
            }
        }
    }

    // The themes drawn from the journal, one page each.
    Rectangle {
        id: topicsPanel
        objectName: "storyCreateTopics"
        anchors.fill: parent
        visible: maker.topics.length > 0
        radius: 22
        color: AppTheme.sheetBackground
        property int current: 0
        onVisibleChanged: current = 0
        MouseArea { anchors.fill: parent }
        Column {
            anchors.fill: parent
            anchors.margins: 24
            spacing: 14
            Item {
                width: parent.width
                height: 44
                // The kind's icon on a square in its colour: a person or an open book.
                Rectangle {
                    id: kindBadge
                    objectName: "storyCreateTopicsIcon"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40
                    height: 40
                    radius: 10
                    color: Qt.rgba(sheet.accent.r, sheet.accent.g, sheet.accent.b, 0.16)
                    property string glyph: maker.kind === "scenario" ? "\uf518" : "\uf007"
                    Text {
                        anchors.centerIn: parent
                        text: kindBadge.glyph
                        font.family: AppTheme.iconFontFamily
                        font.styleName: maker.kind === "scenario" ? "Solid" : "Regular"
                        font.weight: maker.kind === "scenario" ? Font.Black : Font.Normal
                        font.pixelSize: 18
                        color: sheet.accent
                    }
                }
                Column {
                    anchors.left: kindBadge.right
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: "storyCreateTopicsTitle"
                        text: "Create Your " + (maker.kind === "scenario" ? "Scene" : "Character")
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 18
                        font.weight: Font.Bold
                        color: AppTheme.textPrimary
                    }
                    Text {
                        text: "Based on story insights"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                        color: AppTheme.textSecondary
                    }
                }
                QmIcon {
                    objectName: "storyCreateTopicsClose"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    size: 18
                    color: AppTheme.iconColor
                    markup: '<path d="M6 6l12 12M18 6L6 18"/>'
                    QmTapArea { anchors.fill: parent; anchors.margins: -8; ringRadius: width / 2; name: "Close"; onTapped: maker.closeTopics() }
                }
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6
                Repeater {
                    model: maker.topics.length
                    delegate: Rectangle {
                        required property int index
                        width: index === topicsPanel.current ? 48 : 16
                        height: 4
                        radius: 2
                        color: index === topicsPanel.current ? sheet.accent : AppTheme.dividerColor
                    }
                }
            }
            ListView {
                id: pages
                objectName: "storyCreateTopicPages"
                width: parent.width
                height: parent.height - 44 - 4 - 40 - 14 * 4
                orientation: ListView.Horizontal
                snapMode: ListView.SnapOneItem
                highlightRangeMode: ListView.StrictlyEnforceRange
                clip: true
                model: maker.topics
                onCurrentIndexChanged: topicsPanel.current = currentIndex
                delegate: Item {
                    id: page
                    required property var modelData
                    required property int index
                    width: pages.width
                    height: pages.height
                    // Name, bar and description scroll together above the button when they do not fit.
                    Flickable {
                        objectName: "storyCreateTopicScroll"
                        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: generate.top; bottomMargin: 12 }
                        contentHeight: topicText.implicitHeight
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        Column {
                            id: topicText
                            width: page.width
                            spacing: 10
                            Text {
                                objectName: "storyCreateTopicName"
                                width: parent.width
                                wrapMode: Text.Wrap
                                text: page.modelData.name.length > 0 ? page.modelData.name : "Untitled Theme"
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 20
                                font.weight: Font.Bold
                                color: AppTheme.textPrimary
                            }
                            Rectangle { width: 40; height: 3; radius: 1.5; color: sheet.accent }
                            Text {
                                width: parent.width
                                wrapMode: Text.Wrap
                                text: page.modelData.description
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 14
                                color: AppTheme.textSecondary
                            }
                        }
                    }
                    Rectangle {
                        id: generate
                        objectName: "storyCreateGenerate"
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 46
                        radius: 23
                        color: sheet.accent
                        Row {
                            anchors.centerIn: parent
                            spacing: 8
                            QmIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                size: 18
                                color: "white"
                                markup: '<path d="M12 3l1.9 5.1L19 10l-5.1 1.9L12 17l-1.9-5.1L5 10l5.1-1.9zM19 16l.8 2.2L22 19l-2.2.8L19 22l-.8-2.2L16 19l2.2-.8z"/>'
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Generate " + (maker.kind === "scenario" ? "Scene" : "Character")
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 15
                                font.weight: Font.Bold
                                color: "white"
                            }
                        }
                        QmTapArea {
                            anchors.fill: parent
                            ringRadius: parent.radius
                            ringColor: "white"
                            name: "Generate " + (maker.kind === "scenario" ? "Scene" : "Character")
                            onTapped: maker.generateFromTopic(page.index)
                        }
                    }
                }
            }
            Item {
                objectName: "storyCreateCounter"
                visible: maker.topics.length > 1
                width: parent.width
                height: 20
                component Step: Row {
                    id: step
                    property string label: ""
                    property string glyph: ""
                    property bool glyphFirst: true
                    spacing: 6
                    layoutDirection: glyphFirst ? Qt.LeftToRight : Qt.RightToLeft
                    Text { anchors.verticalCenter: parent.verticalCenter; text: step.glyph; color: AppTheme.textSecondary; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.weight: Font.Black; font.pixelSize: 11 }
                    Text { anchors.verticalCenter: parent.verticalCenter; text: step.label; color: AppTheme.textSecondary; font.family: AppTheme.fontFamily; font.pixelSize: 13 }
                }
                Step { objectName: "storyCreatePrevious"; label: "Previous"; glyph: "\uf053"; opacity: topicsPanel.current === 0 ? 0.3 : 1 }
                Text {
                    objectName: "storyCreateCounterText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: (topicsPanel.current + 1) + " of " + maker.topics.length
                    color: AppTheme.textSecondary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                }
                Step { objectName: "storyCreateNext"; anchors.right: parent.right; label: "Next"; glyph: "\uf054"; glyphFirst: false; opacity: topicsPanel.current === maker.topics.length - 1 ? 0.3 : 1 }
            }
        }
    }

    // Results on the sheet's own toast, above the window's overlay; the kind gives the
    // shared colours and icon.
    Item {
        id: toast
        objectName: "storyCreateToast"
        property string message: ""
        function show(text) {
            message = text
            visible = true
            toastTimer.restart()
        }
        visible: false
        z: 5
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(parent.width - 32, 420)
        height: toastCard.height
        ToastCard {
            id: toastCard
            objectName: "storyCreateToastCard"
            width: parent.width
            // Read again when the theme changes, so the colours follow it.
            entry: { AppTheme.isLightMode; return toast.visible ? QmToast.entryFor(maker.toastKind, toast.message) : ({}) }
        }
        Timer { id: toastTimer; interval: 3000; onTriggered: toast.visible = false }
    }
}
