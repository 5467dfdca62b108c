import QtQuick
import Quillmere

// The avatars an avatar search found: "Found 3 avatars in sync" over a row of cards,
// each with its portrait, match score, name and description; a tap opens its sheet.
Column {
    id: section
    property var avatars: []
    objectName: "avatar_results"
    spacing: QmScale.w(12)

    function scoreColor(score) {
        if (score >= 80) return Qt.rgba(0.298, 0.686, 0.314, 0.9)
        if (score >= 60) return AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.9)
        if (score >= 40) return Qt.rgba(0.914, 0.118, 0.388, 0.9)
        return Qt.rgba(0.376, 0.490, 0.545, 0.9)
    }

    Row {
        x: 4
        spacing: 6
        QmFaIcon { text: "\uf0c0"; size: 16; color: AgentChatPalette.accent }
        Text {
            objectName: "avatar_results_header"
            text: "Found " + section.avatars.length + " avatar" + (section.avatars.length === 1 ? "" : "s") + " in sync"
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(13)
            font.weight: Font.Medium
            color: AgentChatPalette.muted
        }
    }
    ListView {
        id: cards
        objectName: "avatar_results_row"
        width: section.width
        height: 210
        orientation: ListView.Horizontal
        spacing: 12
        model: section.avatars
        // Every card is kept made (a search finds a few): Tab goes through the cards in
        // the order they are made, so a card let go and made again as the row moved
        // would be met out of order going back.
        cacheBuffer: Math.max(0, count * (140 + spacing))
        // Qt 6.4's qmllint flags ids read from inside a delegate's component.
        // qmllint disable unqualified
        delegate: Rectangle {
            required property var modelData
            required property int index
            objectName: "avatar_card"
            width: 140; height: 200; radius: 12
            color: AgentChatPalette.surface
            border.width: 1
            border.color: AppTheme.dividerColor
            Column {
                x: 8; y: 8
                width: parent.width - 16
                spacing: 6
                Item {
                    width: 100; height: 100
                    anchors.horizontalCenter: parent.horizontalCenter
                    Rectangle {
                        anchors.fill: parent; radius: 50; color: AgentChatPalette.surface; clip: true
                        Image { anchors.fill: parent; source: modelData.image_url || modelData.imageUrl || ""; fillMode: Image.PreserveAspectCrop; asynchronous: true }
                    }
                    Rectangle {
                        visible: modelData.match_score !== undefined && modelData.match_score !== null
                        x: parent.width - width + 4; y: parent.height - height + 4
                        width: scoreText.implicitWidth + 10; height: 18; radius: 12
                        color: section.scoreColor(Number(modelData.match_score))
                        border.color: AppTheme.dividerColor
                        Text { id: scoreText; anchors.centerIn: parent; text: modelData.match_score + "%"; font.pixelSize: 10; font.bold: true; color: AgentChatPalette.darkText }
                    }
                }
                Text {
                    width: parent.width
                    text: modelData.name || "Anonymous"
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    font.family: "Urbanist"; font.pixelSize: 14; font.bold: true
                    color: AgentChatPalette.darkText
                }
                Text {
                    width: parent.width
                    visible: text !== ""
                    text: modelData.description || ""
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight
                    font.family: "Urbanist"; font.pixelSize: 11
                    color: AgentChatPalette.muted
                }
            }
            // A button named by the avatar: a click, or Enter or Space once Tab has
            // reached it, opens its sheet; the keys reaching it scroll it wholly into
            // the row.
            QmTapArea {
                objectName: "avatar_card_tap"
                anchors.fill: parent
                ringRadius: 12
                name: modelData.name || "Anonymous"
                description: "Open the avatar"
                onTapped: detail.openFor(modelData)
                onActiveFocusChanged: if (activeFocus) cards.positionViewAtIndex(index, ListView.Contain)
            }
        }
        // qmllint enable unqualified
    }

    AgentAvatarDetailSheet { id: detail }
}
