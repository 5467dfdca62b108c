import QtQuick
import Quillmere

// One place to publish to: its icon, name and account line, and a round check mark.
Rectangle {
    id: tile
    property var tile: ({})
    signal tapped()

    property bool chosen: false
    readonly property bool own: tile.tile.logo === true
    readonly property color mark: tile.own ? AppColors.buttonColor : "#22A45D"
    readonly property color iconTint: tile.own ? AppColors.buttonColor
                                     : tile.tile.muted ? (AppTheme.isLightMode ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7))
                                     : (tile.tile.brandColor && tile.tile.brandColor.length > 0 ? tile.tile.brandColor
                                        : (AppTheme.isLightMode ? "#1A1A2E" : "#FFFFFF"))

    objectName: "publishTile_" + (tile.tile.id || "")
    height: 62
    radius: 14
    color: tile.chosen ? Qt.rgba(tile.mark.r, tile.mark.g, tile.mark.b, tile.own ? 0.15 : 0.12) : AppTheme.cardColor
    border.width: 1
    border.color: tile.chosen ? Qt.rgba(tile.mark.r, tile.mark.g, tile.mark.b, tile.own ? 0.40 : 0.30)
                              : AppTheme.dividerColor

    Rectangle {
        id: iconBox
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 42
        height: 42
        radius: 11
        color: AppTheme.isLightMode ? "#F1F1F4" : Qt.rgba(1, 1, 1, 0.08)
        Image {
            anchors.centerIn: parent
            width: 24
            height: 24
            visible: tile.own
            source: tile.own ? QmAssets.logoPng : ""
            fillMode: Image.PreserveAspectFit
        }
        Text {
            anchors.centerIn: parent
            visible: !tile.own
            text: tile.tile.glyph || ""
            font.family: tile.tile.muted ? AppTheme.iconFontFamily : AppTheme.brandIconFontFamily
            font.weight: tile.tile.muted ? Font.Black : Font.Normal
            font.pixelSize: 20
            color: tile.iconTint
        }
    }
    Column {
        anchors.left: iconBox.right
        anchors.leftMargin: 12
        anchors.right: check.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: tile.objectName + "_name"
            width: parent.width
            text: tile.tile.name || ""
            elide: Text.ElideRight
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: AppTheme.textPrimary
        }
        Text {
            objectName: tile.objectName + "_account"
            width: parent.width
            text: tile.tile.account || ""
            elide: Text.ElideRight
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            color: AppTheme.textSecondary
        }
    }
    Rectangle {
        id: check
        objectName: tile.objectName + "_check"
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 26
        height: 26
        radius: 13
        color: tile.chosen ? tile.mark : "transparent"
        border.width: tile.chosen ? 0 : 2
        border.color: AppTheme.isLightMode ? "#C4C4C8" : Qt.rgba(1, 1, 1, 0.35)
        Text {
            anchors.centerIn: parent
            visible: tile.chosen
            text: "\uf00c"
            font.family: AppTheme.iconFontFamily
            font.weight: Font.Black
            font.pixelSize: 12
            color: "white"
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: tile.tapped()
    }
}
