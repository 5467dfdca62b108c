import QtQuick
import Quillmere

// One outside connector: its icon, label, the line under it and Connect or Disconnect.
Rectangle {
    id: card
    objectName: "connectorCard"

    property var connector: ({})
    property color primaryText: "black"
    property color secondaryText: "gray"
    property color muted: "gray"
    property color accent: "#4a9bd9"
    signal connectPressed()
    signal disconnectPressed()

    implicitHeight: Math.max(info.implicitHeight, 24) + 32
    radius: 12
    color: AppTheme.cardColor
    border.width: 1
    border.color: card.connector.connected ? Qt.alpha(card.accent, 0.35) : AppTheme.cardBorderColor

    // Calendar and mail are the icon font's outlines; any other connector gets an
    // outlined puzzle piece, drawn as lines (the font has only a filled one).
    readonly property bool puzzle: card.connector.icon !== "calendar" && card.connector.icon !== "mail"
    readonly property color tint: card.connector.connected ? card.accent : card.muted
    Text {
        id: icon
        x: 16
        y: 18
        objectName: "connectorIcon"
        visible: !card.puzzle
        text: card.connector.icon === "calendar" ? "\uf133" : "\uf0e0"
        color: card.tint
        font.family: AppTheme.iconFontFamily
        font.styleName: "Regular"
        font.pixelSize: 18
    }
    QmIcon {
        objectName: "connectorPuzzle"
        visible: card.puzzle
        x: 14
        y: 17
        size: 22
        color: card.tint
        markup: "<path d=\"M4 7h3.5a3 3 0 0 1 6 0H17v3.5a3 3 0 0 1 0 6V20H4z\"/>"
    }
    Column {
        id: info
        x: 48
        y: 16
        width: card.width - 48 - 120
        spacing: 3
        Row {
            spacing: 8
            Text {
                objectName: "connectorLabel"
                text: card.connector.label
                color: card.primaryText
                font.family: AppTheme.fontFamily
                font.pointSize: 15.5 * 72 / 96 // 15.5 px
                font.weight: 600
            }
            Rectangle {
                objectName: "connectorNeedsDesktop"
                visible: card.connector.needsDesktop === true
                anchors.verticalCenter: parent.verticalCenter
                width: pill.implicitWidth + 12
                height: pill.implicitHeight + 4
                radius: height / 2
                color: Qt.alpha(card.muted, 0.13)
                Text {
                    id: pill
                    anchors.centerIn: parent
                    text: "needs desktop"
                    color: card.muted
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 11
                    font.bold: true
                }
            }
        }
        Text {
            objectName: "connectorSummary"
            width: parent.width
            text: card.connector.summaryLine
            color: card.secondaryText
            font.family: AppTheme.fontFamily
            font.pointSize: 13.5 * 72 / 96 // 13.5 px
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "connectorCaveat"
            visible: (card.connector.caveat || "").length > 0
            width: parent.width
            text: card.connector.caveat || ""
            color: card.muted
            font.family: AppTheme.fontFamily
            font.pointSize: 12.5 * 72 / 96 // 12.5 px
            font.italic: true
            wrapMode: Text.Wrap
        }
    }
    Item {
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: button.implicitWidth
        height: 24
        QmSpinner {
            objectName: "connectorBusy"
            visible: card.connector.busy === true
            running: visible
            anchors.centerIn: parent
            width: 16
            height: 16
            strokeWidth: 2
            color: card.accent
        }
        Text {
            id: button
            objectName: "connectorButton"
            visible: card.connector.busy !== true
            anchors.centerIn: parent
            text: card.connector.connected ? "Disconnect" : "Connect"
            color: card.connector.connected ? card.secondaryText : card.accent
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            font.weight: 600
            QmTapArea {
                name: button.text + " " + card.connector.label
                anchors.fill: parent
                anchors.margins: -8
                onTapped: card.connector.connected ? card.disconnectPressed() : card.connectPressed()
            }
        }
    }
}
