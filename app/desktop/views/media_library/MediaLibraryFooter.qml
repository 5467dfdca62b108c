import QtQuick
import Quillmere

// Under the grid: a spinner while a further page loads, else how many are shown.
Item {
    id: footer
    required property MediaLibraryPage library
    height: 48
    QmLoading {
        anchors.centerIn: parent
        visible: footer.library.loadingMore
    }
    QmDtText {
        objectName: "mediaLibraryFooter"
        lineHeight: 1
        anchors.centerIn: parent
        visible: !footer.library.loadingMore
        textStyle: "caption"
        text: footer.library.footerLine
    }
}
