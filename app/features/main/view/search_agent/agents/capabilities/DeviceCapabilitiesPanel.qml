pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Quillmere

// What the person's other devices may make this computer do: remote access, the
// always-allowed folders and installs, the trust of each kind of device and, on
// request, the mode of every device tool. Every change is written at once.
AgentSettingsCard {
    id: panel
    objectName: "deviceCapabilitiesPanel"
    property DeviceCapabilitiesPanelModel model: DeviceCapabilitiesPanelModel {}
    icon: "\uf3ed"
    title: model.title
    subtitle: "Your phone, your watch and the website can ask this machine to work for them. This is where you decide what it will accept. Kept on this computer, so nothing signed in elsewhere can change it. How often it checks with you is set above, in \"When should it ask you?\"; it always asks before wiping a whole folder or drive."

    component PanelText: Text {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        color: AgentCardColors.muted
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
    }
    component PanelTitle: Text {
        Layout.fillWidth: true
        elide: Text.ElideRight
        color: AppTheme.textPrimary
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
        font.weight: Font.DemiBold
    }
    component Divider: Rectangle { Layout.fillWidth: true; height: 1; color: AppTheme.dividerColor }
    component SectionLabel: Text {
        Layout.fillWidth: true
        font.capitalization: Font.AllUppercase
        font.letterSpacing: 1
        color: AgentCardColors.muted
        font.family: AppTheme.fontFamily
        font.pixelSize: 11
        font.weight: Font.DemiBold
    }

    QmSpinner { visible: panel.model.loading; width: 18; height: 18; strokeWidth: 2; color: AgentCardColors.muted; running: visible }

    RowLayout {
        objectName: "remoteRow"
        Layout.fillWidth: true
        visible: !panel.model.loading
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            PanelTitle { text: "Let my other devices use this computer" }
            PanelText { objectName: "remoteSubtitle"; text: panel.model.remoteSubtitle }
        }
        AgentSwitch {
            objectName: "remoteSwitch"
            checked: panel.model.remoteEnabled
            onToggled: (on) => panel.model.setRemote(on)
        }
    }
    RowLayout {
        objectName: "fullControlRow"
        Layout.fillWidth: true
        visible: panel.model.showFullControl
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            PanelTitle { text: "Full control" }
            PanelText { objectName: "fullControlSubtitle"; text: panel.model.fullControlSubtitle }
        }
        QmSpinner {
            objectName: "fullControlSpinner"
            visible: panel.model.fullControlAction === "busy"
            width: 16; height: 16; strokeWidth: 2
            color: AgentCardColors.muted
            running: visible
        }
        AgentCardTextButton {
            objectName: "fullControlButton"
            visible: panel.model.fullControlAction !== "busy"
            label: panel.model.fullControlAction === "update" ? "Update"
                 : panel.model.fullControlAction === "turnOff" ? "Turn off" : "Allow"
            filled: panel.model.fullControlAction !== "turnOff"
            onClicked: panel.model.setFullControl(panel.model.fullControlAction !== "turnOff")
        }
    }
    Connections {
        target: panel.model
        function onNotice(text) { QmToast.showBottomSnackbar(text, "", "", 6000) }
    }
    Divider { visible: !panel.model.loading }
    ColumnLayout {
        objectName: "alwaysAllowedSection"
        Layout.fillWidth: true
        visible: !panel.model.loading && panel.model.showAlwaysAllowed
        spacing: 6
        SectionLabel { text: "Always allowed" }
        PanelText { text: "These run without a card. A delete or an install that comes after reading a web page or someone else's text is still asked." }
        Repeater {
            model: panel.model.folders
            delegate: RowLayout {
                id: folderRow
                required property var model
                Layout.fillWidth: true
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 1
                    PanelTitle { objectName: "alwaysFolderName"; text: folderRow.model.name }
                    PanelText { text: folderRow.model.folder; maximumLineCount: 2; elide: Text.ElideRight }
                }
                AgentCardTextButton { label: "Remove"; onClicked: panel.model.removeFolder(folderRow.model.folder) }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            visible: panel.model.alwaysInstalls
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                PanelTitle { text: "Installs" }
                PanelText { text: "pip, npm, winget and other installers" }
            }
            AgentCardTextButton { objectName: "removeInstallsButton"; label: "Remove"; onClicked: panel.model.removeInstalls() }
        }
    }
    ColumnLayout {
        objectName: "devicesSection"
        Layout.fillWidth: true
        visible: !panel.model.loading && panel.model.remoteEnabled
        spacing: 8
        Divider {}
        SectionLabel { text: "Which devices may use this computer" }
        PanelText { text: "Blocking is instant and needs no approval to take effect. Your phone is also where approvals are answered when you are not at this computer." }
        Repeater {
            model: panel.model.devices
            delegate: RowLayout {
                id: deviceRow
                required property var model
                objectName: "deviceRow_" + model.kind
                Layout.fillWidth: true
                spacing: 10
                QmFaIcon { text: deviceRow.model.icon; size: 15; color: deviceRow.model.trust === "blocked" ? "#E5484D" : AppTheme.textPrimary }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 1
                    PanelTitle { text: deviceRow.model.title }
                    PanelText { text: deviceRow.model.subtitle }
                }
                AgentSegmentPicker {
                    objectName: "trustPicker_" + deviceRow.model.kind
                    options: [{ value: "trusted", label: "Trusted" }, { value: "ask", label: "Ask" }, { value: "blocked", label: "Blocked" }]
                    current: deviceRow.model.trust
                    onPicked: (value) => panel.model.setTrust(deviceRow.model.kind, value)
                }
            }
        }
        Divider {}
        RowLayout {
            objectName: "advancedRow"
            Layout.fillWidth: true
            PanelTitle { text: "Advanced: choose tool by tool" }
            QmFaIcon { text: panel.model.advancedOpen ? "\uf077" : "\uf078"; size: 12; color: AgentCardColors.muted }
            TapHandler { onTapped: panel.model.advancedOpen = !panel.model.advancedOpen }
        }
        Repeater {
            model: panel.model.advancedOpen ? panel.model.tools : null
            delegate: RowLayout {
                id: toolRow
                required property var model
                objectName: "toolRow_" + model.tool
                Layout.fillWidth: true
                PanelTitle { text: toolRow.model.name }
                AgentSegmentPicker {
                    objectName: "modePicker_" + toolRow.model.tool
                    options: [{ value: "off", label: "Off" }, { value: "ask", label: "Ask" }, { value: "allow", label: "Allow" }]
                    current: toolRow.model.mode
                    onPicked: (value) => panel.model.setMode(toolRow.model.tool, value)
                }
            }
        }
    }
}
