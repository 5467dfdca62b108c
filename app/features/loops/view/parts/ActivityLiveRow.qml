import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The row of one live chat run on the activity page: a turning ring, the chat's title,
// the run's status and a note (not while it stops), then "Watch live" when it runs on
// another computer, the chat button and "Stop" (not while it stops).
Item {
    id: row
    objectName: "activityLiveRow"

    // The run, as ActivityLiveRow::rowOf gives it.
    property var run: ({})
    // The chat's title as the caller found it.
    property string title: ""
    // A line under the status (the failed stop's words); empty for none.
    property string note: ""
    readonly property ActivityLiveRowModel model: live

    // "Stop" was pressed: the run, as given.
    signal stopRequested(var run)

    readonly property bool compact: (row.Window.window ? row.Window.window.width : row.width) < 600
    readonly property bool showsNote: row.note !== "" && !live.stopping

    implicitWidth: 360
    implicitHeight: frame.height + 8

    ActivityLiveRowModel {
        id: live
        run: row.run
        title: row.title
    }

    Rectangle {
        id: frame
        objectName: "activityLiveRowFrame"
        width: parent.width
        height: Math.max(content.implicitHeight + 8 + 8, 44)
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: AppTheme.cardBorderColor

        RowLayout {
            id: content
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.topMargin: 8
            anchors.rightMargin: 4
            anchors.bottomMargin: 8
            spacing: 0

            QmSpinner {
                objectName: "activityLiveRowSpinner"
                Layout.preferredWidth: 12
                Layout.preferredHeight: 12
                Layout.alignment: Qt.AlignVCenter
                strokeWidth: 1.8
                color: AppTheme.accentInk
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 9
                Layout.alignment: Qt.AlignVCenter
                spacing: 1

                Text {
                    objectName: "activityLiveRowTitle"
                    Layout.fillWidth: true
                    text: live.shownTitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: AppTheme.textPrimary
                }
                Text {
                    objectName: "activityLiveRowStatus"
                    Layout.fillWidth: true
                    text: live.statusLine
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: AppTheme.accentInk
                }
                Text {
                    objectName: "activityLiveRowNote"
                    Layout.fillWidth: true
                    visible: row.showsNote
                    text: row.note
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    maximumLineCount: 2
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 11
                    color: AppTheme.textSecondary
                }
            }

            WatchLiveButton {
                id: watchLive
                Layout.alignment: Qt.AlignVCenter
                visible: live.device !== "" && watchLive.model.available
                executor: live.device
                showLabel: !row.compact && row.width >= 440
                size: row.compact ? 44 : 36
            }

            AbstractButton {
                id: chat
                objectName: "activityLiveRowOpenChat"
                Layout.alignment: Qt.AlignVCenter
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
                visible: live.hasChat
                hoverEnabled: true
                Accessible.name: live.openChatTip
                ToolTip.visible: hovered
                ToolTip.delay: 500
                ToolTip.text: live.openChatTip
                onClicked: live.openChat()
                background: Rectangle {
                    radius: 8
                    color: chat.hovered ? AppTheme.dividerColor : "transparent"
                }
                contentItem: Text {
                    text: "\uf086"
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 16
                    color: AppTheme.textSecondary
                }
            }

            AbstractButton {
                id: stop
                objectName: "activityLiveRowStop"
                Layout.alignment: Qt.AlignVCenter
                Layout.minimumWidth: 44
                Layout.preferredHeight: 36
                visible: !live.stopping
                hoverEnabled: true
                text: live.stopLabel
                leftPadding: 8
                rightPadding: 8
                onClicked: row.stopRequested(row.run)
                background: Rectangle {
                    radius: 8
                    color: stop.hovered ? AppTheme.dividerColor : "transparent"
                }
                contentItem: Text {
                    text: stop.text
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.family: AppTheme.fontFamily
                    font.pointSize: 12.5 * 72 / 96 // 12.5 px
                    color: AppTheme.textSecondary
                }
            }
        }
    }
}
