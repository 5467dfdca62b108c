pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The rows of the device roster: "YOUR DEVICES", "OPEN EDITORS", "CLOUD COMPUTERS"
// and the footer.
Column {
    id: root
    property DevicePresenceBar presence

    component Heading: Text {
        topPadding: 4
        bottomPadding: 4
        font.family: QmDt.fontFamily
        font.pixelSize: 10
        font.weight: Font.Bold
        font.letterSpacing: 0.9
        color: QmDt.textTertiary
    }
    component Divider: Item {
        width: root.width
        height: 12
        Rectangle { anchors.verticalCenter: parent.verticalCenter; width: parent.width; height: 1; color: QmDt.border }
    }

    Heading { text: "YOUR DEVICES" }
    Repeater {
        model: root.presence ? root.presence.deviceRows : []
        delegate: Item {
            id: deviceRow
            required property var modelData
            objectName: "presenceDevice"
            width: root.width
            height: 44
            Rectangle {
                x: -6
                width: parent.width + 12
                height: parent.height
                radius: 6
                color: deviceArea.containsMouse && deviceRow.modelData.clickable ? QmDt.hover : "transparent"
                Behavior on color { ColorAnimation { duration: 110; easing.type: Easing.OutCubic } }
            }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                spacing: 10
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: ({ mobile: "\uf3cd", web: "\uf0ac", laptop: "\uf109", desktop: "\uf390" })[deviceRow.modelData.glyph]
                    font.family: QmDt.iconFamily
                    font.weight: Font.Black
                    font.pixelSize: 15
                    color: deviceRow.modelData.target ? QmDt.accent : QmDt.textSecondary
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 20 - 10 - 8 - 7
                    Text {
                        objectName: "presenceDeviceName"
                        width: parent.width
                        text: deviceRow.modelData.name
                        elide: Text.ElideRight
                        font.family: QmDt.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: deviceRow.modelData.target ? QmDt.accent : QmDt.textPrimary
                    }
                    Text {
                        objectName: "presenceDeviceDetail"
                        visible: text !== ""
                        width: parent.width
                        text: deviceRow.modelData.detail
                        elide: Text.ElideRight
                        font.family: QmDt.fontFamily
                        font.pixelSize: 11
                        color: QmDt.textTertiary
                    }
                }
                PresenceDot { anchors.verticalCenter: parent.verticalCenter; color: QmDt.success }
            }
            MouseArea {
                id: deviceArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: deviceRow.modelData.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: if (deviceRow.modelData.clickable) root.presence.chooseTarget(deviceRow.modelData.device)
            }
        }
    }

    Divider { visible: root.presence && root.presence.editorRows.length > 0 }
    Heading { visible: root.presence && root.presence.editorRows.length > 0; text: "OPEN EDITORS" }
    Repeater {
        model: root.presence ? root.presence.editorRows : []
        delegate: Row {
            id: editorRow
            required property var modelData
            spacing: 8
            topPadding: 6
            bottomPadding: 6
            Text {
                text: ({ board: "\uf0db", image: "\uf03e", video: "\uf008", chat: "\uf075" })[editorRow.modelData.surface] || "\uf075"
                font.family: QmDt.iconFamily
                font.weight: Font.Normal
                font.pixelSize: 13
                color: QmDt.textTertiary
            }
            Text {
                objectName: "presenceEditor"
                width: root.width - 24
                text: editorRow.modelData.display
                elide: Text.ElideRight
                font.family: QmDt.fontFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: QmDt.textSecondary
            }
        }
    }

    Divider { visible: root.presence && root.presence.computerRows.length > 0 }
    Heading { visible: root.presence && root.presence.computerRows.length > 0; text: "CLOUD COMPUTERS" }
    Repeater {
        model: root.presence ? root.presence.computerRows : []
        delegate: Item {
            id: computerRow
            required property var modelData
            required property int index
            width: root.width
            height: 48
            Row {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                spacing: 10
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\uf3cd"
                    font.family: QmDt.iconFamily
                    font.weight: Font.Black
                    font.pixelSize: 16
                    color: computerRow.modelData.running ? QmDt.accent : QmDt.textSecondary
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 20 - 20 - watch.width
                    Text {
                        width: parent.width
                        text: computerRow.modelData.name
                        elide: Text.ElideRight
                        font.family: QmDt.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: QmDt.textPrimary
                    }
                    Text {
                        width: parent.width
                        text: computerRow.modelData.detail
                        elide: Text.ElideRight
                        font.family: QmDt.fontFamily
                        font.pixelSize: 11
                        color: QmDt.textTertiary
                    }
                }
                Rectangle {
                    id: watch
                    objectName: "presenceWatch"
                    anchors.verticalCenter: parent.verticalCenter
                    width: watchRow.implicitWidth + 20
                    height: watchRow.implicitHeight + 12
                    radius: height / 2
                    color: computerRow.modelData.running ? QmDt.accent : QmDt.border
                    Row {
                        id: watchRow
                        anchors.centerIn: parent
                        spacing: 4
                        Text {
                            text: "\uf06e"
                            font.family: QmDt.iconFamily
                            font.weight: Font.Black
                            font.pixelSize: 11
                            color: computerRow.modelData.running ? QmDt.onAccent : QmDt.textTertiary
                        }
                        Text {
                            text: "Watch"
                            font.family: QmDt.fontFamily
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: computerRow.modelData.running ? QmDt.onAccent : QmDt.textTertiary
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: computerRow.modelData.running
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.presence.watch(computerRow.index)
                    }
                }
            }
        }
    }

    Text {
        objectName: "presenceFooter"
        width: root.width
        topPadding: 8
        bottomPadding: 4
        wrapMode: Text.Wrap
        text: root.presence ? root.presence.footer : ""
        font.family: QmDt.fontFamily
        font.pixelSize: 11
        color: QmDt.textTertiary
    }
}
