pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// An opened recording: its heart rate, then each segment with its time range, status,
// preview and the actions its state allows (language, split, transcribe, view/edit,
// re-transcribe).
Column {
    id: section
    objectName: "segmentSection"
    required property RecordingsScreenModel library
    required property string recordingId
    property var segments: library.segments(recordingId)
    signal openEditor(string segmentId)
    spacing: 8

    Connections {
        target: section.library
        function onSegmentsChanged(id) {
            if (id === section.recordingId)
                section.segments = section.library.segments(section.recordingId)
        }
        function onAudioStateChanged() { section.segments = section.library.segments(section.recordingId) }
    }

    Rectangle { width: parent.width; height: 1; color: AppTheme.dividerColor }

    HrGraph { width: parent.width; summary: section.library.heartRate(section.recordingId) }

    Text {
        objectName: "segmentsWaiting"
        visible: section.segments.length === 0
        text: section.library.segmentsWaitingLine(section.recordingId)
        color: AppTheme.textHint
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
    }

    Repeater {
        model: section.segments
        Rectangle {
            id: tile
            required property var modelData
            required property int index
            objectName: "segmentTile" + index
            width: section.width
            height: tileColumn.implicitHeight + 20
            radius: 12
            color: AppTheme.solidBackgroundColor
            border.color: AppTheme.cardBorderColor
            border.width: 1
            readonly property bool done: modelData.status === "done"

            Column {
                id: tileColumn
                x: 12
                y: 10
                width: parent.width - 24
                spacing: 8
                Item {
                    width: parent.width
                    height: 22
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        Text {
                            objectName: "segmentHeading"
                            text: tile.modelData.heading
                            color: AppTheme.textPrimary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                        Text {
                            objectName: "segmentRange"
                            text: tile.modelData.range
                            color: AppTheme.textHint
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 12
                        }
                    }
                    RecordingsTranscriptChip {
                        anchors.right: parent.right
                        label: tile.modelData.statusLabel
                        tint: tile.modelData.statusColor
                        icon: tile.modelData.statusIcon
                    }
                }
                // Transcribed: the language, View / Edit, Re-transcribe.
                Item {
                    visible: tile.done
                    width: parent.width
                    height: visible ? 32 : 0
                    // The language takes the width the buttons leave and is cut with an ellipsis.
                    Text {
                        id: doneGlobe
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\uf0ac"
                        color: AppTheme.textHint
                        font.family: AppTheme.iconFontFamily
                        font.styleName: "Solid"
                        font.pixelSize: 11
                    }
                    Text {
                        objectName: "segmentLanguageLabel"
                        anchors.left: doneGlobe.right
                        anchors.leftMargin: 6
                        anchors.right: doneActions.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: tile.modelData.languageLabel
                        color: AppTheme.textSecondary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                    Row {
                        id: doneActions
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Button {
                            id: viewEdit
                            objectName: "segmentViewEdit"
                            flat: true
                            text: "View / Edit"
                            font.family: AppTheme.fontFamily
                            palette.buttonText: AppTheme.accentColor
                            contentItem: Row {
                                spacing: 6
                                Text {
                                    objectName: "segmentViewEditIcon"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "\uf036"
                                    font.family: AppTheme.iconFontFamily
                                    font.styleName: "Solid"
                                    font.pixelSize: 12
                                    color: AppTheme.accentColor
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: viewEdit.text
                                    font: viewEdit.font
                                    color: AppTheme.accentColor
                                }
                            }
                            onClicked: section.openEditor(tile.modelData.id)
                        }
                        Button {
                            objectName: "segmentRetranscribe"
                            flat: true
                            opacity: enabled ? 1 : 0.4
                            enabled: tile.modelData.canRetranscribe
                            text: "\uf2f9"
                            font.family: AppTheme.iconFontFamily
                            font.styleName: "Solid"
                            palette.buttonText: AppTheme.textSecondary
                            ToolTip.visible: hovered
                            ToolTip.text: "Re-transcribe"
                            onClicked: retranscribe.start(tile.modelData)
                        }
                    }
                }
                // Not yet transcribed: the language, split, Transcribe.
                Item {
                    visible: !tile.done
                    width: parent.width
                    height: visible ? 34 : 0
                    RecordingsLanguagePicker {
                        objectName: "segmentLanguage"
                        anchors.left: parent.left
                        anchors.right: actions.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        height: 32
                        enabled: tile.modelData.languageEnabled
                        languages: section.library.languages
                        currentIndex: tile.modelData.languageIndex
                        // The field follows the stored language: a pick shows once the store has it,
                        // and a pick that cannot be stored leaves the stored one.
                        onActivated: index => {
                            section.library.setLanguage(section.recordingId, tile.modelData.id,
                                                        section.library.languages[index].code)
                            currentIndex = Qt.binding(() => tile.modelData.languageIndex)
                        }
                    }
                    Row {
                        id: actions
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Button {
                            objectName: "segmentSplit"
                            flat: true
                            text: "\uf0c4"
                            font.family: AppTheme.iconFontFamily
                            font.styleName: "Solid"
                            palette.buttonText: AppTheme.textSecondary
                            ToolTip.visible: hovered
                            ToolTip.text: "Split at playhead"
                            onClicked: section.library.split(section.recordingId, tile.modelData.id)
                        }
                        Button {
                            id: transcribeButton
                            objectName: "segmentTranscribe"
                            flat: true
                            opacity: enabled ? 1 : 0.4
                            enabled: tile.modelData.canTranscribe
                            text: "Transcribe"
                            font.family: AppTheme.fontFamily
                            palette.buttonText: AppTheme.accentColor
                            contentItem: Row {
                                spacing: 6
                                Text {
                                    objectName: "segmentTranscribeIcon"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "\uf031"
                                    font.family: AppTheme.iconFontFamily
                                    font.styleName: "Solid"
                                    font.pixelSize: 12
                                    color: AppTheme.accentColor
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: transcribeButton.text
                                    font: transcribeButton.font
                                    color: AppTheme.accentColor
                                }
                            }
                            onClicked: section.library.transcribe(section.recordingId, tile.modelData.id)
                        }
                    }
                }
                Text {
                    objectName: "segmentPreview"
                    visible: tile.modelData.preview.length > 0
                    width: parent.width
                    text: tile.modelData.preview
                    color: AppTheme.textSecondary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    wrapMode: Text.WordWrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
            }
        }
    }

    // Asks for the spoken language, then re-transcribes; closing it any other way is no.
    RecordingsDialog {
        id: retranscribe
        objectName: "retranscribeDialog"
        property string segmentId
        title: "Re-transcribe"
        message: "This replaces the current transcript and discards any edits made to it. Pick the spoken language."
        confirmText: "Re-transcribe"
        languages: section.library.languages
        function start(segment) {
            segmentId = segment.id
            // The choice starts at the stored code, even one the table does not list;
            // only a pick changes it.
            languageCode = segment.language
            languageIndex = section.library.languageIndex(segment.language)
            ask()
        }
        onAccepted: section.library.reTranscribe(section.recordingId, segmentId, languageCode)
    }
}
