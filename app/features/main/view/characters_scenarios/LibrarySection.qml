pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// One framed section of the library: its header, the first card large when asked,
// then a row of small cards 156 wide.
Item {
    id: shell
    objectName: "librarySection_" + (section.key || "")

    property var section: ({})
    property color ink: "white"
    signal opened(var item)

    readonly property var items: section.items || []
    readonly property bool large: !!section.large && items.length > 0
    readonly property var rowItems: large ? items.slice(1) : items
    readonly property color tone: section.key === "featured" ? "#FF9800" : AppTheme.accentColor

    implicitHeight: column.implicitHeight + 28
    height: implicitHeight

    // The frame: the theme's glass shadow under a soft diagonal wash of the card colour.
    SoftShadow {
        objectName: "librarySectionShadow"
        anchors.fill: frame
        radius: frame.radius
        color: AppTheme.glassShadow.color
        offsetX: AppTheme.glassShadow.offsetX
        offsetY: AppTheme.glassShadow.offsetY
        blur: AppTheme.glassShadow.blur
    }
    // The wash runs corner to corner, top left to bottom right, under the frame's border.
    QmDiagonalFill {
        objectName: "librarySectionWash"
        anchors.fill: frame
        radius: frame.radius
        from: AppTheme.cardColor
        to: Qt.rgba(AppTheme.cardColor.r, AppTheme.cardColor.g, AppTheme.cardColor.b, AppTheme.cardColor.a * 0.7)
    }
    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 20
        color: "transparent"
        border.width: 1
        border.color: AppTheme.cardBorderColor
    }

    Column {
        id: column
        x: 14; y: 14
        width: shell.width - 28
        spacing: 12

        LibrarySectionHeader {
            objectName: "librarySectionHeader"
            width: column.width
            tone: shell.tone
            title: shell.section.title || ""
            // Featured: a sparkle; the person's own characters: a person with a lock;
            // own scenes: a lock; search results: a magnifier.
            icon: shell.section.key === "featured" ? "\ue2ca"
                  : shell.section.key === "search" ? "\uf002"
                  : shell.section.title === "My Characters" ? "\uf502" : "\uf023"
        }

        LibraryCard {
            visible: shell.large
            width: column.width
            height: visible ? 260 : 0
            item: shell.large ? shell.items[0] : ({})
            large: true
            isPrivate: !!shell.section.private
            onTapped: shell.opened(item)
        }

        ListView {
            objectName: "librarySectionRow"
            visible: shell.rowItems.length > 0
            width: column.width
            height: visible ? 200 : 0
            orientation: ListView.Horizontal
            spacing: 12
            clip: true
            boundsBehavior: Flickable.DragAndOvershootBounds
            model: shell.rowItems
            delegate: LibraryCard {
                required property var modelData
                width: 156
                height: 200
                item: modelData
                isPrivate: !!shell.section.private
                onTapped: shell.opened(item)
            }
        }
    }
}
