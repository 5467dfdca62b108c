import QtQuick
import Quillmere

// A centred text of at most 4 lines; a tap shows it whole, another folds it again.
Text {
    id: intro
    property bool expanded: false
    objectName: "storyIntroText"
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.Wrap
    maximumLineCount: expanded ? 100000 : 4
    elide: Text.ElideRight
    font.family: AppTheme.fontFamily
    font.pointSize: 13.5 * 72 / 96 // 13.5 px
    lineHeight: 1.5
    color: AppTheme.textSecondary
    MouseArea {
        anchors.fill: parent
        onClicked: intro.expanded = !intro.expanded
    }
}
