import QtQuick
import Quillmere

// The small count badge of things waiting on the person: a rounded pill in the
// theme's accent, edged in the card colour, with the count's words ("9+" above the
// contract's maximum) in white. Nothing is drawn for a count below 1. Read aloud as
// "<n> waiting on you".
Rectangle {
    id: pill
    objectName: "activityCountPill"

    property int n: 0
    property real pillHeight: 18

    readonly property bool shown: n >= 1
    readonly property string label: ActivityWords.countLabel(n)

    visible: shown
    implicitHeight: shown ? pillHeight : 0
    implicitWidth: shown ? Math.max(pillHeight, countText.implicitWidth + 2 * 0.28 * pillHeight) : 0
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: AppTheme.accentColor
    border.width: 1.5
    border.color: AppTheme.cardColor

    Accessible.role: Accessible.StaticText
    Accessible.name: ActivityWords.say("jump", { "n": pill.n })

    // Digits of equal width, so "11" and "18" take the same room; 0.58 of the height (a
    // fractional size goes in points at 96 dpi, since pixel sizes are whole).
    ActivityTabularCount {
        id: countText
        objectName: "activityCountPillText"
        anchors.centerIn: parent
        text: pill.label
        color: "white"
        weight: Font.Bold
        pixelSize: 0.58 * pill.pillHeight
        Accessible.ignored: true
    }
}
