import QtQuick
import Quillmere

// The round menu button of the home screens' top bar: a frosted 44 x 44 circle with
// a menu icon and the activity count badge over its top-right corner. The owning
// screen opens the drawer from `tapped`.
Item {
    id: button
    objectName: "commonTopMenuButton"
    property color iconColor: "transparent"
    property color backgroundColor: "transparent"
    property color borderColor: "transparent"
    // What lies behind the button, blurred under it when given.
    property Item backdrop: null
    property alias activityCount: badge.count
    signal tapped()

    readonly property bool light: AppTheme.isLightMode
    width: 44
    height: 44

    Item {
        // Frosted: what lies behind is blurred under the circle.
        anchors.fill: parent
        visible: button.backdrop !== null
        ShaderEffectSource {
            id: behind
            anchors.fill: parent
            visible: false
            sourceItem: button.backdrop
            sourceRect: button.backdrop ? button.mapToItem(button.backdrop, 0, 0, button.width, button.height)
                                        : Qt.rect(0, 0, 0, 0)
        }
        QmGaussianBlur { id: blurred; anchors.fill: parent; radius: 24; samples: 33; deviation: 3; source: behind; visible: false }
        Rectangle { id: discMask; anchors.fill: parent; radius: width / 2; visible: false }
        QmOpacityMask { anchors.fill: parent; source: blurred; maskSource: discMask }
    }
    Rectangle {
        objectName: "commonTopMenuButtonDisc"
        anchors.fill: parent
        radius: width / 2
        color: button.backgroundColor.a > 0 ? button.backgroundColor
               : (button.light ? Qt.rgba(1, 1, 1, 0.85) : Qt.rgba(0, 0, 0, 0.20))
        border.width: 1
        border.color: button.borderColor.a > 0 ? button.borderColor
                      : (button.light ? Qt.rgba(0, 0, 0, 0.06) : AppTheme.dividerColor)
    }
    QmIcon {
        anchors.centerIn: parent
        size: 22
        color: button.iconColor.a > 0 ? button.iconColor : AppTheme.iconColor
        markup: QmMenuIcons.menu
    }
    ActivityCountBadge {
        id: badge
        objectName: "commonTopMenuBadge"
        size: 17
        x: button.width + 3 - width
        y: -3
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: button.tapped()
    }
}
