import QtQuick
import QtQuick.Controls
import Quillmere

// One comment of a reel's sheet: the author's picture and name (both open the
// author's profile), the age, the text, the heart with its count, "Reply" on
// top-level comments and, on the person's own, the delete icon.
Item {
    id: row
    property var comment: ({})
    property color ink: "white"
    property color muted: "#8A8A8A"
    signal like(string id)
    signal reply(string id, string name)
    signal remove(string id)
    signal openProfile(string target)
    readonly property bool isReply: comment.isReply === true
    readonly property int radius: isReply ? 14 : 18
    implicitHeight: Math.max(radius * 2, body.implicitHeight) + 12

    Rectangle {
        id: picture
        width: row.radius * 2
        height: width
        radius: row.radius
        color: "#3A3A3C"
        // A rectangle's clip is square: the picture is cut to the circle itself.
        QmRoundImage {
            objectName: "reelCommentPicture"
            anchors.fill: parent
            visible: (row.comment.avatarUrl || "") !== ""
            source: row.comment.avatarUrl || ""
            sourceWidth: 72
        }
        QmFaIcon {
            anchors.centerIn: parent
            visible: (row.comment.avatarUrl || "") === ""
            text: "\uf007"
            size: row.isReply ? 16 : 20
            color: row.muted
        }
        QmTapArea {
            anchors.fill: parent
            ringRadius: width / 2
            enabled: (row.comment.profileTarget || "") !== ""
            name: (row.comment.creatorName || "") !== "" ? row.comment.creatorName : "Profile"
            description: "Open the profile"
            onTapped: row.openProfile(row.comment.profileTarget || "")
        }
    }
    Column {
        id: body
        anchors.left: picture.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        spacing: 4
        Item {
            width: parent.width
            height: name.implicitHeight
            Text {
                id: name
                objectName: "reelCommentName"
                width: Math.min(implicitWidth, parent.width - age.implicitWidth - 30)
                text: row.comment.creatorName || ""
                color: row.ink
                font.pixelSize: row.isReply ? 13 : 14
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                // The picture carries the profile's button; the name is the same tap.
                MouseArea { anchors.fill: parent; onClicked: row.openProfile(row.comment.profileTarget || "") }
            }
            VerifiedMarkFor {
                anchors.left: name.right
                anchors.verticalCenter: name.verticalCenter
                userId: row.comment.creatorId || ""
                pixelSize: 13
                tappable: true
                leadingGap: 3
            }
            Text {
                id: age
                anchors.right: parent.right
                text: row.comment.age || ""
                color: row.muted
                font.pixelSize: 12
            }
        }
        Text {
            objectName: "reelCommentText"
            width: parent.width
            text: row.comment.text || ""
            color: row.ink
            wrapMode: Text.Wrap
            font.pixelSize: row.isReply ? 13 : 14
            lineHeight: 1.3
        }
        Item {
            width: parent.width
            height: 22
            Row {
                spacing: 16
                anchors.verticalCenter: parent.verticalCenter
                Item {
                    width: likeRow.implicitWidth
                    height: likeRow.implicitHeight
                Row {
                    id: likeRow
                    spacing: 4
                    QmFaIcon {
                        text: "\uf004"
                        size: 16
                        font.styleName: row.comment.liked ? "Solid" : "Regular"
                        font.weight: row.comment.liked ? Font.Black : Font.Normal
                        color: row.comment.liked ? "#FF3B30" : row.muted
                    }
                    Text {
                        visible: (row.comment.likesCount || 0) > 0
                        text: String(row.comment.likesCount || 0)
                        color: row.muted
                        font.pixelSize: 12
                    }
                }
                    QmTapArea {
                        anchors.fill: parent
                        anchors.margins: -6
                        name: row.comment.liked ? "Unlike" : "Like"
                        description: String(row.comment.likesCount || 0)
                        onTapped: row.like(row.comment.id)
                    }
                }
                Text {
                    objectName: "reelCommentReply"
                    visible: !row.isReply
                    text: "Reply"
                    color: row.muted
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    QmTapArea {
                        anchors.fill: parent
                        anchors.margins: -6
                        name: "Reply"
                        description: row.comment.creatorName || ""
                        onTapped: row.reply(row.comment.id, row.comment.creatorName || "")
                    }
                }
            }
            QmFaIcon {
                objectName: "reelCommentDelete"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: row.comment.own === true
                text: "\uf2ed"
                size: 15
                color: "#FF3B30"
                QmTapArea {
                    anchors.fill: parent
                    anchors.margins: -6
                    ringRadius: width / 2
                    name: "Delete comment"
                    onTapped: row.remove(row.comment.id)
                }
            }
        }
    }
}
