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
    }
    Image {
        objectName: holder.objectName.length > 0 ? holder.objectName + "_image" : ""
        anchors.fill: parent
        source: loader.source
        fillMode: holder.fillMode
        visible: holder.ready
        smooth: true
    }
}
