pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The companion's notification settings, a card that opens from its header: the most
// messages a day, how often it looks at the person's day, how precisely it may know
// where they are and a focus text; "Save Settings" sends the first, second and last.
Rectangle {
    id: section
    objectName: "companionSettings"

    property CompanionNotificationSettings settings: null
    property color accent: AppTheme.accentColor
    property color mutedSubtle: AppTheme.textHint
    property color mutedText: AppTheme.textSecondary
    signal notice(string title, string message, bool success)
    readonly property bool open: settings !== null && settings.expanded

    implicitHeight: column.implicitHeight + 24
    height: implicitHeight
    radius: 16
    color: AppTheme.cardColor
    border.width: 1
    border.color: AppTheme.dividerColor

    Connections {
        target: section.settings
        function onNotice(title, message, success) { section.notice(title, message, success) }
    }

    component Chip: Rectangle {
        id: chip
        property string label: ""
        property bool selected: false
        property color accent: AppTheme.accentColor
        property color muted: AppTheme.textSecondary
        signal tapped()
        width: chipText.implicitWidth + 24
        height: 32
        radius: 16
        color: selected ? Qt.rgba(accent.r, accent.g, accent.b, 0.16) : AppTheme.cardColor
        border.width: 1
        border.color: selected ? Qt.rgba(accent.r, accent.g, accent.b, 0.55) : AppTheme.dividerColor
        Behavior on color { ColorAnimation { duration: 140 } }
        Text {
            id: chipText
            anchors.centerIn: parent
            text: chip.label
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            font.weight: chip.selected ? Font.Bold : Font.Medium
            color: chip.selected ? chip.accent : chip.muted
        }
        QmTapArea { anchors.fill: parent; ringRadius: 16; role: Accessible.RadioButton; name: chip.label; checked: chip.selected; onTapped: chip.tapped() }
    }
    component BlockTitle: Column {
        property string title: ""
        property string description: ""
        property color muted: AppTheme.textHint
        spacing: 3
        Text { text: parent.title; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
        Text { width: parent.width; text: parent.description; wrapMode: Text.Wrap; lineHeight: 1.35; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: parent.muted }
    }

    Column {
        id: column
        x: 14
        y: 12
        width: section.width - 28

        Item {
            objectName: "settingsHeader"
            width: parent.width
            height: 28
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                Text { anchors.verticalCenter: parent.verticalCenter; text: "\uf1de"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 15; color: section.accent }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Companion notification settings"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: AppTheme.textPrimary
                }
            }
            Text {
                objectName: "settingsChevron"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                text: "\uf078"
                rotation: section.open ? 180 : 0
                Behavior on rotation { NumberAnimation { duration: 200 } }
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 13
                color: section.mutedSubtle
            }
            QmTapArea {
                anchors.fill: parent
                name: "Companion notification settings"
                description: section.open ? "Expanded" : "Collapsed"
                onTapped: section.settings.expanded = !section.settings.expanded
            }
        }

        // Below the header, the spinner while the stored values load, else the settings;
        // opening, closing and the swap between the two cross-fade as the height follows.
        Item {
            id: body
            objectName: "settingsBody"
            readonly property bool loading: section.settings !== null && section.settings.prefsLoading
            width: parent.width
            height: !section.open ? 0 : 12 + (body.loading ? spinner.height : content.implicitHeight)
            visible: height > 0
            clip: true
            Behavior on height { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }

            BusyIndicator {
                id: spinner
                objectName: "settingsSpinner"
                y: 12
                opacity: section.open && body.loading ? 1 : 0
                visible: opacity > 0
                running: visible
                width: 24
                height: 24
                anchors.horizontalCenter: parent.horizontalCenter
                Behavior on opacity { NumberAnimation { duration: 250 } }
            }

            Column {
                id: content
                objectName: "settingsContent"
                y: 12
                opacity: section.open && !body.loading ? 1 : 0
                visible: opacity > 0
                width: parent.width
                spacing: 16
                Behavior on opacity { NumberAnimation { duration: 250 } }

                Rectangle { width: parent.width; height: 1; color: AppTheme.dividerColor }

                Item {
                    width: parent.width
                    height: frequency.implicitHeight
                    BlockTitle { id: frequency; muted: section.mutedSubtle; width: parent.width - limitPill.width - 8; title: "Daily Frequency"; description: "Most messages in a day" }
                    Rectangle {
                        id: limitPill
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        width: limitText.implicitWidth + 16
                        height: 24
                        radius: 12
                        color: Qt.rgba(section.accent.r, section.accent.g, section.accent.b, 0.16)
                        Text {
                            id: limitText
                            objectName: "limitPill"
                            anchors.centerIn: parent
                            text: section.settings ? section.settings.limitPill : ""
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 12
                            font.weight: Font.Bold
                            color: section.accent
                        }
                    }
                }
                Slider {
                    id: slider
                    objectName: "limitSlider"
                    width: parent.width
                    from: 1
                    to: 11
                    stepSize: 1
                    snapMode: Slider.SnapAlways
                    value: section.settings ? section.settings.sliderValue : 1
                    onMoved: section.settings.moveSlider(value)
                    onPressedChanged: if (!pressed) section.settings.releaseSlider()
                    palette.dark: section.accent
                }

                BlockTitle { muted: section.mutedSubtle; width: parent.width; title: "Check-ins"; description: "How often I look at your day — I only write when there's something worth saying." }
                Row {
                    spacing: 8
                    Repeater {
                        model: ["rarely", "sometimes", "often"]
                        delegate: Chip {
                            required property string modelData
                            objectName: "checkIn_" + modelData
                            accent: section.accent
                            muted: section.mutedText
                            label: modelData.charAt(0).toUpperCase() + modelData.slice(1)
                            selected: section.settings !== null && section.settings.checkInPreference === modelData
                            onTapped: section.settings.setCheckIn(modelData)
                        }
                    }
                }

                BlockTitle {
                    objectName: "locationBlock"
                    muted: section.mutedSubtle
                    width: parent.width
                    title: "Location"
                    description: section.settings ? section.settings.locationDescription : ""
                }
                Row {
                    spacing: 8
                    Repeater {
                        model: [["precise", "Precise"], ["approximate", "Approximate"], ["off", "Off"]]
                        delegate: Chip {
                            required property var modelData
                            objectName: "consent_" + modelData[0]
                            accent: section.accent
                            muted: section.mutedText
                            label: modelData[1]
                            selected: section.settings !== null && section.settings.locationConsent === modelData[0]
                            onTapped: section.settings.setLocationConsent(modelData[0])
                        }
                    }
                }
                Row {
                    objectName: "wipeTrailButton"
                    spacing: 6
                    enabled: section.settings !== null && !section.settings.wipingTrail
                    opacity: enabled ? 1 : 0.5
                    BusyIndicator { visible: !parent.enabled; running: visible; width: visible ? 14 : 0; height: 14 }
                    Text { visible: parent.enabled; text: "\uf1f8"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 12; color: "#D64545"; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: "Delete location history"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: "#D64545"
                        QmTapArea { id: wipeOpener; objectName: "wipeTrailTap"; anchors.fill: parent; anchors.margins: -6; enabled: parent.parent.enabled; name: "Delete location history"; onTapped: wipeDialog.open() }
                    }
                }

                Row {
                    spacing: 8
                    Text { text: "\uf5dc"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 14; color: section.accent; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: "Focus Area"; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
                }
                TextArea {
                    id: focusField
                    objectName: "focusField"
                    width: parent.width
                    height: Math.min(implicitHeight, 64)
                    wrapMode: TextArea.Wrap
                    placeholderText: "e.g., Remind me to drink water and stay positive..."
                    Accessible.name: "Focus Area"
                    Accessible.description: placeholderText
                    // Tab moves on and Shift+Tab back, as from any field; Ctrl+Tab types a tab.
                    activeFocusOnTab: true
                    Keys.onTabPressed: (event) => {
                        if (event.modifiers & Qt.ControlModifier)
                            focusField.insert(focusField.cursorPosition, "\t")
                        else
                            focusField.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                    }
                    Keys.onBacktabPressed: focusField.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                    placeholderTextColor: section.mutedSubtle
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    text: section.settings ? section.settings.prompt : ""
                    onTextChanged: if (section.settings && text !== section.settings.prompt) section.settings.prompt = text
                    background: Rectangle { radius: 10; color: AppTheme.inputBackground }
                }

                Rectangle {
                    objectName: "saveSettings"
                    width: parent.width
                    height: 44
                    radius: 12
                    color: section.accent
                    opacity: section.settings && section.settings.saving ? 0.7 : 1
                    Text {
                        anchors.centerIn: parent
                        visible: !(section.settings && section.settings.saving)
                        text: "Save Settings"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: "white"
                    }
                    BusyIndicator { anchors.centerIn: parent; visible: section.settings !== null && section.settings.saving; running: visible; width: 22; height: 22; palette.dark: "white" ; palette.text: "white"}
                    QmTapArea { anchors.fill: parent; ringRadius: 12; enabled: section.settings !== null && !section.settings.saving; name: "Save Settings"; onTapped: section.settings.savePreferences() }
                }
            }
        }
    }

    // "Delete" answers yes; "Cancel", Escape or a click outside answer no. The keys start
    // on "Cancel", Tab goes to "Delete", and closed the keys go back to the button that
    // opened it.
    Popup {
        id: wipeDialog
        objectName: "wipeDialog"
        focus: true
        onOpened: wipeCancelTap.forceActiveFocus(Qt.TabFocusReason)
        onClosed: if (wipeOpener.visible && wipeOpener.enabled) wipeOpener.forceActiveFocus(Qt.TabFocusReason)
        parent: Overlay.overlay
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? Math.round((parent.height - height) / 2) : 0
        width: 340
        modal: true
        padding: 20
        background: Rectangle { radius: 14; color: AppTheme.cardColor; border.color: AppTheme.dividerColor }
        // Its content as the popup's children, not a deferred content item: the answers
        // have ids for the keys' way between them.
        Column {
            spacing: 12
            Text {
                width: 300
                text: "Delete location history?"
                wrapMode: Text.Wrap
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: AppTheme.textPrimary
            }
            Text {
                width: 300
                text: "Everywhere I have recorded you being, removed for good. This does not change the setting above."
                wrapMode: Text.Wrap
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                color: AppTheme.textSecondary
            }
            Item {
                width: 300
                height: 32
                Row {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 24
                    Text {
                        objectName: "wipeCancel"
                        text: "Cancel"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: AppTheme.textSecondary
                        QmTapArea {
                            id: wipeCancelTap
                            objectName: "wipeCancelTap"
                            anchors.fill: parent
                            anchors.margins: -8
                            name: "Cancel"
                            KeyNavigation.tab: wipeDeleteTap
                            KeyNavigation.backtab: wipeDeleteTap
                            onTapped: wipeDialog.close()
                        }
                    }
                    Text {
                        objectName: "wipeDelete"
                        text: "Delete"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: "#D64545"
                        QmTapArea {
                            id: wipeDeleteTap
                            objectName: "wipeDeleteTap"
                            anchors.fill: parent
                            anchors.margins: -8
                            name: "Delete"
                            KeyNavigation.tab: wipeCancelTap
                            KeyNavigation.backtab: wipeCancelTap
                            onTapped: {
                                wipeDialog.close()
                                section.settings.wipeTrail()
                            }
                        }
                    }
                }
            }
        }
    }
}
