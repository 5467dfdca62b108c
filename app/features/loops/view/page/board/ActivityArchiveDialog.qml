// The list's header and footer are components the list makes itself, which Qt 6.4
// refuses to make of bound components, so their ids are reached unbound.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import Quillmere

// The archive: "Archived", a note, the archived cards and the load-older footer; 640
// wide and 80 % of the window's height.
Dialog {
    id: dialog
    required property ActivityPageModel activity
    signal editRequested(string cardId)

    objectName: "archive_dialog"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(640, (Overlay.overlay ? Overlay.overlay.width : 640) - 32)
    height: (Overlay.overlay ? Overlay.overlay.height : 600) * 0.8
    padding: 16
    title: "Archived"

    background: Rectangle {
        radius: 16
        color: AppTheme.cardColor
        border.color: AppTheme.cardBorderColor
    }
    header: Item {
        implicitHeight: 56
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            text: "Archived"
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.Bold
        }
        ActivityPanelToggle {
            objectName: "archive_close"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            tip: "Close"
            iconOn: '<path d="M18 6 6 18M6 6l12 12"/>'
            iconOff: iconOn
            onClicked: dialog.close()
        }
    }
    ListView {
        id: list
        anchors.fill: parent
        clip: true
        header: Text {
            width: list.width
            wrapMode: Text.Wrap
            bottomPadding: 10
            text: "Archived cards stay saved. Restore a card to return it to Activity."
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
        }
        model: ActivityRows { ids: dialog.visible ? dialog.activity.archived : [] }
        delegate: ActivityCardHost {
            required property string key
            width: ListView.view.width
            cardId: key
            activity: dialog.activity
            onEditRequested: (id) => dialog.editRequested(id)
        }
        footer: ActivityOlderFooter {
            activity: dialog.activity
        }
    }
    Text {
        objectName: "archive_empty"
        visible: dialog.visible && dialog.activity !== null && dialog.activity.archived.length === 0
        anchors.centerIn: parent
        width: parent.width - 48
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: "No archived cards in this view."
        color: AppTheme.textSecondary
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
    }
}
