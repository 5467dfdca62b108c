import QtQuick
import Quillmere

// One platform of a post or plan: its symbol (the application's logo for the in-app
// feed) and its label, on a small pill.
Rectangle {
    id: badge
    objectName: "schedulerPlatform_" + (badge.info.key || "")

    property var info: ({})
    property var tones: ({})

    width: row.implicitWidth + 14
    height: 24
    radius: 12
    color: AppTheme.cardColor
    border.width: 1
    border.color: AppTheme.dividerColor

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        Image {
            objectName: "schedulerPlatformLogo"
            visible: badge.info.isApp === true
            anchors.verticalCenter: parent.verticalCenter
            width: 13
            height: 13
            source: badge.info.isApp === true ? QmAssets.logoPng : ""
            fillMode: Image.PreserveAspectFit
        }
        Text {
            visible: badge.info.isApp !== true
            anchors.verticalCenter: parent.verticalCenter
            text: badge.info.icon || ""
            font.family: badge.info.brand === true ? AppTheme.brandIconFontFamily : AppTheme.iconFontFamily
            font.styleName: badge.info.brand === true ? "Regular" : "Solid"
            font.pixelSize: 11
            color: (badge.info.iconColor || "").length > 0 ? badge.info.iconColor : badge.tones[badge.info.iconTone || "muted"]
        }
        Text {
            objectName: "schedulerPlatformLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: badge.info.label || ""
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            color: badge.tones.ink
        }
    }
}
