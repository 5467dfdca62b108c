import QtQuick
import Quillmere

// A card's picture that fails without a word: status follows Image.Status (Null,
// Ready, Loading, Error); the picture is decoded at decodeWidth pixels wide at most.
// The implicit size is the decoded picture's. With coverHeight too, the picture is
// decoded to cover decodeWidth x coverHeight and cut to it (for Image.PreserveAspectCrop
// over a box of that size), so it is drawn without scaling.
Item {
    id: holder
    property string address: ""
    property int decodeWidth: 0
    property int coverHeight: 0
    property int fillMode: Image.PreserveAspectFit
    // With keepPrevious the picture shown stays while the next one (a new address or
    // size) loads, so the card does not flash empty.
    property bool keepPrevious: false
    // Whether a picture is drawn now (the current one, or the one kept).
    readonly property bool showing: ready || (keepPrevious && loading && _kept.length > 0)
    property string _kept: ""
    readonly property int status: loader.status
    readonly property bool ready: status === Image.Ready
    readonly property bool loading: status === Image.Loading
    readonly property bool failed: status === Image.Error
    readonly property string shownSource: loader.source
    // Width over height of the decoded picture; 0 until it is there.
    readonly property real shape: ready && loader.size.height > 0 ? loader.size.width / loader.size.height : 0
    implicitWidth: loader.size.width
    implicitHeight: loader.size.height

    QuietImageLoader {
        id: loader
        address: holder.address
        decodeWidth: holder.decodeWidth
        coverHeight: holder.coverHeight
        onStatusChanged: {
            if (holder.keepPrevious && status === Image.Ready)
                holder._kept = source
            else if (status === Image.Error || status === Image.Null)
                holder._kept = ""
        }
    }
    Image {
        id: picture
        objectName: holder.objectName.length > 0 ? holder.objectName + "_image" : ""
        anchors.fill: parent
        source: holder.keepPrevious && !holder.ready ? holder._kept : loader.source
        fillMode: holder.fillMode
        visible: holder.showing
        smooth: true
    }
}
