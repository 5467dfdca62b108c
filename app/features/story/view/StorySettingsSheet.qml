pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// How the storyteller plays this thread: journal context, intensity and a free
// direction. "Save" hands the working copy back (saved); closing it any other way
// changes nothing. The model row opens the agent chat's settings over the sheet.
Popup {
    id: sheet
    objectName: "storySettingsSheet"

    signal saved(var settings)
    signal modelSettingsRequested()

    function openWith(settings) {
        draft.reset(settings)
        direction.text = draft.direction
        open()
    }

    StorySettingsDraft { id: draft }

    modal: true
    dim: true
    padding: 0
    x: 0
    width: parent ? parent.width : 480
    height: Math.min(parent ? parent.height : 640, column.implicitHeight + 48)
    y: parent ? parent.height - height : 0
    background: Rectangle {
        color: AppTheme.sheetBackground
        radius: 20
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 20; color: parent.color }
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

            Text {
                objectName: "storySettingsHeading"
                text: "Story settings"
                font.family: AppTheme.fontFamily
                font.pixelSize: 20
                font.weight: Font.Bold
                color: AppTheme.textPrimary
            }

            Item {
                width: parent.width
                height: Math.max(lifeText.implicitHeight, lifeSwitch.implicitHeight)
                Column {
                    id: lifeText
                    width: parent.width - lifeSwitch.width - 12
                    spacing: 4
                    Text {
                        text: "Journal context"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: AppTheme.textPrimary
                    }
                    Text {
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: "Your journal, memories and the people in your life shape this story. It stays private to you."
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        color: AppTheme.textSecondary
                    }
                }
                Switch {
                    id: lifeSwitch
                    objectName: "storySettingsLife"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    checked: draft.life
                    onToggled: draft.life = checked
                }
            }

            Text {
                text: "Intensity"
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: AppTheme.textPrimary
            }
            Row {
                spacing: 8
                Repeater {
                    model: draft.intensities
                    delegate: Rectangle {
                        id: chip
                        required property var modelData
                        readonly property bool selected: draft.intensity === modelData.key
                        objectName: "storyIntensityChip_" + modelData.key
                        width: chipText.implicitWidth + 28
                        height: 34
                        radius: 17
                        color: selected ? AppTheme.accentColor : AppTheme.inputBackground
                        border.width: 1
                        border.color: selected ? AppTheme.accentColor : AppTheme.cardBorderColor
                        Text {
                            id: chipText
                            anchors.centerIn: parent
                            text: chip.modelData.label
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: chip.selected ? "white" : AppTheme.textPrimary
                        }
                        QmTapArea {
                            anchors.fill: parent
                            ringRadius: parent.radius
                            role: Accessible.RadioButton
                            checked: chip.selected
                            name: chip.modelData.label
                            onTapped: draft.intensity = chip.modelData.key
                        }
                    }
                }
            }
            Text {
                objectName: "storyIntensityDescription"
                width: parent.width
                wrapMode: Text.Wrap
                text: draft.intensityDescription
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                color: AppTheme.textSecondary
            }

            Text {
                text: "Direct the story"
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: AppTheme.textPrimary
            }
            Rectangle {
                width: parent.width
                height: Math.min(Math.max(direction.implicitHeight, 2 * 21 + 20), 5 * 21 + 20)
                radius: 14
                color: AppTheme.inputBackground
                clip: true
                // Past five lines the field scrolls inside its box.
                ScrollView {
                    anchors.fill: parent
                    padding: 0
                    TextArea {
                        id: direction
                        objectName: "storySettingsDirection"
                        // The draft keeps at most its limit; a longer text is cut back here too.
                        onTextChanged: {
                            if (text === draft.direction)
                                return
                            draft.direction = text
                            if (text !== draft.direction) {
                                const at = Math.min(cursorPosition, draft.direction.length)
                                text = draft.direction
                                cursorPosition = at
                            }
                        }
                        placeholderText: "Anything the storyteller should follow \u2014 a setting, a tone, a rule."
                        placeholderTextColor: AppTheme.textHint
                        color: AppTheme.textPrimary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        wrapMode: TextEdit.Wrap
                        background: null
                        padding: 10
                    }
                }
            }
            Text {
                objectName: "storySettingsCounter"
                anchors.right: parent.right
                text: draft.directionLength + "/" + draft.directionLimit
                font.family: AppTheme.fontFamily
                font.pixelSize: 11
                color: AppTheme.textHint
            }

            Rectangle {
                objectName: "storySettingsModelRow"
                width: parent.width
                height: 44
                radius: 12
                color: "transparent"
                border.width: 1
                border.color: AppTheme.cardBorderColor
                QmIcon {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    size: 18
                    color: AppTheme.textSecondary
                    markup: '<path d="M7 7h10v10H7zM9 3v4M15 3v4M9 17v4M15 17v4M3 9h4M3 15h4M17 9h4M17 15h4"/>'
                }
                Text {
                    x: 40
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Written by the model you chose in agent settings"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    color: AppTheme.textSecondary
                }
                QmIcon {
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    size: 16
                    color: AppTheme.textHint
                    markup: '<path d="M9 6l6 6-6 6"/>'
                }
                QmTapArea {
                    anchors.fill: parent
                    ringRadius: parent.radius
                    name: "Written by the model you chose in agent settings"
                    onTapped: {
                        agentSettings.open()
                        sheet.modelSettingsRequested()
                    }
                }
            }

            Rectangle {
                objectName: "storySettingsSave"
                width: parent.width
                height: 46
                radius: 23
                color: AppTheme.accentColor
                Text {
                    anchors.centerIn: parent
                    text: "Save"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    color: "white"
                }
                QmTapArea {
                    anchors.fill: parent
                    ringRadius: parent.radius
                    ringColor: "white"
                    name: "Save"
                    onTapped: {
                        const settings = draft.saved()
                        sheet.close()
                        sheet.saved(settings)
                    }
                }
            }
        }
    }

    // The agent chat's settings, over this sheet, which stays open beneath them.
    Popup {
        id: agentSettings
        objectName: "storyAgentSettings"
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        padding: 0
        modal: true
        dim: false
        background: null
        onOpened: agentOverlay.show()
        onClosed: agentOverlay.close()
        AgentChatSettingsOverlay {
            id: agentOverlay
            onVisibleChanged: if (!visible) agentSettings.close()
            // "What I know about you": the life model screen over the story, with the
            // story's sheet closed too (the agent settings close themselves).
            onLifeModelRequested: {
                sheet.close()
                Navigator.push("LifeModelScreen")
            }
        }
    }
}
