import QtQuick
import Quillmere

// The play button a track table row shows under the pointer; host is the row.
QmIconButton {
    id: play
    property var host: null
    objectName: play.host ? "musicRowPlay_" + play.host.index : ""
    size: 26
    iconSize: 11
    icon: play.host && play.host.entry.playingHere ? "\uf04c" : "\uf04b"
    onTapped: play.host.music.toggleRow(play.host.index)
}
