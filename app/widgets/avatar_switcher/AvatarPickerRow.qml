import QtQuick
import QtQuick.Controls
import Quillmere

// One avatar in the picker: face, name and description, and at the right a ring
// while switching to it or a check mark when it is current.
Item {
    id: row
    objectName: "avatarPickerRow"
    property var avatar: ({})
    property bool current: false
    property bool switching: false
    signal tapped()

    implicitHeight: 60

    Rectangle {
        anchors.fill: parent
        color: row.current ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.10)
                           : "transparent"
    }
    AvatarFace {
        id: face
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        size: 36
        name: row.avatar.name || ""
        imageUrl: row.avatar.imageUrl || ""
        highlighted: row.current
    }
    Column {
        anchors.left: face.right
        anchors.leftMargin: 12
        anchors.right: marker.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        Text {
            objectName: "avatarPickerRowName"
            width: parent.width
            text: row.avatar.name || ""
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(14.5)
            font.weight: row.current ? Font.Bold : Font.Medium
            color: AppTheme.textPrimary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            width: parent.width
            visible: text !== ""
            text: row.avatar.description || ""
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(12)
            color: AppTheme.textSecondary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    Item {
        id: marker
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 20
        BusyIndicator {
            objectName: "avatarPickerRowRing"
            anchors.centerIn: parent
            width: 16
            height: 16
            padding: 0
            visible: row.switching
            running: row.switching
            contentItem: Item {
                implicitWidth: 16
                implicitHeight: 16
                Canvas {
                    anchors.fill: parent
                    property color stroke: AppTheme.accentColor
                    onStrokeChanged: requestPaint()
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        ctx.strokeStyle = stroke
                        ctx.lineWidth = 2
                        ctx.beginPath()
                        ctx.arc(width / 2, height / 2, width / 2 - 1, 0, Math.PI * 1.5)
                        ctx.stroke()
                    }
                }
            }
        }
        QmIcon {
            objectName: "avatarPickerRowCheck"
            anchors.centerIn: parent
            size: 20
            visible: row.current && !row.switching
            color: AppTheme.accentColor
            markup: QmMenuIcons.check
        }
    }
    // One of the person's profiles, the current one checked: a click, Return, Enter or
    // Space picks it.
    QmTapArea {
        objectName: "avatarPickerRowTap"
        anchors.fill: parent
        name: row.avatar.name || "Unnamed profile"
        description: row.avatar.description || ""
        role: Accessible.RadioButton
        checked: row.current
        ringRadius: 0
        onTapped: row.tapped()
    }
}
