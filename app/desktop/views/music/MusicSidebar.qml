pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The Music page's lists under "Create music": the library's Home, All tracks and
// Recently played, then the person's playlists. Counts show only above 0.
Rectangle {
    id: sidebar
    objectName: "musicSidebar"
    required property DesktopMusicPage music
    color: QmDt.panelBg

    Rectangle {
        anchors { top: parent.top; bottom: parent.bottom; right: parent.right }
        width: 1
        color: QmDt.border
    }

    Column {
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 2

        MusicCreateButton { width: parent.width }
        Item { width: 1; height: 10 }
        Repeater {
            model: sidebar.music.sidebar
            delegate: Column {
                id: entry
                required property var modelData
                required property int index
                readonly property bool opensSection: index === 0
                    || sidebar.music.sidebar[index - 1].section !== modelData.section
                width: parent.width
                QmDtText {
                    lineHeight: 1
                    visible: entry.opensSection
                    height: visible ? 28 : 0
                    verticalAlignment: Text.AlignVCenter
                    leftPadding: 8
                    textStyle: "overline"
                    text: entry.modelData.section.toUpperCase()
                }
                QmHoverable {
                    objectName: "musicSidebarItem_" + (entry.modelData.key.length > 0 ? entry.modelData.key : "home")
                    width: parent.width
                    height: 38
                    selected: entry.modelData.selected
                    accessibleName: entry.modelData.label
                    onTapped: sidebar.music.select(entry.modelData.key)
                    QmFaIcon {
                        id: itemIcon
                        anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                        text: entry.modelData.icon
                        size: 13
                        color: entry.modelData.selected ? QmDt.accent : QmDt.textSecondary
                    }
                    // The label and count are one line at the font's own height: the text
                    // style's line spacing would add its leading below the glyphs and lift
                    // them off the row's middle.
                    QmDtText {
                        objectName: "musicSidebarLabel"
                        anchors { left: itemIcon.right; leftMargin: 10; right: countText.left; rightMargin: 6; verticalCenter: parent.verticalCenter }
                        lineHeight: 1
                        text: entry.modelData.label
                        font.weight: entry.modelData.selected ? 600 : 400
                    }
                    QmDtText {
                        id: countText
                        objectName: "musicSidebarCount"
                        anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
                        textStyle: "mono"
                        lineHeight: 1
                        visible: entry.modelData.count > 0
                        text: entry.modelData.count > 0 ? String(entry.modelData.count) : ""
                        color: QmDt.textTertiary
                    }
                }
            }
        }
    }
}
