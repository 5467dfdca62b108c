pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Quillmere

// The agent chat's settings: the agents and the approvals card, the models (the chat
// model with its thinking effort and the studio models of each kind, read from the
// website's catalogue: a spinner while it loads, its failure line with "Retry"), the
// way into the life model, and the settings of this computer (what other devices may
// do, the agent browser, coding, MCP applications and skills).
Rectangle {
    id: sheet
    objectName: "agentChatSettingsSheet"
    signal closeRequested()
    signal lifeModelRequested()
    property AgentChatSettingsModel settings: AgentChatSettingsModel {}
    color: AppTheme.scaffoldBackground
    radius: 18

    // The sheet keeps the presses on its own parts (its title, its notes): under it is
    // the scrim, which closes it, and the chat.
    MouseArea { objectName: "agentChatSettingsSheetGround"; anchors.fill: parent }

    component Heading: Text {
        Layout.fillWidth: true
        color: AppTheme.textPrimary
        font.family: AppTheme.fontFamily
        font.pixelSize: 16
        font.weight: Font.Bold
    }
    component Note: Text {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        color: AgentCardColors.muted
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
    }
    component Divider: Rectangle { Layout.fillWidth: true; height: 1; color: AppTheme.dividerColor }
    // A bordered field with one line of text and a down chevron (a spinner while its
    // write runs); a tap opens its picker, also during a write.
    component SelectField: Rectangle {
        id: field
        property string text: ""
        property bool saving: false
        // What the field chooses, as a screen reader names it.
        property string name: ""
        signal tapped()
        Layout.fillWidth: true
        implicitHeight: 34
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: AppTheme.cardBorderColor
        Text {
            objectName: "selectFieldText"
            anchors { left: parent.left; right: fieldEnd.left; verticalCenter: parent.verticalCenter; leftMargin: 10; rightMargin: 6 }
            text: field.text
            elide: Text.ElideRight
            maximumLineCount: 1
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
        }
        Item {
            id: fieldEnd
            anchors { right: parent.right; verticalCenter: parent.verticalCenter; rightMargin: 10 }
            width: 14; height: 14
            QmFaIcon { anchors.centerIn: parent; visible: !field.saving; text: "\uf078"; size: 11; color: AgentCardColors.muted }
            QmSpinner { objectName: "selectFieldSpinner"; anchors.fill: parent; visible: field.saving; strokeWidth: 2; color: AgentCardColors.muted; running: visible }
        }
        QmTapArea {
            anchors.fill: parent
            ringRadius: parent.radius
            name: field.name
            onTapped: field.tapped()
        }
    }
    component RowLabel: Text {
        Layout.preferredWidth: 130
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 8
        color: AppTheme.textPrimary
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
        font.weight: Font.Medium
    }

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 8
        width: 40; height: 4; radius: 2
        color: AgentCardColors.muted
        opacity: 0.4
    }
    RowLayout {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16; topMargin: 20 }
        Text {
            objectName: "settingsSheetTitle"
            Layout.fillWidth: true
            text: "Settings"
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 20
            font.weight: Font.Bold
        }
        AgentCardTextButton { objectName: "settingsCloseButton"; label: "Close"; onClicked: sheet.closeRequested() }
    }
    Flickable {
        id: scroller
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom; margins: 16 }
        contentHeight: column.implicitHeight + 24
        clip: true
        ColumnLayout {
            id: column
            width: scroller.width
            spacing: 12
            AgentsPanel { Layout.fillWidth: true; promptParent: sheet }
            AgentApprovalsCard { Layout.fillWidth: true }
            Divider {}
            Heading { text: "Models" }
            Note { text: "Changes apply on your next request." }
            RowLayout {
                objectName: "modelsFailedRow"
                Layout.fillWidth: true
                visible: sheet.settings.modelsState === "failed"
                Note { objectName: "modelsFailedText"; text: sheet.settings.modelsFailedText }
                AgentCardTextButton {
                    objectName: "modelsRetryButton"
                    visible: sheet.settings.modelsRetryable
                    label: "Retry"; accent: true
                    onClicked: sheet.settings.load()
                }
            }
            QmSpinner {
                objectName: "modelsSpinner"
                visible: sheet.settings.modelsState === "loading"
                width: 16; height: 16; strokeWidth: 2; color: AgentCardColors.muted; running: visible
            }
            // The chat model and its effort: also while the studio catalogue cannot be had
            // (there is none on this computer), since the chat model list comes from the
            // model server, not from that catalogue.
            ColumnLayout {
                objectName: "chatModelRows"
                Layout.fillWidth: true
                visible: sheet.settings.modelsState === "loaded" || (sheet.settings.modelsState === "failed" && sheet.settings.hasController)
                spacing: 10
                RowLayout {
                    objectName: "modelRow_agent"
                    Layout.fillWidth: true
                    RowLabel { text: "AI model" }
                    SelectField {
                        objectName: "modelField_agent"
                        name: "AI model: " + text
                        text: sheet.settings.agentText
                        saving: sheet.settings.agentSaving
                        onTapped: if (sheet.settings.openAgentPicker()) picker.show("agent", "", "AI model")
                    }
                }
                RowLayout {
                    objectName: "effortRow"
                    Layout.fillWidth: true
                    visible: sheet.settings.showEffort
                    RowLabel { text: "Thinking effort" }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        SelectField {
                            objectName: "effortField"
                            name: "Thinking effort: " + text
                            text: sheet.settings.effortText
                            onTapped: picker.show("effort", "", "Thinking effort")
                        }
                        Note { text: "Higher levels think longer and cost more." }
                    }
                }
            }
            ColumnLayout {
                objectName: "modelRows"
                Layout.fillWidth: true
                visible: sheet.settings.modelsState === "loaded"
                spacing: 10
                Repeater {
                    model: sheet.settings.modelRows
                    delegate: RowLayout {
                        id: kindRow
                        required property var model
                        objectName: "modelRow_" + model.kind
                        Layout.fillWidth: true
                        RowLabel { text: kindRow.model.label }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            SelectField {
                                objectName: "modelField_" + kindRow.model.kind
                                name: kindRow.model.label + ": " + text
                                text: kindRow.model.text
                                saving: kindRow.model.saving
                                onTapped: picker.show("model", kindRow.model.kind, kindRow.model.label)
                            }
                            SelectField {
                                objectName: "resolutionField_" + kindRow.model.kind
                                name: kindRow.model.label + " resolution: " + text
                                visible: kindRow.model.showResolution
                                text: kindRow.model.resolutionText
                                saving: kindRow.model.resolutionSaving
                                onTapped: if (sheet.settings.canPickResolution(kindRow.model.kind))
                                              picker.show("resolution", kindRow.model.kind, kindRow.model.label + " resolution")
                            }
                        }
                    }
                }
            }
            Divider {}
            Item {
                objectName: "lifeModelRow"
                Layout.fillWidth: true
                implicitHeight: lifeModelLine.implicitHeight
                RowLayout {
                    id: lifeModelLine
                    anchors.fill: parent
                    spacing: 10
                    QmFaIcon { text: "\uf5dc"; size: 16; color: AgentCardColors.accent }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 1
                        Heading { text: "What I know about you"; font.pixelSize: 14 }
                        Note { text: "My living memory of your life — view and correct it" }
                    }
                    QmFaIcon { text: "\uf054"; size: 12; color: AgentCardColors.muted }
                }
                QmTapArea {
                    anchors.fill: parent
                    name: "What I know about you"
                    onTapped: { sheet.closeRequested(); sheet.lifeModelRequested() }
                }
            }
            Divider {}
            Heading { text: "This computer" }
            Note { text: "Settings for this machine only — they do not follow you to your phone or another computer." }
            DeviceCapabilitiesPanel { Layout.fillWidth: true }
            AgentBrowserCard { Layout.fillWidth: true }
            CodingAgentCard { Layout.fillWidth: true }
            McpAppsPanel { Layout.fillWidth: true; promptParent: sheet }
            SkillsPanel { Layout.fillWidth: true }
        }
    }

    // The option sheet of a picker: a title and compact rows, the current choice
    // checked; a row that cannot be chosen is greyed. Tapping outside closes it and
    // changes nothing.
    Item {
        id: picker
        objectName: "optionSheet"
        anchors.fill: parent
        visible: false
        z: 10
        property string mode: ""
        property string kind: ""
        property string title: ""
        property var fixedRows: []
        readonly property var rows: mode === "agent" ? sheet.settings.agentOptions : fixedRows
        function show(newMode, newKind, newTitle) {
            mode = newMode
            kind = newKind
            title = newTitle
            // The model, resolution and effort rows are read once, as they stand now.
            fixedRows = newMode === "model" ? sheet.settings.modelOptions(newKind)
                      : newMode === "resolution" ? sheet.settings.resolutionOptions(newKind)
                      : newMode === "effort" ? sheet.settings.effortOptions() : []
            visible = true
            // The keys come to the picker's list, on the checked row (else the first that
            // can be chosen); Tab or the arrows go on through the rows, Escape closes it.
            let current = -1
            for (let i = 0; i < rows.length; ++i) {
                if (!rows[i].enabled)
                    continue
                if (current < 0 || rows[i].checked)
                    current = i
                if (rows[i].checked)
                    break
            }
            optionList.currentIndex = Math.max(0, current)
            optionList.forceActiveFocus()
        }
        Keys.onEscapePressed: visible = false
        function choose(id) {
            if (mode === "model") sheet.settings.pickModel(kind, id)
            else if (mode === "resolution") sheet.settings.pickResolution(kind, id)
            else if (mode === "agent") sheet.settings.pickAgent(id)
            else if (mode === "effort") sheet.settings.pickEffort(id)
            visible = false
        }
        Rectangle {
            anchors.fill: parent
            radius: sheet.radius
            color: Qt.rgba(0, 0, 0, 0.35)
            // Mouse areas take these presses: a tap handler would only watch them, and
            // a press on the picker's own words would close it through the dim part.
            MouseArea { anchors.fill: parent; onClicked: picker.visible = false }
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: Math.min(parent.height * 0.7, pickerColumn.implicitHeight + 32)
            radius: 18
            color: AppTheme.scaffoldBackground
            MouseArea { objectName: "optionSheetGround"; anchors.fill: parent }
            ColumnLayout {
                id: pickerColumn
                anchors { fill: parent; margins: 16 }
                spacing: 8
                Text {
                    objectName: "optionSheetTitle"
                    Layout.fillWidth: true
                    text: picker.title
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 16
                    font.weight: Font.Bold
                }
                // "Loading models…" until the list comes, or why it cannot come.
                Note {
                    objectName: "optionSheetLoading"
                    Layout.fillWidth: true
                    visible: picker.mode === "agent" && picker.rows.length === 0
                    wrapMode: Text.Wrap
                    text: sheet.settings.agentModelsProblem.length > 0 ? sheet.settings.agentModelsProblem : "Loading models…"
                }
                ListView {
                    id: optionList
                    objectName: "optionList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    implicitHeight: contentHeight
                    clip: true
                    model: picker.rows
                    // Each row is a focus scope: the list gives the keys to its
                    // current row, and the row to its tap area.
                    delegate: FocusScope {
                        id: optionRow
                        required property var modelData
                        objectName: "option_" + modelData.id
                        width: optionList.width
                        height: optionText.implicitHeight + 16
                        opacity: modelData.enabled ? 1 : 0.45
                        ColumnLayout {
                            id: optionText
                            // Inset, so the keyboard's ring round the row clears the words.
                            anchors { left: parent.left; right: check.left; verticalCenter: parent.verticalCenter; leftMargin: 8; rightMargin: 8 }
                            spacing: 1
                            Text {
                                objectName: "optionTitle"
                                Layout.fillWidth: true
                                text: optionRow.modelData.title
                                elide: Text.ElideRight
                                color: AppTheme.textPrimary
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 14
                            }
                            Note {
                                visible: optionRow.modelData.subtitle.length > 0
                                text: optionRow.modelData.subtitle
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                        }
                        QmFaIcon {
                            id: check
                            objectName: "optionCheck"
                            anchors { right: parent.right; verticalCenter: parent.verticalCenter; rightMargin: 8 }
                            visible: optionRow.modelData.checked
                            text: "\uf00c"
                            size: 13
                            color: AgentCardColors.accent
                        }
                        QmTapArea {
                            objectName: "optionTap_" + optionRow.modelData.id
                            focus: true
                            anchors.fill: parent
                            enabled: optionRow.modelData.enabled
                            role: Accessible.RadioButton
                            name: optionRow.modelData.title
                            checked: optionRow.modelData.checked
                            onTapped: picker.choose(optionRow.modelData.id)
                        }
                    }
                }
            }
        }
    }
}
