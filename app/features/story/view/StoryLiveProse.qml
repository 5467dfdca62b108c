pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// A beat while it streams in, drawn paragraph by paragraph: each finished paragraph
// (up to a blank line) is laid out once, and only the paragraph being written is
// drawn again as its text arrives, so a long beat costs no more per piece than a
// short one. The caret follows the last paragraph.
Item {
    id: live
    property string story: ""
    property color ink: ChatPalette.ink
    // The finished paragraphs drawn so far, in order, and where the text being
    // written begins.
    property var shownParagraphs: []
    property string shownText: ""
    property int tailStart: 0
    // One empty line between paragraphs, as the finished beat shows them.
    readonly property real gap: Math.round(15 * 1.55)
    // The width the text would take unwrapped, so that a bubble fits a short beat.
    implicitWidth: shownParagraphs.length > 0 ? width : tail.naturalWidth
    implicitHeight: column.implicitHeight

    onStoryChanged: sync()
    Component.onCompleted: sync()

    function sync() {
        const cut = story.lastIndexOf("\n\n")
        const start = cut >= 0 ? cut + 2 : 0
        // Most pieces only lengthen the paragraph being written.
        if (start === tailStart && (cut < 0 ? shownParagraphs.length === 0 : story.startsWith(shownText))) {
            tail.story = story.substring(start)
            return
        }
        const finished = cut >= 0 ? story.substring(0, cut).split("\n\n") : []
        let kept = shownParagraphs.length
        // A text that does not continue the one shown starts again.
        if (finished.length < kept || (kept > 0 && shownParagraphs[kept - 1] !== finished[kept - 1])) {
            // Out of the column at once; the objects themselves go a moment later.
            const gone = settled.children
            for (let i = gone.length - 1; i >= 0; --i) {
                const item = gone[i]
                item.parent = null
                item.destroy()
            }
            kept = 0
        }
        for (let i = kept; i < finished.length; ++i)
            paragraph.createObject(settled, { paragraph: finished[i] })
        shownParagraphs = finished
        shownText = cut >= 0 ? story.substring(0, cut) : ""
        tailStart = start
        tail.story = story.substring(start)
    }

    Component {
        id: paragraph
        StoryProse {
            property string paragraph: ""
            objectName: "storyLiveParagraph"
            width: live.width
            ink: live.ink
            html: StoryText.paragraphHtml(paragraph, live.ink, AppTheme.accentColor)
        }
    }

    Column {
        id: column
        width: live.width
        spacing: settled.children.length > 0 ? live.gap : 0
        Column {
            id: settled
            width: live.width
            spacing: live.gap
        }
        StoryProse {
            id: tail
            objectName: "storyLiveText"
            width: live.width
            writing: true
            ink: live.ink
        }
    }
}
