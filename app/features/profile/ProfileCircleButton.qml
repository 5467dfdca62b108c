import QtQuick
import Quillmere

// A round header button of 44 with one icon (24 unless told) and a soft shadow.
Rectangle {
    id: button
    property string glyph: ""
    // What a screen reader calls it (the glyph says nothing).
    property string name: ""
    property int glyphSize: 24
    property string glyphStyle: "Solid"
    property color shadow: Qt.rgba(0, 0, 0, 0.08)
    property color fill: Qt.rgba(AppTheme.cardColor.r, AppTheme.cardColor.g, AppTheme.cardColor.b, 0.88)
    property color ring: Qt.rgba(AppTheme.cardBorderColor.r, AppTheme.cardBorderColor.g, AppTheme.cardBorderColor.b, 0.35)
    property color ink: AppTheme.isLightMode ? "#1A1A2E" : "white"
    signal clicked()

    width: 44
    height: 44
    radius: 22
    color: fill
    border.width: 1.2
    border.color: ring
    SoftShadow {
        z: -1
        anchors.fill: parent
        radius: button.radius
        offsetY: 4
        blur: 10
        color: button.shadow
    }
    Text {
        objectName: button.objectName + "Icon"
        anchors.centerIn: parent
        text: button.glyph
        font.family: AppTheme.iconFontFamily
        font.styleName: button.glyphStyle
        font.pixelSize: button.glyphSize
        color: button.ink
    }
    QmTapArea {
        name: button.name
        anchors.fill: parent
        onTapped: button.clicked()
    }
}
