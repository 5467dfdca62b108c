import QtQuick
import QtQuick.Controls
import Quillmere

// A 52 x 48 rounded square of the post creator's bottom bar with one glyph; red for
// an action that removes.
Item {
    id: root
    property string glyph: ""
    property string tooltip: ""
    property bool danger: false
    signal tapped()

    readonly property color red: AppTheme.isLightMode ? "#C0392B" : "#F87171"
    width: QmScale.w(52)
    height: QmScale.h(48)
    Accessible.role: Accessible.Button
    Accessible.name: tooltip

    Rectangle {
        anchors.fill: parent
        radius: QmScale.r(12)
        color: AppTheme.cardColor
        border.width: 1
        border.color: root.danger ? Qt.rgba(root.red.r, root.red.g, root.red.b, 0.35) : AppTheme.cardBorderColor
    }
    QmFaIcon {
        anchors.centerIn: parent
        text: root.glyph
        size: QmScale.w(18)
        color: root.danger ? root.red : (AppTheme.isLightMode ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7))
    }
    MouseArea {
        id: mouse
        objectName: root.objectName + "Area"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tapped()
    }
    ToolTip.visible: mouse.containsMouse
    ToolTip.delay: 500
    ToolTip.text: root.tooltip
}
