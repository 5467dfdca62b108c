import QtQuick
import QtQuick.Controls
import Quillmere

// A rounded row with a title over a subtitle and a switch at its end. It keeps no
// value of its own: it shows `value`, and a flip only asks through changed(newValue);
// the caller stores the value and hands it back.
Item {
    id: root
    property string title: ""
    property string subtitle: ""
    property bool value: false
    signal changed(bool newValue)

    implicitWidth: 300
    implicitHeight: Math.max(toggle.implicitHeight, texts.implicitHeight) + QmScale.h(20)

    Rectangle {
        objectName: "glassCheckboxBox"
        anchors.fill: parent
        radius: QmScale.r(12)
        color: AppTheme.cardColor
        border.width: 1
        border.color: AppTheme.dividerColor
    }

    Column {
        id: texts
        anchors.left: parent.left
        anchors.leftMargin: QmScale.w(14)
        anchors.right: toggle.left
        anchors.rightMargin: QmScale.w(8)
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: "glassCheckboxTitle"
            width: parent.width
            text: root.title
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(13)
            font.weight: Font.DemiBold
            color: AppTheme.textPrimary
        }
        Text {
            width: parent.width
            text: root.subtitle
            wrapMode: Text.WordWrap
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(11)
            color: AppTheme.isLightMode ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
        }
    }

    Switch {
        id: toggle
        objectName: "glassCheckboxSwitch"
        anchors.right: parent.right
        anchors.rightMargin: QmScale.w(8)
        anchors.verticalCenter: parent.verticalCenter
        checked: root.value
        palette.highlight: "#AB47BC"
        // A screen reader meets the switch named by the row's title; the keys on it draw a
        // ring round it.
        Accessible.name: root.title
        Accessible.description: root.subtitle
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: height / 2
            color: "transparent"
            border.width: 2
            border.color: AppTheme.textPrimary
            visible: toggle.activeFocus
        }
        onToggled: {
            const asked = checked
            // Show the caller's value again; it comes back through `value` if taken.
            checked = Qt.binding(() => root.value)
            root.changed(asked)
        }
    }
}
