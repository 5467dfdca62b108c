import QtQuick
import Quillmere

// The top of the feed's list: the composer bar where this build has it (the bar draws
// its own thin line below).
Item {
    id: slot
    property string avatarUrl: ""
    signal creatorClosed()
    width: parent ? parent.width : 0
    height: composer.status === Loader.Ready ? composer.height : 0
    Loader {
        id: composer
        objectName: "feedComposer"
        width: parent.width
        Component.onCompleted: if (FeedViews.hasComposer()) setSource("FeedComposerBar.qml")
        onLoaded: {
            const bar = composer.item
            if ("avatarImageUrl" in bar)
                bar["avatarImageUrl"] = Qt.binding(() => slot.avatarUrl)
            if ("creatorClosed" in bar)
                bar["creatorClosed"].connect(slot.creatorClosed)
        }
    }
}
