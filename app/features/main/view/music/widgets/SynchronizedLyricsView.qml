pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The playing track's lyrics: every line in a column the person scrolls, the line
// being sung in full ink and the others faded, the top and bottom edges faded out;
// a note with "Lyrics unavailable" when there is nothing to show.
Item {
    id: view
    objectName: "synchronizedLyricsView"
    property alias lyrics: lyricsState
    // Timed (LRC) or plain lyrics text.
    property alias text: lyricsState.text
    // The ground the view sits on: its top and bottom edges fade into it (a view on a
    // gradient gives the ground at each edge).
    property color fadeColor: QmDt.panelBg
    property color topFadeColor: fadeColor
    property color bottomFadeColor: fadeColor

    SynchronizedLyricsState { id: lyricsState }

    Column {
        objectName: "lyricsUnavailable"
        anchors.centerIn: parent
        spacing: 16
        visible: !lyricsState.available
        QmFaIcon { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf001"; size: 48; color: QmDt.textTertiary }
        QmDtText { text: "Lyrics unavailable"; font.pixelSize: 16; font.weight: 500 }
    }

    ListView {
        id: list
        objectName: "lyricsList"
        anchors.fill: parent
        visible: lyricsState.available
        model: lyricsState.lines
        topMargin: 40
        bottomMargin: 200
        leftMargin: 24
        rightMargin: 24
        boundsBehavior: Flickable.DragAndOvershootBounds
        clip: true
        delegate: Item {
            id: line
            required property string modelData
            required property int index
            readonly property bool current: index === lyricsState.currentIndex
            width: ListView.view.width - 48
            height: label.implicitHeight + 16
            QmDtText {
                id: label
                objectName: "lyricsLine_" + line.index
                y: 8
                width: parent.width
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                maximumLineCount: 6
                font.pixelSize: 24
                font.weight: Font.Bold
                font.letterSpacing: 0.1
                lineHeight: 1.35
                text: line.modelData
                color: QmDt.textPrimary
                opacity: line.current ? 1.0 : 0.32
                Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }
            }
        }
    }

    // The edges fade out: clear at the very top and bottom, full from 6 % to 88 %.
    Rectangle {
        visible: list.visible
        anchors.top: parent.top
        width: parent.width
        height: parent.height * 0.06
        gradient: Gradient {
            GradientStop { position: 0.0; color: view.topFadeColor }
            GradientStop { position: 1.0; color: Qt.rgba(view.topFadeColor.r, view.topFadeColor.g, view.topFadeColor.b, 0) }
        }
    }
    Rectangle {
        visible: list.visible
        anchors.bottom: parent.bottom
        width: parent.width
        height: parent.height * 0.12
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(view.bottomFadeColor.r, view.bottomFadeColor.g, view.bottomFadeColor.b, 0) }
            GradientStop { position: 1.0; color: view.bottomFadeColor }
        }
    }
}
