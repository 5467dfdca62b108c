import QtQuick
import QtQuick.Controls
import Quillmere

// One chip of the card editor: a rounded box (radius 10, 36 high) with its label. A
// chosen chip shows a check mark before the label, a wash of the accent (14 % in the
// light theme, 22 % in the dark) and a border of the accent at 55 %; another one a
// faint neutral fill. The colours are read from the theme whenever it changes.
Item {
    id: chip

    property string label: ""
    property bool selected: false
    property string tooltip: ""
    signal tapped()

    implicitHeight: 36
    height: 36
    implicitWidth: content.implicitWidth + 24
    opacity: enabled ? 1 : 0.5

    Accessible.role: Accessible.CheckBox
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: chip.tapped()

    ToolTip.visible: tooltip.length > 0 && area.containsMouse
    ToolTip.delay: 500
    ToolTip.text: tooltip

    Rectangle {
        objectName: chip.objectName.length > 0 ? chip.objectName + "_box" : "loopEditorChipBox"
        anchors.fill: parent
        radius: 10
        color: {
            const accent = AppTheme.accentColor
            const ink = AppTheme.textPrimary
            if (chip.selected)
                return Qt.rgba(accent.r, accent.g, accent.b, AppTheme.isLightMode ? 0.14 : 0.22)
            return Qt.rgba(ink.r, ink.g, ink.b, AppTheme.isLightMode ? 0.05 : 0.07)
        }
        border.width: chip.selected ? 1 : 0
        border.color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.55)
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6

        Text {
            objectName: chip.objectName.length > 0 ? chip.objectName + "_check" : "loopEditorChipCheck"
            visible: chip.selected
            anchors.verticalCenter: parent.verticalCenter
            text: "\uf00c"
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 12
            color: AppTheme.accentInk
            Accessible.ignored: true
        }

        Text {
            objectName: chip.objectName.length > 0 ? chip.objectName + "_label" : "loopEditorChipLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: chip.label
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            font.weight: chip.selected ? Font.DemiBold : Font.Medium
            color: AppTheme.textPrimary
            Accessible.ignored: true
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        enabled: chip.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: chip.tapped()
    }
}
