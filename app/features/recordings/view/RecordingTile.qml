pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// One recording in the audio library: play, title, time and length, where it came
// from, its transcription status, the rename/delete menu (a spinner while its audio
// uploads), and when expanded its segments.
Rectangle {
    id: tile
    required property RecordingsScreenModel library
    required property var row
    property bool expanded: false
    // A tile the list reuses for another recording starts collapsed.
    readonly property string shownId: row.id
    onShownIdChanged: expanded = false
    signal openEditor(string recordingId, string segmentId)
    // The rename and delete menu is the screen's, one for every tile.
    signal menuRequested(string recordingId, string title)
    objectName: "recordingTile_" + row.id
    height: body.implicitHeight
    radius: 14
    color: AppTheme.cardColor
    border.color: AppTheme.cardBorderColor
    border.width: 1
    clip: true

    Column {
        id: body
        width: parent.width
        Item {
            id: rowArea
            width: parent.width
            height: 68
            // A tap on the row opens or closes the tile, except on the play button and the
            // menu (their own taps; a disabled play button's tap does nothing). The row's
            // handler stays passive, so a drag on a tile still moves or pulls the list.
            TapHandler {
                objectName: "recordingRowTap"
                onTapped: (eventPoint) => {
                    const over = (item) => item.visible
                        && item.contains(item.mapFromItem(rowArea, eventPoint.position.x, eventPoint.position.y))
                    if (!over(play) && !over(menuButton))
                        tile.expanded = !tile.expanded
                }
            }

            Rectangle {
                id: play
                objectName: "recordingPlay"
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 44
                height: 44
                radius: 22
                readonly property bool playable: tile.row.playable
                color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b,
                               playable ? 0.15 : 0.06)
                Text {
                    anchors.centerIn: parent
                    text: tile.row.playing ? "\uf04c" : "\uf04b"
                    color: play.playable ? AppTheme.accentColor : AppTheme.textHint
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 15
                }
                TapHandler {
                    enabled: play.playable
                    onTapped: tile.library.togglePlayback(tile.row.id)
                }
            }
            Column {
                anchors.left: play.right
                anchors.leftMargin: 12
                anchors.right: trailing.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Text {
                    objectName: "recordingTitle"
                    width: parent.width
                    text: tile.row.title
                    elide: Text.ElideRight
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
                Row {
                    width: parent.width
                    spacing: 6
                    Text {
                        objectName: "recordingSource"
                        visible: tile.row.sourceIcon.length > 0
                        anchors.verticalCenter: parent.verticalCenter
                        text: tile.row.sourceIcon
                        color: AppTheme.textHint
                        font.family: AppTheme.iconFontFamily
                        font.styleName: "Solid"
                        font.pixelSize: 11
                    }
                    Text {
                        objectName: "recordingMeta"
                        anchors.verticalCenter: parent.verticalCenter
                        text: tile.row.meta
                        color: AppTheme.textHint
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                        elide: Text.ElideRight
                    }
                    RecordingsTranscriptChip {
                        objectName: "recordingChip"
                        visible: !tile.expanded
                        anchors.verticalCenter: parent.verticalCenter
                        label: tile.row.statusLabel
                        tint: tile.row.statusColor
                        icon: tile.row.statusIcon
                    }
                }
            }
            Row {
                id: trailing
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                QmSpinner {
                    objectName: "recordingUploading"
                    visible: tile.row.uploading
                    width: 16
                    height: 16
                    strokeWidth: 2
                    color: AppTheme.accentColor
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    id: menuButton
                    objectName: "recordingMenu"
                    visible: !tile.row.uploading
                    width: 24
                    horizontalAlignment: Text.AlignHCenter
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\uf142"
                    color: AppTheme.textSecondary
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 15
                    TapHandler { onTapped: tile.menuRequested(tile.row.id, tile.row.title) }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: tile.expanded ? "\uf077" : "\uf078"
                    color: AppTheme.textHint
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 12
                }
            }
        }
        Loader {
            id: section
            visible: tile.expanded
            x: 12
            width: parent.width - 24
            height: tile.expanded && item ? (item as Item).implicitHeight + 12 : 0
        }
    }

    onExpandedChanged: {
        if (expanded)
            section.setSource("RecordingSegmentSection.qml", { library: tile.library, recordingId: tile.row.id })
        else
            section.source = ""
    }
    Connections {
        target: section.item
        ignoreUnknownSignals: true
        function onOpenEditor(segmentId) { tile.openEditor(tile.row.id, segmentId) }
    }



}
