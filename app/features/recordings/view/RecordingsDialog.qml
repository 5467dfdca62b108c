import QtQuick
import QtQuick.Controls
import Quillmere

// The libraries' dialogs: a title, a message, optionally a text field or the language
// list, then Cancel and the confirming action. Closing it any other way answers no.
Popup {
    id: dialog
    property string title
    property string message
    property string confirmText: "OK"
    property color confirmColor: AppTheme.accentColor
    property bool withField: false
    property alias fieldText: field.text
    property string fieldHint
    property var languages: []
    property alias languageIndex: picker.currentIndex
    // The chosen code: set by whoever opens the dialog, changed only by a pick.
    property string languageCode
    signal accepted()

    function ask() {
        open()
        if (withField)
            field.forceActiveFocus()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 360
    modal: true
    padding: 20
    background: Rectangle { radius: 14; color: AppTheme.sheetBackground }

    Column {
        width: dialog.availableWidth
        spacing: 14
        Text {
            text: dialog.title
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
        Text {
            visible: dialog.message.length > 0
            width: parent.width
            wrapMode: Text.WordWrap
            text: dialog.message
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
        }
        // The field sits 12 px under the words above it (the column spaces its rows by 14).
        Item {
            visible: dialog.withField
            width: parent.width
            height: field.implicitHeight - 2
            TextField {
                id: field
                objectName: "dialogField"
                y: -2
                width: parent.width
                placeholderText: dialog.fieldHint
                font.family: AppTheme.fontFamily
            }
        }
        RecordingsLanguagePicker {
            id: picker
            objectName: "dialogLanguage"
            visible: dialog.languages.length > 0
            width: parent.width
            languages: dialog.languages
            onActivated: index => dialog.languageCode = dialog.languages[index].code
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            Button {
                objectName: "dialogCancel"
                flat: true
                text: "Cancel"
                onClicked: dialog.close()
            }
            Button {
                objectName: "dialogConfirm"
                flat: true
                text: dialog.confirmText
                palette.buttonText: dialog.confirmColor
                onClicked: {
                    dialog.close()
                    dialog.accepted()
                }
            }
        }
    }
}
