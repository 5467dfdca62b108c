import QtQuick
import QtQuick.Layouts
import Quillmere

// The top of the dock window: the logo and "Quillmere" over a drag area (a double
// click expands to the full window), the compact device pill, and the keep-on-top,
// expand and collapse buttons.
Rectangle {
    id: header
    objectName: "dockHeader"
    implicitHeight: 34
    height: 34
    color: QmDt.railBg

    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: QmDt.border }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 4
        spacing: 0

        Item {
            objectName: "dockDragArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton
                property point pressAt
                property bool dragging: false
                onPressed: (mouse) => { pressAt = Qt.point(mouse.x, mouse.y); dragging = false }
                onPositionChanged: (mouse) => {
                    if (!dragging && pressed && (Math.abs(mouse.x - pressAt.x) > 3 || Math.abs(mouse.y - pressAt.y) > 3)) {
                        dragging = true
                        DesktopWindow.startDragging()
                    }
                }
                onDoubleClicked: AgentDock.run("expand")
            }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                spacing: 8
                Item {
                    width: 18
                    height: 18
                    anchors.verticalCenter: parent.verticalCenter
                    Image {
                        id: logo
                        anchors.fill: parent
                        source: "qrc:/qt/qml/Quillmere/assets/images/logo.png"
                        fillMode: Image.PreserveAspectFit
                        sourceSize.width: 36
                        sourceSize.height: 36
                        smooth: true
                    }
                    QmFaIcon {
                        anchors.centerIn: parent
                        visible: logo.status !== Image.Ready
                        text: "\ue2ca"
                        size: 14
                        color: QmDt.textSecondary
                    }
                }
                QmDtText {
                    objectName: "dockTitle"
                    lineHeight: 1
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, parent.width - 26)
                    text: "Quillmere"
                    font.weight: 600
                }
            }
        }
        QmDevicePresenceBar {
            objectName: "dockPresence"
            Layout.alignment: Qt.AlignVCenter
            compact: true
        }
        Item { implicitWidth: 4; implicitHeight: 1 }
        QmIconButton {
            objectName: "dockPinButton"
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: 26
            Layout.preferredHeight: 26
            size: 26
            iconSize: 14
            icon: "\uf08d"
            color: DesktopWindow.floatingOnTop ? QmDt.textPrimary : QmDt.textTertiary
            tooltip: DesktopWindow.floatingOnTop ? "Unpin (let other windows cover this)" : "Keep on top"
            onTapped: DesktopWindow.setFloatingOnTop(!DesktopWindow.floatingOnTop)
        }
        QmIconButton {
            objectName: "dockExpandButton"
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: 26
            Layout.preferredHeight: 26
            size: 26
            iconSize: 14
            icon: "\uf065"
            tooltip: "Expand to the full window"
            onTapped: AgentDock.run("expand")
        }
        QmIconButton {
            objectName: "dockCollapseButton"
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: 26
            Layout.preferredHeight: 26
            size: 26
            iconSize: 15
            icon: "\uf00d"
            tooltip: "Collapse"
            onTapped: AgentDock.run("collapse")
        }
    }
}
