import QtQuick
import Quillmere

// The microphone button beside a text field: a bare microphone while idle, a coral
// circle with a stop square while dictation is on. A tap switches dictation.
Item {
    id: root
    objectName: "dictation_mic_button"

    property DictationToggle toggle: null
    // The side of the square, in design-width units.
    property real size: 40

    readonly property bool listening: toggle !== null && toggle.listening
    readonly property color accent: "#FF6B6B"

    width: QmScale.w(size)
    height: width

    Accessible.role: Accessible.Button
    Accessible.name: listening ? "Stop dictation" : "Dictate with voice"
    Accessible.onPressAction: if (root.toggle) root.toggle.toggle()

    Rectangle {
        objectName: "dictation_mic_circle"
        anchors.fill: parent
        radius: width / 2
        color: root.listening ? Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.12) : "transparent"
        border.width: root.listening ? 1 : 0
        border.color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.38)
    }

    Text {
        objectName: "dictation_mic_glyph"
        anchors.centerIn: parent
        visible: !root.listening
        text: "\uf130" // microphone
        font.family: AppTheme.iconFontFamily
        font.weight: Font.Black
        font.pixelSize: QmScale.sp(19)
        color: AppTheme.isLightMode ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
    }

    Rectangle {
        objectName: "dictation_stop_square"
        anchors.centerIn: parent
        visible: root.listening
        width: QmScale.sp(19) * 0.6
        height: width
        radius: width * 0.22
        color: root.accent
    }

    MouseArea {
        objectName: "dictation_mic_area"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: if (root.toggle) root.toggle.toggle()
    }
}
