import QtQuick
import Quillmere

// A small round frosted button holding one icon: stroke markup, or a glyph of the
// brand icon font (the Google "G").
Item {
    id: button
    property string markup: ""
    property string glyph: ""
    property real size: QmScale.w(52)
    signal clicked()

    Accessible.role: Accessible.Button
    Accessible.focusable: true
    Accessible.onPressAction: button.clicked()
    activeFocusOnTab: true
    Keys.onSpacePressed: button.clicked()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    width: size
    height: size

    GlassCard {
        anchors.fill: parent
        radius: width / 2
    }
    QmIcon {
        anchors.centerIn: parent
        visible: button.markup.length > 0
        size: button.size * 0.42
        color: AppTheme.textPrimary
        markup: button.markup
    }
    Text {
        anchors.centerIn: parent
        visible: button.glyph.length > 0
        text: button.glyph
        color: AppTheme.textPrimary
        font.family: AppTheme.brandIconFontFamily
        font.pixelSize: button.size * 0.42
    }
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -QmScale.w(3)
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: AppTheme.textPrimary
        visible: button.activeFocus
    }
    MouseArea {
        objectName: button.objectName + "Area"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
