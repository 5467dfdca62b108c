import QtQuick
import Quillmere

// A round control of the meditation player; drawn at 40% and deaf while disabled. A
// screen reader meets it as a button named by `label`; Tab reaches it while it can act
// and Space or Enter presses it, a ring round it while the keys are on it.
Rectangle {
    id: button
    property string icon
    property string label
    property int size: 52
    property bool filled: false
    property bool busy: false
    signal activated()

    width: size
    height: size
    radius: size / 2
    opacity: enabled ? 1 : 0.4
    color: filled ? AppTheme.accentColor : AppTheme.cardColor
    border.color: filled ? "transparent" : AppTheme.cardBorderColor
    Text {
        anchors.centerIn: parent
        visible: !button.busy
        text: button.icon
        color: button.filled ? "white" : AppTheme.iconColor
        font.family: AppTheme.iconFontFamily
        font.styleName: "Solid"
        font.pixelSize: button.size * 0.36
    }
    Rectangle {
        anchors.centerIn: parent
        visible: button.busy
        width: button.size * 0.4
        height: width
        radius: width / 2
        color: "transparent"
        border.width: 3
        border.color: "white"
        RotationAnimation on rotation { running: button.busy; loops: Animation.Infinite; from: 0; to: 360; duration: 900 }
        Rectangle { width: 8; height: 8; radius: 4; color: AppTheme.accentColor; x: 0; y: 0 }
    }
    QmTapArea {
        objectName: "controlTap"
        anchors.fill: parent
        anchors.margins: -4
        name: button.label
        ringRadius: width / 2
        onTapped: button.activated()
    }
}
