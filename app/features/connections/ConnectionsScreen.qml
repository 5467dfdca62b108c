pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The connections page: the posting browser card, then the outside connectors with
// connect and disconnect. Pulling the list down reloads it.
Rectangle {
    id: screen
    objectName: "connectionsScreen"

    required property ConnectionsScreenModel model
    readonly property bool light: AppTheme.isLightMode
    readonly property color primaryText: screen.light ? "#1a1a2e" : "white"
    readonly property color secondaryText: screen.light ? "#6b6b6b" : Qt.rgba(1, 1, 1, 0.7)
    readonly property color muted: screen.light ? "#78787f" : "#9b9b9b"
    readonly property color danger: screen.light ? "#c0392b" : "#f87171"
    readonly property color accent: AppTheme.accentColor
    property string confirmId: ""
    property string confirmLabel: ""

    color: AppTheme.scaffoldBackground

    Component.onCompleted: screen.model.reload()
    Component.onDestruction: screen.model.close()

    // The app bar.
    Item {
        id: bar
        width: parent.width
        height: 56
        Text {
            objectName: "connectionsBack"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "\uf060"
            color: screen.primaryText
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.weight: Font.Black
            font.pixelSize: 16
            QmTapArea {
                name: "Back"
                anchors.fill: parent
                anchors.margins: -8
                onTapped: Navigator.back()
            }
        }
        Text {
            objectName: "connectionsTitle"
            x: 48
            anchors.verticalCenter: parent.verticalCenter
            text: "Connections"
            color: screen.primaryText
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
            font.weight: 600
        }
    }

    QmSpinner {
        objectName: "connectionsLoading"
        visible: screen.model.loading
        running: visible
        anchors.centerIn: parent
        width: 36
        height: 36
        color: screen.accent
    }

    Flickable {
        id: list
        objectName: "connectionsList"
        visible: !screen.model.loading
        y: bar.height
        width: parent.width
        height: parent.height - bar.height
        contentHeight: column.implicitHeight + 40
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        // Pulled down past its top, the list is read again under a turning ring.
        PointHandler {
            readonly property real sceneY: point.scenePosition.y
            onActiveChanged: listRefresh.follow(active, point.scenePosition.y)
            onSceneYChanged: if (active) listRefresh.follow(true, sceneY)
        }

        Column {
            id: column
            x: 20
            y: 8
            width: Math.min(list.width - 40, 720)
            spacing: 12

            Text {
                objectName: "connectionsIntro"
                width: parent.width
                text: "What your companion can see. It only ever reads what you connect here, and you can turn any of it off."
                color: screen.secondaryText
                font.family: AppTheme.fontFamily
                font.pointSize: 14.5 * 72 / 96 // 14.5 px
                wrapMode: Text.Wrap
            }
            PostingBrowserCard {
                width: parent.width
                controller: screen.model.postingBrowser
            }
            EmailForwardCard {
                width: parent.width
                controller: screen.model.emailForward
            }
            Rectangle {
                objectName: "connectionsError"
                visible: screen.model.error.length > 0
                width: parent.width
                height: 64
                radius: 12
                color: AppTheme.cardColor
                border.width: 1
                border.color: AppTheme.cardBorderColor
                Row {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    // The cloud struck through (the icon font has no cloud-off of its own).
                    Text {
                        id: cloudOff
                        objectName: "connectionsErrorIcon"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\uf0c2"
                        color: screen.muted
                        font.family: AppTheme.iconFontFamily
                        font.styleName: "Solid"
                        font.weight: Font.Black
                        font.pixelSize: 18
                        Rectangle {
                            anchors.centerIn: parent
                            width: Math.hypot(cloudOff.width, cloudOff.height) + 2
                            height: 4.5
                            radius: 2
                            rotation: 40
                            color: screen.muted
                            border.width: 1.5
                            border.color: AppTheme.cardColor
                        }
                    }
                    Text {
                        objectName: "connectionsErrorText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: screen.model.error
                        color: screen.secondaryText
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                    }
                }
                Text {
                    objectName: "connectionsRetry"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Retry"
                    color: screen.accent
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: 600
                    QmTapArea {
                        name: "Retry"
                        anchors.fill: parent
                        anchors.margins: -8
                        onTapped: screen.model.reload()
                    }
                }
            }
            Rectangle {
                objectName: "connectionsEmpty"
                visible: screen.model.showEmpty
                width: parent.width
                height: 56
                radius: 12
                color: AppTheme.cardColor
                border.width: 1
                border.color: AppTheme.cardBorderColor
                Text {
                    objectName: "connectionsEmptyText"
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Nothing available to connect yet."
                    color: screen.secondaryText
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                }
            }
            Repeater {
                model: screen.model.connectors
                delegate: ConnectorCard {
                    required property var modelData
                    width: column.width
                    connector: modelData
                    primaryText: screen.primaryText
                    secondaryText: screen.secondaryText
                    muted: screen.muted
                    accent: screen.accent
                    onConnectPressed: screen.model.connectConnector(modelData.id)
                    onDisconnectPressed: {
                        screen.confirmId = modelData.id
                        screen.confirmLabel = modelData.label
                    }
                }
            }
        }
    }

    PullRefreshIndicator {
        id: listRefresh
        objectName: "connectionsRefresh"
        parent: list
        list: list
        busy: screen.model.refreshing
        onRefresh: () => { Qt.callLater(() => screen.model.reload()) }
    }

    // "Disconnect {label}?"
    Rectangle {
        id: confirmBarrier
        objectName: "connectionsConfirmBarrier"
        visible: screen.confirmId.length > 0
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.45)
        // Escape closes it as a tap beside it does: the answer is no.
        onVisibleChanged: if (confirmBarrier.visible) confirmBarrier.forceActiveFocus()
        Keys.onEscapePressed: screen.confirmId = ""
        MouseArea {
            anchors.fill: parent
            onClicked: screen.confirmId = ""
        }
        Rectangle {
            objectName: "connectionsConfirm"
            anchors.centerIn: parent
            width: Math.min(400, parent.width - 48)
            height: confirmColumn.implicitHeight + 40
            radius: 16
            color: AppTheme.cardColor
            MouseArea { anchors.fill: parent }
            Column {
                id: confirmColumn
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 12
                Text {
                    objectName: "connectionsConfirmTitle"
                    width: parent.width
                    text: "Disconnect " + screen.confirmLabel + "?"
                    color: screen.primaryText
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 17
                    wrapMode: Text.Wrap
                }
                Text {
                    width: parent.width
                    text: "Your companion will stop being able to see this. You can reconnect any time."
                    color: screen.secondaryText
                    font.family: AppTheme.fontFamily
                    font.pointSize: 14.5 * 72 / 96 // 14.5 px
                    wrapMode: Text.Wrap
                }
                Row {
                    anchors.right: parent.right
                    spacing: 20
                    Text {
                        objectName: "connectionsConfirmKeep"
                        text: "Keep"
                        color: screen.secondaryText
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: 600
                        QmTapArea {
                            name: "Keep"
                            anchors.fill: parent
                            anchors.margins: -8
                            onTapped: screen.confirmId = ""
                        }
                    }
                    Text {
                        objectName: "connectionsConfirmDisconnect"
                        text: "Disconnect"
                        color: screen.danger
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: 600
                        QmTapArea {
                            name: "Disconnect"
                            anchors.fill: parent
                            anchors.margins: -8
                            onTapped: {
                                const id = screen.confirmId
                                screen.confirmId = ""
                                screen.model.disconnectConnector(id)
                            }
                        }
                    }
                }
            }
        }
    }
}
