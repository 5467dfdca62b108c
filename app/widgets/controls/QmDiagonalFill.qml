import QtQuick
import QtQuick.Shapes

// A rounded rectangle (a circle when the radius is half its side) filled with a
// gradient from `from` at its top left corner to `to` at its bottom right. A
// Rectangle's gradient runs only straight down or across; this one runs corner to
// corner. Put it under the content it fills, with anchors.fill.
//
// The shape lives only while the fill is in a window. The software scene graph of
// Qt 6.4 hands a shape that left its window (a closed popup's ground) a new node on
// its return without its paths when that node lands where the old one was: nothing
// is drawn, and a colour changed meanwhile (a switch of theme) writes past the
// node's empty list. A shape made afresh on every return starts with its paths.
Item {
    id: fill
    property color from: "white"
    property color to: "black"
    // A colour on the way, at `viaAt`; by default the even blend of the two ends,
    // half-way along.
    property color via: Qt.rgba((from.r + to.r) / 2, (from.g + to.g) / 2, (from.b + to.b) / 2, (from.a + to.a) / 2)
    property real viaAt: 0.5
    property real radius: 0
    readonly property real r: Math.max(0, Math.min(radius, width / 2, height / 2))

    Loader {
        anchors.fill: parent
        active: fill.Window.window !== null
        // qmllint disable unqualified
        sourceComponent: Shape {
            ShapePath {
                strokeWidth: -1
                fillGradient: LinearGradient {
                    x1: 0; y1: 0
                    x2: fill.width; y2: fill.height
                    GradientStop { position: 0; color: fill.from }
                    GradientStop { position: fill.viaAt; color: fill.via }
                    GradientStop { position: 1; color: fill.to }
                }
                startX: fill.r; startY: 0
                PathLine { x: fill.width - fill.r; y: 0 }
                PathArc { x: fill.width; y: fill.r; radiusX: fill.r; radiusY: fill.r }
                PathLine { x: fill.width; y: fill.height - fill.r }
                PathArc { x: fill.width - fill.r; y: fill.height; radiusX: fill.r; radiusY: fill.r }
                PathLine { x: fill.r; y: fill.height }
                PathArc { x: 0; y: fill.height - fill.r; radiusX: fill.r; radiusY: fill.r }
                PathLine { x: 0; y: fill.r }
                PathArc { x: fill.r; y: 0; radiusX: fill.r; radiusY: fill.r }
            }
        }
        // qmllint enable unqualified
    }
}
