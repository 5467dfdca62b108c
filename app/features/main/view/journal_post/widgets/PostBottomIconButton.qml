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

    readonly property var shadowSpec: AppTheme.cardShadow.length > 0 ? AppTheme.cardShadow[0] : null
    // The theme's card shadow under the square.
    SoftShadow {
        objectName: root.objectName + "Shadow"
        visible: root.shadowSpec !== null
        anchors.fill: parent
        radius: QmScale.r(12)
        color: root.shadowSpec ? root.shadowSpec.color : "transparent"
        offsetX: root.shadowSpec ? root.shadowSpec.offsetX : 0
        offsetY: root.shadowSpec ? root.shadowSpec.offsetY : 0
        blur: root.shadowSpec ? root.shadowSpec.blur : 0
    }
    Rectangle {
        anchors.fill: parent
        radius: QmScale.r(12)
        color: AppTheme.cardColor
        border.width: 1
        border.color: root.danger ? Qt.rgba(root.red.r, root.red.g, root.red.b, 0.35) : AppTheme.cardBorderColor
    }
    QmFaIcon {
        objectName: root.objectName + "Icon"
        anchors.centerIn: parent
        text: root.glyph
        size: QmScale.w(20)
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
