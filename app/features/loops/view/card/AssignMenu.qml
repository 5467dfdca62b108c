pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The sheet that hands a card to someone: the person, the agents and the avatars, each
// with its picture (or its initial) and name; the current assignee in the accent
// colour, bold and ticked. Choosing one closes the sheet with its id.
Popup {
    id: sheet
    objectName: "assignMenu"

    // {"id", "name", "picture", "current"} per entry.
    property var entries: []
    property string title: "Assign to"

    signal chosen(string id)

    parent: Overlay.overlay
    modal: true
    focus: true
    width: parent ? Math.min(parent.width, 520) : 360
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        color: AppTheme.sheetBackground
        radius: 16
        // The bottom corners stay square against the window's edge.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 16
            color: AppTheme.sheetBackground
        }
    }

    Column {
        width: sheet.width
        spacing: 0
        bottomPadding: 12

        Text {
            objectName: "assignMenuTitle"
            width: sheet.width
            leftPadding: 20
            topPadding: 18
            bottomPadding: 10
            text: sheet.title
            textFormat: Text.PlainText
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }

        Repeater {
            model: sheet.entries
            ItemDelegate {
                id: row
                required property var modelData
                readonly property bool current: row.modelData.current === true
                objectName: "assignMenuEntry"
                width: sheet.width
                height: 52
                text: row.modelData.name
                leftPadding: 20
                rightPadding: 20
                onClicked: {
                    sheet.chosen(row.modelData.id)
                    sheet.close()
                }
                contentItem: Item {}

                Item {
                    anchors.fill: parent
                    anchors.leftMargin: row.leftPadding
                    anchors.rightMargin: row.rightPadding
                    Rectangle {
                        id: face
                        anchors.verticalCenter: parent.verticalCenter
                        width: 32
                        height: 32
                        radius: 16
                        color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.16)
                        clip: true
                        Text {
                            anchors.centerIn: parent
                            visible: picture.status !== Image.Ready
                            text: row.text.length > 0 ? row.text.charAt(0).toUpperCase() : ""
                            color: AppTheme.accentInk
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                        }
                        Image {
                            id: picture
                            anchors.fill: parent
                            source: row.modelData.picture || ""
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                        }
                    }
                    Text {
                        objectName: "assignMenuName"
                        anchors.left: face.right
                        anchors.leftMargin: 12
                        anchors.right: tick.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.text
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: row.current ? AppTheme.accentColor : AppTheme.textPrimary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15
                        font.weight: row.current ? Font.Bold : Font.Normal
                    }
                    QmIcon {
                        id: tick
                        objectName: "assignMenuTick"
                        visible: row.current
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        size: 20
                        color: AppTheme.accentColor
                        markup: '<path d="M20 6 9 17l-5-5"/>'
                    }
                }
                background: Rectangle {
                    color: row.hovered ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.08)
                                       : "transparent"
                }
            }
        }
    }
}
