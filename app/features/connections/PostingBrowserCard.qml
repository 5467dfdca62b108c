pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The connections page's first card: the browser the agent and the posting routines
// use, the way to BrowserOS, and each avatar's own BrowserOS profile.
Rectangle {
    id: card

    required property PostingBrowserCardModel controller

    implicitHeight: column.implicitHeight + 32
    radius: 12
    color: AppTheme.cardColor
    border.width: 1
    border.color: AppTheme.cardBorderColor

    Component.onCompleted: card.controller.shown()
    Component.onDestruction: card.controller.hidden()

    Column {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 10

        Row {
            width: parent.width
            spacing: 12
            Text {
                objectName: "posting_browser_icon"
                anchors.verticalCenter: parent.verticalCenter
                text: "\uf0ac"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 18
                color: card.controller.accentIcon ? AppTheme.accentColor : AppTheme.textHint
            }
            Text {
                objectName: "posting_browser_title"
                anchors.verticalCenter: parent.verticalCenter
                text: "Posting browser"
                font.family: AppTheme.fontFamily
                font.pointSize: 15.5 * 72 / 96 // 15.5 px
                font.weight: Font.DemiBold
                color: AppTheme.textPrimary
            }
        }
        Text {
            objectName: "posting_browser_status"
            width: parent.width
            text: card.controller.statusLine
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.family: AppTheme.fontFamily
            font.pointSize: 13.5 * 72 / 96 // 13.5 px
            color: AppTheme.textSecondary
        }
        Flow {
            objectName: "posting_browser_actions"
            width: parent.width
            spacing: 16
            visible: card.controller.actions.length > 0
            Repeater {
                model: card.controller.actions
                delegate: PostingBrowserButton {
                    required property var modelData
                    objectName: "posting_browser_button_" + modelData.key
                    label: modelData.label
                    busy: modelData.busy
                    onClicked: card.controller.press(modelData.key)
                }
            }
        }
        Text {
            objectName: "posting_browser_rows_intro"
            width: parent.width
            visible: card.controller.showAvatarRows
            text: "Each avatar posts from its own BrowserOS profile, named after it."
            wrapMode: Text.WordWrap
            font.family: AppTheme.fontFamily
            font.pointSize: 12.5 * 72 / 96 // 12.5 px
            color: AppTheme.textSecondary
        }
        Column {
            width: parent.width
            spacing: 6
            visible: card.controller.showAvatarRows
            Repeater {
                model: card.controller.avatarRows
                delegate: Item {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "posting_browser_row_" + index
                    width: parent.width
                    height: Math.max(names.implicitHeight, rowButton.implicitHeight) + 4
                    Column {
                        id: names
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - (rowButton.visible ? rowButton.width + 12 : 0)
                        spacing: 2
                        Text {
                            objectName: "posting_browser_row_name_" + row.index
                            width: parent.width
                            text: row.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.family: AppTheme.fontFamily
                            font.pointSize: 13.5 * 72 / 96 // 13.5 px
                            font.weight: Font.DemiBold
                            color: AppTheme.textPrimary
                        }
                        Text {
                            objectName: "posting_browser_row_status_" + row.index
                            width: parent.width
                            text: row.modelData.status
                            wrapMode: Text.WordWrap
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 12
                            color: AppTheme.textSecondary
                        }
                    }
                    PostingBrowserButton {
                        id: rowButton
                        objectName: "posting_browser_row_button_" + row.index
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.modelData.buttonKey.length > 0
                        label: row.modelData.buttonLabel
                        busy: row.modelData.busy
                        onClicked: card.controller.press(row.modelData.buttonKey)
                    }
                }
            }
        }
    }
}
