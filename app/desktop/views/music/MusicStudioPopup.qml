import QtQuick
import QtQuick.Controls
import Quillmere

// The desktop's music-creation pop-up over a dark scrim: a title bar ("Create music"
// and its close button) over a navigator of the panel's own, whose first page is the
// studio without its own title. A page the studio opens shows there, inside the panel
// above the studio, and its back closes it again. It shows while MusicStudioPopupState
// is open, and closing it in any way (Esc, the scrim, the close button) clears that
// flag and leaves the studio on top for the next opening. Once a generation is sent it
// closes and shows the Music page, where the placeholders are.
Popup {
    id: popup
    objectName: "musicStudioPopup"
    parent: Overlay.overlay
    modal: true
    focus: true
    width: 520
    // The window's height less 96, kept between 400 and 900.
    height: Math.max(400, Math.min(900, (parent ? parent.height : 660) - 96))
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // What held the keys when the pop-up opened (Create music, pressed by the keys): it
    // holds them again once the pop-up has closed.
    property Item cameFrom: null
    onAboutToShow: cameFrom = popup.parent && popup.parent.Window.window ? popup.parent.Window.window.activeFocusItem : null
    onOpened: MusicStudioPopupState.open()
    onClosed: {
        navigator.pop(null, StackView.Immediate)
        MusicStudioPopupState.close()
        if (cameFrom && cameFrom.visible)
            cameFrom.forceActiveFocus(Qt.PopupFocusReason)
        cameFrom = null
    }
    Component.onCompleted: if (MusicStudioPopupState.isOpen) open()
    Connections {
        target: MusicStudioPopupState
        function onIsOpenChanged() {
            if (MusicStudioPopupState.isOpen)
                popup.open()
            else
                popup.close()
        }
    }
    Overlay.modal: Rectangle {
        objectName: "musicStudioScrim"
        color: Qt.rgba(0, 0, 0, 0.55)
    }
    background: Item {
        // Raised high above the page.
        SoftShadow {
            anchors.fill: parent
            radius: 12
            offsetY: 12
            blur: 48
            color: Qt.rgba(0, 0, 0, QmDt.light ? 0.22 : 0.5)
        }
        Rectangle { anchors.fill: parent; radius: 12; color: QmDt.panelBg; border.width: 1; border.color: QmDt.border }
    }

    Item {
        id: titleBar
        objectName: "musicStudioTitleBar"
        width: parent.width
        height: 44
        Row {
            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
            spacing: 8
            QmFaIcon { anchors.verticalCenter: parent.verticalCenter; text: "\ue2ca"; size: 14; color: QmDt.accent }
            QmDtText { objectName: "musicStudioPopupTitle"; lineHeight: 1; anchors.verticalCenter: parent.verticalCenter; textStyle: "bodyStrong"; text: "Create music" }
        }
        QmIconButton {
            objectName: "musicStudioClose"
            anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
            icon: "\uf00d"
            tooltip: "Close  (Esc)"
            onTapped: MusicStudioPopupState.close()
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: QmDt.border }
    }

    // The number of pages on the panel's navigator (1: the studio alone).
    readonly property int depth: navigator.depth

    // Opens a view (a path under app/) over the studio, inside the panel.
    function push(viewPath, properties) {
        navigator.push("qrc:/qt/qml/Quillmere/" + viewPath, Object.assign({ page: { screen: viewPath, frame: popup } }, properties || {}))
    }
    // Closes the top page; the studio itself is refused (false).
    function back() {
        if (navigator.depth <= 1)
            return false
        navigator.pop()
        return true
    }

    // No ground of its own: the panel's shows under every page.
    QmStackView {
        id: navigator
        objectName: "musicStudioNavigator"
        anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom }
        clip: true
        initialItem: MusicStudioScreen {
            embedded: true
            page: ({ frame: popup })
            onGenerationStarted: {
                MusicStudioPopupState.close()
                ShellController.goToKey("music")
            }
        }
    }
}
