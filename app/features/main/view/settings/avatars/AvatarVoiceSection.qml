import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Quillmere

// The voice sample: two tiles (record, upload a file) while there is none, else a
// small player of the stored or the new sample with its delete button.
Column {
    id: section
    objectName: "avatarVoiceSection"
    required property AvatarEditorController editor
    readonly property bool off: editor.isSaving || editor.voiceUploading
    spacing: 10

    Row {
        spacing: 8
        Text { anchors.verticalCenter: parent.verticalCenter; text: "Voice Sample"; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: voiceBadge.implicitWidth + 14
            height: 20
            radius: 10
            color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.15)
            Text { id: voiceBadge; anchors.centerIn: parent; text: "For AI Voice Cloning"; font.family: AppTheme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold; color: AppTheme.accentColor }
        }
    }
    Text {
        width: parent.width
        wrapMode: Text.WordWrap
        text: "Record or upload 1–2 minutes of clear speech in a quiet room. We use it to clone your avatar's voice."
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
        color: AppTheme.textHint
    }

    component Tile: Rectangle {
        id: tile
        property string glyph: ""
        property color tint: AppTheme.accentColor
        property string title: ""
        property string caption: ""
        property bool off: false
        signal tapped()
        height: 96
        radius: 14
        color: AppTheme.cardColor
        border.width: 1
        border.color: AppTheme.cardBorderColor
        Column {
            anchors.centerIn: parent
            spacing: 4
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 36
                height: 36
                radius: 18
                color: tile.off ? "#9CA3AF" : tile.tint
                Text { anchors.centerIn: parent; text: tile.glyph; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 15; color: "white" }
            }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: tile.title; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: tile.caption; font.family: AppTheme.fontFamily; font.pixelSize: 11; color: AppTheme.textHint }
        }
        MouseArea { anchors.fill: parent; enabled: !tile.off; cursorShape: Qt.PointingHandCursor; onClicked: tile.tapped() }
    }

    Row {
        objectName: "avatarVoiceEmpty"
        visible: section.editor.voiceView === "empty"
        width: parent.width
        spacing: 10
        Tile {
            objectName: "avatarVoiceRecord"
            off: section.off
            width: (parent.width - orWord.width - 20) / 2
            glyph: "\uf130"
            tint: "#EF4444"
            title: "Record"
            caption: "1–2 min"
            onTapped: section.editor.recordVoiceSample()
        }
        Text { id: orWord; anchors.verticalCenter: parent.verticalCenter; text: "or"; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textHint }
        Tile {
            objectName: "avatarVoiceUpload"
            off: section.off
            width: (parent.width - orWord.width - 20) / 2
            glyph: "\uf574"
            title: "Upload"
            caption: "Audio file"
            onTapped: audioDialog.open()
        }
    }

    Rectangle {
        objectName: "avatarVoicePlayback"
        visible: section.editor.voiceView !== "empty"
        width: parent.width
        height: 118
        radius: 14
        color: AppTheme.cardColor
        border.width: 1
        border.color: AppTheme.cardBorderColor
        Item {
            id: firstRow
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 14 }
            height: 38
            Rectangle {
                id: eq
                width: 38
                height: 38
                radius: 19
                color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.15)
                Text { anchors.centerIn: parent; objectName: "avatarVoiceEqualiser"; text: "\ue473"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 15; color: AppTheme.accentColor }
            }
            Column {
                anchors { left: eq.right; leftMargin: 12; verticalCenter: parent.verticalCenter }
                Text { objectName: "avatarVoiceTitle"; text: section.editor.voiceTitle; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
                Text { objectName: "avatarVoiceSubtitle"; text: section.editor.voiceSubtitle; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: AppTheme.textHint }
            }
            Text {
                objectName: "avatarVoiceRemove"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                text: "\uf2ed"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 16
                color: "#EF4444"
                opacity: section.editor.isSaving ? 0.4 : 1
                MouseArea { anchors.fill: parent; anchors.margins: -6; enabled: !section.editor.isSaving; onClicked: section.editor.removeVoiceSample() }
            }
        }
        Item {
            anchors { left: parent.left; right: parent.right; top: firstRow.bottom; margins: 14 }
            height: 48
            Rectangle {
                id: play
                objectName: "avatarVoicePlay"
                width: 40
                height: 40
                radius: 20
                color: section.editor.isSaving ? "#9CA3AF" : AppTheme.accentColor
                Text {
                    anchors.centerIn: parent
                    anchors.horizontalCenterOffset: section.editor.voicePlaying ? 0 : 1
                    text: section.editor.voicePlaying ? "\uf04c" : "\uf04b"
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 14
                    color: "white"
                }
                MouseArea { anchors.fill: parent; enabled: !section.editor.isSaving; onClicked: section.editor.toggleVoicePlayback() }
            }
            Slider {
                id: seek
                objectName: "avatarVoiceSlider"
                anchors { left: play.right; leftMargin: 10; right: parent.right; top: parent.top }
                enabled: !section.editor.isSaving
                from: 0
                to: 1
                value: section.editor.voiceProgress
                onMoved: section.editor.seekVoice(value)
            }
            Text { objectName: "avatarVoicePosition"; anchors { left: seek.left; leftMargin: 6; top: seek.bottom; topMargin: 0 } text: section.editor.voicePositionText; font.family: "monospace"; font.pixelSize: 11; color: AppTheme.textHint }
            Text { objectName: "avatarVoiceDuration"; anchors { right: seek.right; rightMargin: 6; top: seek.bottom; topMargin: 0 } text: section.editor.voiceDurationText; font.family: "monospace"; font.pixelSize: 11; color: AppTheme.textHint }
        }
    }

    FileDialog {
        id: audioDialog
        title: "Choose a voice sample"
        nameFilters: ["Audios (*.aac *.midi *.mp3 *.ogg *.wav *.m4a)"]
        onAccepted: section.editor.pickVoiceSampleFile(selectedFile)
    }
}
