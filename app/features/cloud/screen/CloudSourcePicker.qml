pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// "Choose what to view": the host's monitors drawn as they are arranged, then its
// windows (and monitors without a size) as rows. Picking one closes the dialog.
Item {
    id: picker

    property color accent: "#4a9bd9"
    property var sources: []
    property string currentId: ""
    // The layout for mapWidth: {"tiles", "rows", "mapWidth", "mapHeight", "subtitle"}.
    property var layout: ({})
    readonly property real mapWidth: Math.min(560, picker.width - 40) - 40
    signal picked(string id)

    visible: false
    z: 50

    function open() { picker.visible = true }
    function close() { picker.visible = false }

    Rectangle {
        objectName: "cloudSourceBarrier"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.6)
        MouseArea {
            anchors.fill: parent
            onClicked: picker.close()
        }
    }

    Rectangle {
        id: dialog
        objectName: "cloudSourceDialog"
        anchors.centerIn: parent
        width: Math.min(560, picker.width - 40)
        height: Math.min(560, body.implicitHeight + 40)
        radius: 20
        color: "#141419"
        readonly property var layout: picker.layout

        MouseArea { anchors.fill: parent } // clicks inside stay inside

        Column {
            id: body
            x: 20
            y: 20
            width: dialog.width - 40
            spacing: 6
            Text {
                text: "Choose what to view"
                color: "white"
                font.family: AppTheme.timeFontFamily
                font.pixelSize: 15
                font.weight: 600
            }
            Text {
                objectName: "cloudSourceSubtitle"
                text: dialog.layout.subtitle || ""
                color: Qt.rgba(1, 1, 1, 0.5)
                font.family: AppTheme.timeFontFamily
                font.pointSize: 10.5 * 72 / 96 // 10.5 px
            }
            Item {
                objectName: "cloudSourceMap"
                width: parent.width
                height: (dialog.layout.mapHeight || 0)
                visible: height > 0
                Item {
                    x: (parent.width - (dialog.layout.mapWidth || 0)) / 2
                    width: dialog.layout.mapWidth || 0
                    height: parent.height
                    Repeater {
                        model: dialog.layout.tiles || []
                        delegate: Rectangle {
                            id: tile
                            required property var modelData
                            objectName: "cloudSourceTile"
                            x: tile.modelData.x + 2
                            y: tile.modelData.y + 2
                            width: tile.modelData.width - 4
                            height: tile.modelData.height - 4
                            radius: 8
                            color: tile.modelData.selected ? Qt.alpha(picker.accent, 0.18) : Qt.rgba(1, 1, 1, 0.05)
                            border.width: tile.modelData.selected ? 1.6 : 1
                            border.color: tile.modelData.selected ? picker.accent : Qt.rgba(1, 1, 1, 0.16)
                            Column {
                                anchors.centerIn: parent
                                width: parent.width - 8
                                Text {
                                    width: parent.width
                                    horizontalAlignment: Text.AlignHCenter
                                    text: tile.modelData.label
                                    color: "white"
                                    font.family: AppTheme.timeFontFamily
                                    font.pixelSize: 11
                                    font.weight: 600
                                    fontSizeMode: Text.HorizontalFit
                                    minimumPixelSize: 6
                                    elide: Text.ElideRight
                                }
                                Text {
                                    width: parent.width
                                    horizontalAlignment: Text.AlignHCenter
                                    text: tile.modelData.size
                                    color: Qt.rgba(1, 1, 1, 0.55)
                                    font.family: AppTheme.timeFontFamily
                                    font.pixelSize: 9
                                    fontSizeMode: Text.HorizontalFit
                                    minimumPixelSize: 5
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: {
                                    picker.close()
                                    picker.picked(tile.modelData.id)
                                }
                            }
                        }
                    }
                }
            }
            Item {
                width: 1
                height: 14
                visible: (dialog.layout.tiles || []).length > 0 && (dialog.layout.rows || []).length > 0
            }
            Repeater {
                model: dialog.layout.rows || []
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    objectName: "cloudSourceRow"
                    width: body.width
                    height: 36
                    radius: 10
                    color: rowArea.containsMouse ? Qt.rgba(1, 1, 1, 0.05) : "transparent"
                    Row {
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 10
                        width: parent.width - 20
                        // A window is the outlined window; the icon font has no outlined
                        // desktop, so a monitor keeps the solid one.
                        Text {
                            objectName: "cloudSourceRowIcon"
                            text: row.modelData.screen ? "\uf108" : "\uf2d0"
                            color: row.modelData.selected ? picker.accent : Qt.rgba(1, 1, 1, 0.5)
                            font.family: AppTheme.iconFontFamily
                            font.styleName: row.modelData.screen ? "Solid" : "Regular"
                            font.pixelSize: 16
                        }
                        Text {
                            width: parent.width - 60
                            text: row.modelData.label
                            color: row.modelData.selected ? "white" : Qt.rgba(1, 1, 1, 0.82)
                            font.family: AppTheme.timeFontFamily
                            font.pointSize: 11.5 * 72 / 96 // 11.5 px
                            font.weight: row.modelData.selected ? 600 : 400
                            elide: Text.ElideRight
                        }
                        Text {
                            visible: row.modelData.selected
                            text: "\uf00c"
                            color: picker.accent
                            font.family: AppTheme.iconFontFamily
                            font.styleName: "Solid"
                            font.weight: Font.Black
                            font.pixelSize: 15
                        }
                    }
                    MouseArea {
                        id: rowArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            picker.close()
                            picker.picked(row.modelData.id)
                        }
                    }
                }
            }
            Item {
                width: parent.width
                height: 30
                Text {
                    objectName: "cloudSourceCancel"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Cancel"
                    color: Qt.rgba(1, 1, 1, 0.6)
                    font.family: AppTheme.timeFontFamily
                    font.pointSize: 11.5 * 72 / 96 // 11.5 px
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -6
                        onClicked: picker.close()
                    }
                }
            }
        }
    }
}
