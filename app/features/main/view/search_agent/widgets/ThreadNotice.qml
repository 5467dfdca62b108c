import QtQuick
import QtQuick.Controls
import Quillmere

// The short notice a media card shows over the chat: at the bottom of the window's
// window, centred, at most 480 wide; dark red for a failure, dark grey otherwise,
// with the action's text button when there is one. The source's own clock removes it.
Item {
    id: host
    property MediaSaveAction source: null
    // The card that shows the notice: the notice covers that card's window.
    property Item owner: null
    readonly property bool shown: source !== null && source.notice.length > 0

    // Over the whole window, above the chat.
    parent: owner && owner.Window.window ? owner.Window.window.contentItem : owner
    anchors.fill: parent
    visible: shown
    z: 1000

    Rectangle {
        objectName: "thread_notice"
        visible: host.shown
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: QmScale.w(24)
        width: Math.min(QmScale.w(480), host.width - 2 * QmScale.w(16))
        height: row.implicitHeight + QmScale.w(20)
        radius: QmScale.w(12)
        color: host.source && host.source.noticeIsError ? "#8E2424" : "#2E2E33"

        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: QmScale.w(3)
            anchors.bottomMargin: -QmScale.w(3)
            radius: parent.radius
            color: Qt.rgba(0, 0, 0, 0.25)
        }
        Row {
            id: row
            x: QmScale.w(14)
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 2 * QmScale.w(14)
            spacing: QmScale.w(10)
            Text {
                objectName: "thread_notice_text"
                width: row.width - (actionButton.visible ? actionButton.width + row.spacing : 0)
                anchors.verticalCenter: parent.verticalCenter
                text: host.source ? host.source.notice : ""
                wrapMode: Text.Wrap
                color: "#FFFFFF"
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(13)
            }
            Text {
                id: actionButton
                objectName: "thread_notice_action"
                visible: host.source !== null && host.source.noticeAction.length > 0
                anchors.verticalCenter: parent.verticalCenter
                text: host.source ? host.source.noticeAction : ""
                color: "#9CC8FF"
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(13)
                font.weight: Font.Bold
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -QmScale.w(8)
                    cursorShape: Qt.PointingHandCursor
                    onClicked: host.source.takeNoticeAction()
                }
            }
        }
    }
}
