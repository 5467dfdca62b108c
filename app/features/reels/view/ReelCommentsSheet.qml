pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The comments of one reel, in a sheet three quarters of the page high: the live
// list with one level of replies, the reply banner and the composer. The reel pauses
// while it shows and plays again when it goes.
Item {
    id: sheet
    objectName: "reelCommentsSheet"
    property ReelsFeedController feed
    readonly property ReelCommentsController comments: commentThread
    readonly property bool light: AppTheme.isLightMode
    readonly property color ink: light ? "#161616" : "white"
    readonly property color muted: light ? "#6B6B6B" : "#9A9A9A"
    readonly property color panel: AppTheme.sheetBackground
    signal failure(string title, string text)
    signal openProfile(string target)
    visible: commentThread.isOpen
    anchors.fill: parent
    z: 30

    ReelCommentsController {
        id: commentThread
        onFailure: (title, text) => sheet.failure(title, text)
        onPosted: {
            composer.text = ""
            scrollTimer.restart()
        }
    }

    function openFor(index) {
        if (!commentThread.isOpen && commentThread.open(sheet.feed, index))
            composer.text = ""
    }
    function close() {
        confirm.commentId = ""
        commentThread.close()
    }
    function send() {
        if (commentThread.isOpen && !commentThread.submitting && composer.text.trim().length > 0)
            commentThread.submit(composer.text)
    }

    // A moment after a post, the list glides to its end, where the new comment is.
    Timer {
        id: scrollTimer
        interval: 300
        onTriggered: {
            if (!list.visible)
                return
            const to = Math.max(list.originY - list.topMargin,
                                list.originY + list.contentHeight + list.bottomMargin - list.height)
            if (Math.abs(to - list.contentY) < 0.5)
                return
            endGlide.to = to
            endGlide.restart()
        }
    }
    NumberAnimation {
        id: endGlide
        objectName: "reelCommentsEndGlide"
        target: list
        property: "contentY"
        duration: 300
        easing.type: Easing.OutQuad
        // Rows measured on the way may have moved the end a little.
        onFinished: list.positionViewAtEnd()
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.4)
        MouseArea { anchors.fill: parent; onClicked: sheet.close() }
    }
    Rectangle {
        id: panel
        objectName: "reelCommentsPanel"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.min(sheet.height * 0.75, Math.max(300, sheet.height - 50))
        radius: 20
        color: sheet.panel
        MouseArea { anchors.fill: parent }
        Rectangle { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; height: 20; color: parent.color }

        Item {
            id: header
            width: parent.width
            height: 52
            Text {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: "Comments"
                color: sheet.ink
                font.pixelSize: 18
                font.bold: true
            }
            QmFaIcon {
                objectName: "reelCommentsClose"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: "\uf00d"
                size: 18
                color: sheet.ink
                QmTapArea { anchors.fill: parent; anchors.margins: -8; ringRadius: width / 2; ringColor: sheet.ink; name: "Close"; onTapped: sheet.close() }
            }
        }

        Item {
            id: listArea
            anchors.top: header.bottom
            anchors.bottom: replyBanner.visible ? replyBanner.top : composerRow.top
            width: parent.width
            BusyIndicator {
                anchors.centerIn: parent
                visible: sheet.comments.state === "loading"
                running: visible
            }
            Column {
                objectName: "reelCommentsError"
                anchors.centerIn: parent
                width: parent.width - 48
                spacing: 8
                visible: sheet.comments.state === "error"
                QmFaIcon { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf071"; size: 32; color: sheet.muted }
                Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: "Failed to load comments"; color: sheet.ink; font.pixelSize: 14 }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: sheet.comments.errorText
                    color: sheet.muted
                    font.pixelSize: 12
                }
            }
            Column {
                objectName: "reelCommentsEmpty"
                anchors.centerIn: parent
                spacing: 8
                visible: sheet.comments.state === "ready" && sheet.comments.threads.length === 0
                QmFaIcon { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf075"; size: 64; color: sheet.muted }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "No comments yet"; color: sheet.ink; font.pixelSize: 16 }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Be the first to comment!"; color: sheet.muted; font.pixelSize: 14 }
            }
            ListView {
                id: list
                objectName: "reelCommentsList"
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                clip: true
                visible: sheet.comments.state === "ready" && sheet.comments.threads.length > 0
                model: sheet.comments.threads
                spacing: 4
                delegate: Column {
                    id: thread
                    required property var modelData
                    width: list.width
                    spacing: 2
                    ReelCommentRow {
                        width: parent.width
                        comment: thread.modelData.comment
                        ink: sheet.ink
                        muted: sheet.muted
                        onLike: id => sheet.comments.toggleLike(id)
                        onReply: (id, name) => sheet.comments.setReplyTarget(id, name)
                        onRemove: id => confirm.commentId = id
                        onOpenProfile: target => sheet.openProfile(target)
                    }
                    Text {
                        objectName: "reelCommentsViewReplies"
                        x: 50
                        visible: thread.modelData.replies.length > 0 && !thread.modelData.expanded
                        text: "View " + thread.modelData.replies.length + " " + (thread.modelData.replies.length === 1 ? "reply" : "replies")
                        color: sheet.muted
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        QmTapArea { anchors.fill: parent; anchors.margins: -6; ringColor: sheet.ink; name: parent.text; onTapped: sheet.comments.toggleReplies(thread.modelData.comment.id) }
                    }
                    Repeater {
                        model: thread.modelData.expanded ? thread.modelData.replies : []
                        ReelCommentRow {
                            required property var modelData
                            x: 40
                            width: thread.width - 40
                            comment: modelData
                            ink: sheet.ink
                            muted: sheet.muted
                            onLike: id => sheet.comments.toggleLike(id)
                            onRemove: id => confirm.commentId = id
                            onOpenProfile: target => sheet.openProfile(target)
                        }
                    }
                    Text {
                        x: 50
                        visible: thread.modelData.expanded
                        text: "Hide replies"
                        color: sheet.muted
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        QmTapArea { anchors.fill: parent; anchors.margins: -6; ringColor: sheet.ink; name: "Hide replies"; onTapped: sheet.comments.toggleReplies(thread.modelData.comment.id) }
                    }
                }
            }
        }

        Rectangle {
            id: replyBanner
            objectName: "reelCommentsReplyBanner"
            anchors.bottom: composerRow.top
            width: parent.width
            height: 36
            visible: sheet.comments.replyTargetId !== ""
            color: sheet.light ? "#F2F2F7" : "#2C2C2E"
            Row {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                QmFaIcon { text: "\uf3e5"; size: 13; color: sheet.muted }
                Text {
                    text: "Replying to " + sheet.comments.replyTargetName
                    color: sheet.ink
                    font.pixelSize: 13
                }
            }
            QmFaIcon {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: "\uf00d"
                size: 13
                color: sheet.muted
                QmTapArea { anchors.fill: parent; anchors.margins: -8; ringRadius: width / 2; ringColor: sheet.ink; name: "Cancel reply"; onTapped: sheet.comments.clearReplyTarget() }
            }
        }

        Item {
            id: composerRow
            anchors.bottom: parent.bottom
            width: parent.width
            height: 64
            TextArea {
                id: composer
                objectName: "reelCommentsComposer"
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.right: sendBox.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                placeholderText: sheet.comments.replyTargetId !== ""
                                 ? "Reply to " + sheet.comments.replyTargetName + "..."
                                 : "Add a comment..."
                color: sheet.ink
                placeholderTextColor: sheet.muted
                wrapMode: TextEdit.Wrap
                background: Rectangle { radius: 18; color: sheet.light ? "#F2F2F7" : "#2C2C2E" }
                Keys.onReturnPressed: event => {
                    if (event.modifiers & Qt.ShiftModifier) {
                        event.accepted = false
                        return
                    }
                    sheet.send()
                }
            }
            Item {
                id: sendBox
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    visible: sheet.comments.submitting
                    running: visible
                }
                QmFaIcon {
                    objectName: "reelCommentsSend"
                    anchors.centerIn: parent
                    visible: !sheet.comments.submitting
                    text: "\uf1d8"
                    size: 20
                    color: "#1877F2"
                    QmTapArea { anchors.fill: parent; anchors.margins: -6; ringRadius: width / 2; ringColor: sheet.ink; name: "Post comment"; onTapped: sheet.send() }
                }
            }
        }
    }

    // "Delete Comment?"
    Rectangle {
        id: confirm
        objectName: "reelCommentsConfirm"
        property string commentId: ""
        anchors.fill: parent
        visible: commentId !== ""
        color: Qt.rgba(0, 0, 0, 0.5)
        MouseArea { anchors.fill: parent; onClicked: confirm.commentId = "" }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 320)
            height: dialog.implicitHeight + 40
            radius: 14
            color: sheet.panel
            MouseArea { anchors.fill: parent }
            Column {
                id: dialog
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 12
                Text { text: "Delete Comment?"; color: sheet.ink; font.pixelSize: 17; font.bold: true }
                Text { width: parent.width; wrapMode: Text.Wrap; text: "This comment will be permanently deleted."; color: sheet.muted; font.pixelSize: 14 }
                Row {
                    anchors.right: parent.right
                    spacing: 20
                    Text {
                        text: "Cancel"
                        color: sheet.ink
                        font.pixelSize: 15
                        QmTapArea { anchors.fill: parent; anchors.margins: -8; ringColor: sheet.ink; name: "Cancel"; onTapped: confirm.commentId = "" }
                    }
                    Text {
                        objectName: "reelCommentsConfirmDelete"
                        text: "Delete"
                        color: "#FF3B30"
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        QmTapArea {
                            anchors.fill: parent
                            anchors.margins: -8
                            ringColor: sheet.ink
                            name: "Delete"
                            onTapped: {
                                const id = confirm.commentId
                                confirm.commentId = ""
                                sheet.comments.deleteComment(id)
                            }
                        }
                    }
                }
            }
        }
    }
}
