import QtQuick
import QtQuick.Controls
import Quillmere

// The bar at the foot of a post's page where a comment is written: a "Replying to"
// line in reply mode, then the person's picture, a field that grows with its text
// and the send control (a spinner while a comment is on its way).
Rectangle {
    id: bar
    property alias text: field.text
    property bool submitting: false
    property string avatarUrl: ""
    // The name the comment answers; empty outside reply mode.
    property string replyingToName: ""
    property color ink: "black"
    property color grey: "grey"
    readonly property alias field: field
    signal submit()
    signal cancelReply()

    readonly property bool hasText: field.text.trim().length > 0
    readonly property color focusFrame: AppTheme.colorThemeName === "rosePink" ? "#D4789C"
                                        : AppTheme.colorThemeName === "warmAmber" ? "#D4944A" : "#4A9BD9"

    implicitHeight: column.implicitHeight + 16
    color: AppTheme.cardColor
    Rectangle { width: parent.width; height: 1; color: AppTheme.dividerColor }

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 8; leftMargin: 16; rightMargin: 12 }
        spacing: 6
        Item {
            objectName: "postCommentReplyLine"
            visible: bar.replyingToName.length > 0
            width: parent.width
            height: visible ? 24 : 0
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                QmFaIcon { anchors.verticalCenter: parent.verticalCenter; text: "\uf3e5"; size: 11; color: "#1D9BF0" }
                Text {
                    objectName: "postCommentReplyingTo"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Replying to " + bar.replyingToName
                    font.family: QmDt.fontFamily; font.pixelSize: 12
                    color: "#1D9BF0"
                }
            }
            QmHoverable {
                objectName: "postCommentCancelReply"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                width: 24; height: 24; radius: 12
                onTapped: bar.cancelReply()
                QmFaIcon { anchors.centerIn: parent; text: "\uf00d"; size: 11; color: bar.grey }
            }
        }
        Item {
            width: parent.width
            height: Math.max(36, field.implicitHeight)
            FeedCommentAvatar {
                objectName: "postCommentOwnAvatar"
                anchors.verticalCenter: parent.verticalCenter
                source: bar.avatarUrl
            }
            TextArea {
                id: field
                objectName: "postCommentField"
                anchors { left: parent.left; leftMargin: 46; right: send.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                placeholderText: bar.replyingToName.length > 0 ? "Reply to " + bar.replyingToName + "..." : "Add a comment..."
                placeholderTextColor: bar.grey
                color: bar.ink
                enabled: !bar.submitting
                wrapMode: TextEdit.Wrap
                font.family: QmDt.fontFamily; font.pixelSize: 14
                topPadding: 8; bottomPadding: 8; leftPadding: 12; rightPadding: 12
                background: Rectangle {
                    objectName: "postCommentFieldFrame"
                    radius: 18
                    color: AppTheme.inputBackground
                    border.width: 1
                    border.color: field.activeFocus ? Qt.alpha(bar.focusFrame, 0.35) : AppTheme.dividerColor
                }
                // Enter sends, as the keyboard's send key does; Shift+Enter breaks the line.
                Keys.onPressed: (event) => {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                            && !(event.modifiers & Qt.ShiftModifier)) {
                        event.accepted = true
                        bar.submit()
                    }
                }
            }
            Item {
                id: send
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                width: 36; height: 36
                QmSpinner {
                    objectName: "postCommentSending"
                    anchors.centerIn: parent
                    visible: bar.submitting
                    running: visible
                    width: 20; height: 20
                    strokeWidth: 2.5
                    color: "#1D9BF0"
                }
                QmHoverable {
                    objectName: "postCommentSend"
                    width: 36; height: 36
                    radius: 18
                    visible: !bar.submitting
                    onTapped: bar.submit()
                    QmFaIcon {
                        objectName: "postCommentSendIcon"
                        anchors.centerIn: parent
                        text: "\uf1d8"; size: 16
                        color: bar.hasText ? "#1D9BF0" : bar.grey
                    }
                }
            }
        }
    }
}
