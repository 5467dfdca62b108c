pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// One content plan in a sheet over the screen: its status, brief, content type,
// platforms, day, tags, auto-approve switch and last error. An editable plan offers
// Edit; "Save Changes" hands over only what changed and closes the sheet once the
// calendar took it.
Item {
    id: sheet
    objectName: "planDetailSheet"

    property ScheduledPostsController controller
    property var tones: ({})
    readonly property ContentPlanEditor editor: planEditor

    visible: false
    z: 9

    ContentPlanEditor {
        id: planEditor
        controller: sheet.controller
        onCloseRequested: sheet.visible = false
    }

    function openFor(planId) {
        if (!planEditor.openPlan(planId))
            return
        tagInput.text = ""
        body.contentY = 0
        visible = true
    }
    // A plan handed over as its record, read only (the planner's).
    function showPlan(plan) {
        planEditor.showPlan(plan)
        tagInput.text = ""
        body.contentY = 0
        visible = true
    }
    function mix(a, b, t) {
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t)
    }
    readonly property color saveFrom: "#8B7CF6"
    readonly property color saveTo: "#9D8DF7"
    readonly property color white: "white"
    function tint(tone) { return tone === "accent" ? AppTheme.accentColor : (tones[tone] || tones.muted) }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.7)
        MouseArea { anchors.fill: parent; onClicked: sheet.visible = false }
    }
    // The sheet runs 24 below the window's edge: only its top corners show rounded.
    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; bottomMargin: -24 }
        height: Math.min(column.implicitHeight + 64, sheet.height * 0.88) + 24
        radius: 24
        border.width: 1
        border.color: AppTheme.dividerColor
        gradient: Gradient {
            GradientStop { position: 0; color: AppTheme.backgroundGradient.length > 0 ? AppTheme.backgroundGradient[0] : AppTheme.scaffoldBackground }
            GradientStop { position: 1; color: AppTheme.backgroundGradient.length > 1 ? AppTheme.backgroundGradient[AppTheme.backgroundGradient.length - 1] : AppTheme.scaffoldBackground }
        }
        MouseArea { anchors.fill: parent; onClicked: sheet.forceActiveFocus() }

        Rectangle {
            objectName: "planDetailEdit"
            visible: planEditor.canEdit && !planEditor.editing
            anchors { left: parent.left; leftMargin: 16; top: parent.top; topMargin: 14 }
            width: editRow.implicitWidth + 18
            height: 28
            radius: 14
            color: Qt.rgba(0.545, 0.486, 0.965, 0.12)
            Row {
                id: editRow
                anchors.centerIn: parent
                spacing: 5
                Text { anchors.verticalCenter: parent.verticalCenter; text: "\uf303"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 11; color: sheet.tones.violet }
                Text { anchors.verticalCenter: parent.verticalCenter; text: "Edit"; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold; color: sheet.tones.violet }
            }
            QmTapArea { anchors.fill: parent; name: "Edit"; ringColor: AppTheme.accentColor; ringRadius: 8; onTapped: planEditor.startEditing() }
        }
        Rectangle { y: 10; anchors.horizontalCenter: parent.horizontalCenter; width: 36; height: 4; radius: 2; color: AppTheme.dividerColor }
        Rectangle {
            objectName: "planDetailClose"
            anchors { right: parent.right; rightMargin: 14; top: parent.top; topMargin: 12 }
            width: 30
            height: 30
            radius: 15
            color: AppTheme.cardColor
            border.width: 1
            border.color: AppTheme.dividerColor
            Text { anchors.centerIn: parent; text: "\uf00d"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 13; color: sheet.tones.muted }
            QmTapArea { anchors.fill: parent; name: "Close"; ringColor: AppTheme.accentColor; ringRadius: 8; onTapped: sheet.visible = false }
        }

        Flickable {
            id: body
            anchors { fill: parent; topMargin: 52; leftMargin: 16; rightMargin: 16; bottomMargin: 8 + 24 }
            contentHeight: column.implicitHeight
            clip: true
            boundsBehavior: Flickable.DragAndOvershootBounds

            Column {
                id: column
                width: body.width
                spacing: 16

                Rectangle {
                    id: header
                    readonly property var info: planEditor.header
                    readonly property color tint: sheet.tint(info.tone)
                    width: parent.width
                    height: 64
                    radius: 14
                    border.width: 1
                    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.2)
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: Qt.rgba(header.tint.r, header.tint.g, header.tint.b, 0.12) }
                        GradientStop { position: 1; color: Qt.rgba(header.tint.r, header.tint.g, header.tint.b, 0.04) }
                    }
                    Row {
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 12
                        Rectangle {
                            width: 36
                            height: 36
                            radius: 18
                            color: Qt.rgba(header.tint.r, header.tint.g, header.tint.b, 0.15)
                            Text { anchors.centerIn: parent; text: header.info.icon || ""; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 15; color: header.tint }
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            Text { objectName: "planDetailStatus"; text: header.info.label || ""; font.family: AppTheme.fontFamily; font.pixelSize: 16; font.weight: Font.DemiBold; color: header.tint }
                            Text { text: "Content Plan"; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: sheet.tones.muted }
                        }
                    }
                    Rectangle {
                        objectName: "planDetailAuto"
                        visible: header.info.auto === true
                        anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                        width: autoRow.implicitWidth + 14
                        height: 24
                        radius: 8
                        color: Qt.rgba(0.204, 0.827, 0.6, 0.1)
                        border.width: 1
                        border.color: Qt.rgba(0.204, 0.827, 0.6, 0.2)
                        Row {
                            id: autoRow
                            anchors.centerIn: parent
                            spacing: 4
                            Text { anchors.verticalCenter: parent.verticalCenter; text: "\uf0e7"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 10; color: sheet.tones.green }
                            Text { anchors.verticalCenter: parent.verticalCenter; text: "Auto"; font.family: AppTheme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold; color: sheet.tones.green }
                        }
                    }
                }

                PlanDetailSection {
                    width: parent.width
                    heading: "Brief"
                    icon: "\uf15c"
                    tones: sheet.tones
                    Text {
                        objectName: "planDetailBrief"
                        visible: !planEditor.editing
                        width: parent.width
                        text: planEditor.planBrief
                        wrapMode: Text.Wrap
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        color: sheet.tones.ink
                    }
                    TextArea {
                        id: briefField
                        objectName: "planDetailBriefField"
                        visible: planEditor.editing
                        width: parent.width
                        height: visible ? Math.min(Math.max(implicitHeight, 44), 4 * 20 + 20) : 0
                        wrapMode: TextArea.Wrap
                        placeholderText: "Describe the content to be created..."
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        color: sheet.tones.ink
                        text: planEditor.brief
                        onTextChanged: planEditor.brief = text
                        background: Rectangle {
                            radius: 10
                            color: AppTheme.cardColor
                            border.width: 1
                            border.color: briefField.activeFocus ? Qt.rgba(0.545, 0.486, 0.965, 0.4) : AppTheme.dividerColor
                        }
                    }
                }

                PlanDetailSection {
                    width: parent.width
                    heading: "Content Type"
                    icon: "\uf5fd"
                    tones: sheet.tones
                    Rectangle {
                        visible: !planEditor.editing
                        width: pillRow.implicitWidth + 18
                        height: 28
                        radius: 14
                        color: Qt.rgba(0.545, 0.486, 0.965, 0.08)
                        border.width: 1
                        border.color: Qt.rgba(0.545, 0.486, 0.965, 0.15)
                        Row {
                            id: pillRow
                            anchors.centerIn: parent
                            spacing: 6
                            Text { anchors.verticalCenter: parent.verticalCenter; text: planEditor.typeIcon; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 12; color: sheet.tones.violet }
                            Text { objectName: "planDetailType"; anchors.verticalCenter: parent.verticalCenter; text: planEditor.typeLabel; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: sheet.tones.violet }
                        }
                    }
                    Flow {
                        visible: planEditor.editing
                        width: parent.width
                        spacing: 8
                        Repeater {
                            model: planEditor.editing ? planEditor.typeChoices : []
                            delegate: Rectangle {
                                id: typeChoice
                                required property var modelData
                                objectName: "planDetailTypeChoice_" + modelData.value
                                width: choiceRow.implicitWidth + 18
                                height: 30
                                radius: 15
                                border.width: 1
                                border.color: modelData.selected ? Qt.rgba(0.545, 0.486, 0.965, 0.4) : AppTheme.dividerColor
                                color: AppTheme.cardColor
                                gradient: modelData.selected ? chosenType : null
                                Gradient {
                                    id: chosenType
                                    orientation: Gradient.Horizontal
                                    GradientStop { position: 0; color: Qt.rgba(0.545, 0.486, 0.965, 0.2) }
                                    GradientStop { position: 1; color: Qt.rgba(0.545, 0.486, 0.965, 0.08) }
                                }
                                Row {
                                    id: choiceRow
                                    anchors.centerIn: parent
                                    spacing: 6
                                    Text { anchors.verticalCenter: parent.verticalCenter; text: typeChoice.modelData.icon; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 12; color: typeChoice.modelData.selected ? sheet.tones.violet : sheet.tones.subtle }
                                    Text { anchors.verticalCenter: parent.verticalCenter; text: typeChoice.modelData.label; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: typeChoice.modelData.selected ? Font.DemiBold : Font.Normal; color: typeChoice.modelData.selected ? sheet.tones.violet : sheet.tones.muted }
                                }
                                QmTapArea { anchors.fill: parent; name: typeChoice.modelData.label; ringColor: AppTheme.accentColor; ringRadius: 8; onTapped: planEditor.chooseType(typeChoice.modelData.value) }
                            }
                        }
                    }
                }

                PlanDetailSection {
                    width: parent.width
                    heading: "Target Platforms"
                    icon: "\uf1e0"
                    tones: sheet.tones
                    Flow {
                        width: parent.width
                        spacing: 8
                        Repeater {
                            model: planEditor.platformChoices
                            delegate: Rectangle {
                                id: platformChoice
                                required property var modelData
                                readonly property color tint: (modelData.iconColor || "").length > 0 ? modelData.iconColor : sheet.tint(modelData.iconTone)
                                objectName: "planDetailPlatform_" + modelData.value
                                width: platformRow.implicitWidth + 18
                                height: 30
                                radius: 15
                                border.width: 1
                                border.color: modelData.selected ? Qt.rgba(tint.r, tint.g, tint.b, 0.4) : AppTheme.dividerColor
                                color: AppTheme.cardColor
                                gradient: modelData.selected ? chosenPlatform : null
                                Gradient {
                                    id: chosenPlatform
                                    orientation: Gradient.Horizontal
                                    GradientStop { position: 0; color: Qt.rgba(platformChoice.tint.r, platformChoice.tint.g, platformChoice.tint.b, 0.18) }
                                    GradientStop { position: 1; color: Qt.rgba(platformChoice.tint.r, platformChoice.tint.g, platformChoice.tint.b, 0.06) }
                                }
                                Row {
                                    id: platformRow
                                    anchors.centerIn: parent
                                    spacing: 6
                                    Image { visible: platformChoice.modelData.isApp === true; width: 14; height: 14; anchors.verticalCenter: parent.verticalCenter; source: platformChoice.modelData.isApp === true ? QmAssets.logo : ""; fillMode: Image.PreserveAspectFit }
                                    Text { visible: platformChoice.modelData.isApp !== true; anchors.verticalCenter: parent.verticalCenter; text: platformChoice.modelData.icon; font.family: platformChoice.modelData.brand ? AppTheme.brandIconFontFamily : AppTheme.iconFontFamily; font.styleName: platformChoice.modelData.brand ? "Regular" : "Solid"; font.pixelSize: 12; color: platformChoice.modelData.selected ? platformChoice.tint : sheet.tones.subtle }
                                    Text { anchors.verticalCenter: parent.verticalCenter; text: platformChoice.modelData.label; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: platformChoice.modelData.selected ? Font.DemiBold : Font.Normal; color: platformChoice.modelData.selected ? sheet.tones.ink : sheet.tones.subtle }
                                    Text {
                                        visible: planEditor.editing
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: platformChoice.modelData.selected ? "\uf058" : "\uf111"
                                        font.family: AppTheme.iconFontFamily
                                        font.styleName: platformChoice.modelData.selected ? "Solid" : "Regular"
                                        font.pixelSize: 12
                                        color: platformChoice.modelData.selected ? Qt.rgba(platformChoice.tint.r, platformChoice.tint.g, platformChoice.tint.b, 0.8)
                                                                                 : Qt.alpha(sheet.tones.subtle, 0.4)
                                    }
                                }
                                QmTapArea { anchors.fill: parent; enabled: planEditor.editing; name: platformChoice.modelData.label; ringColor: AppTheme.accentColor; ringRadius: 8; onTapped: planEditor.togglePlatform(platformChoice.modelData.value) }
                            }
                        }
                    }
                }

                PlanDetailSection {
                    width: parent.width
                    heading: "Scheduled Date"
                    icon: "\uf133"
                    tones: sheet.tones
                    Rectangle {
                        id: dateRow
                        objectName: "planDetailDateRow"
                        function openDatePicker() {
                            datePicker.first = planEditor.pickerFirst()
                            datePicker.last = planEditor.pickerLast()
                            datePicker.start = planEditor.pickerStart()
                            datePicker.open()
                        }
                        width: parent.width
                        height: 40
                        radius: 10
                        color: planEditor.editing ? Qt.rgba(0.545, 0.486, 0.965, 0.06) : AppTheme.cardColor
                        border.width: 1
                        border.color: planEditor.editing ? Qt.rgba(0.545, 0.486, 0.965, 0.25) : AppTheme.dividerColor
                        Row {
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8
                            Text { anchors.verticalCenter: parent.verticalCenter; text: "\uf274"; font.family: AppTheme.iconFontFamily; font.styleName: "Regular"; font.pixelSize: 13; color: planEditor.editing ? sheet.tones.violet : sheet.tones.subtle }
                            Text { objectName: "planDetailDate"; anchors.verticalCenter: parent.verticalCenter; text: planEditor.dateText; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: sheet.tones.ink }
                        }
                        Text { visible: planEditor.editing; anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter; text: "\uf073"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 13; color: sheet.tones.violet }
                        QmTapArea {
                            anchors.fill: parent
                            enabled: planEditor.editing
                            name: "Scheduled date " + planEditor.dateText
                            ringColor: AppTheme.accentColor
                            ringRadius: 10
                            onTapped: dateRow.openDatePicker()
                        }
                    }
                }

                PlanDetailSection {
                    width: parent.width
                    heading: "Tags"
                    icon: "\uf02b"
                    tones: sheet.tones
                    Text { objectName: "planDetailNoTags"; visible: planEditor.tags.length === 0 && !planEditor.editing; text: "No tags"; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: sheet.tones.subtle }
                    Flow {
                        width: parent.width
                        spacing: 6
                        visible: planEditor.tags.length > 0 || planEditor.editing
                        Repeater {
                            model: planEditor.tags
                            delegate: Rectangle {
                                id: tagChip
                                required property string modelData
                                width: tagRow.implicitWidth + 16
                                height: 28
                                radius: 14
                                color: Qt.rgba(0.545, 0.486, 0.965, 0.08)
                                border.width: 1
                                border.color: Qt.rgba(0.545, 0.486, 0.965, 0.15)
                                Row {
                                    id: tagRow
                                    anchors.centerIn: parent
                                    spacing: 6
                                    Text { objectName: "planDetailTag"; anchors.verticalCenter: parent.verticalCenter; text: tagChip.modelData; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: Qt.rgba(0.545, 0.486, 0.965, 0.85) }
                                    Text {
                                        objectName: "planDetailTagRemove"
                                        visible: planEditor.editing
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: "\uf00d"
                                        font.family: AppTheme.iconFontFamily
                                        font.styleName: "Solid"
                                        font.pixelSize: 10
                                        color: Qt.rgba(0.545, 0.486, 0.965, 0.6)
                                        QmTapArea { anchors.fill: parent; anchors.margins: -6; enabled: planEditor.editing; name: "Remove tag " + tagChip.modelData; ringColor: AppTheme.accentColor; ringRadius: 8; onTapped: planEditor.removeTag(tagChip.modelData) }
                                    }
                                }
                            }
                        }
                        TextField {
                            id: tagInput
                            objectName: "planDetailTagInput"
                            visible: planEditor.editing
                            width: 120
                            height: 32
                            placeholderText: "Add tag..."
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                            color: sheet.tones.ink
                            onAccepted: if (planEditor.addTag(text)) text = ""
                            background: Rectangle {
                                radius: 8
                                color: "transparent"
                                border.width: 1
                                border.color: tagInput.activeFocus ? Qt.rgba(0.545, 0.486, 0.965, 0.4) : AppTheme.dividerColor
                            }
                        }
                    }
                }

                PlanDetailSection {
                    width: parent.width
                    tones: sheet.tones
                    Item {
                        width: parent.width
                        height: 44
                        Text { id: bolt; anchors.verticalCenter: parent.verticalCenter; text: "\uf0e7"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 16; color: planEditor.autoApprove ? sheet.tones.green : sheet.tones.subtle }
                        Column {
                            anchors { left: bolt.right; leftMargin: 12; right: autoSwitch.left; verticalCenter: parent.verticalCenter }
                            Text { text: "Auto-approve"; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: sheet.tones.ink }
                            Text { width: parent.width; text: "Automatically approve and schedule when generated"; wrapMode: Text.Wrap; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: sheet.tones.subtle }
                        }
                        Switch {
                            id: autoSwitch
                            objectName: "planDetailAutoSwitch"
                            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                            checked: planEditor.autoApprove
                            enabled: planEditor.editing
                            onToggled: planEditor.autoApprove = checked
                            indicator: Rectangle {
                                implicitWidth: 42
                                implicitHeight: 24
                                x: autoSwitch.leftPadding
                                y: (autoSwitch.height - height) / 2
                                radius: 12
                                color: autoSwitch.checked ? sheet.tones.green : AppTheme.cardColor
                                border.width: 1
                                border.color: autoSwitch.checked ? sheet.tones.green : AppTheme.dividerColor
                                Rectangle {
                                    x: autoSwitch.checked ? parent.width - width - 3 : 3
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 18
                                    height: 18
                                    radius: 9
                                    color: autoSwitch.checked ? "white" : sheet.tones.subtle
                                    Behavior on x { NumberAnimation { duration: 120 } }
                                }
                            }
                        }
                    }
                }

                Rectangle {
                    objectName: "planDetailError"
                    visible: planEditor.hasError
                    width: parent.width
                    height: visible ? errorColumn.implicitHeight + 24 : 0
                    radius: 14
                    color: Qt.rgba(1, 0.42, 0.42, 0.08)
                    border.width: 1
                    border.color: Qt.rgba(1, 0.42, 0.42, 0.15)
                    Column {
                        id: errorColumn
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 6
                        Row {
                            spacing: 6
                            Text { text: "\uf06a"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 12; color: sheet.tones.red }
                            Text { text: "Error"; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: sheet.tones.red }
                        }
                        Text { objectName: "planDetailErrorText"; width: parent.width; wrapMode: Text.Wrap; text: planEditor.error; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: Qt.rgba(1, 0.42, 0.42, 0.85) }
                    }
                }

                // 20 above the save row: the column's 16 and 4 of its own.
                Item {
                    visible: planEditor.editing
                    width: parent.width
                    height: visible ? saveRow.height + 4 : 0
                    Row {
                        id: saveRow
                        objectName: "planDetailSaveRow"
                        y: 4
                        width: parent.width
                        spacing: 12
                        SchedulerActionButton {
                            objectName: "planDetailCancel"
                            width: (parent.width - 12) / 3
                            label: "Cancel"
                            from: AppTheme.cardColor
                            to: AppTheme.cardColor
                            ink: sheet.tones.muted
                            onTapped: planEditor.cancel()
                        }
                        SchedulerActionButton {
                            objectName: "planDetailSave"
                            readonly property bool ready: planEditor.hasChanges && !planEditor.saving
                            // Its look moves between the two over 200 ms; a change of
                            // brightness takes effect at once.
                            property real lit: ready ? 1 : 0
                            Behavior on lit { NumberAnimation { duration: 200 } }
                            width: (parent.width - 12) * 2 / 3
                            label: planEditor.saving ? "" : "Save Changes"
                            name: "Save Changes"
                            from: sheet.mix(AppTheme.cardColor, sheet.saveFrom, lit)
                            to: sheet.mix(AppTheme.cardColor, sheet.saveTo, lit)
                            ink: sheet.mix(sheet.tones.subtle, sheet.white, lit)
                            onTapped: if (ready) planEditor.save()
                            QmSpinner {
                                objectName: "planDetailSaving"
                                anchors.centerIn: parent
                                visible: planEditor.saving
                                running: visible
                                width: 20
                                height: 20
                                strokeWidth: 2
                                color: sheet.tones.ink
                            }
                        }
                    }
                }
                Item { width: 1; height: 8 }
            }
        }
    }

    SchedulerDatePicker {
        id: datePicker
        parent: sheet
        accent: AppTheme.accentColor
        onPicked: (day) => planEditor.pickDate(day)
    }
}
