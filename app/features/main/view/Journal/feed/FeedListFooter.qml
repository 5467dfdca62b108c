import QtQuick
import Quillmere

// The end of the feed's list: a small spinner while the next page loads, blank while
// more may come, "You're all caught up" when nothing more will.
Item {
    id: footer
    property bool loading: false
    property bool hasMore: true
    property bool empty: false
    readonly property string state_: loading && hasMore ? "loading" : ((hasMore || empty) ? "blank" : "end")
    width: parent ? parent.width : 0
    height: state_ === "end" ? 56 : (state_ === "loading" ? 48 : 20)
    QmLoading {
        objectName: "feedFooterSpinner"
        anchors.centerIn: parent
        size: 16
        // The list's end spins in the feed blue, finer than the page's spinner.
        stroke: 1.5
        color: "#1D9BF0"
        visible: footer.state_ === "loading"
    }
    Text {
        objectName: "feedFooterEnd"
        anchors.centerIn: parent
        visible: footer.state_ === "end"
        text: "You're all caught up"
        font.family: QmDt.fontFamily
        font.pixelSize: 14
        color: "#71767B"
    }
}
