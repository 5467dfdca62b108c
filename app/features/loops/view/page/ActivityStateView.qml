pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The page before it has cards to show: the skeleton while loading, the failure with
// "Try again", or the empty board with its first-card button.
Item {
    id: view
    // "loading", "failed" or "empty".
    property string mode: "loading"
    required property ActivityPageModel activity
    signal newRequested()

    objectName: "activity_state_" + mode

    // Loading: three groups of three skeleton cards; one row of columns from 620.
    Item {
        id: loading
        visible: view.mode === "loading"
        anchors.fill: parent
        anchors.margins: 24
        readonly property bool row: width >= 620
        readonly property real unit: (width - 44 - 18 * 3) / 335
        Repeater {
            model: [{ key: "waiting", share: 125 }, { key: "working", share: 100 }, { key: "upnext", share: 110 }]
            delegate: Column {
                id: group
                required property var modelData
                required property int index
                x: loading.row ? [0, 125, 225][index] * loading.unit + 18 * index : 0
                y: loading.row ? 0 : index * (36 + 3 * 92 + 12)
                width: loading.row ? group.modelData.share * loading.unit : loading.width
                ActivityGroupHead {
                    width: parent.width
                    title: ActivityWords.group(group.modelData.key, "title")
                }
                Repeater {
                    model: 3
                    delegate: ActivitySkeletonCard { width: group.width }
                }
            }
        }
        Rectangle {
            visible: loading.row
            x: loading.width - 44
            width: 44
            height: 300
            radius: 12
            color: AppTheme.cardColor
            border.color: AppTheme.cardBorderColor
        }
    }

    // Failed, or empty.
    Column {
        visible: view.mode !== "loading"
        anchors.centerIn: parent
        width: Math.min(420, parent.width - 48)
        spacing: 14
        QmIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            size: view.mode === "empty" ? 48 : 40
            color: AppTheme.textHint
            markup: view.mode === "empty"
                    ? '<rect x="3" y="4" width="18" height="18" rx="2"/><path d="M16 2v4M8 2v4M3 10h18M8 14h.01M12 14h.01"/>'
                    : '<path d="m2 2 20 20"/><path d="M5.8 5.8A7 7 0 0 0 7 19h10.5M22 15.5A4.5 4.5 0 0 0 17.5 11h-1.8A7 7 0 0 0 9.3 5.2"/>'
        }
        Text {
            objectName: "activity_state_title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: view.mode === "empty" ? ActivityWords.word("emptyBoardTitle") : view.activity.loadError
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: view.mode === "empty" ? 20 : 15
            font.weight: view.mode === "empty" ? Font.Bold : Font.Normal
        }
        Text {
            visible: view.mode === "empty"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: ActivityWords.word("emptyBoardBody")
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
        }
        ActivityButton {
            objectName: view.mode === "empty" ? "activity_first_card" : "activity_try_again"
            anchors.horizontalCenter: parent.horizontalCenter
            kind: "primary"
            icon: view.mode === "empty" ? "\uf067" : ""
            label: view.mode === "empty" ? ActivityWords.word("emptyBoardAction") : "Try again"
            action: function() {
                if (view.mode === "empty")
                    view.newRequested()
                else
                    view.activity.retryLoad()
            }
        }
    }
}
