pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The media of a run's review: each artwork picture whole, 260 high, under its label;
// each audio take as a play button and its label, with the position row under the
// take that is playing. One player for the view, made on the first play.
Column {
    id: root
    property var media: []
    readonly property ReviewTakes takes: takes

    spacing: 12

    function clock(ms) {
        const total = Math.floor(ms / 1000)
        const s = total % 60
        return Math.floor(total / 60) + ":" + (s < 10 ? "0" + s : "" + s)
    }

    ReviewTakes {
        id: takes
        media: root.media
    }

    Repeater {
        model: takes.elements
        // Any other kind takes no room.
        delegate: Column {
            id: element
            required property var modelData
            required property int index
            width: root.width

                Column {
                    objectName: "review_artwork_" + element.index
                    visible: element.modelData.kind === "image"
                    spacing: 6
                    Text {
                        text: element.modelData.label
                        textFormat: Text.PlainText
                        color: AppTheme.textSecondary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                    Item {
                        width: element.width
                        height: 260
                        // Loads the picture and gives its fitted size; the picture shows
                        // through the rounded frame below.
                        Image {
                            id: picture
                            anchors.fill: parent
                            source: element.modelData.kind === "image" ? element.modelData.url : ""
                            fillMode: Image.PreserveAspectFit
                            asynchronous: true
                            visible: false
                        }
                        QmRoundImage {
                            objectName: "review_artwork_picture_" + element.index
                            anchors.centerIn: parent
                            width: picture.paintedWidth
                            height: picture.paintedHeight
                            radius: 10
                            source: picture.status === Image.Ready ? picture.source : ""
                            visible: picture.status === Image.Ready
                        }
                        Text {
                            objectName: "review_artwork_failed_" + element.index
                            visible: picture.status === Image.Error
                            anchors.centerIn: parent
                            width: parent.width - 24
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: "Artwork could not load. Open the editor to review it."
                            color: AppTheme.textSecondary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                        }
                    }
                }

                Column {
                    id: takeColumn
                    objectName: "review_take_" + element.index
                    visible: element.modelData.kind === "audio"
                    readonly property bool isCurrent: takes.current === element.modelData.url
                    readonly property bool showsPause: isCurrent && takes.playing && !takes.atEnd
                    spacing: 6
                    Row {
                        spacing: 10
                        AbstractButton {
                            id: button
                            objectName: "review_take_button_" + element.index
                            width: 36
                            height: 36
                            enabled: !takes.busy
                            Accessible.name: takeColumn.isCurrent && takes.playing ? "Pause" : element.modelData.hint
                            onClicked: takes.toggle(element.modelData.url)
                            background: Rectangle {
                                radius: width / 2
                                color: AppTheme.accentColor
                            }
                            contentItem: Item {
                                QmSpinner {
                                    objectName: "review_take_ring_" + element.index
                                    anchors.centerIn: parent
                                    width: 18
                                    height: 18
                                    strokeWidth: 2
                                    color: "white"
                                    visible: takes.busy && (takeColumn.isCurrent || takes.current === "")
                                    running: visible
                                }
                                QmFaIcon {
                                    anchors.centerIn: parent
                                    visible: !(takes.busy && (takeColumn.isCurrent || takes.current === ""))
                                    text: takeColumn.showsPause ? "\uf04c" : "\uf04b"
                                    size: 14
                                    color: "white"
                                }
                            }
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: element.modelData.label
                            textFormat: Text.PlainText
                            color: AppTheme.textPrimary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 14
                        }
                    }
                    Row {
                        objectName: "review_take_position_" + element.index
                        visible: takeColumn.isCurrent && takes.hasPlayer
                        spacing: 8
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.clock(takes.positionMs)
                            color: AppTheme.textSecondary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 12
                        }
                        Slider {
                            width: Math.max(0, element.width - 100)
                            from: 0
                            to: takes.lengthMs >= 1 ? takes.lengthMs : 1
                            value: takes.positionMs
                            enabled: takes.lengthMs >= 1
                            onMoved: takes.seek(value)
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.clock(takes.lengthMs)
                            color: AppTheme.textSecondary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 12
                        }
                    }
                }
        }
    }

    Text {
        objectName: "review_media_error"
        visible: takes.error.length > 0
        topPadding: -4
        width: root.width
        wrapMode: Text.Wrap
        text: takes.error
        color: AppTheme.dangerColor
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
    }
}
