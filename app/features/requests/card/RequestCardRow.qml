import QtQuick
import Quillmere

// The parts made by Loaders over components of their own read the row's ids.
// qmllint disable unqualified

// The row form of a request card (the activity board's task cards): the headline,
// which opens the request, with the owner's trailing control; the first line of the
// body as a quote (or the owner's extra content); the media as small squares; the
// footer inside the content column, or under the face at the full width when the row
// carries a meta line.
Item {
    id: row

    property RequestCardModel model: null
    property string keyPrefix: "request_row"
    property bool framed: false
    property Component face: null
    property Component trailing: null
    property Component extra: null
    property string metaText: ""
    property string metaTooltip: ""

    readonly property real inset: 14
    readonly property real margin: framed ? 8 : 0
    readonly property bool footerBelow: metaText.length > 0 && model !== null && model.notice.length === 0
    readonly property real contentX: faceLoader.active ? faceLoader.width + 12 : 0

    implicitWidth: 360
    implicitHeight: inner.height + 2 * inset + 2 * margin

    // The parts a row does not show are not made: the surface of an unframed row, the
    // media strip of a request without media, the footer on the side not used.
    Loader {
        active: row.framed
        y: row.margin
        width: row.width
        height: row.height - 2 * row.margin
        sourceComponent: RequestCardSurface {}
    }

    Column {
        id: inner
        x: row.inset
        y: row.margin + row.inset
        width: row.width - 2 * row.inset
        spacing: 0

        Item {
            width: inner.width
            height: Math.max(faceLoader.active ? faceLoader.height : 0, content.height)

            Loader {
                id: faceLoader
                objectName: row.keyPrefix + "_face"
                active: row.face !== null
                visible: active
                sourceComponent: row.face
            }

            Column {
                id: content
                x: row.contentX
                width: inner.width - row.contentX
                spacing: 0

                Item {
                    width: content.width
                    height: Math.max(title.height, trailingLoader.height)
                    Text {
                        id: title
                        objectName: row.keyPrefix + "_row_open"
                        width: content.width - (trailingLoader.active ? trailingLoader.width + 8 : 0)
                        text: row.model ? row.model.headline : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: AppTheme.textPrimary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.Link
                        Accessible.name: text
                        Accessible.onPressAction: row.model.open()
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: row.model.open()
                        }
                    }
                    Loader {
                        id: trailingLoader
                        objectName: row.keyPrefix + "_trailing"
                        anchors.right: parent.right
                        active: row.trailing !== null
                        visible: active
                        sourceComponent: row.trailing
                    }
                }

                Loader {
                    width: content.width
                    active: row.extra !== null
                    visible: active
                    sourceComponent: row.extra
                }
                Item {
                    objectName: row.keyPrefix + "_summary"
                    visible: row.extra === null && quote.text.length > 0
                    width: content.width
                    height: visible ? quote.height + 8 : 0
                    Rectangle {
                        y: 8
                        width: 2
                        height: quote.height
                        color: AppTheme.cardBorderColor
                    }
                    Text {
                        id: quote
                        objectName: row.keyPrefix + "_summary_text"
                        x: 12
                        y: 8
                        width: content.width - 12
                        text: row.model ? row.model.rowQuote : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: AppTheme.textSecondary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                    }
                }
                Loader {
                    active: row.model !== null && row.model.mediaItems.length > 0
                    visible: active
                    width: content.width
                    sourceComponent: Item {
                        height: mediaStrip.height + 8
                        ReviewMediaStrip {
                            id: mediaStrip
                            objectName: row.keyPrefix + "_media_strip"
                            y: 8
                            width: content.width
                            items: row.model ? row.model.mediaItems : []
                        }
                    }
                }
                Loader {
                    active: !row.footerBelow
                    visible: active
                    width: content.width
                    sourceComponent: Item {
                        height: insideFooter.height + 10
                        RequestCardFooter {
                            id: insideFooter
                            y: 10
                            width: content.width
                            model: row.model
                            keyPrefix: row.keyPrefix
                            metaText: row.metaText
                            metaTooltip: row.metaTooltip
                            hasFace: false
                        }
                    }
                }
            }
        }
        Loader {
            active: row.footerBelow
            visible: active
            width: inner.width
            sourceComponent: Item {
                height: belowFooter.height + 10
                RequestCardFooter {
                    id: belowFooter
                    y: 10
                    width: inner.width
                    model: row.model
                    keyPrefix: row.keyPrefix
                    metaText: row.metaText
                    metaTooltip: row.metaTooltip
                    hasFace: row.face !== null
                }
            }
        }
    }
}
