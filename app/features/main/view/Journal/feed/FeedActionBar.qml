import QtQuick
import Quillmere

// The card's four actions spread over its width: comment (with its count), repost,
// like (pink while liked, with its count) and share.
Item {
    id: bar
    property int commentCount: 0
    property int likeCount: 0
    property bool liked: false
    property color grey: "#74747E"
    signal comment()
    signal repost()
    signal like()
    signal share()

    height: 32
    Row {
        anchors.fill: parent
        FeedActionIcon {
            objectName: "feedActionComment"
            name: "Comment"
            width: bar.width / 4; height: bar.height
            glyph: "\uf075"; count: bar.commentCount; grey: bar.grey
            onTapped: bar.comment()
        }
        FeedActionIcon {
            objectName: "feedActionRepost"
            name: "Repost"
            width: bar.width / 4; height: bar.height
            glyph: "\uf079"; count: 0; grey: bar.grey
            onTapped: bar.repost()
        }
        FeedActionIcon {
            objectName: "feedActionLike"
            name: "Like"
            width: bar.width / 4; height: bar.height
            glyph: "\uf004"; solid: bar.liked; count: bar.likeCount; grey: bar.grey
            active: bar.liked; activeColor: "#F91880"
            onTapped: bar.like()
        }
        FeedActionIcon {
            objectName: "feedActionShare"
            name: "Share"
            width: bar.width / 4; height: bar.height
            glyph: "\uf1e0"; count: 0; grey: bar.grey
            onTapped: bar.share()
        }
    }
}
