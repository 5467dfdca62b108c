import QtQuick
import Quillmere

// Which avatar is current, with a tap that opens the picker. Takes no space unless
// the person has at least two avatars and a current one; while the current avatar
// is still loading, an invisible row of the same size holds its place.
// `frame` (optional) is drawn behind the row, e.g. the drawer's menu card, and
// `switched` fires after a successful switch from the picker.
Item {
    id: tile
    objectName: "avatarSwitcherTile"
    property Component frame: null
    // Whether the tile follows the avatar list and the user document: a host that keeps
    // the tile while it is not seen (a closed drawer) binds it to its own visibility.
    property bool following: true
    property real framePadding: frame ? 14 : 0
    signal switched()

    readonly property alias controller: switcher
    readonly property alias picker: pickerSheet

    visible: switcher.shown
    implicitWidth: 280
    implicitHeight: switcher.shown ? currentRow.implicitHeight + 2 * framePadding : 0
    height: implicitHeight

    AvatarSwitcherController {
        id: switcher
        active: tile.following
    }

    Loader {
        anchors.fill: parent
        sourceComponent: tile.frame
        active: tile.frame !== null
    }

    CurrentAvatarRow {
        id: currentRow
        objectName: "avatarSwitcherRow"
        x: tile.framePadding
        y: tile.framePadding
        width: tile.width - 2 * tile.framePadding
        avatar: switcher.current
        otherCount: switcher.otherCount
        // The placeholder keeps its size but is not seen and takes no touches.
        opacity: switcher.holding ? 0 : 1
        enabled: !switcher.holding
        onTapped: pickerSheet.openFrom(tile)
    }

    AvatarPickerSheet {
        id: pickerSheet
        onFinished: function(result) {
            if (result === true)
                tile.switched()
        }
    }
}
