pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// "Post List History": the saved post lists, newest first, ten at a time as the list
// is scrolled. A tap loads a list into the post creator and closes the sheet; every
// list but the open one can be deleted after a question.
Popup {
    id: sheet
    objectName: "postListHistorySheet"
    required property JournalPostCreatorController creator

    parent: Overlay.overlay
    width: parent ? parent.width : 400
    // The sheet opens at 60 % of the height and is dragged by its top between 30 % and 90 %.
    property real heightFraction: 0.6
    readonly property real minFraction: 0.3
    readonly property real maxFraction: 0.9
    readonly property real windowHeight: parent ? parent.height : 600
    height: windowHeight * heightFraction
    y: windowHeight - height
    function dragTo(fraction) { heightFraction = Math.max(minFraction, Math.min(maxFraction, fraction)) }
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    // Opened, the sheet takes the keys onto its first control (Tab and Shift+Tab go
    // round its own controls: a popup holds them), Escape closes it, and closed it
    // gives the keys back to what held them when it opened, while that is shown.
    focus: true
    property Item keysBefore: null
    onAboutToShow: keysBefore = sheet.parent && sheet.parent.Window.window ? sheet.parent.Window.window.activeFocusItem : null
    onOpened: {
        const first = sheet.contentItem.nextItemInFocusChain(true)
        if (first)
            first.forceActiveFocus(Qt.TabFocusReason)
    }
    onClosed: {
        const back = keysBefore
        keysBefore = null
        if (back && back.visible && back.enabled)
            back.forceActiveFocus(Qt.TabFocusReason)
    }
    Component.onCompleted: { open(); history.loadMore() }

    PostListHistoryModel {
        id: history
        currentListId: sheet.creator.currentPostListId
        avatarId: sheet.creator.avatarId
        onDeleted: (title) => QmToast.showBottomSnackbar("Deleted \"" + title + "\"", "", "#FF1B7F3B", 2000)
        onDeleteFailed: (reason) => QmToast.showBottomSnackbar("Failed to delete: " + reason, "", "#FFB3261E", 3000)
    }

    background: Rectangle {
        color: AppTheme.sheetBackground
        radius: 20
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 20; color: parent.color }
    }

    Item {
        anchors.fill: parent
        // The top of the sheet (handle and header) drags it up and down.
        MouseArea {
            objectName: "historyDragZone"
            width: parent.width
            height: 56
            cursorShape: Qt.SizeVerCursor
            property real pressY: 0
            property real pressFraction: 0
            onPressed: (mouse) => { pressY = mapToItem(null, 0, mouse.y).y; pressFraction = sheet.heightFraction }
            onPositionChanged: (mouse) => {
                const dy = mapToItem(null, 0, mouse.y).y - pressY
                sheet.dragTo(pressFraction - dy / sheet.windowHeight)
            }
        }
        Rectangle {
            id: handle
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            width: 40
            height: 4
            radius: 2
            color: AppTheme.dividerColor
        }
        Text {
            id: heading
            objectName: "historyTitle"
            x: 20
            y: 26
            text: "Post List History"
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
            font.bold: true
        }
        GlassIconButton {
            objectName: "historyRefresh"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: heading.verticalCenter
            icon: "\uf021"
            tooltip: "Refresh"
            onTap: history.refresh()
        }
        Row {
            id: showing
            visible: sheet.creator.avatarName.length > 0
            x: 20
            anchors.top: heading.bottom
            anchors.topMargin: 6
            spacing: 6
            QmFaIcon { objectName: "historyShowingForIcon"; anchors.verticalCenter: parent.verticalCenter; text: "\uf007"; size: 12; color: AppTheme.textSecondary }
            Text {
                objectName: "historyShowingFor"
                anchors.verticalCenter: parent.verticalCenter
                text: "Showing for: " + sheet.creator.avatarName
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
            }
        }

        Item {
            id: body
            anchors.top: showing.visible ? showing.bottom : heading.bottom
            anchors.topMargin: 12
            anchors.bottom: parent.bottom
            width: parent.width

            BusyIndicator {
                objectName: "historySpinner"
                anchors.centerIn: parent
                visible: history.firstLoad && history.loading
                running: visible
            }
            Column {
                objectName: "historyError"
                anchors.centerIn: parent
                visible: history.error.length > 0 && history.items.length === 0 && !history.loading
                spacing: 10
                Text { text: "Error loading post lists"; color: "#E53935"; font.family: AppTheme.fontFamily; font.pixelSize: 14 }
                Button { objectName: "historyRetry"; anchors.horizontalCenter: parent.horizontalCenter; text: "Retry"; onClicked: history.refresh() }
            }
            Column {
                objectName: "historyEmpty"
                anchors.centerIn: parent
                visible: history.items.length === 0 && !history.loading && history.error.length === 0
                spacing: 8
                QmFaIcon { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf15b"; size: 40; color: AppTheme.textSecondary }
                Text { objectName: "historyEmptyTitle"; anchors.horizontalCenter: parent.horizontalCenter; text: "No post lists found"; color: AppTheme.textPrimary; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.bold: true }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Create a post to get started!"; color: AppTheme.textSecondary; font.family: AppTheme.fontFamily; font.pixelSize: 13 }
            }
            BusyIndicator {
                objectName: "historyMoreSpinner"
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                visible: history.hasMore && history.items.length > 0
                running: visible
                width: 24
                height: 24
            }
            ListView {
                id: rows
                objectName: "historyRows"
                anchors.fill: parent
                anchors.bottomMargin: history.hasMore ? 32 : 0
                clip: true
                visible: history.items.length > 0
                model: history.items
                onContentYChanged: {
                    if (history.reachesNextPage(contentY - originY, contentHeight - height))
                        history.loadMore()
                }
                delegate: Item {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "historyRow"
                    width: rows.width
                    height: 64
                    readonly property bool current: modelData.current
                    QmFaIcon {
                        id: articleIcon
                        x: 20
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\uf15c"
                        size: 18
                        color: row.current ? AppTheme.accentColor : AppTheme.textSecondary
                    }
                    Column {
                        anchors.left: articleIcon.right
                        anchors.leftMargin: 14
                        anchors.right: trailing.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 3
                        Text {
                            objectName: "historyRowTitle"
                            width: parent.width
                            elide: Text.ElideRight
                            text: row.modelData.title
                            color: row.current ? AppTheme.accentColor : AppTheme.textPrimary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 15
                            font.bold: row.current
                        }
                        Text {
                            objectName: "historyRowLine"
                            text: row.modelData.line
                            color: AppTheme.textSecondary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 12
                        }
                    }
                    // A click, Enter or Space loads the list; the keys coming to a row
                    // scroll it into view.
                    QmTapArea {
                        objectName: "historyRowArea"
                        anchors.fill: parent
                        name: row.modelData.title
                        description: row.modelData.line
                        onTapped: {
                            sheet.creator.loadPostList(row.modelData.id, row.modelData.title)
                            sheet.close()
                        }
                        onActiveFocusChanged: if (activeFocus) rows.positionViewAtIndex(row.index, ListView.Contain)
                    }
                    Item {
                        id: trailing
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: 36
                        height: 36
                        QmFaIcon {
                            objectName: "historyRowCurrent"
                            visible: row.current
                            anchors.centerIn: parent
                            text: "\uf00c"
                            size: 16
                            color: AppTheme.accentColor
                        }
                        QmFaIcon {
                            visible: !row.current
                            anchors.centerIn: parent
                            text: "\uf2ed"
                            size: 15
                            color: AppTheme.textSecondary
                        }
                        QmTapArea {
                            id: deleteTap
                            objectName: "historyRowDelete"
                            anchors.fill: parent
                            visible: !row.current
                            hoverEnabled: true
                            name: "Delete post list"
                            description: row.modelData.title
                            ringRadius: width / 2
                            ToolTip.visible: containsMouse || activeFocus
                            ToolTip.delay: 400
                            ToolTip.text: "Delete post list"
                            onTapped: confirm.ask(row.modelData.id, row.modelData.title)
                            onActiveFocusChanged: if (activeFocus) rows.positionViewAtIndex(row.index, ListView.Contain)
                        }
                    }
                }
            }
        }
    }

    Dialog {
        id: confirm
        objectName: "deleteListDialog"
        property string listId: ""
        property string listTitle: ""
        function ask(id, title) { listId = id; listTitle = title; open() }
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        // The question takes the keys onto Cancel; closed, it gives them back to the delete
        // button that asked, or, when that row has gone, to the sheet's first control.
        focus: true
        property Item keysBefore: null
        onAboutToShow: keysBefore = confirm.parent && confirm.parent.Window.window ? confirm.parent.Window.window.activeFocusItem : null
        onOpened: {
            // Its first button, Cancel.
            const first = confirm.contentItem.nextItemInFocusChain(true)
            if (first)
                first.forceActiveFocus(Qt.TabFocusReason)
        }
        onClosed: {
            const back = keysBefore
            keysBefore = null
            if (back && back.visible && back.enabled) {
                back.forceActiveFocus(Qt.TabFocusReason)
            } else if (sheet.visible) {
                const first = sheet.contentItem.nextItemInFocusChain(true)
                if (first)
                    first.forceActiveFocus(Qt.TabFocusReason)
            }
        }
        width: Math.min(360, (parent ? parent.width : 360) - 32)
        padding: 20
        background: Rectangle { radius: 16; color: AppTheme.sheetBackground; border.color: AppTheme.cardBorderColor }
        contentItem: Column {
            spacing: 10
            Row {
                spacing: 8
                QmFaIcon { objectName: "deleteListIcon"; anchors.verticalCenter: parent.verticalCenter; text: "\uf071"; size: 17; color: "#FB8C00" }
                Text { objectName: "deleteListTitle"; anchors.verticalCenter: parent.verticalCenter; text: "Delete Post List?"; color: AppTheme.textPrimary; font.family: AppTheme.fontFamily; font.pixelSize: 17; font.bold: true }
            }
            Text {
                width: confirm.availableWidth
                wrapMode: Text.WordWrap
                text: "Are you sure you want to delete \"" + confirm.listTitle + "\"?"
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
            }
            Text {
                width: confirm.availableWidth
                wrapMode: Text.WordWrap
                text: "This will permanently remove all posts and images in this list."
                color: "#E53935"
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                Button {
                    objectName: "deleteListCancel"
                    text: "Cancel"
                    flat: true
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    onClicked: confirm.close()
                }
                Button {
                    objectName: "deleteListConfirm"
                    text: "Delete"
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    flat: true
                    palette.buttonText: "#E53935"
                    onClicked: {
                        // The row that asked goes with its list: the keys go to the sheet's first control.
                        confirm.keysBefore = null
                        confirm.close()
                        QmToast.showBusySnackbar("Deleting post list...", 2000)
                        history.deleteList(confirm.listId, confirm.listTitle)
                    }
                }
            }
        }
    }
}
