pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The share sheet of a reel ("Share Loop"): copy the link, or hand it on through the
// system's mail program. It rises from the bottom over a dimmed page, with the keys
// on its first choice; Escape closes it and the keys go back where they were.
FocusScope {
    id: sheet
    objectName: "reelShareSheet"
    property ReelsFeedController controller
    property int index: -1
    readonly property bool light: AppTheme.isLightMode
    readonly property color ink: light ? "#161616" : "white"
    visible: false
    anchors.fill: parent
    z: 30

    // What held the keys when the sheet opened.
    property Item cameFrom: null
    function openFor(i) {
        index = i
        cameFrom = sheet.Window.window ? sheet.Window.window.activeFocusItem : null
        visible = true
        sheet.forceActiveFocus(Qt.PopupFocusReason)
    }
    function close() {
        if (!visible)
            return
        visible = false
        if (cameFrom && cameFrom.visible)
            cameFrom.forceActiveFocus(Qt.PopupFocusReason)
        cameFrom = null
    }
    Keys.onEscapePressed: sheet.close()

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
                    QmTapArea {
                        objectName: shareRow.modelData.name + "Tap"
                        anchors.fill: parent
                        focus: shareRow.modelData.name === "reelShareCopy"
                        name: shareRow.modelData.label
                        ringColor: sheet.ink
                        onTapped: {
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
