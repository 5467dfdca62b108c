import QtQuick
import Quillmere

// An energy dot that screen readers announce by the energy's word; no word is drawn.
Item {
    id: tag
    property string energy: ""
    property color tint: StoryText.energyTint(energy)
    property string word: StoryText.energyLabel(energy)
    readonly property alias dot: dot

    implicitWidth: 14
    implicitHeight: 14
    Accessible.role: Accessible.StaticText
    Accessible.name: tag.word

    EnergyDot {
        id: dot
        objectName: "storyMoveEnergyDot"
        anchors.centerIn: parent
        width: 8
        height: 8
        energy: tag.energy
        tint: tag.tint
    }
}
