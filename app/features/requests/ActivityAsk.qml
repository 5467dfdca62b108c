pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The block under the title of a card caught for the person: where it came from, when
// it comes up again, up to two quick actions and the verbs that settle it. A card of
// another origin shows nothing at all, not even spacing.
Item {
    id: block
    objectName: "activityAsk"

    // The card as stored, with its "id".
    property alias card: ask.card
    readonly property ActivityAskModel model: ask

    readonly property real lineSize: 12.5
    readonly property var icons: ({
            "place": '<path d="M20 10c0 6-8 12-8 12s-8-6-8-12a8 8 0 0 1 16 0Z"/><circle cx="12" cy="10" r="3"/>',
            "call": '<path d="M22 16.9v3a2 2 0 0 1-2.2 2 19.8 19.8 0 0 1-8.6-3.1 19.5 19.5 0 0 1-6-6A19.8 19.8 0 0 1 2.1 4.2 2 2 0 0 1 4.1 2h3a2 2 0 0 1 2 1.7c.1 1 .4 1.9.7 2.8a2 2 0 0 1-.5 2.1L8 9.9a16 16 0 0 0 6 6l1.3-1.3a2 2 0 0 1 2.1-.4c.9.3 1.8.6 2.8.7a2 2 0 0 1 1.7 2Z"/>',
            "reply": '<path d="m9 17-5-5 5-5"/><path d="M20 18v-2a4 4 0 0 0-4-4H4"/>',
            "mail": '<rect x="2" y="4" width="20" height="16" rx="2"/><path d="m22 7-10 6L2 7"/>',
            "open_in_new": '<path d="M15 3h6v6"/><path d="M10 14 21 3"/><path d="M18 13v6a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h6"/>'
        })

    visible: ask.shown
    implicitWidth: column.implicitWidth
    implicitHeight: ask.shown ? column.implicitHeight + 6 : 0

    ActivityAskModel { id: ask }

    ColumnLayout {
        id: column
        visible: ask.shown
        y: 6
        width: block.width
        spacing: 0

        Text {
            objectName: "activityAskFrom"
            Layout.fillWidth: true
            visible: text.length > 0
            text: ask.fromLine
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: AppTheme.textPrimary
            opacity: 0.85
            lineHeight: 1.45
            font.family: AppTheme.fontFamily
            font.pointSize: block.lineSize * 72 / 96 // 12.5 px: pixel sizes are whole
        }

        Text {
            objectName: "activityAskWhen"
            Layout.fillWidth: true
            visible: !ask.closed && text.length > 0
            text: ask.whenLine
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.textSecondary
            lineHeight: 1.45
            font.family: AppTheme.fontFamily
            font.pointSize: block.lineSize * 72 / 96 // 12.5 px: pixel sizes are whole
        }

        Flow {
            objectName: "activityAskActions"
            Layout.fillWidth: true
            Layout.topMargin: 6
            visible: !ask.closed && ask.actions.length > 0
            // 6 between lines; each button keeps 2 more at its right, so 8 between buttons.
            spacing: 6

            Repeater {
                model: ask.actions
                delegate: AbstractButton {
                    id: action
                    required property var modelData
                    required property int index
                    objectName: "activityAskAction_" + index
                    readonly property color ink: index === 0 ? AppTheme.accentColor : AppTheme.textPrimary
                    implicitHeight: Math.max(32, contentItem.implicitHeight + 12)
                    implicitWidth: contentItem.implicitWidth + 26
                    leftPadding: 12
                    rightPadding: 14
                    rightInset: 2
                    onClicked: ask.openAction(index)
                    background: Rectangle {
                        radius: 8
                        color: "transparent"
                        border.width: 1
                        border.color: action.index === 0
                                      ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.6)
                                      : AppTheme.cardBorderColor
                    }
                    contentItem: Row {
                        spacing: 6
                        QmIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            size: 15
                            color: action.ink
                            markup: block.icons[action.modelData.icon] || block.icons["open_in_new"]
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: action.modelData.label
                            textFormat: Text.PlainText
                            color: action.ink
                            font.family: AppTheme.fontFamily
                            font.pointSize: block.lineSize * 72 / 96 // 12.5 px: pixel sizes are whole
                            font.weight: Font.DemiBold
                        }
                    }
                }
            }
        }

        Flow {
            objectName: "activityAskVerbs"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
            visible: !ask.closed
            spacing: 4

            AbstractButton {
                id: done
                objectName: "activityAskDone"
                enabled: !ask.busy
                implicitHeight: Math.max(32, contentItem.implicitHeight + 8)
                implicitWidth: contentItem.implicitWidth + 16
                leftPadding: 8
                rightPadding: 8
                onClicked: ask.save("done")
                background: Item {}
                contentItem: Row {
                    spacing: 4
                    opacity: done.enabled ? 1 : 0.5
                    QmIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        size: 15
                        color: AppTheme.textPrimary
                        markup: '<path d="M20 6 9 17l-5-5"/>'
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Done"
                        color: AppTheme.textPrimary
                        font.family: AppTheme.fontFamily
                        font.pointSize: block.lineSize * 72 / 96 // 12.5 px: pixel sizes are whole
                        font.weight: Font.DemiBold
                    }
                }
            }

            Repeater {
                model: [{ "verb": "later", "label": "Not now", "name": "activityAskLater" },
                    { "verb": "not-useful", "label": "Not useful", "name": "activityAskNotUseful" }]
                delegate: AbstractButton {
                    id: link
                    required property var modelData
                    objectName: modelData.name
                    enabled: !ask.busy
                    implicitHeight: 32
                    implicitWidth: contentItem.implicitWidth + 16
                    leftPadding: 8
                    rightPadding: 8
                    onClicked: ask.save(modelData.verb)
                    background: Item {}
                    contentItem: Text {
                        text: link.modelData.label
                        verticalAlignment: Text.AlignVCenter
                        color: AppTheme.textSecondary
                        opacity: link.enabled ? 1 : 0.5
                        font.family: AppTheme.fontFamily
                        font.pointSize: block.lineSize * 72 / 96 // 12.5 px: pixel sizes are whole
                    }
                }
            }
        }

        Text {
            objectName: "activityAskVerdict"
            Layout.fillWidth: true
            visible: ask.closed && text.length > 0
            text: ask.verdictLine
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pointSize: block.lineSize * 72 / 96 // 12.5 px: pixel sizes are whole
        }

        Text {
            objectName: "activityAskMessage"
            Layout.fillWidth: true
            visible: text.length > 0
            text: ask.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pointSize: block.lineSize * 72 / 96 // 12.5 px: pixel sizes are whole
        }
    }
}
