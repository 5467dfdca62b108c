import QtQuick
import QtQuick.Controls
import Quillmere

// The title, the totals line (assets, size, how much is searchable by description,
// what could not be read) and the library's folder; at the right "Index … items".
Item {
    id: header
    required property MediaLibraryPage library
    signal indexRequested()
    signal addRequested()

    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: header.width - addButton.width - 16 - (indexButton.visible ? indexButton.width + 8 : 0)
        spacing: 4
        QmDtText { objectName: "mediaLibraryTitle"; textStyle: "display"; text: "Media library" }
        Flow {
            width: parent.width
            spacing: 0
            QmDtText { objectName: "mediaLibraryTotals"; textStyle: "label"; text: header.library.totalsLine }
            QmDtText {
                objectName: "mediaLibrarySearchable"
                visible: header.library.statsKnown
                textStyle: "label"
                color: header.library.searchablePending ? "#e2a03f" : QmDt.textSecondary
                text: header.library.searchableLine
            }
            QmDtText {
                objectName: "mediaLibraryUnreadable"
                visible: header.library.unreadableLine.length > 0
                textStyle: "label"
                text: "  ·  " + header.library.unreadableLine
                HoverHandler { id: unreadableHover }
                ToolTip.visible: unreadableHover.hovered && header.library.unreadableTip.length > 0
                ToolTip.text: header.library.unreadableTip
            }
        }
        QmDtText {
            objectName: "mediaLibraryPath"
            visible: text.length > 0
            width: parent.width
            textStyle: "caption"
            text: header.library.libraryPath
        }
    }

    QmButton {
        id: addButton
        objectName: "mediaLibraryAdd"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 6
        icon: "\uf067"
        label: "Add media"
        onTapped: header.addRequested()
    }
    QmGhostButton {
        id: indexButton
        objectName: "mediaLibraryIndexButton"
        anchors.right: addButton.left
        anchors.rightMargin: 8
        anchors.top: parent.top
        anchors.topMargin: 6
        visible: header.library.indexButton.length > 0
        icon: "\ue2ca"
        label: header.library.indexButton
        onTapped: header.indexRequested()
    }
}
