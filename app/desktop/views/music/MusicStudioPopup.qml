import QtQuick
import QtQuick.Controls
import Quillmere

// The desktop's music-creation pop-up: the studio without its title bar. Once a
// generation is sent it closes and shows the Music page, where the placeholders are.
Popup {
    id: popup
    objectName: "musicStudioPopup"
    parent: Overlay.overlay
    modal: true
    focus: true
    width: Math.min(560, parent ? parent.width - 48 : 560)
    height: Math.min(660, parent ? parent.height - 48 : 660)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle { radius: 16; color: QmDt.panelBg; border.width: 1; border.color: QmDt.border }

    MusicStudioScreen {
        anchors.fill: parent
        embedded: true
        onGenerationStarted: {
            popup.close()
            ShellController.goToKey("music")
        }
    }
}
