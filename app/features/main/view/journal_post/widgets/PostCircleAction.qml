import QtQuick
import QtQuick.Controls
import Quillmere

// A round header action of the composer card, 36 across, in one of three tones:
// "accent", "neutral" or "danger". Disabled, it ignores taps; busy, a small spinner
// stands in for its glyph.
Item {
    id: root
    property string glyph: ""
    property string tooltip: ""
    property string tone: "neutral"
    property real glyphOpacity: 1
    property bool busy: false
    property color busyColor: "#157347"
    property color accentLight: "#4A9BD9"
    signal tapped()

    readonly property bool light: AppTheme.isLightMode
    readonly property color red: light ? "#C0392B" : "#F87171"
    readonly property color neutralFill: light ? Qt.tint(AppTheme.cardColor, Qt.rgba(0, 0, 0, 0.04))
                                               : Qt.tint(AppTheme.cardColor, Qt.rgba(1, 1, 1, 0.06))

    width: QmScale.w(36)
    height: width
    Accessible.role: Accessible.Button
    Accessible.name: tooltip

    Rectangle {
        objectName: root.objectName + "Disc"
        anchors.fill: parent
        radius: width / 2
        color: root.tone === "accent" ? Qt.rgba(root.accentLight.r, root.accentLight.g, root.accentLight.b, root.light ? 0.14 : 0.22)
                                      : root.neutralFill
        border.width: 1
        border.color: root.tone === "accent" ? Qt.rgba(root.accentLight.r, root.accentLight.g, root.accentLight.b, root.light ? 0.42 : 0.34)
                    : root.tone === "danger" ? Qt.rgba(root.red.r, root.red.g, root.red.b, root.light ? 0.28 : 0.32)
                    : AppTheme.cardBorderColor
    }
    QmFaIcon {
        objectName: root.objectName + "Glyph"
        visible: !root.busy
        anchors.centerIn: parent
        text: root.glyph
        size: QmScale.w(18)
        opacity: root.glyphOpacity
        color: root.tone === "accent" ? AppTheme.accentInk : root.tone === "danger" ? root.red
             : (root.light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7))
    }
    BusyIndicator {
        objectName: root.objectName + "Spinner"
        visible: root.busy
        running: root.busy
        anchors.centerIn: parent
        width: QmScale.w(18)
        height: width
        palette.dark: root.busyColor
        palette.text: root.busyColor
    }
    MouseArea {
        id: mouse
        objectName: root.objectName + "Area"
        anchors.fill: parent
        enabled: root.enabled
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tapped()
    }
    ToolTip.visible: mouse.containsMouse && root.tooltip.length > 0
    ToolTip.delay: 500
    ToolTip.text: root.tooltip
}
