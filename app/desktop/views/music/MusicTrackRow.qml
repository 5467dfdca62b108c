import QtQuick
import QtQuick.Controls
import Quillmere

// One row of the track table: number (a play button on hover for a ready track, an
// equaliser while it plays here), artwork and title with its status pill, the
// optional columns, the time and, on hover, "Add to queue" and the menu button. A
// double click plays the row within the table; a right press opens the row's menu at
// the pointer. By the keys: Tab reaches the row (named by its title) and then its
// actions; Enter or Space plays a ready track, and the menu key or Shift+F10 opens the
// row's menu under "More"; Up and Down go to the row above or below.
Item {
    id: row
    required property DesktopMusicPage music
    required property var columns
    required property var entry
    required property int index
    objectName: "musicRow_" + index
    height: 46

    // The row's own hover, which its buttons keep: a button under the pointer takes the
    // hover from a sibling mouse area, and the play button shown on that hover would go
    // and come back under the pointer, losing the click.
    readonly property bool hovering: rowHover.hovered
    // The keys are on the row itself.
    readonly property bool keyed: area.activeFocus
    HoverHandler { id: rowHover }
    signal menuRequested(int index, Item anchor)
    signal menuRequestedAt(int index, real px, real py)

    Rectangle {
        anchors { fill: parent; leftMargin: 16; rightMargin: 16 }
        radius: 6
        color: row.entry.current ? QmDt.selected : (row.hovering ? QmDt.hover : "transparent")
    }
    MouseArea {
        id: area
        objectName: "musicRowKeys_" + row.index
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onDoubleClicked: (mouse) => { if (mouse.button === Qt.LeftButton) row.music.playRow(row.index) }
        onPressed: (mouse) => {
            if (mouse.button !== Qt.RightButton)
                return
            const at = area.mapToItem(Overlay.overlay, mouse.x, mouse.y)
            row.menuRequestedAt(row.index, at.x, at.y)
        }
        activeFocusOnTab: true
        Accessible.role: Accessible.ListItem
        Accessible.name: row.entry.title
        Accessible.description: row.entry.pill
        Accessible.focusable: true
        Accessible.onPressAction: if (row.entry.ready) row.music.playRow(row.index)
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                event.accepted = true
                if (row.entry.ready)
                    row.music.playRow(row.index)
            } else if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                event.accepted = true
                row.keysTo(row.index + (event.key === Qt.Key_Down ? 1 : -1))
            } else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                event.accepted = true
                row.menuRequested(row.index, actionsLoader.item ? (actionsLoader.item as MusicRowActions).menuButton : area)
            }
        }
        onActiveFocusChanged: if (activeFocus) row.ListView.view.positionViewAtIndex(row.index, ListView.Contain)
        Rectangle {
            objectName: "focusRing"
            anchors { fill: parent; leftMargin: 16; rightMargin: 16 }
            radius: 6
            color: "transparent"
            border.width: 2
            border.color: QmDt.accent
            visible: area.activeFocus
        }
    }
    Row {
        anchors { fill: parent; leftMargin: 32; rightMargin: 32 }
        Item {
            width: 44
            height: parent.height
            // The hover controls are made only for the row under the pointer, so a
            // scrolled-in row costs its texts and nothing more.
            Loader {
                anchors.verticalCenter: parent.verticalCenter
                active: row.hovering && row.entry.ready
                source: "MusicRowPlay.qml"
                onLoaded: item.host = row
            }
            QmFaIcon {
                objectName: "musicRowEqualiser_" + row.index
                anchors.verticalCenter: parent.verticalCenter
                visible: !(row.hovering && row.entry.ready) && row.entry.playingHere
                text: "\ue473"
                size: 12
                color: QmDt.accent
            }
            QmDtText {
                objectName: "musicRowNumber_" + row.index
                lineHeight: 1
                anchors.verticalCenter: parent.verticalCenter
                visible: !(row.hovering && row.entry.ready) && !row.entry.playingHere
                textStyle: "mono"
                color: QmDt.textTertiary
                text: String(row.entry.number)
            }
        }
        Item {
            width: row.columns.titleRoom
            height: parent.height
            MusicRowArtwork {
                id: art
                anchors.verticalCenter: parent.verticalCenter
                source: row.entry.artwork
            }
            QmDtText {
                id: titleText
                objectName: "musicRowTitle_" + row.index
                anchors { left: art.right; leftMargin: 12; verticalCenter: parent.verticalCenter }
                // One line at the font's own height, so the glyphs sit on the row's middle.
                lineHeight: 1
                width: Math.min(implicitWidth, parent.width - art.width - 12 - (marker.visible ? marker.width + 8 : 0) - 8)
                font.weight: 500
                color: row.entry.current ? QmDt.accent : QmDt.textPrimary
                text: row.entry.title
            }
            MusicStatusPill {
                id: marker
                objectName: "musicRowPill_" + row.index
                readonly property string tip: row.entry.tooltip
                // In progress: a grey chosen by brightness; failed: the same red in both.
                statusColor: row.entry.marker === "failed" ? "#E5484D" : (QmDt.light ? "#5A6472" : "#9BA6B4")
                label: row.entry.pill
                HoverHandler { id: pillHover }
                Loader {
                    anchors.fill: parent
                    active: marker.visible && marker.tip.length > 0 && pillHover.hovered
                    source: "MusicRowPillTip.qml"
                    onLoaded: { item.host = row; item.tip = Qt.binding(() => marker.tip) }
                }
                anchors { left: titleText.right; leftMargin: 8; verticalCenter: parent.verticalCenter }
                visible: row.entry.pill.length > 0
            }
            QmFaIcon {
                anchors { left: titleText.right; leftMargin: 8; verticalCenter: parent.verticalCenter }
                visible: row.entry.marker === "published"
                text: "\uf0ac"
                size: 11
                color: QmDt.textTertiary
            }
        }
        QmDtText {
            lineHeight: 1
            visible: row.columns.artist
            width: 170
            height: parent.height
            verticalAlignment: Text.AlignVCenter
            rightPadding: 8
            color: QmDt.textSecondary
            text: row.entry.artist
        }
        Item {
            visible: row.columns.mood
            width: 130
            height: parent.height
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                visible: row.entry.mood.length > 0
                width: Math.min(moodText.implicitWidth + 12, 120)
                height: 20
                radius: 4
                color: "transparent"
                border.width: 1
                border.color: QmDt.border
                QmDtText {
                    id: moodText
                    lineHeight: 1
                    anchors { fill: parent; leftMargin: 6; rightMargin: 6 }
                    verticalAlignment: Text.AlignVCenter
                    textStyle: "caption"
                    text: row.entry.mood
                }
            }
            QmDtText {
                anchors.verticalCenter: parent.verticalCenter
                visible: row.entry.mood.length === 0
                lineHeight: 1
                color: QmDt.textTertiary
                text: "—"
            }
        }
        QmDtText {
            lineHeight: 1
            visible: row.columns.plays
            width: 70
            height: parent.height
            verticalAlignment: Text.AlignVCenter
            textStyle: "mono"
            color: QmDt.textSecondary
            text: row.entry.plays
        }
        QmDtText {
            lineHeight: 1
            width: 64
            height: parent.height
            verticalAlignment: Text.AlignVCenter
            textStyle: "mono"
            color: QmDt.textSecondary
            text: row.entry.time
        }
    }
    // Made the first time the pointer reaches the row; a row handed to another track
    // as the list scrolls lets them go again.
    property bool pointed: false
    onIndexChanged: row.pointed = row.hovering
    onHoveringChanged: if (row.hovering) row.pointed = true
    onKeyedChanged: {
        if (!row.keyed)
            return
        row.pointed = true
        row.music.keyedRow = row.index
    }
    // The arrows move the keys to the row above or below, scrolled into view.
    function takeTheKeys() { area.forceActiveFocus(Qt.TabFocusReason) }
    function keysTo(target: int) {
        const view = row.ListView.view
        if (!view || target < 0 || target >= view.count)
            return
        view.positionViewAtIndex(target, ListView.Contain)
        const next = view.itemAtIndex(target) as MusicTrackRow
        if (next)
            next.takeTheKeys()
    }
    // A row made or handed over for the row the keys were on, while the keys are on
    // nothing else, takes them back.
    function takeBackTheKeys() {
        const view = row.ListView.view
        const window = row.Window.window
        if (!view || row.music.keyedRow !== row.index || !window)
            return
        const holder = window.activeFocusItem
        if (!holder || holder === window.contentItem || holder === view || holder === view.contentItem)
            area.forceActiveFocus(Qt.OtherFocusReason)
    }
    Component.onCompleted: row.takeBackTheKeys()
    ListView.onReused: row.takeBackTheKeys()
    Loader {
        id: actionsLoader
        // Right-aligned in the 88-pixel actions cell, inside the row's 32-pixel inset.
        anchors { right: parent.right; rightMargin: 32; verticalCenter: parent.verticalCenter }
        active: row.pointed
        source: "MusicRowActions.qml"
        onLoaded: item.host = row
    }
}
