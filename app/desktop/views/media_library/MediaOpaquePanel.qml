import QtQuick

// A rounded panel of one opaque colour whose only blended pixels are its rim. The body
// is drawn without antialiasing, inside the border, so the scene graph draws it with
// the opaque items, front to back, and skips whatever lies under it (the page behind,
// or the body itself where a picture covers it); the rim, the border in borderColor
// with its antialiased edges, is all that is blended. It looks as an antialiased
// Rectangle of the same colour, radius and border does. The grid redraws every tile in
// view on each scroll step, so what the rasteriser blends there counts.
Item {
    id: panel
    property color color: "transparent"
    property real radius: 0
    property color borderColor: panel.color
    property real borderWidth: 1

    Rectangle {
        objectName: "mediaPanelBody"
        anchors.fill: parent
        anchors.margins: panel.borderWidth
        radius: Math.max(0, panel.radius - panel.borderWidth)
        color: panel.color
        antialiasing: false
    }
    Rectangle {
        objectName: "mediaPanelRim"
        anchors.fill: parent
        radius: panel.radius
        color: "transparent"
        border.width: panel.borderWidth
        border.color: panel.borderColor
        antialiasing: true
    }
}
