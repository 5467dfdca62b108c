pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The pill that tells whether this computer is connected and which of the person's
// devices are online (full in the title bar, compact in the dock header). A click
// opens the roster under it: the devices (click one to run the agent's tasks there),
// the open web editors and the cloud computers with "Watch".
Item {
    id: root
    property bool compact: false
    readonly property alias presence: model
    // A running computer's "Watch": the frame opens the remote screen page.
    signal watchRequested(string computerName, string deviceSelector)

    implicitWidth: pill.width
    implicitHeight: 24

    DevicePresenceBar {
        id: model
        compact: root.compact
        onRosterOpenChanged: rosterOpen ? roster.open() : roster.close()
        onWatchRequested: (name, selector) => root.watchRequested(name, selector)
    }

    Rectangle {
        id: pill
        objectName: "presencePill"
        height: 24
        width: pillRow.implicitWidth + (root.compact ? 12 : 16)
        radius: 6
        color: pillArea.containsMouse ? QmDt.hover : "transparent"
        border.width: 1
        border.color: pillArea.containsMouse ? QmDt.border : "transparent"
        Behavior on color { ColorAnimation { duration: 110; easing.type: Easing.OutCubic } }
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 6
            PresenceDot {
                anchors.verticalCenter: parent.verticalCenter
                color: model.dotIsTertiary ? QmDt.textTertiary : model.dotColor
            }
            Text {
                objectName: "presenceLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: model.label
                elide: Text.ElideRight
                font.family: QmDt.fontFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: QmDt.textSecondary
            }
            Text {
                objectName: "presenceChevron"
                visible: model.showChevron
                anchors.verticalCenter: parent.verticalCenter
                text: "\uf078"
                font.family: QmDt.iconFamily
                font.weight: Font.Black
                font.pixelSize: 9
                color: QmDt.textTertiary
            }
        }
        MouseArea {
            id: pillArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: model.toggleRoster()
        }
    }

    Popup {
        id: roster
        objectName: "presenceRoster"
        parent: Overlay.overlay
        readonly property point pillAt: root.mapToItem(null, 0, 0)
        readonly property var place: model.placement(parent ? parent.width : 0, parent ? parent.height : 0,
                                                                 pillAt.x, pill.width, pillAt.y + pill.height + 6)
        x: place.left
        y: pillAt.y + pill.height + 6
        width: place.width
        height: Math.min(place.maxHeight, rows.implicitHeight + 16)
        padding: 0
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onClosed: model.closeRoster()
        background: Rectangle {
            radius: 10
            color: QmDt.elevatedBg
            border.width: 1
            border.color: QmDt.border
        }
        // The rows are made when the roster first opens (most starts never open it) and kept
        // after; the rows file is loaded by name, as a bound component cannot be made here.
        Flickable {
            anchors.fill: parent
            clip: true
            contentHeight: rows.implicitHeight + 16
            boundsBehavior: Flickable.StopAtBounds
            Loader {
                id: rows
                objectName: "presenceRosterRows"
                x: 12
                y: 8
                width: roster.width - 24
                active: false
                source: "PresenceRosterRows.qml"
                onLoaded: item.presence = model
            }
        }
        onAboutToShow: rows.active = true
    }
}
