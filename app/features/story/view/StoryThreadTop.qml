import QtQuick
import QtQuick.Controls
import Quillmere

// The top of a story thread: a small ring while older beats load, and the intro (the
// story's avatar, its title and its intro text) once nothing older is left.
Column {
    id: top
    property bool loadingOlder: false
    property bool showIntro: true
    property bool scene: false
    property string picture: ""
    property string title: ""
    property string introText: ""

    Item {
        width: top.width
        height: 30
        visible: top.loadingOlder
        BusyIndicator {
            anchors.centerIn: parent
            width: 18
            height: 18
            running: top.loadingOlder
        }
    }
    Column {
        objectName: "storyIntro"
        visible: top.showIntro
        width: top.width
        topPadding: 72
        bottomPadding: 12
        StoryAvatar {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 76
            scene: top.scene
            picture: top.picture
        }
        Item { width: 1; height: 12 }
        Text {
            objectName: "storyIntroTitle"
            x: 20
            width: parent.width - 40
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: top.title
            font.family: AppTheme.fontFamily
            font.pixelSize: 20
            font.weight: Font.ExtraBold
            color: AppTheme.textPrimary
        }
        Item { width: 1; height: 8; visible: top.introText.length > 0 }
        StoryExpandableText {
            x: 20
            width: parent.width - 40
            visible: top.introText.length > 0
            text: top.introText
        }
    }
}
