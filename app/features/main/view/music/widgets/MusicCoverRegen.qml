import QtQuick
import Quillmere

// A track's new cover: the prompt dialog, then the preview that follows the job.
// open(musicId) starts it for one of the library's tracks.
Item {
    id: host
    objectName: "musicCoverRegen"
    readonly property alias flow: coverFlow

    function open(musicId, uploadScopeId) {
        return coverFlow.open(musicId, uploadScopeId === undefined ? "" : uploadScopeId)
    }

    MusicCoverFlow { id: coverFlow }

    MusicCoverPromptDialog {
        flow: coverFlow
        visible: coverFlow.stage === "prompt"
    }
    CoverPreviewDialog {
        flow: coverFlow
        visible: coverFlow.stage === "preview"
    }
}
