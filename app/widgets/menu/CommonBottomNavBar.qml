import QtQuick

// The bottom bar slot of the home screens. The desktop moves between those screens
// with its own shell, so the bar takes no space and draws nothing; it keeps its tab's
// name and its slide (from its place to one bar height down, 300 ms), which the
// desktop never runs.
Item {
    id: bar
    objectName: "commonBottomNavBar"
    // "dashboard", "journal", "music", "profile" or "videos".
    property string tab: ""
    property string key: ""
    property var action: null
    property var extra: null
    property real barHeight: 0
    property real slide: 0

    implicitHeight: 0
    height: 0
    visible: false

    NumberAnimation {
        id: slideAnimation
        target: bar
        property: "slide"
        from: 0
        to: bar.barHeight
        duration: 300
        easing.type: Easing.InOutQuad
    }
}
