pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The tray of the song card: Title, Style and Lyrics, the last failure and the actions.
// Made when the tray first opens, and kept.
Column {
    id: tray
    required property AgentMusicCardState musicState
    required property var card
    required property MediaSaveAction saving
    readonly property alias titleField: titleField
    readonly property alias styleField: styleField
    readonly property alias lyricsField: lyricsField
    spacing: QmScale.w(8)
    bottomPadding: QmScale.w(12)

    MusicCardField {
        id: titleField
        objectName: "music_field_title"
        visible: tray.musicState.canRegenerate
        width: parent.width
        label: "Title"
        editable: !tray.musicState.busy
    }
    MusicCardField {
        id: styleField
        objectName: "music_field_style"
        visible: tray.musicState.canRegenerate
        width: parent.width
        label: "Style"
        hint: "Genre, mood, instruments, vocal"
        minLines: 2
        maxLines: 4
        editable: !tray.musicState.busy
    }
    MusicCardField {
        id: lyricsField
        objectName: "music_field_lyrics"
        visible: tray.musicState.canRegenerate
        width: parent.width
        label: "Lyrics"
        hint: "The words, with [Verse] and [Chorus] tags"
        minLines: 4
        maxLines: 10
        editable: !tray.musicState.busy
    }
    Text {
        objectName: "music_error"
        visible: tray.musicState.error.length > 0
        width: parent.width
        wrapMode: Text.Wrap
        text: tray.musicState.error
        color: "#E5484D"
        font.family: AppTheme.fontFamily
        font.pixelSize: QmScale.sp(12)
    }
    Flow {
        width: parent.width
        spacing: QmScale.w(8)
        QmCardButton {
            objectName: "music_regenerate"
            visible: tray.musicState.canRegenerate
            label: tray.card.pending || tray.musicState.regenerateRunning ? "Generating…" : "Regenerate"
            icon: tray.card.pending || tray.musicState.regenerateRunning ? "\uf254" : "\uf2f1"
            action: tray.card.pending || tray.musicState.regenerateRunning ? null : function() {
                tray.musicState.regenerate(titleField.text, styleField.text, lyricsField.text)
            }
        }
        QmCardButton {
            objectName: "music_download"
            visible: tray.musicState.canDownload
            label: tray.saving.busy ? "Saving…" : "Download"
            icon: tray.saving.busy ? "\uf254" : "\uf019"
            action: tray.saving.busy ? null : tray.card.download
        }
        QmCardButton {
            objectName: "music_edit"
            visible: tray.musicState.canEdit
            label: "Edit"
            icon: "\uf1de"
            action: function() { tray.musicState.openMusicInWebEditor() }
        }
        QmCardButton {
            objectName: tray.musicState.published ? "music_unpublish" : "music_publish"
            visible: tray.musicState.canPublish
            label: tray.musicState.published ? "Unpublish" : "Publish"
            icon: tray.musicState.published ? "\uf070" : "\uf0ac"
            busy: tray.musicState.publishing
            action: tray.musicState.publishReady && !tray.musicState.publishing
                    ? function() { tray.musicState.setPublished(!tray.musicState.published) } : null
        }
        QmCardButton {
            objectName: "music_share"
            visible: tray.musicState.canPublish && tray.musicState.published
            label: "Share"
            icon: "\uf1e0"
            action: function() { tray.musicState.share() }
        }
    }
}
