import QtQuick
import Quillmere

// The notice itself (ThreadNotice makes it the first time a notice shows).
Item {
    id: noticeBody
    required property var host
    anchors.fill: parent
    Rectangle {
        objectName: "thread_notice"
        visible: noticeBody.host.shown
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: QmScale.w(24)
        width: Math.min(QmScale.w(480), noticeBody.host.width - 2 * QmScale.w(16))
        height: row.implicitHeight + QmScale.w(20)
        radius: QmScale.w(12)
        color: noticeBody.host.source && noticeBody.host.source.noticeIsError ? "#8E2424" : "#2E2E33"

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
                text: noticeBody.host.source ? noticeBody.host.source.notice : ""
                wrapMode: Text.Wrap
                color: "#FFFFFF"
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(13)
            }
            Text {
                id: actionButton
                objectName: "thread_notice_action"
                visible: noticeBody.host.source !== null && noticeBody.host.source.noticeAction.length > 0
                anchors.verticalCenter: parent.verticalCenter
                text: noticeBody.host.source ? noticeBody.host.source.noticeAction : ""
                color: "#9CC8FF"
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(13)
                font.weight: Font.Bold
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -QmScale.w(8)
                    cursorShape: Qt.PointingHandCursor
                    onClicked: noticeBody.host.source.takeNoticeAction()
                }
            }
        }
    }
}
