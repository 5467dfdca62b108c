pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// What the scene list sheet shows: the handle, "Scene List History" with its refresh,
// whose lists these are, then the first-load spinner, the error with "Retry", the rows
// (a spinner row while more can come) or the empty state. Delete asks first.
Item {
    id: body
    property string avatarId: ""
    property string avatarName: "Current Avatar"
    signal picked(string sceneListId)

    objectName: "sceneListHistoryBody"

    SceneListHistoryState {
        id: lists
        objectName: "sceneListHistoryState"
        avatarId: body.avatarId
        avatarName: body.avatarName
        Component.onCompleted: start()
    }

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 10
        width: 40
        height: 4
        radius: 2
        color: QmDt.borderStrong
    }
    Item {
        id: header
        y: 22
        x: 20
        width: parent.width - 40
        height: 36
        QmDtText {
            lineHeight: 1
            anchors.verticalCenter: parent.verticalCenter
            textStyle: "title"
            text: "Scene List History"
        }
        QmFaIcon {
            objectName: "sceneListRefresh"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: "\uf2f9"
            size: 16
            color: QmDt.textSecondary
            ToolTip.visible: refreshHover.hovered
            ToolTip.text: "Refresh"
            HoverHandler { id: refreshHover }
            MouseArea { anchors.fill: parent; anchors.margins: -8; onClicked: lists.refresh() }
        }
    }
    Row {
        id: forWhom
        objectName: "sceneListForAvatar"
        visible: body.avatarId.length > 0
        anchors.top: header.bottom
        x: 20
        spacing: 6
        QmFaIcon { text: "\uf007"; size: 12; color: QmDt.textSecondary; anchors.verticalCenter: parent.verticalCenter }
        QmDtText { textStyle: "caption"; color: QmDt.textSecondary; text: "Showing for: " + body.avatarName }
    }

    Item {
        id: content
        anchors.top: forWhom.visible ? forWhom.bottom : header.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        BusyIndicator {
            objectName: "sceneListFirstLoad"
            anchors.centerIn: parent
            visible: lists.firstLoad
            running: visible
        }
        Column {
            objectName: "sceneListError"
            anchors.centerIn: parent
            visible: !lists.firstLoad && lists.errorText.length > 0 && lists.rows.length === 0
            spacing: 12
            QmDtText { anchors.horizontalCenter: parent.horizontalCenter; color: "#E5484D"; text: "Error loading scene lists" }
            QmGhostButton {
                objectName: "sceneListRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                label: "Retry"
                onTapped: lists.refresh()
            }
        }
        Column {
            objectName: "sceneListEmpty"
            anchors.centerIn: parent
            visible: !lists.firstLoad && lists.errorText.length === 0 && lists.rows.length === 0 && !lists.loading
            spacing: 8
            QmFaIcon { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf87c"; size: 40; color: QmDt.textTertiary }
            QmDtText { anchors.horizontalCenter: parent.horizontalCenter; textStyle: "bodyStrong"; text: "No scene lists found" }
            QmDtText {
                objectName: "sceneListEmptyLine"
                anchors.horizontalCenter: parent.horizontalCenter
                textStyle: "caption"
                color: QmDt.textSecondary
                text: lists.emptyLine
            }
        }
        // The rows, then one more row with a spinner while more can be loaded. (A list
        // view's footer cannot be made from a bound component in this Qt.)
        Flickable {
            id: rows
            objectName: "sceneListRows"
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            visible: !lists.firstLoad && lists.rows.length > 0
            clip: true
            contentWidth: width
            contentHeight: rowColumn.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            onContentYChanged: lists.scrolled(contentY - originY, Math.max(0, contentHeight - height))
            onMovementEnded: lists.scrolled(contentY - originY, Math.max(0, contentHeight - height))
            Column {
                id: rowColumn
                width: rows.width
                spacing: 4
                Repeater {
                    model: lists.rows
                    delegate: SceneListHistoryRow {
                        required property var modelData
                        width: rowColumn.width
                        row: modelData
                        onOpen: body.picked(modelData.id)
                        onRemove: confirm.ask(modelData.id, modelData.title)
                    }
                }
                Item {
                    objectName: "sceneListMoreRow"
                    width: rowColumn.width
                    height: 48
                    visible: lists.hasMore
                    BusyIndicator {
                        objectName: "sceneListMore"
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        visible: rows.visible && lists.hasMore
                        running: visible
                    }
                }
            }
        }
    }

    SceneListDeleteDialog {
        id: confirm
        anchors.fill: parent
        onConfirmed: (listId, title) => lists.deleteList(listId, title)
    }
}
