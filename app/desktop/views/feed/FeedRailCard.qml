import QtQuick
import Quillmere

// One card of the rail: its title, then a small spinner, the empty text or the rows,
// and "Show more" when there are rows.
Rectangle {
    id: card
    property string title: ""
    property bool loading: false
    property bool empty: false
    property string emptyText: ""
    default property alias rows: content.data
    signal showMore()

    color: QmDt.panelBg
    border.width: 1
    border.color: QmDt.border
    radius: 12
    height: inner.implicitHeight + 28
    Column {
        id: inner
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 14 }
        spacing: 10
        QmDtText { text: card.title; textStyle: "label"; font.pixelSize: 14; font.weight: Font.DemiBold }
        QmLoading { objectName: card.objectName + "Loading"; size: 16; visible: card.loading }
        QmDtText {
            objectName: card.objectName + "Empty"
            width: parent.width
            visible: !card.loading && card.empty
            textStyle: "caption"
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            maximumLineCount: 3
            text: card.emptyText
        }
        Column { id: content; width: parent.width; spacing: 4; visible: !card.loading && !card.empty }
        QmHoverable {
            objectName: card.objectName + "More"
            visible: !card.loading && !card.empty
            radius: 6
            width: more.implicitWidth + 8
            height: 22
            accessibleName: "Show more " + card.title.toLowerCase()
            onTapped: card.showMore()
            QmDtText { id: more; lineHeight: 1; anchors.centerIn: parent; textStyle: "caption"; text: "Show more"; color: QmDt.accent; font.weight: Font.DemiBold }
        }
    }
}
