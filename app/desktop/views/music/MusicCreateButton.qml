import QtQuick
import Quillmere

// "Create music" on the Music page: opens the studio pop-up.
QmGhostButton {
    id: button
    objectName: "musicCreate"
    icon: "\uf130"
    label: "Create music"
    onTapped: studio.open()

    MusicStudioPopup { id: studio }
}
