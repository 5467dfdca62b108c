import QtQuick
import Quillmere

// The picture of a task card's face, cut to a circle, with the agent badge over it in
// a circle of the card's colour so that it seems cut out of the face.
Item {
    id: root

    property string image: ""
    // The badge glyph; "" for none.
    property string badge: ""
    readonly property bool ready: picture.ready

    width: 38
    height: 38

    ActivityFacePicture {
        id: picture
        anchors.fill: parent
        image: root.image
        side: 38
    }

    Rectangle {
        objectName: "activityFaceBadge"
        visible: root.badge !== ""
        width: 18
        height: 18
        radius: 9
        x: root.width + 3 - width
        y: root.height + 3 - height
        color: AppTheme.cardColor
        Text {
            anchors.centerIn: parent
            text: root.badge
            textFormat: Text.PlainText
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 11
            color: AppTheme.accentInk
            Accessible.ignored: true
        }
    }
}
