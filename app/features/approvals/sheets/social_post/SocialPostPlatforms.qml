pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// Where the post goes: toggle chips under "Post to" (with "Select all" or "Deselect
// all" from three platforms on), or, for a post through this computer's browser, one
// row per destination with the avatar's posting account under "Where it goes"; then
// the subreddit and the Facebook page id when those platforms are chosen.
Column {
    id: platforms

    property SocialPostApprovalSheetModel controller: null
    readonly property bool ready: controller !== null
    readonly property bool browser: ready && controller.viaBrowser

    spacing: 10

    Item {
        width: platforms.width
        height: 18
        SheetSectionLabel {
            objectName: "review_platforms_label"
            text: platforms.browser ? "Where it goes" : "Post to"
        }
        SocialPostTextButton {
            objectName: "review_select_all"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: !platforms.browser && platforms.ready && platforms.controller.selectAllLabel.length > 0
            label: platforms.ready ? platforms.controller.selectAllLabel : ""
            tint: SheetKit.accent
            onClicked: platforms.controller.toggleAll()
        }
    }

    Flow {
        width: platforms.width
        spacing: 8
        visible: !platforms.browser
        Repeater {
            model: platforms.ready ? platforms.controller.platformChips : []
            delegate: Rectangle {
                id: chip
                required property var modelData
                objectName: "review_chip_" + chip.modelData.id
                width: chipRow.implicitWidth + 24
                height: chip.modelData.subtitle.length > 0 ? 46 : 36
                radius: 18
                color: chip.modelData.chosen ? SheetKit.withAlpha(SheetKit.accent, 0.14) : SheetKit.fieldFill
                border.width: 1
                border.color: chip.modelData.chosen ? SheetKit.withAlpha(SheetKit.accent, 0.55) : SheetKit.divider
                Behavior on color { ColorAnimation { duration: 200 } }
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 6
                    PlatformLogo {
                        objectName: "review_chip_logo_" + chip.modelData.id
                        anchors.verticalCenter: parent.verticalCenter
                        platform: chip.modelData.id
                        size: 18
                        dimmed: !chip.modelData.chosen
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            objectName: "review_chip_label_" + chip.modelData.id
                            text: chip.modelData.label
                            textFormat: Text.PlainText
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                            font.weight: chip.modelData.chosen ? Font.Bold : Font.Normal
                            color: chip.modelData.chosen ? AppTheme.textPrimary : AppTheme.textSecondary
                        }
                        Text {
                            objectName: "review_chip_subtitle_" + chip.modelData.id
                            visible: chip.modelData.subtitle.length > 0
                            text: chip.modelData.subtitle
                            textFormat: Text.PlainText
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 10
                            color: chip.modelData.chosen ? PlatformBrands.colorFor(chip.modelData.id) : AppTheme.textHint
                        }
                    }
                    Text {
                        visible: chip.modelData.chosen
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\uf00c"
                        font.family: AppTheme.iconFontFamily
                        font.styleName: "Solid"
                        font.pixelSize: 11
                        color: SheetKit.accent
                    }
                }
                MouseArea {
                    objectName: "review_chip_area_" + chip.modelData.id
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: platforms.controller.togglePlatform(chip.modelData.id)
                }
            }
        }
    }

    Rectangle {
        objectName: "review_destinations"
        visible: platforms.browser
        width: platforms.width
        height: rows.implicitHeight
        radius: 14
        color: "transparent"
        border.width: 1
        border.color: SheetKit.divider
        Column {
            id: rows
            width: parent.width
            Repeater {
                model: platforms.ready && platforms.browser ? platforms.controller.destinations : []
                delegate: Item {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "review_destination_" + row.modelData.id
                    width: rows.width
                    height: Math.max(44, accountLine.implicitHeight + 20)
                    Rectangle {
                        visible: row.index > 0
                        width: parent.width
                        height: 1
                        color: SheetKit.divider
                    }
                    Rectangle {
                        id: box
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 18
                        radius: 4
                        color: row.modelData.chosen ? SheetKit.accent : "transparent"
                        border.width: row.modelData.chosen ? 0 : 1.5
                        border.color: AppTheme.textHint
                        Text {
                            anchors.centerIn: parent
                            visible: row.modelData.chosen
                            text: "\uf00c"
                            font.family: AppTheme.iconFontFamily
                            font.styleName: "Solid"
                            font.pixelSize: 10
                            color: "white"
                        }
                    }
                    Text {
                        id: place
                        anchors.left: box.right
                        anchors.leftMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        width: 84
                        elide: Text.ElideRight
                        text: row.modelData.place
                        textFormat: Text.PlainText
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: AppTheme.textPrimary
                        opacity: row.modelData.chosen ? 1 : 0.5
                    }
                    Text {
                        id: accountLine
                        objectName: "review_destination_account_" + row.modelData.id
                        anchors.left: place.right
                        anchors.leftMargin: 8
                        anchors.right: setup.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.modelData.account
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                        // Amber for a place without an account, else dimmed while not chosen.
                        color: !row.modelData.hasAccount && row.modelData.id !== "quillmere" ? "#D97706"
                                                                                             : AppTheme.textSecondary
                        opacity: row.modelData.hasAccount && !row.modelData.chosen ? 0.5 : 1
                    }
                    MouseArea {
                        id: rowArea
                        objectName: "review_destination_area_" + row.modelData.id
                        anchors.fill: parent
                        enabled: !platforms.controller.submitting
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: platforms.controller.togglePlatform(row.modelData.id)
                        // The ids behind the account (page, business, company page, channel).
                        ToolTip.visible: containsMouse && row.modelData.detail.length > 0
                        ToolTip.delay: 500
                        ToolTip.text: row.modelData.detail
                    }
                    SocialPostTextButton {
                        id: setup
                        objectName: "review_destination_setup_" + row.modelData.id
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.modelData.setupLabel.length > 0
                        width: visible ? implicitWidth : 0
                        label: row.modelData.setupLabel
                        tint: SheetKit.accent
                        enabledState: !platforms.controller.submitting
                        // The set-up first takes the focus out of the title and caption.
                        onClicked: {
                            platforms.forceActiveFocus()
                            platforms.controller.openAccountSetup(row.modelData.id)
                        }
                    }
                }
            }
        }
    }

    Text {
        objectName: "review_no_platform"
        visible: !platforms.browser && platforms.ready && platforms.controller.chosenPlatforms.length === 0
        text: "Select at least one platform to publish to"
        textFormat: Text.PlainText
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
        color: AppTheme.dangerColor
    }

    Column {
        width: platforms.width
        spacing: 6
        visible: platforms.ready && platforms.controller.redditChosen
        SheetSectionLabel { text: "Subreddit" }
        Row {
            id: subredditRow
            readonly property color tint: platforms.ready ? platforms.controller.platformColor("reddit", AppTheme.isLightMode)
                                                          : "transparent"
            width: platforms.width
            spacing: 6
            Text {
                objectName: "review_subreddit_icon"
                anchors.verticalCenter: parent.verticalCenter
                text: "\uf02b"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 14
                color: SheetKit.withAlpha(subredditRow.tint, 0.7)
            }
            Text {
                id: subredditPrefix
                objectName: "review_subreddit_prefix"
                anchors.verticalCenter: parent.verticalCenter
                text: "r/"
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: SheetKit.withAlpha(subredditRow.tint, 0.8)
            }
            SheetField {
                objectName: "review_subreddit"
                tint: subredditRow.tint
                width: platforms.width - 40 - subredditPrefix.implicitWidth
                minLines: 1
                maxLines: 1
                placeholder: platforms.browser ? "e.g. QuillmereAI" : "e.g. funny"
                text: platforms.ready ? platforms.controller.subreddit : ""
                onEdited: (value) => platforms.controller.subreddit = value
            }
        }
    }

    Column {
        width: platforms.width
        spacing: 6
        visible: !platforms.browser && platforms.ready && platforms.controller.facebookChosen
        SheetSectionLabel { text: "Facebook page ID" }
        Row {
            id: pageRow
            readonly property color tint: platforms.ready ? platforms.controller.platformColor("facebook", AppTheme.isLightMode)
                                                          : "transparent"
            width: platforms.width
            spacing: 6
            Text {
                objectName: "review_facebook_page_icon"
                anchors.verticalCenter: parent.verticalCenter
                text: "\uf15c"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 14
                color: SheetKit.withAlpha(pageRow.tint, 0.7)
            }
            SheetField {
                objectName: "review_facebook_page"
                tint: pageRow.tint
                width: platforms.width - 20
                minLines: 1
                maxLines: 1
                placeholder: "e.g. 123456789"
                text: platforms.ready ? platforms.controller.facebookPageId : ""
                onEdited: (value) => platforms.controller.facebookPageId = value
            }
        }
    }
}
