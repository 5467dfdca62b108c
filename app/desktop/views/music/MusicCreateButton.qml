import QtQuick
import Quillmere

// "Create music" at the top of the Music page's lists: opens the studio pop-up. The
// pop-up is made the first time it is wanted (the studio is the page's largest part)
// and shows while the process-wide flag is set.
QmButton {
    id: button
    objectName: "musicCreate"
    icon: "\uf067"
    label: "Create music"
    onTapped: MusicStudioPopupState.open()

    // Made when the flag is first set (here or by anyone else), then kept.
    Loader {
        id: studio
        active: false
        sourceComponent: Component { MusicStudioPopup {} }
        Component.onCompleted: if (MusicStudioPopupState.isOpen) active = true
        Connections {
            target: MusicStudioPopupState
            function onIsOpenChanged() {
                if (MusicStudioPopupState.isOpen)
                    studio.active = true
            }
        }
    }
}
