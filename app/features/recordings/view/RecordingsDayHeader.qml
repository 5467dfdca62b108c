import QtQuick
import Quillmere

// A day's header in the libraries: its label, the count in a pill, and a chevron that
// points down while the day is collapsed. A tap collapses or expands the day.
Item {
    id: header
    property string label
    property int count: 0
    property bool collapsed: false
    signal toggled()
    height: 40

    Row {
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Text {
            objectName: "dayHeaderLabel"
            text: header.label
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            radius: height / 2
            height: 20
            width: countText.implicitWidth + 14
            color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.14)
            Text {
                id: countText
                anchors.centerIn: parent
                text: header.count
                color: AppTheme.accentColor
                font.family: AppTheme.fontFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
        }
    }
    Text {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: header.collapsed ? "\uf078" : "\uf077"
        color: AppTheme.textHint
        font.family: AppTheme.iconFontFamily
        font.styleName: "Solid"
        font.pixelSize: 12
    }
    TapHandler { onTapped: header.toggled() }
}
