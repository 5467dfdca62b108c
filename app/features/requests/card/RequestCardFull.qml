import QtQuick
import QtQuick.Controls
import Quillmere

// The full form of a request card (the chat, the decision sheets, a task card's request
// sheet): the kind's icon beside the meta line, the headline and the reason; the body
// in a box of its own that scrolls; then the footer. The card is no taller than the
// room it has; when that is tight the whole card scrolls instead of the body alone.
Item {
    id: full

    property RequestCardModel model: null
    property string keyPrefix: "request"
    property bool framed: false
    property Component extra: null
    // RequestCardModel.fit of the available height.
    property var fitted: ({ "available": 784, "bodyMax": 320, "tight": false, "mediaHeight": 292, "detailMax": 260 })

    readonly property real insetLeft: framed ? 14 : 0
    readonly property real insetTop: framed ? 13 : 0
    readonly property real insetRight: framed ? 14 : 0
    readonly property real insetBottom: framed ? 12 : 0
    readonly property real margin: framed ? 8 : 0
    readonly property bool tight: fitted.tight === true
    readonly property bool hasBody: model !== null && (model.bodyThings.length > 0 || extra !== null)
    // Everything but the body box.
    readonly property real chrome: header.height + (hasBody ? 10 : 0) + 12 + footer.height
                                   + insetTop + insetBottom + 2 * margin
    readonly property real bodyRoom: tight ? fitted.bodyMax
                                           : Math.max(0, Math.min(fitted.bodyMax, fitted.available - chrome))
    readonly property real contentHeight: column.height + insetTop + insetBottom + 2 * margin

    implicitWidth: 360
    implicitHeight: Math.min(contentHeight, fitted.available)

    RequestCardSurface {
        visible: full.framed
        x: 0
        y: full.margin
        width: full.width
        height: full.height - 2 * full.margin
    }

    Flickable {
        id: scroller
        objectName: full.keyPrefix + "_scroll"
        x: full.insetLeft
        y: full.margin + full.insetTop
        width: full.width - full.insetLeft - full.insetRight
        height: full.height - 2 * full.margin - full.insetTop - full.insetBottom
        contentWidth: width
        contentHeight: column.height
        interactive: full.tight && contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: full.tight ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

        Column {
            id: column
            width: scroller.width
            spacing: 0

            Row {
                id: header
                width: column.width
                spacing: 8

                RequestCardIcon {
                    objectName: full.keyPrefix + "_kind_icon"
                    size: 16
                    name: full.model ? full.model.kindIcon : ""
                    color: full.model && full.model.kindIsProblem ? AppTheme.dangerColor : AppTheme.textSecondary
                }
                Column {
                    width: header.width - 24
                    spacing: 0

                    Text {
                        objectName: full.keyPrefix + "_meta"
                        width: parent.width
                        visible: text.length > 0
                        text: full.model ? full.model.metaLine : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: AppTheme.textHint
                        font.family: AppTheme.fontFamily
                        font.pointSize: 11.5 * 72 / 96 // 11.5 px
                    }
                    RequestCardFocusRing {
                        objectName: full.keyPrefix + "_question_focus"
                        width: parent.width
                        height: question.implicitHeight
                        label: question.text
                        Text {
                            id: question
                            objectName: full.keyPrefix + "_question"
                            width: parent.width
                            text: full.model ? full.model.headline : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: full.model && full.model.headlineFromBody ? 100000 : 3
                            elide: Text.ElideRight
                            color: AppTheme.textPrimary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                        }
                    }
                    Text {
                        objectName: full.keyPrefix + "_reason"
                        width: parent.width
                        visible: text.length > 0
                        text: full.model ? full.model.reason : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        color: AppTheme.textSecondary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                        topPadding: 4
                    }
                }
            }

            Item {
                width: column.width
                height: 10
                visible: full.hasBody
            }
            RequestCardFocusRing {
                objectName: full.keyPrefix + "_body_focus"
                visible: full.hasBody
                x: 24
                width: column.width - 24
                height: body.height
                label: full.model ? full.model.headline : ""
                Flickable {
                    id: body
                    objectName: full.keyPrefix + "_body"
                    width: parent.width
                    height: Math.min(things.height, full.bodyRoom)
                    contentWidth: width
                    contentHeight: things.height
                    interactive: contentHeight > height
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                    RequestCardThings {
                        id: things
                        width: body.width
                        model: full.model
                        parts: full.model ? full.model.bodyThings : []
                        keyPrefix: full.keyPrefix
                        live: true
                        mediaHeight: full.fitted.mediaHeight
                        extra: full.extra
                    }
                }
            }
            Item {
                width: column.width
                height: 12
            }
            RequestCardFooter {
                id: footer
                width: column.width
                model: full.model
                keyPrefix: full.keyPrefix
            }
        }
    }
}
