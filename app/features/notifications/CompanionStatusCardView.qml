import QtQuick
import Quillmere

// The companion's status: what it is doing now and, counted down each second, when
// it next looks at the person's day. Nothing until the first status has arrived.
Rectangle {
    id: view
    objectName: "companionStatusCard"

    property CompanionStatusCard card: null
    property color mutedSubtle: AppTheme.textHint
    readonly property color tone: card ? card.color : "#34D399"

    visible: card !== null && card.present
    implicitHeight: visible ? body.implicitHeight + 28 : 0
    height: implicitHeight
    radius: 16
    border.width: 1
    border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.35)
    color: "transparent"
    // The state's colour from 16 % at the top left to 5 % at the bottom right.
    QmDiagonalFill {
        objectName: "statusCardFill"
        anchors.fill: parent
        anchors.margins: view.border.width
        radius: view.radius - view.border.width
        from: Qt.rgba(view.tone.r, view.tone.g, view.tone.b, 0.16)
        to: Qt.rgba(view.tone.r, view.tone.g, view.tone.b, 0.05)
    }

    Row {
        id: body
        x: 14
        y: 14
        width: view.width - 28
        spacing: 12
        Rectangle {
            width: 44
            height: 44
            radius: 22
            color: Qt.rgba(view.tone.r, view.tone.g, view.tone.b, 0.18)
            Text {
                objectName: "statusIcon"
                anchors.centerIn: parent
                text: view.card ? view.card.icon : ""
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 18
                color: view.tone
            }
        }
        Column {
            width: body.width - 56
            spacing: 4
            Item {
                width: parent.width
                height: Math.max(titleText.implicitHeight, pill.height)
                Text {
                    id: titleText
                    objectName: "statusTitle"
                    anchors { left: parent.left; right: pill.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                    text: view.card ? view.card.title : ""
                    elide: Text.ElideRight
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    color: AppTheme.textPrimary
                }
                Rectangle {
                    id: pill
                    objectName: "statusPill"
                    visible: view.card !== null && view.card.pill.length > 0
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    width: visible ? pillText.implicitWidth + 16 : 0
                    height: 22
                    radius: 11
                    color: Qt.rgba(view.tone.r, view.tone.g, view.tone.b, 0.18)
                    Text {
                        id: pillText
                        objectName: "statusPillText"
                        anchors.centerIn: parent
                        text: view.card ? view.card.pill : ""
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                        font.weight: Font.Bold
                        color: view.tone
                    }
                }
            }
            Text {
                objectName: "statusDetail"
                visible: text.length > 0
                width: parent.width
                text: view.card ? view.card.detail : ""
                wrapMode: Text.Wrap
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                color: AppTheme.textSecondary
            }
            Row {
                objectName: "statusReasonRow"
                visible: view.card !== null && view.card.reason.length > 0
                width: parent.width
                spacing: 6
                Text { text: "\uf5dc"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 11; color: view.mutedSubtle; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "statusReason"
                    width: parent.width - 20
                    text: view.card ? view.card.reason : ""
                    wrapMode: Text.Wrap
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                    font.italic: true
                    color: view.mutedSubtle
                }
            }
        }
    }
}
