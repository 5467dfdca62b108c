import QtQuick
import Quillmere

// The tappable area of a control drawn by hand (a chip, a pill, an icon, a card): a
// click, Enter or Space runs `tapped`. A screen reader meets it as `role` (a button
// unless told) named by `name`, checked while `checked` for a check box or a radio
// button, selected while `checked` for a page tab or a list row, and presses it through
// its action. Tab reaches it while it is enabled and named (one that loses its name
// while it has the keys keeps them until they leave: an item holding the keys cannot
// leave the Tab chain); a ring round it shows while it has the keys.
MouseArea {
    id: area
    property string name: ""
    property string description: ""
    property int role: Accessible.Button
    property bool checked: false
    property real ringRadius: 8
    property color ringColor: AppTheme.textPrimary
    signal tapped()

    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    onClicked: area.tapped()
    Accessible.role: area.role
    Accessible.name: area.name
    Accessible.description: area.description
    Accessible.checkable: area.role === Accessible.CheckBox || area.role === Accessible.RadioButton
    Accessible.checked: area.checked
    // A page tab or a list row is chosen rather than ticked.
    Accessible.selectable: area.role === Accessible.PageTab || area.role === Accessible.ListItem
    Accessible.selected: area.checked && (area.role === Accessible.PageTab || area.role === Accessible.ListItem)
    Accessible.focusable: area.enabled
    Accessible.onPressAction: if (area.enabled) area.tapped()
    Accessible.onToggleAction: if (area.enabled) area.tapped()
    activeFocusOnTab: (area.enabled && area.name.length > 0) || area.activeFocus
    Keys.onSpacePressed: if (area.enabled) area.tapped()
    Keys.onReturnPressed: if (area.enabled) area.tapped()
    Keys.onEnterPressed: if (area.enabled) area.tapped()

    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        radius: area.ringRadius
        color: "transparent"
        border.width: 2
        border.color: area.ringColor
        visible: area.activeFocus
    }
}
