import QtQuick
import Quillmere

// The logo of a social platform in an 18 x 18 box: the application's own logo for
// "quillmere", else the brand icon in the brand colour.
Item {
    id: root
    property string platform: ""
    property bool dimmed: false
    property real size: 18
    // Overrides the logo picture (tests and previews).
    property url logoSource: QmAssets.logo

    readonly property bool isApp: PlatformBrands.key(platform) === "quillmere"
    readonly property var icon: PlatformBrands.iconFor(platform)
    readonly property color brandColor: { AppTheme.isLightMode; return PlatformBrands.colorFor(platform) }

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    opacity: dimmed ? 0.4 : 1

    Image {
        id: logoImage
        objectName: "platformLogoImage"
        anchors.fill: parent
        visible: root.isApp && status === Image.Ready
        source: root.isApp ? root.logoSource : ""
        fillMode: Image.PreserveAspectFit
        smooth: true
    }

    Rectangle {
        objectName: "platformLogoFallback"
        anchors.centerIn: parent
        visible: root.isApp && logoImage.status !== Image.Ready
        width: 12.6
        height: 12.6
        radius: width / 2
        color: root.brandColor
    }

    Text {
        objectName: "platformLogoIcon"
        anchors.centerIn: parent
        visible: !root.isApp && root.icon !== null
        text: root.icon ? root.icon.glyph : ""
        font.family: root.icon && root.icon.brand ? AppTheme.brandIconFontFamily : AppTheme.iconFontFamily
        font.weight: root.icon && root.icon.brand ? Font.Normal : Font.Black
        font.pixelSize: root.size * 0.92
        color: root.brandColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
