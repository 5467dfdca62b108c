import QtQuick
import Quillmere

// "Create music" on the Music page: opens the studio pop-up, made the first time it is
// asked for (the studio is the page's largest part) and kept.
QmGhostButton {
    id: button
    objectName: "musicCreate"
    icon: "\uf130"
    label: "Create music"
    onTapped: {
        studio.active = true;
        (studio.item as MusicStudioPopup).open()
    }

    Loader {
        id: studio
        active: false
        sourceComponent: Component { MusicStudioPopup {} }
    }
}
