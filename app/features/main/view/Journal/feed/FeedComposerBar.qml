pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The row at the top of the feed that opens the post creator: the avatar's picture,
// "What's happening?", and the photo, video and music buttons. Each part opens the
// same empty post creator; once it has closed, however it closed, creatorClosed()
// is emitted so the page can reload the feed.
Item {
    id: bar
    objectName: "feedComposerBar"
    property string avatarImageUrl: ""
    signal creatorClosed()

    // The navigator's depth below the creator while it is open; -1 when not waiting.
    property int waitingDepth: -1
    readonly property color muted: AppTheme.isLightMode ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)

    implicitWidth: 400
    implicitHeight: QmScale.h(64)

    function open() {
        if (bar.waitingDepth >= 0)
            return
        bar.waitingDepth = Navigator.depth()
        Navigator.push("JournalPostCreatorScreen")
    }

    // The creator has closed, however it closed, once the navigator is back below it.
    Connections {
        target: Navigator
        enabled: bar.waitingDepth >= 0
        function onPagesChanged() {
            if (Navigator.depth() <= bar.waitingDepth) {
                bar.waitingDepth = -1
                bar.creatorClosed()
            }
        }
    }

    FeedComposerAvatar {
        id: avatar
        objectName: "feedComposerAvatar"
        x: QmScale.w(16)
        anchors.verticalCenter: parent.verticalCenter
        imageUrl: bar.avatarImageUrl
        size: 40
    }
    Text {
        id: prompt
        objectName: "feedComposerPrompt"
        anchors.left: avatar.right
        anchors.leftMargin: QmScale.w(12)
        anchors.right: tools.left
        anchors.verticalCenter: parent.verticalCenter
        text: "What's happening?"
        color: bar.muted
        elide: Text.ElideRight
        font.family: AppTheme.fontFamily
        font.pixelSize: QmScale.sp(16)
    }
    QmTapArea {
        objectName: "feedComposerPromptArea"
        anchors.left: avatar.left
        anchors.right: tools.left
        height: parent.height
        name: "Write a post"
        description: prompt.text
        onTapped: bar.open()
    }
    Row {
        id: tools
        anchors.right: parent.right
        anchors.rightMargin: QmScale.w(8)
        anchors.verticalCenter: parent.verticalCenter
        Repeater {
            model: [{ glyph: "\uf03e", tip: "Add photo", name: "feedComposerPhoto" },
                    { glyph: "\uf03d", tip: "Add video", name: "feedComposerVideo" },
                    { glyph: "\uf001", tip: "Add music", name: "feedComposerMusic" }]
            delegate: ItemDelegate {
                id: tool
                required property var modelData
                objectName: modelData.name
                // Drawn as an icon; a screen reader meets a button named by its tip.
                text: modelData.tip
                Accessible.role: Accessible.Button
                Accessible.name: modelData.tip
                width: QmScale.w(40)
                height: width
                background: Rectangle {
                    radius: width / 2
                    color: tool.pressed ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.18)
                                        : "transparent"
                }
                contentItem: QmFaIcon {
                    text: tool.modelData.glyph
                    size: QmScale.w(17)
                    color: AppTheme.accentColor
                }
                ToolTip.visible: hovered
                ToolTip.delay: 500
                ToolTip.text: tool.modelData.tip
                onClicked: bar.open()
            }
        }
    }
    Rectangle {
        objectName: "feedComposerDivider"
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: AppTheme.dividerColor
    }
}
