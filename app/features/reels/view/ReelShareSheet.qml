pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The share sheet of a reel ("Share Loop"): copy the link, or hand it on through the
// system's mail program. It rises from the bottom over a dimmed page.
Item {
    id: sheet
    objectName: "reelShareSheet"
    property ReelsFeedController controller
    property int index: -1
    readonly property bool light: AppTheme.isLightMode
    readonly property color ink: light ? "#161616" : "white"
    visible: false
    anchors.fill: parent
    z: 30

    function openFor(i) {
        index = i
        visible = true
    }
    function close() { visible = false }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.4)
        MouseArea { anchors.fill: parent; onClicked: sheet.close() }
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: content.implicitHeight + 48 + 20
        radius: 20
        color: sheet.light ? "white" : "#1C1C1E"
        MouseArea { anchors.fill: parent }
        // The rounded corners are the top ones only.
        Rectangle { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; height: 20; color: parent.color }
        Column {
            id: content
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 0
            Text {
                text: "Share Loop"
                color: sheet.ink
                font.pixelSize: 20
                font.bold: true
            }
            Item { width: 1; height: 24 }
            Repeater {
                model: [
                    { name: "reelShareCopy", glyph: "\uf0c5", label: "Copy Link" },
                    { name: "reelShareVia", glyph: "\uf1d8", label: "Share via..." }
                ]
                Item {
                    id: shareRow
                    required property var modelData
                    objectName: modelData.name
                    width: content.width
                    height: 52
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 16
                        QmFaIcon { anchors.verticalCenter: parent.verticalCenter; text: shareRow.modelData.glyph; size: 20; color: sheet.ink }
                        Text { anchors.verticalCenter: parent.verticalCenter; text: shareRow.modelData.label; color: sheet.ink; font.pixelSize: 16 }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            if (!sheet.controller)
                                return
                            if (shareRow.modelData.name === "reelShareCopy") {
                                sheet.close()
                                sheet.controller.copyLink(sheet.index)
                            } else if (sheet.controller.shareVia(sheet.index)) {
                                sheet.close()
                            }
                        }
                    }
                }
            }
        }
    }
}
