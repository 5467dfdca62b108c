import QtQuick
import Quillmere

// Stand-in until the task card lands: the card's title.
Rectangle {
    id: card
    property string cardId: ""
    property QtObject controller: null
    property bool hasSlot: false
    property bool slotFirst: false
    property bool slotLast: false
    property bool slotNotFirst: false
    property bool slotFramed: false
    property string timeBlock: "full"
    property bool focused: false
    signal editRequested(string cardId)
    implicitHeight: 64
    color: AppTheme.cardColor
    border.color: focused ? AppTheme.accentColor : AppTheme.cardBorderColor
    radius: slotFramed ? 0 : 12
    Text {
        anchors.fill: parent
        anchors.margins: 14
        text: card.cardId
        color: AppTheme.textPrimary
        font.family: AppTheme.fontFamily
        elide: Text.ElideRight
    }
}
