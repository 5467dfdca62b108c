pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The model server page: the address of the OpenAI-compatible server the agent talks
// to, its key (typed masked, kept in the keyring, never shown again) and the model,
// with a test that says what answered. A variable of the environment that wins over a
// field is named under it.
Item {
    id: view
    objectName: "modelServerSettings"

    property var page: ({})
    readonly property ModelServerSettingsModel model: settings
    readonly property color red: "#FF6B6B"
    readonly property color green: "#4CAF50"

    ModelServerSettingsModel {
        id: settings
        onLoaded: {
            addressField.text = settings.address
            modelField.text = settings.model
        }
    }
    Component.onCompleted: settings.load()

    function back() {
        if (view.page && view.page.frame)
            view.page.frame.back()
        else
            Navigator.back()
    }
    function save() { settings.save(addressField.text, modelField.text, keyField.text); keyField.text = "" }
    function test() { settings.test(addressField.text, modelField.text, keyField.text) }

    // A button of this page: its label is its accessible name; Space and Enter press it.
    component PageButton: Rectangle {
        id: button
        property string label: ""
        property bool filled: true
        property bool enabledState: true
        signal pressed()
        implicitWidth: buttonLabel.implicitWidth + 36
        implicitHeight: 44
        radius: 12
        opacity: enabledState ? 1 : 0.45
        color: filled ? AppTheme.accentColor : "transparent"
        border.width: filled ? (activeFocus ? 2 : 0) : 1
        border.color: filled ? AppTheme.textPrimary : Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, activeFocus ? 1 : 0.6)
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.focusable: true
        Accessible.onPressAction: if (enabledState) button.pressed()
        Keys.onSpacePressed: if (enabledState) button.pressed()
        Keys.onReturnPressed: if (enabledState) button.pressed()
        Text { id: buttonLabel; anchors.centerIn: parent; text: button.label; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: button.filled ? "white" : AppTheme.accentColor }
        MouseArea { anchors.fill: parent; enabled: button.enabledState; onClicked: button.pressed() }
    }

    // One labelled one-line field; its label is the field's accessible name.
    component LabelledField: Column {
        id: labelled
        property string label: ""
        property string hint: ""
        property string note: ""
        property alias text: input.text
        property alias input: input
        property bool masked: false
        property int hints: Qt.ImhNoAutoUppercase
        spacing: 6
        Text { text: labelled.label; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
        TextField {
            id: input
            width: labelled.width
            placeholderText: labelled.hint
            placeholderTextColor: AppTheme.textHint
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            selectByMouse: true
            echoMode: labelled.masked ? TextInput.Password : TextInput.Normal
            inputMethodHints: labelled.hints
            leftPadding: 12
            rightPadding: 12
            topPadding: 10
            bottomPadding: 10
            Accessible.name: labelled.label
            Accessible.description: labelled.note
            background: Rectangle {
                radius: 10
                color: AppTheme.cardColor
                border.width: input.activeFocus ? 2 : 1
                border.color: input.activeFocus ? AppTheme.accentColor : AppTheme.dividerColor
            }
            onAccepted: view.save()
        }
        Text {
            visible: labelled.note.length > 0
            width: labelled.width
            text: labelled.note
            wrapMode: Text.Wrap
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            color: "#E0A040"
        }
    }

    ThemedBackground { animate: false }

    Item {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        height: 40
        Text {
            id: chevron
            objectName: "modelServerBack"
            anchors.verticalCenter: parent.verticalCenter
            text: "\uf053"
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 16
            color: AppTheme.textPrimary
            Accessible.role: Accessible.Button
            Accessible.name: "Back"
            Accessible.onPressAction: view.back()
            MouseArea { anchors.fill: parent; anchors.margins: -10; onClicked: view.back() }
        }
        Text { objectName: "modelServerTitle"; anchors { left: chevron.right; leftMargin: 14; verticalCenter: parent.verticalCenter } text: "Model server"; font.family: AppTheme.fontFamily; font.pixelSize: 22; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
    }

    Flickable {
        id: body
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom; topMargin: 8 }
        contentHeight: column.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            x: 16
            width: body.width - 32
            spacing: 18

            Text {
                objectName: "modelServerIntro"
                width: parent.width
                wrapMode: Text.Wrap
                text: "The agent talks to an OpenAI-compatible server: llama.cpp's server, Ollama, vLLM or a hosted service. Its address usually ends in /v1."
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                color: AppTheme.textSecondary
            }
            Text {
                objectName: "modelServerFileProblem"
                visible: settings.fileProblem.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                text: settings.fileProblem
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                color: view.red
            }
            LabelledField {
                id: addressField
                objectName: "modelServerAddress"
                width: parent.width
                label: "Server address"
                hint: "http://127.0.0.1:8080/v1"
                note: settings.addressOverride
                hints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            }
            LabelledField {
                id: keyField
                objectName: "modelServerKey"
                width: parent.width
                label: "Key"
                hint: settings.keySaved ? "A key is saved. Type a new one to replace it." : "None saved (local servers need none)"
                note: settings.keyOverride
                masked: true
                hints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            }
            Row {
                visible: settings.keySaved
                spacing: 8
                Text { objectName: "modelServerKeySaved"; anchors.verticalCenter: parent.verticalCenter; text: "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022  saved in your keyring"; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textSecondary }
                PageButton { objectName: "modelServerForgetKey"; label: "Remove key"; filled: false; implicitHeight: 32; enabledState: !settings.busy; onPressed: settings.forgetKey() }
            }
            LabelledField {
                id: modelField
                objectName: "modelServerModel"
                width: parent.width
                label: "Model"
                hint: "Empty: the server's own model"
                note: settings.modelOverride
            }
            Flow {
                objectName: "modelServerOffered"
                visible: settings.offeredModels.length > 1
                width: parent.width
                spacing: 8
                Repeater {
                    model: settings.offeredModels
                    delegate: PageButton {
                        required property string modelData
                        label: modelData
                        filled: modelField.text === modelData
                        implicitHeight: 32
                        Accessible.name: "Use the model " + modelData
                        onPressed: modelField.text = modelData
                    }
                }
            }
            Row {
                spacing: 12
                PageButton { objectName: "modelServerSave"; label: "Save"; enabledState: !settings.busy; onPressed: view.save() }
                PageButton { objectName: "modelServerTest"; label: "Test"; filled: false; enabledState: !settings.busy; onPressed: view.test() }
                BusyIndicator { anchors.verticalCenter: parent.verticalCenter; width: 28; height: 28; visible: settings.busy; running: visible }
            }
            Text {
                objectName: "modelServerStatus"
                visible: settings.status.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                text: settings.status
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                color: settings.statusGood ? view.green : (settings.busy ? AppTheme.textSecondary : view.red)
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
