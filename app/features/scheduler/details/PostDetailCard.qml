import QtQuick
import Quillmere

// One section of the post detail sheet: a heading with its icon (and an optional
// trailing button) over the section's own rows.
Rectangle {
    id: card
    property string heading: ""
    property string icon: ""
    property string tone: "violet"
    property string trailing: ""
    property var tones: ({})
    // The border of a coloured card, in its colour at this opacity.
    property real borderAlpha: 0.2
    default property alias rows: rowsColumn.data
    signal trailingTapped()

    readonly property color tint: tones[tone] || "#8B7CF6"
    readonly property bool plain: tone === "violet"

    implicitHeight: visible ? inner.implicitHeight + 28 : 0
    height: implicitHeight
    radius: 14
    color: plain ? AppTheme.cardColor : Qt.rgba(tint.r, tint.g, tint.b, 0.04)
    border.width: 1
    border.color: plain ? AppTheme.dividerColor : Qt.rgba(tint.r, tint.g, tint.b, borderAlpha)

    Column {
        id: inner
        x: 14
        y: 14
        width: card.width - 28
        spacing: 10
        Item {
            width: parent.width
            height: 20
            Row {
                spacing: 8
                anchors.verticalCenter: parent.verticalCenter
                Text { anchors.verticalCenter: parent.verticalCenter; text: card.icon; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 12; color: card.tint }
                Text { anchors.verticalCenter: parent.verticalCenter; text: card.heading; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: card.tint }
            }
            Text {
                objectName: "postDetailCopy"
                visible: card.trailing.length > 0
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                text: card.trailing
                font.family: AppTheme.iconFontFamily
                font.styleName: "Regular"
                font.pixelSize: 14
                color: card.tones.subtle
                QmTapArea { anchors.fill: parent; anchors.margins: -8; name: "Copy"; ringColor: AppTheme.accentColor; ringRadius: 8; onTapped: card.trailingTapped() }
            }
        }
        Column {
            id: rowsColumn
            width: parent.width
            spacing: 8
        }
    }
}
