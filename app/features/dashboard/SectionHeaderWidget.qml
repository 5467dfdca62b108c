import QtQuick
import QtQuick.Controls
import Quillmere

// A section's title with its icon and an optional line under it; at the right end an
// optional "+" create button and an optional "More" pill.
Item {
    id: header
    property string glyph: ""
    property string title: ""
    property string subtitle: ""
    property bool hasCreate: false
    property string createLabel: ""
    property bool hasMore: false
    readonly property color ink: AppTheme.isLightMode ? "#1A1A2E" : "white"
    readonly property color hint: AppTheme.isLightMode ? "#78787F" : "#9B9B9B"
    signal create()
    signal more()

    height: Math.max(titleColumn.implicitHeight, buttons.implicitHeight)

    Row {
        id: lead
        anchors.left: parent.left
        anchors.right: buttons.left
        anchors.rightMargin: 8
        spacing: 8
        Text {
            id: icon
            anchors.top: parent.top
            anchors.topMargin: 4
            text: header.glyph
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 17
            color: header.ink
        }
        Column {
            id: titleColumn
            width: lead.width - icon.width - lead.spacing
            spacing: 2
            Text {
                objectName: header.objectName + "Title"
                width: parent.width
                text: header.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: AppTheme.fontFamily
                font.pixelSize: 20
                font.weight: Font.Bold
                color: header.ink
            }
            Text {
                width: parent.width
                visible: header.subtitle.length > 0
                text: header.subtitle
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                color: AppTheme.textSecondary
            }
        }
    }
    Row {
        id: buttons
        anchors.right: parent.right
        anchors.top: parent.top
        spacing: 8
        Rectangle {
            objectName: header.objectName + "Create"
            visible: header.hasCreate
            width: 30
            height: 30
            radius: 8
            color: createArea.containsMouse ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.22)
                                            : Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.12)
            border.color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.45)
            border.width: 1
            Text { anchors.centerIn: parent; text: "+"; font.family: AppTheme.fontFamily; font.pixelSize: 18; font.weight: Font.Bold; color: AppTheme.accentColor }
            QmTapArea {
                id: createArea
                objectName: header.objectName + "CreateTap"
                anchors.fill: parent
                hoverEnabled: true
                name: header.createLabel.length > 0 ? header.createLabel : "Create"
                ringColor: AppTheme.accentColor
                ringRadius: 8
                onTapped: header.create()
                ToolTip.visible: containsMouse
                ToolTip.text: header.createLabel.length > 0 ? header.createLabel : "Create"
            }
        }
        Rectangle {
            objectName: header.objectName + "More"
            visible: header.hasMore
            width: moreRow.implicitWidth + 20
            height: 30
            radius: 15
            color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, moreArea.containsMouse ? 0.22 : 0.12)
            Row {
                id: moreRow
                anchors.centerIn: parent
                spacing: 6
                Text { anchors.verticalCenter: parent.verticalCenter; text: "More"; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold; color: AppTheme.accentColor }
                Text { anchors.verticalCenter: parent.verticalCenter; text: "\uf054"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 10; color: AppTheme.accentColor }
            }
            QmTapArea { id: moreArea; objectName: header.objectName + "MoreTap"; anchors.fill: parent; hoverEnabled: true; name: "More"; ringColor: AppTheme.accentColor; ringRadius: 15; onTapped: header.more() }
        }
    }
}
