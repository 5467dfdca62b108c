import QtQuick
import Quillmere

// The heading row of an account card: an icon and the title, with room at its end.
Item {
    id: heading
    property string icon: ""
    property string title: ""
    default property alias trailing: slot.data
    width: parent ? parent.width : 0
    height: 28
    Text { id: glyph; anchors.verticalCenter: parent.verticalCenter; text: heading.icon; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 14; color: AppTheme.accentColor }
    SettingsCardHeading { objectName: "accountCardTitle_" + heading.title.replace(/[^A-Za-z]/g, ""); anchors { left: glyph.right; leftMargin: 10; verticalCenter: parent.verticalCenter } text: heading.title }
    Item { id: slot; anchors { right: parent.right; verticalCenter: parent.verticalCenter } width: childrenRect.width; height: childrenRect.height }
}
