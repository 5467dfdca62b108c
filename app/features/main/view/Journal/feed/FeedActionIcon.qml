import QtQuick
import Quillmere

// One action of the card's row: its icon, and its count when above 0, in the active
// colour while active and in the theme's grey otherwise; the whole area takes taps,
// and Tab reaches it by its name (the like is a check box, checked while liked).
Item {
    id: action
    property string glyph: ""
    property bool solid: true
    property int count: 0
    property bool active: false
    property color activeColor: "#1D9BF0"
    property color grey: "#74747E"
    readonly property color tint: active ? activeColor : grey
    readonly property string countText: count > 0 ? FeedViews.formatCount(count) : ""
    signal tapped()

    Row {
        id: icons
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Text {
            objectName: action.objectName + "Icon"
            text: action.glyph
            font.family: AppTheme.iconFontFamily
            font.styleName: action.solid ? "Solid" : "Regular"
            font.weight: action.solid ? Font.Black : Font.Normal
            font.pixelSize: 15
            color: action.tint
        }
        Text {
            objectName: action.objectName + "Count"
            text: action.countText
            visible: text.length > 0
            font.family: QmDt.fontFamily
            font.pixelSize: 13
            color: action.tint
        }
    }
    // What a screen reader calls it ("Like", "Comment", "Share"); the count is its description.
    property string name: ""
    MouseArea { anchors.fill: parent; onClicked: action.tapped() }
    // The keys' stop, its ring round the icon and count.
    QmTapArea {
        objectName: action.objectName + "Tap"
        x: icons.x - 6
        width: icons.width + 12
        height: parent.height
        name: action.name
        description: action.countText
        role: action.name === "Like" ? Accessible.CheckBox : Accessible.Button
        checked: action.active
        ringColor: QmDt.accent
        ringRadius: 6
        onTapped: action.tapped()
    }
}
