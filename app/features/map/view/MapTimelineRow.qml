pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// One row of the day's timeline beside its rail: a numbered stay with its time and
// entries, a trip with how it was made, or a stretch nothing recorded.
Item {
    id: row
    required property var modelData
    signal stayTapped(string placeId)
    signal moveTapped(int index)
    readonly property string kind: modelData.type
    readonly property int rail: 36
    implicitHeight: kind === "stay" ? stayColumn.implicitHeight + (modelData.last ? 0 : 14)
                                    : (kind === "move" ? 40 : 28)

    // The rail.
    Rectangle {
        visible: row.kind === "move" || (row.kind === "stay" && !row.modelData.last)
        x: row.rail / 2 - 1
        y: row.kind === "stay" ? 30 : 0
        width: 2
        height: parent.height - y
        color: AppTheme.dividerColor
    }
    Column {
        visible: row.kind === "gap"
        x: row.rail / 2 - 1
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Repeater {
            model: 4
            delegate: Rectangle { width: 2; height: 4; color: AppTheme.dividerColor }
        }
    }

    // A stay.
    Rectangle {
        objectName: row.kind === "stay" ? "mapStayBadge" : ""
        visible: row.kind === "stay"
        width: 30
        height: 30
        radius: 15
        x: (row.rail - width) / 2
        color: row.modelData.named ? AppTheme.accentColor : AppTheme.cardColorElevated
        border.color: AppTheme.accentColor
        border.width: 1.5
        Text {
            anchors.centerIn: parent
            text: row.modelData.number !== undefined ? row.modelData.number : ""
            color: row.modelData.named ? "white" : AppTheme.accentColor
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
    }
    Column {
        id: stayColumn
        visible: row.kind === "stay"
        x: row.rail + 8
        width: row.width - x
        spacing: 4
        Item {
            width: parent.width
            height: placeLabel.implicitHeight
            Text {
                id: placeLabel
                objectName: row.kind === "stay" ? "mapStayLabel" : ""
                width: parent.width - stayDuration.implicitWidth - 8
                text: row.modelData.named ? row.modelData.label : "Unnamed place"
                font.italic: !row.modelData.named
                elide: Text.ElideRight
                color: row.modelData.named ? AppTheme.textPrimary : AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Text {
                id: stayDuration
                anchors.right: parent.right
                text: row.kind === "stay" ? row.modelData.duration : ""
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
            }
        }
        Text {
            visible: text.length > 0
            text: row.kind === "stay" ? row.modelData.time : ""
            color: AppTheme.textHint
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
        }
        Repeater {
            model: row.kind === "stay" ? row.modelData.journals : []
            delegate: MapJournalCard { width: stayColumn.width }
        }
    }
    // A stay opens its place; Tab reaches it with a ring and Enter or Space opens it.
    QmTapArea {
        objectName: row.kind === "stay" ? "mapStayTap" : ""
        visible: row.kind === "stay"
        anchors.fill: parent
        name: row.kind === "stay" ? (row.modelData.named ? row.modelData.label : "Unnamed place") : ""
        description: row.kind === "stay" ? [row.modelData.time, row.modelData.duration].filter(t => t && t.length > 0).join(", ") : ""
        onTapped: row.stayTapped(row.modelData.placeId)
    }

    // A trip.
    Item {
        objectName: row.kind === "move" ? "mapMoveRow" : ""
        visible: row.kind === "move"
        x: row.rail + 8
        width: row.width - x
        height: parent.height
        Text {
            id: moveIcon
            anchors.verticalCenter: parent.verticalCenter
            text: row.kind === "move" ? row.modelData.glyph : ""
            color: row.modelData.fromUser ? AppTheme.accentColor : AppTheme.textHint
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 14
        }
        Text {
            objectName: row.kind === "move" ? "mapMoveText" : ""
            anchors.left: moveIcon.right
            anchors.leftMargin: 10
            anchors.right: pencil.visible ? pencil.left : moveDuration.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: row.kind === "move" ? row.modelData.description : ""
            elide: Text.ElideRight
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
        }
        Text {
            id: pencil
            visible: row.kind === "move" && !row.modelData.stated
            anchors.right: moveDuration.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: "\uf303"
            color: AppTheme.textHint
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 11
        }
        Text {
            id: moveDuration
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: row.kind === "move" ? row.modelData.duration : ""
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
        }
        // A trip asks how it was made; Tab reaches it with a ring, Enter or Space asks.
        QmTapArea {
            objectName: row.kind === "move" ? "mapMoveTap" : ""
            anchors.fill: parent
            name: row.kind === "move" ? "How was this trip made: " + row.modelData.description : ""
            description: row.kind === "move" ? row.modelData.duration : ""
            onTapped: row.moveTapped(row.modelData.index)
        }
    }

    // A stretch nothing recorded.
    Text {
        objectName: row.kind === "gap" ? "mapGapText" : ""
        visible: row.kind === "gap"
        x: row.rail + 8
        anchors.verticalCenter: parent.verticalCenter
        text: row.kind === "gap" ? row.modelData.text : ""
        font.italic: true
        color: AppTheme.textHint
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
    }
}
