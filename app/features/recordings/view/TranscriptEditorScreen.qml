pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// One segment's transcript, editable as text or as speaker turns, with what the backend
// found in the clip above it; Save stores the edited version the agent uses.
Item {
    id: screen
    objectName: "transcriptEditor"
    property string title
    property string recordingId
    property string segmentId
    // The recordings screen's model: where a late voice-tag answer is said.
    property RecordingsScreenModel messageSink: null
    readonly property TranscriptEditorController editor: editorController
    readonly property color accent: AppTheme.colorTheme === AppTheme.RosePink ? "#D4789C"
                                  : AppTheme.colorTheme === AppTheme.WarmAmber ? "#D4944A" : "#4A9BD9"
    readonly property color muted: AppTheme.isLightMode ? "#78787F" : "#9B9B9B"
    signal back()
    signal message(string title, string text)

    TranscriptEditorController { id: editorController; messageSink: screen.messageSink }
    Component.onCompleted: editorController.open(recordingId, segmentId)
    Connections {
        target: editorController
        function onMessageChanged() { screen.message(editorController.messageTitle, editorController.message) }
        // A saved edit lets go of the keyboard: no editor keeps its caret.
        function onSaved() { focusSink.forceActiveFocus() }
    }
    Item { id: focusSink; objectName: "transcriptFocusSink" }

    Rectangle { anchors.fill: parent; color: AppTheme.solidBackgroundColor }

    Item {
        id: bar
        width: parent.width
        height: 56
        Text {
            objectName: "transcriptBack"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "\uf060"
            color: AppTheme.iconColor
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 16
            TapHandler { onTapped: screen.back() }
        }
        Text {
            anchors.centerIn: parent
            text: "Transcript"
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            Rectangle {
                objectName: "transcriptEditedBadge"
                visible: editorController.edited && !editorController.dirty
                anchors.verticalCenter: parent.verticalCenter
                radius: 8
                color: Qt.rgba(0x13 / 255, 0x83 / 255, 0x4D / 255, 0.12)
                width: editedText.implicitWidth + 14
                height: 22
                Text {
                    id: editedText
                    anchors.centerIn: parent
                    text: "Edited"
                    color: "#13834D"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                }
            }
            QmSpinner {
                visible: editorController.saving
                width: 18
                height: 18
                strokeWidth: 2
                color: screen.accent
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "transcriptSave"
                visible: !editorController.saving
                anchors.verticalCenter: parent.verticalCenter
                text: "Save"
                color: editorController.dirty ? screen.accent : screen.muted
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
                TapHandler { enabled: editorController.dirty; onTapped: editorController.save() }
            }
        }
    }

    QmSpinner {
        anchors.centerIn: parent
        visible: editorController.loading
        color: screen.accent
    }

    Flickable {
        id: flick
        visible: !editorController.loading
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: content.implicitHeight + 40
        clip: true
        Column {
            id: content
            x: 20
            width: flick.width - 40
            spacing: 12
            Text {
                objectName: "transcriptTitle"
                width: parent.width
                text: screen.title
                elide: Text.ElideRight
                color: screen.muted
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            // The insights: chips, the vocal-emotion line, a divider.
            Column {
                objectName: "transcriptInsights"
                visible: editorController.chips.length > 0 || editorController.emotionBanner.length > 0
                width: parent.width
                spacing: 10
                Flow {
                    visible: editorController.chips.length > 0
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: editorController.chips
                        Rectangle {
                            id: chip
                            required property var modelData
                            objectName: "insightChip"
                            property string text: modelData.text
                            readonly property color tint: modelData.color.a > 0 ? modelData.color : screen.muted
                            radius: height / 2
                            height: 24
                            width: chipText.implicitWidth + 18
                            color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
                            border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.35)
                            Text {
                                id: chipText
                                anchors.centerIn: parent
                                text: chip.text
                                color: chip.tint
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                            }
                        }
                    }
                }
                Text {
                    objectName: "transcriptEmotionBanner"
                    visible: text.length > 0
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: editorController.emotionBanner
                    color: screen.muted
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                    font.italic: true
                }
                Rectangle { width: parent.width; height: 1; color: AppTheme.dividerColor }
            }
            TextArea {
                objectName: "transcriptPlain"
                visible: !editorController.hasTurns
                width: parent.width
                wrapMode: TextEdit.Wrap
                placeholderText: "No transcript text."
                text: editorController.savedText
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                background: null
                onTextChanged: editorController.setPlainText(text)
            }
            Repeater {
                model: editorController.turns
                Column {
                    id: turn
                    required property var modelData
                    required property int index
                    objectName: "transcriptTurn" + index
                    width: content.width
                    spacing: 2
                    readonly property color tint: modelData.isAvatar ? screen.accent : screen.muted
                    Row {
                        spacing: 6
                        Rectangle { width: 7; height: 7; radius: 3.5; color: turn.tint; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            objectName: "turnSpeaker"
                            text: turn.modelData.label
                            color: turn.tint
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                            font.weight: Font.Bold
                        }
                        Text {
                            text: "\uf02b"
                            color: turn.tint
                            font.family: AppTheme.iconFontFamily
                            font.styleName: "Solid"
                            font.pixelSize: 10
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        TapHandler { onTapped: if (editorController.canTag()) tagSheet.ask(turn.index) }
                    }
                    TextArea {
                        objectName: "turnText"
                        width: parent.width
                        wrapMode: TextEdit.Wrap
                        placeholderText: "Empty"
                        text: turn.modelData.text
                        color: AppTheme.textPrimary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15
                        background: null
                        onTextChanged: editorController.setTurnText(turn.index, text)
                    }
                }
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: "Tap any line to edit it — your version is what the agent uses."
                color: screen.muted
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
            }
        }
    }

    // Who is this voice: "This is me", or a name.
    Popup {
        id: tagSheet
        objectName: "voiceSheet"
        property int turnIndex: -1
        parent: Overlay.overlay
        width: parent ? parent.width : 400
        x: 0
        y: parent ? parent.height - height : 0
        modal: true
        padding: 20
        // Only its top corners are rounded.
        background: Rectangle {
            radius: 18
            color: AppTheme.sheetBackground
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 18; color: parent.color }
        }
        function ask(index) {
            turnIndex = index
            nameField.text = editorController.turnLabelText(index)
            open()
        }
        Column {
            width: tagSheet.availableWidth
            spacing: 12
            Text {
                text: "Who is this voice?"
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            Text {
                width: tagSheet.width - 40
                wrapMode: Text.WordWrap
                text: "Naming voices trains Quillmere to recognize them in future recordings."
                color: screen.muted
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
            }
            // Full width, outlined in the accent, with a person on a pin.
            Rectangle {
                objectName: "voiceIsMe"
                width: tagSheet.width - 40
                height: 44
                radius: 12
                color: isMeHover.hovered ? Qt.rgba(screen.accent.r, screen.accent.g, screen.accent.b, 0.08) : "transparent"
                border.width: 1.5
                border.color: screen.accent
                Accessible.role: Accessible.Button
                Accessible.name: "This is me"
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    Text {
                        objectName: "voiceIsMeIcon"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\uf21d"
                        color: screen.accent
                        font.family: AppTheme.iconFontFamily
                        font.styleName: "Solid"
                        font.pixelSize: 16
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "This is me"
                        color: screen.accent
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                }
                HoverHandler { id: isMeHover; cursorShape: Qt.PointingHandCursor }
                QmSheetTapHandler {
                    onTapped: {
                        tagSheet.close()
                        editorController.tagSpeaker(tagSheet.turnIndex, true, "")
                    }
                }
            }
            TextField {
                id: nameField
                objectName: "voiceName"
                width: tagSheet.width - 40
                placeholderText: "Or name this voice (e.g. Mom)"
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                color: AppTheme.textPrimary
                placeholderTextColor: screen.muted
                background: Rectangle { radius: 10; color: AppTheme.inputBackground }
            }
            Button {
                objectName: "voiceSaveName"
                anchors.right: parent.right
                flat: true
                text: "Save name"
                palette.buttonText: screen.accent
                onClicked: {
                    tagSheet.close()
                    editorController.tagSpeaker(tagSheet.turnIndex, false, nameField.text)
                }
            }
        }
    }
}
