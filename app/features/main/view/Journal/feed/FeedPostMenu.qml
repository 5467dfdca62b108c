pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The sheet of a post's menu over the page, rising from the bottom: share, copy
// link, and report and block for another's post or delete for one's own. Reporting
// asks for a reason in the same sheet; block and delete ask first. The keys go to the
// sheet's first choice (Cancel when it asks); Escape closes it, and the keys go back to
// what opened it.
FocusScope {
    id: sheet
    objectName: "feedPostMenu"
    property var post: ({})
    property string mode: "menu" // "menu", "reasons" or "confirm"
    property string confirming: ""
    readonly property string postId: post && post.id !== undefined ? String(post.id) : ""
    readonly property bool light: AppTheme.isLightMode
    readonly property color ink: light ? "#1A1A2E" : "#FFFFFF"
    readonly property var entries: FeedViews.menuEntries(post)
    readonly property string blockName: post && post.avatarName ? String(post.avatarName) : "this person"
    visible: false
    anchors.fill: parent
    z: 50

    // What held the keys when the sheet opened.
    property Item cameFrom: null
    function open(entry) {
        post = entry
        mode = "menu"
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
    function act(key) {
        if (key === "share") {
            close()
            if (FeedViews.sharePost(postId, ""))
                QmToast.showCopiedToast("Link copied")
        } else if (key === "copy") {
            close()
            if (FeedViews.copyPostLink(postId))
                QmToast.showCopiedToast("Link copied")
        } else if (key === "report") {
            mode = "reasons"
        } else {
            confirming = key
            mode = "confirm"
            confirmCancel.forceActiveFocus(Qt.TabFocusReason)
        }
    }
    function confirm() {
        const key = confirming
        close()
        if (key === "delete")
            FeedViews.controller().requestDelete(postId)
        else if (key === "block")
            FeedViews.controller().requestBlock(String(post.avatarId), blockName)
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, sheet.mode === "confirm" ? 0.68 : 0.4)
        MouseArea { anchors.fill: parent; onClicked: sheet.close() }
    }

    Rectangle {
        id: panel
        visible: sheet.mode !== "confirm"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: options.implicitHeight + 36
        radius: 16
        color: AppTheme.sheetBackground
        MouseArea { anchors.fill: parent }
        Rectangle { anchors.horizontalCenter: parent.horizontalCenter; y: 8; width: 36; height: 4; radius: 2; color: "#9B9B9B" }
        Column {
            id: options
            anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 24 }
            Repeater {
                model: sheet.mode === "menu" ? sheet.entries : []
                delegate: Item {
                    id: option
                    required property var modelData
                    required property int index
                    objectName: "feedMenu_" + modelData.key
                    width: options.width
                    height: 48
                    readonly property color tint: modelData.destructive ? "#F4212E" : sheet.ink
                    QmFaIcon { x: 20; anchors.verticalCenter: parent.verticalCenter; text: option.modelData.icon; size: 16; color: option.tint }
                    Text {
                        objectName: option.objectName + "Label"
                        x: 56; anchors.verticalCenter: parent.verticalCenter
                        text: option.modelData.label
                        font.family: QmDt.fontFamily; font.pixelSize: 15
                        color: option.tint
                    }
                    QmTapArea {
                        objectName: option.objectName + "Tap"
                        anchors.fill: parent
                        focus: option.index === 0
                        name: option.modelData.label
                        ringColor: QmDt.accent
                        ringRadius: 6
                        onTapped: sheet.act(option.modelData.key)
                    }
                }
            }
            Text {
                visible: sheet.mode === "reasons"
                x: 20; height: 36
                text: "Report post"
                font.family: QmDt.fontFamily; font.pixelSize: 16; font.bold: true
                color: sheet.ink
            }
            Text {
                objectName: "feedReportNote"
                visible: sheet.mode === "reasons"
                x: 20; width: options.width - 40
                bottomPadding: 8
                wrapMode: Text.WordWrap
                text: "Why are you reporting this? A person on our team will review it."
                font.family: QmDt.fontFamily; font.pixelSize: 13
                color: QmDt.textSecondary
            }
            Repeater {
                model: sheet.mode === "reasons" ? FeedViews.reportReasons() : []
                delegate: Item {
                    id: reason
                    required property var modelData
                    required property int index
                    objectName: "feedReason_" + modelData.code
                    width: options.width
                    height: 44
                    Text {
                        x: 20; anchors.verticalCenter: parent.verticalCenter
                        text: reason.modelData.label
                        font.family: QmDt.fontFamily; font.pixelSize: 15
                        color: sheet.ink
                    }
                    QmTapArea {
                        objectName: reason.objectName + "Tap"
                        anchors.fill: parent
                        focus: reason.index === 0
                        name: reason.modelData.label
                        ringColor: QmDt.accent
                        ringRadius: 6
                        onTapped: {
                            sheet.close()
                            FeedViews.controller().requestReport(sheet.postId, reason.modelData.code)
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        objectName: "feedConfirmDialog"
        visible: sheet.mode === "confirm"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        height: dialogColumn.implicitHeight + 40
        radius: 16
        color: AppTheme.cardColor
        border.width: 1
        border.color: AppTheme.cardBorderColor
        MouseArea { anchors.fill: parent }
        Column {
            id: dialogColumn
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 20 }
            spacing: 14
            Row {
                spacing: 12
                Rectangle {
                    width: 36; height: 36; radius: 8
                    color: Qt.rgba(0xF4 / 255, 0x21 / 255, 0x2E / 255, 0.12)
                    QmFaIcon { anchors.centerIn: parent; text: sheet.confirming === "delete" ? "\uf1f8" : "\uf05e"; size: 16; color: "#F4212E" }
                }
                Text {
                    objectName: "feedConfirmTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: sheet.confirming === "delete" ? "Delete post" : "Block " + sheet.blockName + "?"
                    font.family: QmDt.fontFamily; font.pixelSize: 17; font.bold: true
                    color: sheet.ink
                }
            }
            Text {
                objectName: "feedConfirmText"
                width: parent.width
                wrapMode: Text.Wrap
                text: sheet.confirming === "delete"
                      ? "This will permanently delete this post from your profile and the public feed. This action cannot be undone."
                      : "You won't see their posts or comments, and neither of you can message or follow the other. They won't be told. You can unblock them in Settings."
                font.family: QmDt.fontFamily; font.pixelSize: 14
                color: AppTheme.textSecondary
            }
            Row {
                spacing: 12
                width: parent.width
                QmGhostButton {
                    id: confirmCancel
                    objectName: "feedConfirmCancel"
                    width: (parent.width - 12) / 2
                    label: "Cancel"
                    onTapped: sheet.close()
                }
                QmHoverable {
                    objectName: "feedConfirmAct"
                    width: (parent.width - 12) / 2
                    height: 32
                    radius: 8
                    accessibleName: sheet.confirming === "delete" ? "Delete" : "Block"
                    // The ring round the red fill, outside it.
                    ringInset: -3
                    onTapped: sheet.confirm()
                    Rectangle {
                        anchors.fill: parent; radius: 8; color: "#F4212E"
                        Text {
                            anchors.centerIn: parent
                            text: sheet.confirming === "delete" ? "Delete" : "Block"
                            color: "white"
                            font.family: QmDt.fontFamily; font.pixelSize: 14; font.bold: true
                        }
                    }
                }
            }
        }
    }
}
