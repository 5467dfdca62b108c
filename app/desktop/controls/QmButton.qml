import QtQuick
import Quillmere

// The primary button: accent fill (faded while disabled or busy), a spinner in
// place of the icon while busy, the label in the onAccent colour. Its focus ring lies
// 4 outside the fill, which is the ring's own accent.
QmHoverable {
    id: button
    property string label: ""
    property string icon: ""
    property bool busy: false
    property bool hasAction: true
    readonly property bool usable: hasAction && !busy
    // A caller's own ground while usable (a gradient), and its own colour while not.
    property Gradient fillGradient: null
    property color disabledFill: Qt.rgba(QmDt.accent.r, QmDt.accent.g, QmDt.accent.b, 0x66 / 255)
    // A button that does something that cannot be undone is filled red.
    property bool danger: false
    readonly property color ink: danger ? "white" : QmDt.onAccent

    enabled: usable
    accessibleName: label
    accessibleDescription: busy ? "Working" : ""
    radius: 8
    ringInset: -4
    hoverColor: "transparent"
    height: 32
    width: row.implicitWidth + 32
    Rectangle {
        objectName: "buttonFill"
        anchors.fill: parent
        radius: 8
        color: button.usable ? (button.danger ? QmDt.danger : QmDt.accent) : button.disabledFill
        gradient: button.usable ? button.fillGradient : null
        Behavior on color { ColorAnimation { duration: QmDt.transitionMs } }
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        // The label is one line at the font's own height: the text style's line
        // spacing would add its leading below the glyphs and lift them off the middle.
        QmLoading { visible: button.busy; size: 13; color: button.ink; anchors.verticalCenter: parent.verticalCenter }
        QmFaIcon { visible: !button.busy && button.icon.length > 0; text: button.icon; size: 14; color: button.ink; anchors.verticalCenter: parent.verticalCenter }
        QmDtText { objectName: "buttonLabel"; lineHeight: 1; text: button.label; color: button.ink; font.weight: 600; anchors.verticalCenter: parent.verticalCenter }
    }
}
