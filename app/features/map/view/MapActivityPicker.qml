pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// "How did you make this trip?": the trip's distance, time and speed, four
// activities or a typed one. A choice closes the sheet with its answer; a tap on the
// dim area dismisses it without one.
Item {
    id: picker
    required property MapViewController controller
    property bool customOpen: false
    visible: controller.pickerIndex >= 0
    // The typed activity, trimmed, closes the sheet with it; a blank one keeps it open.
    function submitCustom() {
        if (customField.text.trim().length > 0)
            picker.controller.answerPicker(customField.text.trim())
    }
    // Escape (going back) dismisses the sheet without an answer: the sheet takes the
    // keyboard while it shows, and its Escape goes before the window's shortcuts.
    Keys.onShortcutOverride: (event) => { event.accepted = event.key === Qt.Key_Escape }
    Keys.onEscapePressed: picker.controller.dismissPicker()
    // Holding the keys itself (as it opens), the sheet hands Tab to its first choice and
    // Shift+Tab to its last control (the window would start its round from the top).
    Keys.onTabPressed: (event) => {
        event.accepted = picker.Window.activeFocusItem === picker
        if (event.accepted)
            picker.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
    }
    Keys.onBacktabPressed: (event) => {
        event.accepted = picker.Window.activeFocusItem === picker
        if (!event.accepted)
            return
        const inside = (item) => {
            for (let at = item; at; at = at.parent) {
                if (at === picker)
                    return true
            }
            return false
        }
        let last = null
        let n = 0
        for (let at = picker.nextItemInFocusChain(true); at && inside(at) && n < 200; at = at.nextItemInFocusChain(true), ++n)
            last = at
        if (last)
            last.forceActiveFocus(Qt.BacktabFocusReason)
    }
    // A sheet opened anew starts with the custom row hidden and its field empty.
    onVisibleChanged: {
        if (visible)
            picker.forceActiveFocus()
        if (!visible) {
            customOpen = false
            customField.text = ""
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.35)
        MouseArea { anchors.fill: parent; onClicked: picker.controller.dismissPicker() }
    }
    Rectangle {
        id: sheet
        objectName: "activityPicker"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: -radius
        width: parent.width
        height: body.implicitHeight + 40 + radius
        radius: 20
        color: AppTheme.sheetBackground
        border.color: AppTheme.cardBorderColor
        // Takes the sheet's own presses (they do not dismiss it); dragged down past a fifth
        // of its height (at most 80), the sheet is dismissed.
        MouseArea {
            objectName: "activityPickerDrag"
            anchors.fill: parent
            property real pressY: 0
            // The map's own sheet lies underneath; its drag must not take this one over.
            preventStealing: true
            onPressed: (mouse) => { pressY = mouse.y }
            onReleased: (mouse) => {
                if (mouse.y - pressY > Math.min(80, sheet.height / 5))
                    picker.controller.dismissPicker()
            }
        }
        Column {
            id: body
            anchors.top: parent.top
            anchors.topMargin: 10
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(620, parent.width - 40)
            spacing: 14
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 40
                height: 4
                radius: 2
                color: AppTheme.dividerColor
            }
            Text {
                text: "How did you make this trip?"
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 18
                font.weight: Font.Bold
            }
            Text {
                objectName: "activityPickerLine"
                text: picker.controller.pickerLine
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
            }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: picker.controller.pickerChoices
                    delegate: Rectangle {
                        id: choice
                        required property var modelData
                        readonly property bool custom: modelData.value.length === 0
                        readonly property bool selected: custom ? picker.customOpen : modelData.selected
                        objectName: "activityChoice_" + (custom ? "custom" : modelData.value)
                        width: choiceRow.implicitWidth + 24
                        height: 38
                        radius: 19
                        color: selected ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.12)
                                        : AppTheme.cardColor
                        border.color: selected ? AppTheme.accentColor : AppTheme.cardBorderColor
                        Row {
                            id: choiceRow
                            anchors.centerIn: parent
                            spacing: 8
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: choice.modelData.glyph
                                color: choice.selected ? AppTheme.accentColor : AppTheme.textSecondary
                                font.family: AppTheme.iconFontFamily
                                font.styleName: "Solid"
                                font.pixelSize: 13
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: choice.modelData.label
                                color: choice.selected ? AppTheme.accentColor : AppTheme.textPrimary
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 14
                                font.weight: choice.selected ? Font.DemiBold : Font.Medium
                            }
                        }
                        QmTapArea {
                            objectName: "activityChoiceTap"
                            anchors.fill: parent
                            name: choice.modelData.label
                            role: Accessible.RadioButton
                            checked: choice.selected
                            ringRadius: parent.radius
                            onTapped: {
                                if (choice.custom) {
                                    picker.customOpen = !picker.customOpen
                                    if (picker.customOpen)
                                        customField.forceActiveFocus()
                                } else {
                                    picker.controller.answerPicker(choice.modelData.value)
                                }
                            }
                        }
                    }
                }
            }
            Row {
                visible: picker.customOpen
                width: parent.width
                spacing: 10
                TextField {
                    id: customField
                    objectName: "activityCustomField"
                    width: parent.width - save.width - 10
                    placeholderText: "Bus, train, auto, taxi…"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    color: AppTheme.textPrimary
                    placeholderTextColor: AppTheme.textHint
                    background: Rectangle { radius: 10; color: AppTheme.inputBackground }
                    onAccepted: picker.submitCustom()
                }
                Rectangle {
                    id: save
                    objectName: "activityCustomSave"
                    width: 80
                    height: customField.height
                    radius: 10
                    color: AppTheme.accentColor
                    Text {
                        anchors.centerIn: parent
                        text: "Save"
                        color: "white"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                    QmTapArea {
                        objectName: "activityCustomSaveTap"
                        anchors.fill: parent
                        name: "Save"
                        ringRadius: parent.radius
                        onTapped: picker.submitCustom()
                    }
                }
            }
            Row {
                spacing: 8
                Text {
                    // The magic wand's sparkle (the icon font has no plain sparkle).
                    text: "\uf0d0"
                    color: AppTheme.textHint
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 11
                }
                Text {
                    text: "Telling us fixes this trip, and sharpens the guess on your next one."
                    color: AppTheme.textHint
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                }
            }
        }
    }
}
