import QtQuick
import QtQuick.Controls
import Quillmere

// Above the board's groups: queued background work needs a computer running the
// desktop application, and none of the person's devices can run it. A tile with a
// desktop icon and the notice as its title; opened, it says what runs where and offers
// "Get the desktop app" (the website's download page). Nothing, taking no room, while
// a device can run the work or the page has no queued work.
Item {
    id: notice
    objectName: "activityExecutorNotice"

    // Whether the notice may show at all (the page has queued work).
    property alias show: noticeModel.allowed
    // The margin around the tile.
    property real margin: 0
    property bool opened: false
    readonly property ActivityExecutorNoticeModel model: noticeModel

    visible: noticeModel.shown
    implicitWidth: 360
    implicitHeight: noticeModel.shown ? tile.height + 2 * margin : 0

    ActivityExecutorNoticeModel {
        id: noticeModel
        // The tile is closed each time the notice comes into view.
        onShownChanged: notice.opened = false
    }

    Rectangle {
        id: tile
        objectName: "activityExecutorNoticeTile"
        x: notice.margin
        y: notice.margin
        width: notice.width - 2 * notice.margin
        height: column.implicitHeight + 20
        radius: 12
        color: AppTheme.cardColorElevated
        border.width: 1
        border.color: AppTheme.cardBorderColor

        Column {
            id: column
            x: 14
            y: 10
            width: parent.width - 28
            spacing: 8

            AbstractButton {
                id: head
                objectName: "activityExecutorNoticeHead"
                width: parent.width
                implicitHeight: Math.max(32, headTitle.implicitHeight)
                hoverEnabled: true
                Accessible.name: headTitle.text
                onClicked: notice.opened = !notice.opened

                Text {
                    id: headIcon
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\uf390"
                    textFormat: Text.PlainText
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 16
                    color: AppTheme.accentInk
                    Accessible.ignored: true
                }
                Text {
                    id: headTitle
                    objectName: "activityExecutorNoticeTitle"
                    anchors.left: headIcon.right
                    anchors.leftMargin: 10
                    anchors.right: chevron.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: noticeModel.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: AppTheme.textPrimary
                }
                Text {
                    id: chevron
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: notice.opened ? "\uf077" : "\uf078"
                    textFormat: Text.PlainText
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 11
                    color: AppTheme.textSecondary
                    Accessible.ignored: true
                }
            }

            Text {
                objectName: "activityExecutorNoticeBody"
                visible: notice.opened
                width: parent.width
                text: noticeModel.body
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                color: AppTheme.textSecondary
            }

            AbstractButton {
                id: download
                objectName: "activityExecutorNoticeDownload"
                visible: notice.opened
                hoverEnabled: true
                text: noticeModel.actionLabel
                leftPadding: 8
                rightPadding: 8
                implicitHeight: 32
                onClicked: noticeModel.getDesktopApp()
                background: Rectangle {
                    radius: 8
                    color: download.hovered
                           ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.10)
                           : "transparent"
                }
                contentItem: Text {
                    text: download.text
                    textFormat: Text.PlainText
                    verticalAlignment: Text.AlignVCenter
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: AppTheme.accentInk
                }
            }
        }
    }
}
