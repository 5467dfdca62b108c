import QtQuick
import Quillmere

// One entry of the menu drawer: a leading icon or glyph of 24, the label, an optional
// trailing element and a "next" chevron. The current item's row is tinted with the
// theme's first gradient colour and carries a bar at its left.
Item {
    id: entry
    property var model: ({})
    property bool selected: false
    property string label: model.text || ""
    property int activityCount: -1
    signal tapped()

    readonly property color tint: AppTheme.backgroundGradient.length > 0 ? AppTheme.backgroundGradient[0]
                                                                         : AppTheme.accentColor
    readonly property color ink: selected ? AppTheme.textPrimary
                                          : Qt.rgba(AppTheme.textPrimary.r, AppTheme.textPrimary.g,
                                                    AppTheme.textPrimary.b, 0.85)
    implicitHeight: 52

    Rectangle {
        objectName: "menuEntryTint"
        anchors.fill: parent
        visible: entry.selected
        color: Qt.rgba(entry.tint.r, entry.tint.g, entry.tint.b, 0.12)
        Rectangle { width: 3; height: parent.height; color: entry.tint }
    }
    Item {
        id: lead
        x: 16
        width: 24
        height: 24
        anchors.verticalCenter: parent.verticalCenter
        QmIcon {
            visible: (entry.model.icon || "") !== ""
            size: 24
            color: entry.ink
            markup: visible ? QmMenuIcons[entry.model.icon] : ""
        }
        QmNavGlyph {
            visible: (entry.model.glyph || "") !== ""
            size: 24
            strokeWidth: 2
            color: entry.ink
            name: entry.model.glyph || ""
        }
        AgentFace {
            visible: entry.model.agent === true
            size: 24
            clipCircle: true
        }
    }
    Text {
        objectName: "menuEntryLabel"
        anchors.left: lead.right
        anchors.leftMargin: 14
        anchors.right: trail.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: entry.label
        font.family: AppTheme.fontFamily
        font.pixelSize: QmScale.sp(16)
        font.weight: Font.Normal
        color: entry.ink
        elide: Text.ElideRight
    }
    Row {
        id: trail
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        ActivityCountBadge {
            anchors.verticalCenter: parent.verticalCenter
            visible: entry.model.badge === true && count > 0
            size: 18
            count: entry.activityCount
        }
        QmIcon {
            anchors.verticalCenter: parent.verticalCenter
            size: 18
            color: AppTheme.textHint
            markup: QmMenuIcons.chevronRight
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: entry.tapped()
    }
}
