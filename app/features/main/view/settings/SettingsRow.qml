import QtQuick
import Quillmere

// One item of a settings card: an icon, the title (and a subtitle), and at the right a
// control given as its child, else the "next" arrow. A row with a tap action
// reacts anywhere on it.
Item {
    id: row
    property string icon: ""
    // The icon font's style: "Solid", or "Regular" for an outlined glyph.
    property string iconStyle: "Solid"
    property color iconColor: AppTheme.isLightMode ? "#3A3A3A" : "white"
    property string title: ""
    property color titleColor: AppTheme.isLightMode ? "#1A1A2E" : "white"
    property string subtitle: ""
    property bool showArrow: true
    property bool last: false
    // Rows that lead somewhere or act on a tap; rows with a control react to it alone.
    property bool tappable: showArrow
    default property alias trailing: slot.data
    signal tapped()

    height: Math.max(56, texts.implicitHeight + 24)

    // A row that leads somewhere is a button named by its title (its subtitle the
    // description), reached by Tab and pressed by Enter or Space; a row with a control
    // lets the control speak (SettingsSwitch takes the row's title as its name).
    Accessible.role: row.tappable ? Accessible.Button : Accessible.Grouping
    Accessible.name: row.title
    Accessible.description: row.subtitle
    Accessible.focusable: row.tappable
    Accessible.onPressAction: if (row.tappable) row.tapped()
    activeFocusOnTab: row.tappable || row.activeFocus
    Keys.onSpacePressed: if (row.tappable) row.tapped()
    Keys.onReturnPressed: if (row.tappable) row.tapped()
    Keys.onEnterPressed: if (row.tappable) row.tapped()
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: 2
        radius: 10
        color: "transparent"
        border.width: 2
        border.color: AppTheme.accentColor
        visible: row.activeFocus
    }

    MouseArea { anchors.fill: parent; enabled: row.tappable; onClicked: row.tapped() }
    Text { id: glyph; Accessible.ignored: true; x: 18; anchors.verticalCenter: parent.verticalCenter; width: 22; horizontalAlignment: Text.AlignHCenter; text: row.icon; font.family: AppTheme.iconFontFamily; font.styleName: row.iconStyle; font.pixelSize: 16; color: row.iconColor }
    Column {
        id: texts
        anchors { left: parent.left; leftMargin: 56; right: slot.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
        Text { Accessible.ignored: true; text: row.title; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.weight: Font.Medium; color: row.titleColor }
        Text { Accessible.ignored: true; visible: row.subtitle.length > 0; width: parent.width; wrapMode: Text.Wrap; text: row.subtitle; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: AppTheme.textHint }
    }
    Item {
        id: slot
        anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
        width: childrenRect.width
        height: childrenRect.height
    }
    Text { Accessible.ignored: true; visible: row.showArrow; anchors.right: parent.right; anchors.rightMargin: 18; anchors.verticalCenter: parent.verticalCenter; text: "\uf054"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 12; color: AppTheme.textHint }
    Rectangle { visible: !row.last; anchors.bottom: parent.bottom; x: 56; width: parent.width - 72; height: 1; color: AppTheme.dividerColor }
}
