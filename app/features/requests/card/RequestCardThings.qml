pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The parts of a request's body in order, 8 apart, then the owner's extra content.
Column {
    id: things

    property RequestCardModel model: null
    property var parts: []
    property string keyPrefix: "request"
    property bool live: true
    property real mediaHeight: 240
    property Component extra: null

    spacing: 8

    Repeater {
        model: things.parts
        RequestCardThing {
            required property var modelData
            width: things.width
            model: things.model
            part: modelData
            keyPrefix: things.keyPrefix
            live: things.live
            mediaHeight: things.mediaHeight
        }
    }
    Loader {
        width: things.width
        active: things.extra !== null
        visible: active
        sourceComponent: things.extra
    }
}
