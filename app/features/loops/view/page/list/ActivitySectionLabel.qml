import QtQuick
import QtQuick.Controls
import Quillmere

// The label of an up-next section: its title (in the accent ink while a card hovers
// the section) and, for a section that takes drops, a "+" that opens the composer of
// its column, shown while the pointer is over the label or the section is empty.
Item {
    id: label
    required property ActivityBoardState board
    required property var section
    property bool first: false
    readonly property bool empty: section.count === 0
    readonly property bool canAdd: section.takesDrops && section.columnId.length > 0

    objectName: "section_" + section.key
    implicitHeight: 30 + (first ? 8 : 12)
    height: implicitHeight

    HoverHandler { id: hover }

    Text {
        objectName: "section_" + label.section.key + "_title"
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.right: addButton.left
        anchors.rightMargin: 6
        anchors.bottom: parent.bottom
        height: 30
        verticalAlignment: Text.AlignVCenter
        text: label.section.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: label.board.litZone === label.section.key ? AppTheme.accentInk : AppTheme.textSecondary
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }
    ActivityPanelToggle {
        id: addButton
        objectName: "add_" + label.section.title
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.bottom: parent.bottom
        width: 30
        height: 30
        visible: label.canAdd && (hover.hovered || label.empty)
        tip: "Add a card to " + label.section.title
        iconOn: '<path d="M12 5v14M5 12h14"/>'
        iconOff: iconOn
        onClicked: label.board.composingColumn = label.section.columnId
    }
}
