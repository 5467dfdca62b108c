pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// "Your standing": how the backend judges the person's reach, with the one action of
// turning location sharing on or off.
Item {
    id: view
    objectName: "yourStandingScreen"

    property var page: ({})
    readonly property YourStandingModel model: standing

    YourStandingModel { id: standing }
    Component.onCompleted: standing.start()

    function back() {
        if (view.page && view.page.frame)
            view.page.frame.back()
        else
            Navigator.back()
    }
    function toneColor(tone) {
        switch (tone) {
        case "success": return AppTheme.successColor
        case "warning": return AppTheme.warningColor
        case "danger": return AppTheme.dangerColor
        case "accent": return AppTheme.accentColor
        case "neutral": return "#9E9E9E"
        default: return AppTheme.textSecondary
        }
    }
    function wash(c, alpha) { return Qt.rgba(c.r, c.g, c.b, alpha) }

    ThemedBackground { animate: false }

    Item {
        id: bar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        Rectangle { anchors.fill: parent; color: AppTheme.appBarOverlay }
        Rectangle {
            objectName: "standingBack"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            radius: 10
            color: view.wash(AppTheme.textPrimary, 0.06)
            Text { anchors.centerIn: parent; text: "\uf053"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 14; color: AppTheme.textPrimary }
            MouseArea { anchors.fill: parent; onClicked: view.back() }
        }
        Text { objectName: "standingTitle"; x: 60; anchors.verticalCenter: parent.verticalCenter; text: "Your standing"; font.family: AppTheme.fontFamily; font.pixelSize: 20; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
    }

    BusyIndicator {
        objectName: "standingSpinner"
        anchors.centerIn: parent
        visible: standing.bodyState === "spinner"
        running: visible
        palette.dark: AppTheme.accentColor
        palette.text: AppTheme.accentColor
    }

    Column {
        objectName: "standingError"
        visible: standing.bodyState === "error"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 14
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf0c2"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 40; color: AppTheme.textSecondary
            Rectangle { anchors.centerIn: parent; width: 52; height: 3; radius: 1.5; rotation: -40; color: AppTheme.textSecondary; border.width: 1; border.color: AppTheme.scaffoldBackground }
        }
        Text { objectName: "standingErrorText"; width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: standing.errorText; font.family: AppTheme.fontFamily; font.pixelSize: 15; color: AppTheme.textPrimary }
        Button {
            id: retry
            objectName: "standingRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Try again"
            onClicked: standing.load()
            contentItem: Text { text: retry.text; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.Medium; color: AppTheme.accentColor; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
            background: Rectangle { implicitWidth: 140; implicitHeight: 40; radius: 20; color: "transparent"; border.width: 1; border.color: AppTheme.accentColor }
        }
    }

    Flickable {
        id: body
        objectName: "standingContent"
        visible: standing.bodyState === "content"
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        contentWidth: width
        // Always a little taller than the page, so it can be pulled down to refresh.
        contentHeight: Math.max(column.implicitHeight + 40, height + 1)
        clip: true
        boundsBehavior: Flickable.DragAndOvershootBounds
        onDragEnded: if (contentY < -64) standing.load()

        Column {
            id: column
            x: 16
            y: 16
            width: body.width - 32
            spacing: 14

            Rectangle {
                objectName: "standingRestriction"
                visible: standing.restricted
                width: parent.width
                height: restrictionText.implicitHeight + 32
                radius: 16
                color: view.wash(AppTheme.dangerColor, 0.10)
                border.width: 1
                border.color: view.wash(AppTheme.dangerColor, 0.35)
                Text { id: restrictionGlyph; x: 16; y: 16; text: "\uf05e"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 18; color: AppTheme.dangerColor }
                Text { id: restrictionText; objectName: "standingRestrictionText"; anchors { left: restrictionGlyph.right; leftMargin: 12; right: parent.right; rightMargin: 16 } y: 16; wrapMode: Text.Wrap; text: standing.restrictionText; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textPrimary }
            }

            StandingCard {
                objectName: "standingRealPerson"
                width: parent.width
                heading: "Real person"
                Row {
                    id: realRow
                    spacing: 10
                    readonly property var look: standing.realPerson
                    readonly property color tint: view.toneColor(realRow.look.tone)
                    Text { text: realRow.look.glyph; font.family: AppTheme.iconFontFamily; font.styleName: realRow.look.tone === "muted" ? "Regular" : "Solid"; font.pixelSize: 18; color: realRow.tint }
                    Text { objectName: "standingRealPersonLabel"; text: realRow.look.label; font.family: AppTheme.fontFamily; font.pixelSize: 16; font.weight: Font.DemiBold; color: realRow.tint }
                }
            }

            Rectangle {
                objectName: "standingTurnOnCard"
                visible: !standing.locationSharingOn
                width: parent.width
                height: Math.max(turnOnText.implicitHeight, turnOnButton.height) + 32
                radius: 16
                color: view.wash(AppTheme.accentColor, 0.10)
                border.width: 1
                border.color: view.wash(AppTheme.accentColor, 0.35)
                Text { id: pin; x: 16; anchors.verticalCenter: parent.verticalCenter; text: "\uf3c5"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 20; color: AppTheme.accentColor }
                Text { id: turnOnText; anchors { left: pin.right; leftMargin: 12; right: turnOnButton.left; rightMargin: 12; verticalCenter: parent.verticalCenter } wrapMode: Text.Wrap; text: "Turn on location sharing so we can confirm you're a real person. Nobody ever sees your location."; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textPrimary }
                Rectangle {
                    id: turnOnButton
                    objectName: "standingTurnOn"
                    anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                    width: turnOnLabel.implicitWidth + 28
                    height: 40
                    radius: 20
                    color: AppTheme.accentColor
                    opacity: standing.busy ? 0.6 : 1
                    readonly property bool enabledNow: !standing.busy
                    Text { id: turnOnLabel; anchors.centerIn: parent; visible: !standing.busy; text: "Turn on location sharing"; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold; color: "white" }
                    BusyIndicator { anchors.centerIn: parent; visible: standing.busy; running: visible; width: 22; height: 22; palette.dark: "white" ; palette.text: "white"}
                    MouseArea { anchors.fill: parent; enabled: turnOnButton.enabledNow; onClicked: standing.turnOnLocationSharing() }
                }
            }

            LocationSharingOnCard {
                objectName: "standingSharingOnCard"
                visible: standing.locationSharingOn
                width: parent.width
                issue: standing.locationIssue
                // No action while a turn runs: the button is disabled.
                canTurnOff: !standing.busy
                onTurnOff: confirmOff.open()
            }

            StandingCard {
                objectName: "standingAllowance"
                visible: standing.hasAllowance
                width: parent.width
                heading: "Daily allowance"
                Text { objectName: "standingAllowanceLine"; width: parent.width; wrapMode: Text.Wrap; text: standing.allowanceLine; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
                Text { objectName: "standingAllowanceNote"; visible: text.length > 0; width: parent.width; wrapMode: Text.Wrap; text: standing.allowanceNote; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textSecondary }
            }

            StandingCard {
                objectName: "standingHowWeKnow"
                width: parent.width
                heading: "How we know"
                Repeater {
                    model: standing.markers
                    delegate: Column {
                        id: marker
                        required property var modelData
                        width: parent ? parent.width : 0
                        spacing: 2
                        Text { objectName: "standingMarkerLabel"; width: parent.width; wrapMode: Text.Wrap; text: marker.modelData.label; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
                        Text { visible: marker.modelData.detail.length > 0; width: parent.width; wrapMode: Text.Wrap; text: marker.modelData.detail; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textSecondary }
                    }
                }
                Rectangle { width: parent.width; height: 1; color: AppTheme.dividerColor }
                Text { objectName: "standingNoPhones"; visible: standing.phones.length === 0; width: parent.width; wrapMode: Text.Wrap; text: "No phones yet. Open Quillmere on your phone with location sharing on and it will show up here."; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textSecondary }
                Repeater {
                    model: standing.phones
                    delegate: Column {
                        id: phone
                        required property var modelData
                        required property int index
                        width: parent ? parent.width : 0
                        spacing: 6
                        Rectangle { visible: phone.index > 0; width: parent.width; height: 1; color: AppTheme.dividerColor }
                        Item {
                            width: parent.width
                            height: 24
                            Text { id: phoneGlyph; anchors.verticalCenter: parent.verticalCenter; text: "\uf3cd"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 16; color: AppTheme.textPrimary }
                            Text { objectName: "standingPhoneName"; anchors { left: phoneGlyph.right; leftMargin: 10; verticalCenter: parent.verticalCenter } text: phone.modelData.name; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
                            Text { objectName: "standingPhoneStatus"; anchors { right: parent.right; verticalCenter: parent.verticalCenter } text: phone.modelData.statusLabel; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.Medium; color: view.toneColor(phone.modelData.tone) }
                        }
                        Repeater {
                            model: phone.modelData.ticks
                            delegate: Row {
                                id: tick
                                required property var modelData
                                spacing: 8
                                Text { objectName: "standingTickMark"; width: 16; text: tick.modelData.mark; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: view.toneColor(tick.modelData.tone) }
                                Text { text: tick.modelData.label; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textPrimary }
                            }
                        }
                        Text { objectName: "standingPhoneLived"; text: phone.modelData.lived; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textSecondary }
                    }
                }
            }

            StandingCard {
                objectName: "standingAvatars"
                width: parent.width
                heading: "Your avatars"
                Text { objectName: "standingNoAvatars"; visible: standing.avatars.length === 0; width: parent.width; wrapMode: Text.Wrap; text: "You don't have any avatars yet."; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textSecondary }
                Repeater {
                    model: standing.avatars
                    delegate: Column {
                        id: avatar
                        required property var modelData
                        required property int index
                        readonly property color tint: view.toneColor(avatar.modelData.tone)
                        width: parent ? parent.width : 0
                        spacing: 10
                        Rectangle { visible: avatar.index > 0; width: parent.width; height: 1; color: AppTheme.dividerColor }
                        Item {
                            width: parent.width
                            height: Math.max(44, texts.implicitHeight)
                            Rectangle {
                                id: face
                                width: 44
                                height: 44
                                radius: 22
                                anchors.verticalCenter: parent.verticalCenter
                                color: view.wash(AppTheme.textSecondary, 0.15)
                                Text { anchors.centerIn: parent; visible: picture.status !== Image.Ready; text: "\uf007"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 18; color: AppTheme.textSecondary }
                                // Cut to the circle (a rectangle's clip would leave it square).
                                QmRoundImage { id: picture; objectName: "standingAvatarPicture"; anchors.fill: parent; visible: status === Image.Ready; source: avatar.modelData.picture; sourceWidth: 88 }
                            }
                            Column {
                                id: texts
                                anchors { left: face.right; leftMargin: 12; right: parent.right; verticalCenter: parent.verticalCenter }
                                spacing: 4
                                Text { objectName: "standingAvatarName"; width: parent.width; elide: Text.ElideRight; maximumLineCount: 1; text: avatar.modelData.name; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
                                Text { text: avatar.modelData.days; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textSecondary }
                                Rectangle {
                                    width: Math.min(parent.width, badgeText.implicitWidth + 20)
                                    height: badgeText.implicitHeight + 8
                                    radius: height / 2
                                    color: view.wash(avatar.tint, 0.12)
                                    border.width: 1
                                    border.color: view.wash(avatar.tint, 0.35)
                                    Text { id: badgeText; objectName: "standingAvatarBadge"; anchors.centerIn: parent; width: parent.width - 20; horizontalAlignment: Text.AlignHCenter; elide: Text.ElideRight; text: avatar.modelData.badge; font.family: AppTheme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium; color: avatar.tint }
                                }
                            }
                        }
                    }
                }
            }

            Text { objectName: "standingNote"; width: parent.width; wrapMode: Text.Wrap; text: "Reach on Quillmere follows growth. A day you write a real entry in your journal, or do something it suggested, is a day of growth, and recent days count most. Follower counts and likes don't decide it."; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textSecondary }

            Item {
                objectName: "standingHowReach"
                width: link.implicitWidth
                height: link.implicitHeight
                Row {
                    id: link
                    spacing: 6
                    Text { text: "How reach works"; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: AppTheme.accentColor }
                    Text { anchors.verticalCenter: parent.verticalCenter; text: "\uf35d"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 11; color: AppTheme.accentColor }
                }
                MouseArea { anchors.fill: parent; onClicked: VerifiedExplainer.open() }
            }
        }
    }

    Popup {
        id: confirmOff
        objectName: "standingConfirmOff"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(view.width - 48, 400)
        modal: true
        focus: true
        padding: 20
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.5) }
        background: Rectangle { radius: 16; color: AppTheme.sheetBackground; border.width: 1; border.color: AppTheme.cardBorderColor }
        contentItem: Column {
            spacing: 14
            Text { width: confirmOff.availableWidth; wrapMode: Text.Wrap; text: "Turn off location sharing?"; font.family: AppTheme.fontFamily; font.pixelSize: 18; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
            Text { width: confirmOff.availableWidth; wrapMode: Text.Wrap; text: "Your companion won't see where your day goes, and Quillmere can't confirm you're a real person while it's off. You can turn it back on here anytime."; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textSecondary }
            Row {
                anchors.right: parent.right
                spacing: 20
                Text {
                    objectName: "standingKeepSharing"
                    text: "Keep sharing"
                    font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: AppTheme.accentColor
                    MouseArea { anchors.fill: parent; anchors.margins: -8; onClicked: confirmOff.close() }
                }
                Text {
                    objectName: "standingConfirmTurnOff"
                    text: "Turn off"
                    font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: AppTheme.dangerColor
                    MouseArea { anchors.fill: parent; anchors.margins: -8; onClicked: { confirmOff.close(); standing.turnOffLocationSharing() } }
                }
            }
        }
    }
}
