pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The sheet that offers the avatar's profile pictures to a reference strip. open(avatarId,
// inStrip) shows it over the window at 70% of its height (dragged by its handle between
// 40% and 92%; below 30% it closes); the close button, a tap beside it or a drag away
// close it without a choice; the add button hands the chosen addresses to chosen(list).
Item {
    id: sheet
    property Item owner: null
    property bool opened: false
    property real share: 0.7
    signal chosen(var list)

    function open(avatarId, inStrip) {
        sheetState.open(avatarId || "", inStrip || [])
        share = 0.7
        opened = true
    }
    function close() { opened = false }
    function add() {
        const list = sheetState.chosen
        if (list.length === 0)
            return
        close()
        sheet.chosen(list)
    }

    parent: owner && owner.Window.window ? owner.Window.window.contentItem : owner
    anchors.fill: parent
    visible: opened
    z: 900

    ProfileImageSheetState { id: sheetState }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.35)
        MouseArea { anchors.fill: parent; onClicked: sheet.close() }
    }
    Rectangle {
        id: body
        objectName: "profile_sheet"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: sheet.height * sheet.share
        radius: QmScale.w(20)
        color: QmTone.cardTop
        border.color: QmTone.cardBorder
        MouseArea { anchors.fill: parent }

        // The drag handle.
        Item {
            id: handle
            width: parent.width
            height: QmScale.w(24)
            Rectangle {
                anchors.centerIn: parent
                width: QmScale.w(40)
                height: QmScale.w(4)
                radius: height / 2
                color: QmTone.withAlpha(QmTone.cardText, 0.25)
            }
            MouseArea {
                objectName: "profile_sheet_drag"
                anchors.fill: parent
                property real startY: 0
                property real startShare: 0
                // Where the drag would put the sheet; it stays between 40 % and 92 %, and a
                // drag well below 40 % dismisses it.
                property real dragged: 0.7
                onPressed: mouse => { startY = mapToItem(sheet, mouse.x, mouse.y).y; startShare = sheet.share; dragged = sheet.share }
                onPositionChanged: mouse => {
                    const y = mapToItem(sheet, mouse.x, mouse.y).y
                    dragged = startShare - (y - startY) / Math.max(1, sheet.height)
                    sheet.share = Math.max(0.4, Math.min(0.92, dragged))
                }
                onReleased: {
                    if (dragged < 0.3)
                        sheet.close()
                }
            }
        }
        Row {
            id: header
            x: QmScale.w(20)
            y: handle.height
            width: parent.width - 2 * QmScale.w(20)
            spacing: QmScale.w(10)
            QmFaIcon { text: "\uf2bd"; size: QmScale.sp(18); color: QmTone.accent; anchors.verticalCenter: parent.verticalCenter }
            Column {
                width: header.width - QmScale.w(70)
                Text {
                    objectName: "profile_sheet_title"
                    text: "Avatar profile images"
                    color: QmTone.cardText
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(16)
                    font.bold: true
                }
                Text {
                    text: "Pick the shots that fit this piece"
                    color: QmTone.cardSubtext
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(12)
                }
            }
            Text {
                objectName: "profile_sheet_close"
                text: "\u2715"
                color: QmTone.cardSubtext
                font.pixelSize: QmScale.sp(16)
                anchors.verticalCenter: parent.verticalCenter
                MouseArea { anchors.fill: parent; anchors.margins: -8; onClicked: sheet.close() }
            }
        }
        Item {
            id: content
            anchors.top: header.bottom
            anchors.topMargin: QmScale.w(12)
            anchors.bottom: addButton.top
            anchors.bottomMargin: QmScale.w(12)
            x: QmScale.w(20)
            width: parent.width - 2 * QmScale.w(20)
            BusyIndicator {
                objectName: "profile_sheet_loading"
                anchors.centerIn: parent
                visible: sheetState.loading
                running: visible
            }
            Text {
                objectName: "profile_sheet_empty"
                anchors.centerIn: parent
                width: parent.width
                visible: !sheetState.loading && sheetState.tiles.length === 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "This avatar has no profile images yet. Add some in the avatar profile, or use \"From device\"."
                color: QmTone.cardSubtext
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(13)
            }
            GridView {
                id: grid
                objectName: "profile_sheet_grid"
                anchors.fill: parent
                visible: !sheetState.loading && sheetState.tiles.length > 0
                clip: true
                cellWidth: width / 3
                cellHeight: cellWidth / 0.82
                model: sheetState.tiles
                delegate: Item {
                    id: tile
                    required property int index
                    required property var modelData
                    objectName: "profile_tile_" + index
                    width: grid.cellWidth
                    height: grid.cellHeight
                    opacity: modelData.added ? 0.45 : 1
                    Rectangle {
                        id: frame
                        x: QmScale.w(4)
                        y: QmScale.w(4)
                        width: parent.width - QmScale.w(8)
                        height: parent.height - QmScale.w(8) - label.height - QmScale.w(4)
                        radius: QmScale.w(10)
                        clip: true
                        color: tile.modelData.chosen ? QmTone.withAlpha(QmTone.accent, 0.12) : QmTone.fieldFill
                        border.width: tile.modelData.chosen || tile.modelData.added ? 2 : 0
                        border.color: QmTone.accent
                        QuietImage {
                            id: shot
                            anchors.fill: parent
                            anchors.margins: 2
                            address: tile.modelData.url
                            decodeWidth: MediaAddress.decodeWidth(Screen.devicePixelRatio, grid.cellWidth)
                            fillMode: Image.PreserveAspectCrop
                        }
                        QmFaIcon { anchors.centerIn: parent; visible: shot.failed; text: "\uf03e"; size: QmScale.sp(16); color: QmTone.cardSubtext }
                        Rectangle {
                            objectName: "profile_tile_check_" + tile.index
                            visible: tile.modelData.chosen || tile.modelData.added
                            anchors.top: parent.top
                            anchors.right: parent.right
                            anchors.margins: QmScale.w(6)
                            width: QmScale.w(20)
                            height: width
                            radius: width / 2
                            color: tile.modelData.chosen ? QmTone.accent : "transparent"
                            border.width: tile.modelData.added ? 2 : 0
                            border.color: "#FFFFFF"
                            Text { anchors.centerIn: parent; text: "\u2713"; color: "#FFFFFF"; font.pixelSize: QmScale.sp(11) }
                        }
                        MouseArea {
                            anchors.fill: parent
                            enabled: !tile.modelData.added
                            onClicked: sheetState.toggle(tile.modelData.url)
                        }
                    }
                    Text {
                        id: label
                        objectName: "profile_tile_label_" + tile.index
                        anchors.top: frame.bottom
                        anchors.topMargin: QmScale.w(4)
                        x: frame.x
                        width: frame.width
                        text: tile.modelData.label
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: QmTone.cardText
                        font.family: AppTheme.fontFamily
                        font.pixelSize: QmScale.sp(11)
                    }
                }
            }
        }
        QmCardButton {
            id: addButton
            objectName: "profile_sheet_add"
            anchors.bottom: parent.bottom
            anchors.bottomMargin: QmScale.w(16)
            x: QmScale.w(20)
            width: parent.width - 2 * QmScale.w(20)
            primary: true
            label: sheetState.buttonText
            action: sheetState.chosen.length > 0 ? function() { sheet.add() } : null
        }
    }
}
