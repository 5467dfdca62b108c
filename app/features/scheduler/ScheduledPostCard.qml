pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// One scheduled post of the day: when and as whom it goes out, its status, its text
// and media, its platforms, the scheduler's reason, the last error, the links to the
// published copies and the actions its status allows.
Rectangle {
    id: card
    objectName: "scheduledPostCard"

    property var card: ({})
    property var tones: ({})
    signal publishAsked()
    signal cancelAsked()
    signal rescheduleAsked()
    signal linkTapped(string url)
    signal opened()

    readonly property color borderTint: tones[card.card.borderTone] || AppTheme.dividerColor
    readonly property color chipTint: tones[card.card.chipTone] || AppTheme.textSecondary

    implicitHeight: content.implicitHeight + 28
    height: implicitHeight
    radius: 16
    color: AppTheme.cardColor
    border.width: 1
    border.color: Qt.rgba(borderTint.r, borderTint.g, borderTint.b, 0.2)

    // A faint violet shadow under the card.
    SoftShadow {
        objectName: "scheduledPostShadow"
        z: -1
        anchors.fill: parent
        radius: card.radius
        offsetY: 4
        blur: 16
        color: Qt.rgba(0.545, 0.486, 0.965, 0.08)
    }

    // A tap anywhere outside the buttons and links opens the post's detail sheet.
    QmTapArea { id: open; objectName: "scheduledPostOpen"; anchors.fill: parent; name: "Post details"; ringColor: "transparent"; onTapped: card.opened() }
    // A screen reader and the keys open the post's details from the card.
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
                    visible: (card.card.timeText || "").length > 0
                    width: timeRow.implicitWidth + 16
                    height: 24
                    radius: 12
                    color: Qt.rgba(0.545, 0.486, 0.965, 0.12)
                    Row {
                        id: timeRow
                        anchors.centerIn: parent
                        spacing: 5
                        Text { anchors.verticalCenter: parent.verticalCenter; text: "\uf017"; font.family: AppTheme.iconFontFamily; font.styleName: "Regular"; font.pixelSize: 11; color: card.tones.violet }
                        Text {
                            objectName: "scheduledPostTime"
                            anchors.verticalCenter: parent.verticalCenter
                            text: card.card.timeText || ""
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: card.tones.violet
                        }
                    }
                }
                Rectangle {
                    width: avatarText.implicitWidth + 16
                    height: 24
                    radius: 12
                    color: AppTheme.inputBackground
                    Text {
                        id: avatarText
                        objectName: "scheduledPostAvatar"
                        anchors.centerIn: parent
                        text: card.card.avatarName || ""
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                        color: card.tones.muted
                    }
                }
            }
            Rectangle {
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                width: chipText.implicitWidth + 16
                height: 22
                radius: 11
                color: Qt.rgba(card.chipTint.r, card.chipTint.g, card.chipTint.b, 0.12)
                border.width: 1
                border.color: Qt.rgba(card.chipTint.r, card.chipTint.g, card.chipTint.b, 0.25)
                Text {
                    id: chipText
                    objectName: "scheduledPostStatus"
                    anchors.centerIn: parent
                    text: card.card.chipLabel || ""
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: card.chipTint
                }
            }
        }
        Text {
            objectName: "scheduledPostDate"
            visible: text.length > 0
            text: card.card.dateText || ""
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            color: card.tones.subtle
        }
        Row {
            visible: (card.card.publishedLine || "").length > 0
            spacing: 6
            Text { anchors.verticalCenter: parent.verticalCenter; text: "\uf058"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 12; color: card.tones.green }
            Text {
                objectName: "scheduledPostPublished"
                anchors.verticalCenter: parent.verticalCenter
                text: card.card.publishedLine || ""
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                color: card.tones.green
            }
        }
        Flow {
            width: parent.width
            spacing: 6
            visible: (card.card.links || []).length > 0
            Repeater {
                model: card.card.links || []
                delegate: Rectangle {
                    id: link
                    required property var modelData
                    objectName: "scheduledPostLink"
                    width: linkRow.implicitWidth + 16
                    height: 24
                    radius: 12
                    color: Qt.rgba(0.204, 0.827, 0.6, 0.12)
                    Row {
                        id: linkRow
                        anchors.centerIn: parent
                        spacing: 5
                        Text { anchors.verticalCenter: parent.verticalCenter; text: "\uf35d"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 10; color: card.tones.green }
                        Text {
                            objectName: "scheduledPostLinkLabel"
                            anchors.verticalCenter: parent.verticalCenter
                            text: link.modelData.label
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 12
                            color: card.tones.green
                        }
                    }
                    // A button a screen reader names by its words, that Tab reaches and
                    // Space or Enter opens.
                    QmTapArea {
                        objectName: "scheduledPostLinkTap"
                        anchors.fill: parent
                        name: link.modelData.label
                        ringColor: AppTheme.accentColor
                        ringRadius: link.radius
                        onTapped: card.linkTapped(link.modelData.url)
                    }
                }
            }
        }
        Row {
            width: parent.width
            spacing: 10
            Rectangle {
                id: thumb
                objectName: "scheduledPostThumbnail"
                readonly property var info: card.card.thumbnail
                visible: info !== undefined
                width: 56
                height: 56
                radius: 10
                clip: true
                color: AppTheme.cardColor
                border.width: 1
                border.color: AppTheme.dividerColor
                QmRoundImage {
                    id: picture
                    anchors.fill: parent
                    radius: thumb.radius
                    visible: status === Image.Ready
                    source: thumb.info && thumb.info.url.length > 0 ? thumb.info.url : ""
                }
                QmSpinner {
                    objectName: "scheduledThumbSpinner"
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    strokeWidth: 2
                    color: Qt.rgba(0.545, 0.486, 0.965, 0.4)
                    visible: picture.status === Image.Loading
                    running: visible
                }
                Text {
                    anchors.centerIn: parent
                    visible: picture.status !== Image.Ready && picture.status !== Image.Loading
                    text: picture.status === Image.Error ? "\uf1c5" : (thumb.info ? thumb.info.icon : "")
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 20
                    color: picture.status === Image.Error ? card.tones.subtle : Qt.rgba(0.545, 0.486, 0.965, 0.6)
                }
                Rectangle {
                    visible: thumb.info !== undefined && thumb.info.video === true
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    radius: 12
                    color: Qt.rgba(AppTheme.sheetBackground.r, AppTheme.sheetBackground.g, AppTheme.sheetBackground.b, AppTheme.isLightMode ? 0.78 : 0.55)
                    border.width: 1
                    border.color: AppTheme.dividerColor
                    Text { anchors.centerIn: parent; text: "\uf04b"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 9; color: card.tones.ink }
                }
                Rectangle {
                    objectName: "scheduledPostMore"
                    visible: thumb.info !== undefined && thumb.info.more.length > 0
                    anchors { right: parent.right; bottom: parent.bottom; margins: 3 }
                    width: moreText.implicitWidth + 8
                    height: 16
                    radius: 8
                    color: Qt.rgba(AppTheme.sheetBackground.r, AppTheme.sheetBackground.g, AppTheme.sheetBackground.b, AppTheme.isLightMode ? 0.86 : 0.65)
                    Text { id: moreText; anchors.centerIn: parent; text: thumb.info ? thumb.info.more : ""; font.family: AppTheme.fontFamily; font.pixelSize: 10; color: card.tones.ink }
                }
            }
            Text {
                objectName: "scheduledPostText"
                width: parent.width - (thumb.visible ? thumb.width + 10 : 0)
                text: card.card.text || ""
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                color: card.tones.ink
            }
        }
        Row {
            width: parent.width
            spacing: 6
            Text { anchors.verticalCenter: parent.verticalCenter; text: "\uf1e0"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 11; color: card.tones.subtle }
            Text {
                objectName: "scheduledPostNoPlatforms"
                visible: (card.card.platforms || []).length === 0
                anchors.verticalCenter: parent.verticalCenter
                text: "No platforms"
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                color: card.tones.subtle
            }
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
        Row {
            visible: (card.card.reason || "").length > 0
            width: parent.width
            spacing: 6
            Text { text: "\uf0d0"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 11; color: Qt.rgba(0.961, 0.62, 0.043, 0.7) }
            Text {
                objectName: "scheduledPostReason"
                width: parent.width - 20
                text: card.card.reason || ""
                elide: Text.ElideRight
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                font.italic: true
                color: card.tones.subtle
            }
        }
        Rectangle {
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
                    objectName: "scheduledPostError"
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
        Row {
            objectName: "scheduledPostActions"
            visible: card.card.canPublishNow === true
            width: parent.width
            spacing: 8
            readonly property real buttonWidth: (width - 44 - spacing * (card.card.canReschedule === true ? 2 : 1)) / (card.card.canReschedule === true ? 2 : 1)
            SchedulerActionButton {
                objectName: "scheduledPostPublishNow"
                width: parent.buttonWidth
                icon: "\uf1d8"
                label: "Publish now"
                from: "#8B7CF6"
                to: Qt.rgba(0.545, 0.486, 0.965, 0.85)
                ink: "white"
                onTapped: card.publishAsked()
            }
            SchedulerActionButton {
                objectName: "scheduledPostReschedule"
                visible: card.card.canReschedule === true
                width: parent.buttonWidth
                icon: "\uf017"
                label: "Reschedule"
                from: AppTheme.cardColorElevated
                to: AppTheme.cardColor
                ink: card.tones.ink
                onTapped: card.rescheduleAsked()
            }
            Rectangle {
                objectName: "scheduledPostCancel"
                border.width: 1
                width: 36
                height: 36
                radius: 18
                color: Qt.rgba(1, 0.42, 0.42, 0.1)
                border.color: Qt.rgba(1, 0.42, 0.42, 0.25)
                Text { anchors.centerIn: parent; text: "\uf00d"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 14; color: Qt.rgba(1, 0.42, 0.42, 0.85) }
                QmTapArea { anchors.fill: parent; name: "Cancel post"; ringColor: AppTheme.accentColor; ringRadius: parent.radius; onTapped: card.cancelAsked() }
            }
        }
    }
}
