pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Shapes
import Quillmere

// The ring chart of the storage card: one arc per category, its share of the total,
// with a gap between arcs and the share written on arcs of 5 % or more; a change of the
// shares moves the arcs over 150 ms.
Item {
    id: ring
    property var sections: []
    readonly property real outer: 48
    readonly property real hole: 28
    readonly property real middle: (outer + hole) / 2
    implicitWidth: 2 * outer + 4
    implicitHeight: 2 * outer + 4

    function startOf(index) {
        let total = 0
        for (let i = 0; i < index; ++i)
            total += ring.sections[i].value
        return total * 3.6 - 90
    }

    // By count, so that arcs stay while only their shares change, and move.
    Repeater {
        model: ring.sections.length
        delegate: Item {
            id: arc
            required property int index
            readonly property var modelData: ring.sections[index] !== undefined ? ring.sections[index]
                                                                                  : ({ value: 0, color: "transparent", title: "" })
            objectName: "storageRingArc_" + index
            // New shares sweep into place over 150 ms.
            property real start: ring.startOf(index)
            property real sweep: modelData.value * 3.6
            Behavior on start { NumberAnimation { duration: 150; easing.type: Easing.Linear } }
            Behavior on sweep { NumberAnimation { duration: 150; easing.type: Easing.Linear } }
            // The gap of 2 between arcs, as an angle on the middle of the ring.
            readonly property real gap: ring.sections.length > 1 ? 2 / ring.middle * 180 / Math.PI : 0
            anchors.fill: parent
            Shape {
                anchors.fill: parent
                layer.enabled: true
                layer.samples: 4
                ShapePath {
                    strokeColor: arc.modelData.color
                    strokeWidth: ring.outer - ring.hole
                    fillColor: "transparent"
                    capStyle: ShapePath.FlatCap
                    PathAngleArc {
                        centerX: ring.width / 2
                        centerY: ring.height / 2
                        radiusX: ring.middle
                        radiusY: ring.middle
                        startAngle: arc.start + arc.gap / 2
                        sweepAngle: Math.max(0.1, arc.sweep - arc.gap)
                    }
                }
            }
            Text {
                readonly property real mid: (arc.start + arc.sweep / 2) * Math.PI / 180
                visible: arc.modelData.title.length > 0
                x: ring.width / 2 + Math.cos(mid) * ring.middle - width / 2
                y: ring.height / 2 + Math.sin(mid) * ring.middle - height / 2
                text: arc.modelData.title
                font.family: AppTheme.fontFamily
                font.pixelSize: 10
                font.weight: Font.DemiBold
                color: "white"
            }
        }
    }
}
