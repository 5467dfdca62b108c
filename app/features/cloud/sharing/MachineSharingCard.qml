import QtQuick
import QtQuick.Controls
import Quillmere

// The settings card "Share this computer": generations, library browsing from the
// person's other devices, and the companion using this computer's apps. Needs nothing
// from its host.
Rectangle {
    id: card
    objectName: "machineSharingCard"
    readonly property MachineSharingCardModel sharing: model

    MachineSharingCardModel {
        id: model
        onSnack: text => QmToast.showBottomSnackbar(text, "")
        onMessageRequested: (title, text) => message.tell(title, text)
        onConfirmRequested: (title, text) => question.ask(title, text)
    }

    implicitHeight: column.implicitHeight + 36
    radius: 16
    color: Qt.alpha(AppTheme.cardColor, AppTheme.isLightMode ? 0.92 : 0.6)
    border.width: 1
    border.color: QmDt.border

    // The theme's card shadow (a faint lift in the light theme, none in the dark).
    readonly property var shadowSpec: AppTheme.cardShadow.length > 0 ? AppTheme.cardShadow[0] : null
    SoftShadow {
        objectName: "machineSharingShadow"
        visible: card.shadowSpec !== null
        z: -1
        width: card.width
        height: card.height
        radius: card.radius
        offsetX: card.shadowSpec ? card.shadowSpec.offsetX : 0
        offsetY: card.shadowSpec ? card.shadowSpec.offsetY : 0
        blur: card.shadowSpec ? card.shadowSpec.blur : 0
        color: card.shadowSpec ? card.shadowSpec.color : "transparent"
    }

    Column {
        id: column
        x: 18
        y: 18
        width: card.width - 36
        spacing: 8
        Item {
            width: parent.width
            height: 24
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                QmFaIcon { anchors.verticalCenter: parent.verticalCenter; color: QmDt.accent; text: "\uf233" }
                QmDtText { objectName: "machineSharingTitle"; textStyle: "bodyStrong"; font.pixelSize: 16; text: model.title }
            }
            QmLoading { anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; visible: model.loading }
        }
        QmDtText {
            width: parent.width
            textStyle: "caption"
            wrapMode: Text.Wrap
            maximumLineCount: 2
            text: "Nothing here is public. These only affect devices signed in to your own account."
        }
        // Under Wayland: what goes through X11 only, said before the switches that need it.
        Rectangle {
            objectName: "machineSharingSessionNotice"
            visible: model.sessionNotice !== ""
            width: parent.width
            height: visible ? sessionText.implicitHeight + 20 : 0
            radius: 10
            color: Qt.alpha(QmDt.warning, 0.12)
            border.width: 1
            border.color: QmDt.warning
            QmFaIcon { x: 10; y: 10; color: QmDt.warning; text: "\uf071" }
            QmDtText {
                id: sessionText
                objectName: "machineSharingSessionNoticeText"
                x: 36
                y: 10
                width: parent.width - 46
                textStyle: "caption"
                wrapMode: Text.Wrap
                maximumLineCount: 6
                text: model.sessionNotice
            }
        }
        MachineSharingRow {
            objectName: "machineSharingModels"
            width: parent.width
            icon: "\ue2ca"
            title: "Run generations on this computer"
            line: model.modelsLine
            on: model.compute
            busy: model.modelsBusy
            usable: model.modelsEnabled
            onToggled: on => model.setCompute(on)
        }
        QmDivider { width: parent.width }
        MachineSharingRow {
            objectName: "machineSharingLibrary"
            width: parent.width
            icon: "\uf87c"
            title: "Let my other devices browse this library"
            line: model.libraryLine
            on: model.libraryShared
            busy: model.libraryBusy
            usable: model.libraryEnabled
            onToggled: on => model.setLibraryShared(on)
        }
        QmDivider { width: parent.width }
        MachineSharingRow {
            objectName: "machineSharingComputer"
            width: parent.width
            icon: "\uf544"
            title: "Let my companion use this computer"
            line: model.computerLine
            on: model.computerOn
            busy: model.computerBusy
            usable: model.computerEnabled
            onToggled: on => model.setComputer(on)
        }
    }

    Popup {
        id: question
        property string title: ""
        property string text: ""
        property bool answered: false
        function ask(t, b) {
            question.title = t
            question.text = b
            question.answered = false
            question.open()
        }
        function answer(yes) {
            question.answered = true
            question.close()
            model.answerConfirm(yes)
        }
        onClosed: if (!question.answered) answer(false)
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 460
        padding: 22
        background: Rectangle { radius: 12; color: QmDt.elevatedBg; border.width: 1; border.color: QmDt.border }
        contentItem: Column {
            spacing: 12
            QmDtText { width: parent.width; textStyle: "title"; wrapMode: Text.Wrap; maximumLineCount: 2; text: question.title }
            // The explanation scrolls when the window is too short for it.
            Flickable {
                objectName: "machineSharingQuestionScroll"
                width: parent.width
                height: Math.min(contentHeight, Math.max(80, (Overlay.overlay ? Overlay.overlay.height : 600) - 220))
                contentWidth: width
                contentHeight: contentItem.childrenRect.height
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                QmDtText {
                    objectName: "machineSharingQuestionText"
                    width: parent.width
                    textStyle: "body"
                    wrapMode: Text.Wrap
                    elide: Text.ElideNone
                    maximumLineCount: 100
                    text: question.text
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                QmGhostButton { label: "Cancel"; onTapped: question.answer(false) }
                QmButton { objectName: "machineSharingAllow"; label: "Allow"; onTapped: question.answer(true) }
            }
        }
    }
    Popup {
        id: message
        property string title: ""
        property string text: ""
        function tell(t, b) {
            message.title = t
            message.text = b
            message.open()
        }
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 420
        padding: 22
        background: Rectangle { radius: 12; color: AppTheme.cardColor; border.width: 1; border.color: QmDt.border }
        contentItem: Column {
            spacing: 12
            QmDtText { objectName: "machineSharingMessageTitle"; textStyle: "title"; text: message.title }
            QmDtText { objectName: "machineSharingMessageText"; width: parent.width; textStyle: "body"; color: QmDt.textSecondary; lineHeight: 1.45; wrapMode: Text.Wrap; maximumLineCount: 8; text: message.text }
            QmButton { anchors.right: parent.right; label: "OK"; onTapped: message.close() }
        }
    }
}
