pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// One content plan of the day: its type, "Auto" when it approves itself, its status,
// its brief, its platforms and tags, and the last error of a failed or paused plan.
Rectangle {
    id: card
    objectName: "contentPlanCard"

    property var card: ({})
    property var tones: ({})
    signal opened()
    readonly property color tint: tones[card.card.tone] || AppTheme.textSecondary

    implicitHeight: content.implicitHeight + 28
    height: implicitHeight
    radius: 16
    color: AppTheme.cardColor
    border.width: 1
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.2)

    // The whole card opens the plan's detail sheet, for a screen reader and the keys too;
    // its ring is drawn over the card's content.
    QmTapArea { id: open; objectName: "contentPlanOpen"; anchors.fill: parent; name: "Content plan details"; ringColor: "transparent"; onTapped: card.opened() }
    Rectangle { anchors.fill: parent; z: 10; radius: card.radius; color: "transparent"; border.width: 2; border.color: AppTheme.accentColor; visible: open.activeFocus }

    Column {
        id: content
        x: 14
        y: 14
        width: card.width - 28
        spacing: 10

        Item {
            width: parent.width
            height: 26
            Row {
                spacing: 8
                anchors.verticalCenter: parent.verticalCenter
                Rectangle {
                    width: typeRow.implicitWidth + 16
                    height: 24
                    radius: 8
                    border.width: 1
                    border.color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.2)
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.15) }
                        GradientStop { position: 1; color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.08) }
                    }
                    Row {
                        id: typeRow
                        anchors.centerIn: parent
                        spacing: 5
                        Text { anchors.verticalCenter: parent.verticalCenter; objectName: "contentPlanTypeIcon"; text: "\uf073"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 11; color: card.tint }
                        Text {
                            objectName: "contentPlanType"
                            anchors.verticalCenter: parent.verticalCenter
                            text: card.card.typeLabel || ""
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: card.tint
                        }
                    }
                }
                Rectangle {
                    objectName: "contentPlanAuto"
                    visible: card.card.auto === true
                    width: autoText.implicitWidth + 14
                    height: 22
                    radius: 8
                    color: Qt.rgba(0.204, 0.827, 0.6, 0.1)
                    border.width: 1
                    border.color: Qt.rgba(0.204, 0.827, 0.6, 0.2)
                    Text { id: autoText; anchors.centerIn: parent; text: "Auto"; font.family: AppTheme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold; color: card.tones.green }
                }
            }
            Rectangle {
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                width: statusText.implicitWidth + 16
                height: 22
                radius: 11
                color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.12)
                border.width: 1
                border.color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.25)
                Text {
                    id: statusText
                    objectName: "contentPlanStatus"
                    anchors.centerIn: parent
                    text: card.card.statusLabel || ""
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: card.tint
                }
            }
        }
        Text {
            objectName: "contentPlanBrief"
            width: parent.width
            text: card.card.brief || ""
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            color: card.tones.ink
        }
        Row {
            objectName: "contentPlanPlatforms"
            visible: (card.card.platforms || []).length > 0
            width: parent.width
            spacing: 6
            Text { anchors.verticalCenter: parent.verticalCenter; text: "\uf1e0"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 11; color: card.tones.subtle }
            Flow {
                width: parent.width - 20
                spacing: 6
                Repeater {
                    model: card.card.platforms || []
                    delegate: SchedulerPlatformBadge {
                        required property var modelData
                        info: modelData
                        tones: card.tones
                    }
                }
            }
        }
        Flow {
            objectName: "contentPlanTags"
            visible: (card.card.tags || []).length > 0
            width: parent.width
            spacing: 6
            Repeater {
                model: card.card.tags || []
                delegate: Rectangle {
                    id: tag
                    required property string modelData
                    width: tagText.implicitWidth + 14
                    height: 22
                    radius: 8
                    color: Qt.rgba(0.545, 0.486, 0.965, 0.06)
                    Text {
                        id: tagText
                        objectName: "contentPlanTag"
                        anchors.centerIn: parent
                        text: tag.modelData
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                        color: Qt.rgba(0.545, 0.486, 0.965, 0.7)
                    }
                }
            }
        }
        Rectangle {
            objectName: "contentPlanErrorBox"
            visible: card.card.error !== undefined
            width: parent.width
            height: errorRow.implicitHeight + 16
            radius: 10
            color: Qt.rgba(1, 0.42, 0.42, 0.08)
            border.width: 1
            border.color: Qt.rgba(1, 0.42, 0.42, 0.15)
            Row {
                id: errorRow
                x: 10
                y: 8
                width: parent.width - 20
                spacing: 8
                Text { text: "\uf06a"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 12; color: card.tones.red }
                Text {
                    objectName: "contentPlanError"
                    width: parent.width - 22
                    text: card.card.error || ""
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                    color: Qt.rgba(1, 0.42, 0.42, 0.85)
                }
            }
        }
    }
}
