import QtQuick
import QtQuick.Controls

// A navigator whose pages fade in and out over 190 ms: ease-out cubic when a page
// opens, ease-in cubic when it closes. Nothing slides.
StackView {
    id: stack
    readonly property int fadeDuration: 190

    pushEnter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: stack.fadeDuration; easing.type: Easing.OutCubic }
    }
    pushExit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 1; duration: stack.fadeDuration }
    }
    popEnter: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 1; duration: stack.fadeDuration }
    }
    popExit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: stack.fadeDuration; easing.type: Easing.InCubic }
    }
    replaceEnter: pushEnter
    replaceExit: popExit
}
