import QtQuick
import Quillmere

// One comment of a post's thread: the commenter's picture, name, verified mark and
// age, the text, then a heart with its count and (top-level comments only) "Reply".
// One's own comments carry a delete icon at the end.
Item {
    id: row
    property var comment: ({})
    property bool isReply: false
    property string key: "comment"
    property color ink: "black"
    property color grey: "grey"
    signal like(string commentId)
    signal reply(string commentId, string name)
    signal remove(string commentId)
    signal openProfile(string profile)

    readonly property bool liked: comment.liked === true
    readonly property int likes: comment.likesCount || 0
    implicitHeight: Math.max(avatar.height, body.height) + 12

    function tapProfile() {
        if (comment.profile && comment.profile.length > 0)
            row.openProfile(comment.profile)
    }

    FeedCommentAvatar {
        id: avatar
        objectName: row.key + "Avatar"
        x: row.isReply ? 44 : 0
        y: 4
        small: row.isReply
        source: row.comment.picture || ""
        TapHandler { onTapped: row.tapProfile() }
    }
    Column {
        id: body
        anchors { left: avatar.right; leftMargin: 10; right: trash.visible ? trash.left : parent.right; rightMargin: 4 }
        y: 2
        spacing: 3
        Item {
            width: parent.width
            height: nameText.implicitHeight
            Text {
                id: nameText
                objectName: row.key + "Name"
                width: Math.min(implicitWidth, parent.width - mark.width - ageText.implicitWidth - 8)
                text: row.comment.name || ""
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: QmDt.fontFamily; font.pixelSize: 13; font.bold: true
                color: row.ink
                TapHandler { onTapped: row.tapProfile() }
            }
            VerifiedMarkFor {
                id: mark
                anchors { left: nameText.right; verticalCenter: nameText.verticalCenter }
                userId: row.comment.creatorId || ""
                markSize: VerifiedMark.MarkSize.Tiny
                leadingGap: 3
            }
            Text {
                id: ageText
                objectName: row.key + "Age"
                anchors { right: parent.right; verticalCenter: nameText.verticalCenter }
                text: row.comment.age || ""
                font.family: QmDt.fontFamily; font.pixelSize: 12
                color: row.grey
            }
        }
        Text {
            objectName: row.key + "Text"
            width: parent.width
            text: row.comment.text || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: QmDt.fontFamily; font.pixelSize: 14
            color: row.ink
        }
        Row {
            spacing: 16
            height: 24
            QmHoverable {
                objectName: row.key + "Like"
                width: heartRow.width + 8; height: 24; radius: 12
                onTapped: row.like(row.comment.id)
                Row {
                    id: heartRow
                    anchors.centerIn: parent
                    spacing: 4
                    Text {
                        objectName: row.key + "Heart"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\uf004"
                        font.family: AppTheme.iconFontFamily
                        font.styleName: row.liked ? "Solid" : "Regular"
                        font.pixelSize: 13
                        color: row.liked ? "#F91880" : row.grey
                    }
                    Text {
                        objectName: row.key + "LikeCount"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.likes > 0
                        text: String(row.likes)
                        font.family: QmDt.fontFamily; font.pixelSize: 12
                        color: row.grey
                    }
                }
            }
            QmHoverable {
                objectName: row.key + "Reply"
                visible: !row.isReply
                width: replyWord.implicitWidth + 8; height: 24; radius: 12
                onTapped: row.reply(row.comment.id, row.comment.name || "")
                Text {
                    id: replyWord
                    anchors.centerIn: parent
                    text: "Reply"
                    font.family: QmDt.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold
                    color: row.grey
                }
            }
        }
    }
    QmHoverable {
        id: trash
        objectName: row.key + "Delete"
        visible: row.comment.own === true
        anchors.right: parent.right
        y: 2
        width: 28; height: 28; radius: 14
        onTapped: row.remove(row.comment.id)
        QmFaIcon {
            objectName: row.key + "DeleteIcon"
            anchors.centerIn: parent
            text: "\uf1f8"; size: 12
            color: "#F4212E"
            opacity: 0.7
        }
    }
}
