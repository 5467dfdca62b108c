pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// Steps 3 to 5 of the first run: the question screens "focus", "life" and
// "direction" (chosen by the screen name). The back action is swallowed.
Item {
    id: screen
    objectName: "onboardingQuestionScreen"
    property var page: ({})
    readonly property string flowName: {
        const name = String(page.screen || "")
        return name.indexOf(".") >= 0 ? name.substring(name.indexOf(".") + 1) : "focus"
    }

    OnboardingQuestions { id: questions; flow: screen.flowName }
    Component.onCompleted: FirstRun.controller().noteStep(questions.step)

    function proceed() {
        const outcome = questions.pressContinue()
        if (outcome === "next")
            Navigator.pushNamed(questions.nextRoute(), questions.nextScreen())
        else if (outcome === "finish")
            Navigator.push("AvatarConfirmationScreen")
    }

    OnboardingScreenFrame {
        anchors.fill: parent
        barHeight: QmScale.h(88)

        // The row where the first step has its back arrow: every step starts its
        // progress bar at the same height, so a step never looks scrolled.
        Item { objectName: "onboardingHeaderRow"; width: parent.width; height: QmScale.h(36) }
        OnboardingProgress { width: parent.width; step: questions.step }
        Text {
            objectName: "questionTitle"
            width: parent.width
            wrapMode: Text.Wrap
            text: questions.title
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 30
            font.weight: Font.ExtraBold
        }
        Text {
            objectName: "questionSubtitle"
            width: parent.width
            wrapMode: Text.Wrap
            text: questions.subtitle
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(15)
        }

        Repeater {
            model: questions.questions
            Column {
                id: block
                required property var modelData
                width: parent ? parent.width : 0
                spacing: QmScale.h(10)
                Text {
                    visible: questions.questions.length >= 2
                    width: block.width
                    wrapMode: Text.Wrap
                    text: block.modelData.question
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(16)
                    font.weight: Font.Bold
                }
                Text {
                    objectName: "questionDescription"
                    visible: block.modelData.description.length > 0
                    width: block.width
                    wrapMode: Text.Wrap
                    text: block.modelData.description
                    color: AppTheme.textSecondary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(13)
                }
                Flow {
                    visible: block.modelData.options.length > 0
                    width: block.width
                    spacing: 10
                    Repeater {
                        model: block.modelData.options
                        Rectangle {
                            id: chip
                            required property string modelData
                            readonly property bool picked: { questions.complete; return questions.isChosen(block.modelData.question, modelData) }
                            objectName: "chip_" + modelData
                            // A choice: a check box named by its words, Tab reaches it and
                            // Space or Enter turns it.
                            Accessible.role: Accessible.CheckBox
                            Accessible.name: modelData
                            Accessible.checkable: true
                            Accessible.checked: chip.picked
                            Accessible.focusable: true
                            Accessible.onToggleAction: questions.toggleOption(block.modelData.question, chip.modelData)
                            Accessible.onPressAction: questions.toggleOption(block.modelData.question, chip.modelData)
                            activeFocusOnTab: true
                            Keys.onSpacePressed: questions.toggleOption(block.modelData.question, chip.modelData)
                            Keys.onReturnPressed: questions.toggleOption(block.modelData.question, chip.modelData)
                            // As wide as its chosen look (check mark and bolder text), chosen
                            // or not: a chip that grew on a click would push the chips after it
                            // from under the pointer.
                            width: QmScale.sp(14) + QmScale.w(6) + chosenLabel.advanceWidth + QmScale.w(28) + 2
                            TextMetrics {
                                id: chosenLabel
                                text: chip.modelData
                                font.family: AppTheme.fontFamily
                                font.pixelSize: QmScale.sp(14)
                                font.weight: Font.DemiBold
                            }
                            height: QmScale.h(38)
                            radius: height / 2
                            color: picked ? "#FF8B5CF6" : AppTheme.cardColor
                            border.width: chip.activeFocus ? 2 : (picked ? 0 : 1)
                            border.color: chip.activeFocus ? AppTheme.textPrimary : AppTheme.dividerColor
                            Behavior on color { ColorAnimation { duration: 140 } }
                            Row {
                                id: chipRow
                                anchors.centerIn: parent
                                spacing: QmScale.w(6)
                                QmIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: chip.picked
                                    size: QmScale.sp(14)
                                    color: "white"
                                    markup: AuthIcons.check
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: chip.modelData
                                    color: chip.picked ? "white" : AppTheme.textPrimary
                                    font.family: AppTheme.fontFamily
                                    font.pixelSize: QmScale.sp(14)
                                    font.weight: chip.picked ? Font.DemiBold : Font.Normal
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: questions.toggleOption(block.modelData.question, chip.modelData)
                            }
                        }
                    }
                }
                Rectangle {
                    visible: block.modelData.allowOther
                    width: block.width
                    height: QmScale.h(46)
                    radius: QmScale.r(12)
                    color: AppTheme.inputBackground
                    border.width: 1
                    border.color: AppTheme.dividerColor
                    TextInput {
                        id: other
                        objectName: "otherField"
                        x: QmScale.w(14)
                        width: parent.width - QmScale.w(28)
                        anchors.verticalCenter: parent.verticalCenter
                        text: questions.otherText(block.modelData.question)
                        color: AppTheme.textPrimary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: QmScale.sp(15)
                        clip: true
                        activeFocusOnTab: true
                        Accessible.role: Accessible.EditableText
                        Accessible.name: "Something else"
                        onTextEdited: questions.setOtherText(block.modelData.question, text)
                        Text {
                            Accessible.ignored: true
                            anchors.verticalCenter: parent.verticalCenter
                            visible: other.text.length === 0
                            text: "Something else…"
                            color: AppTheme.textHint
                            font: other.font
                        }
                    }
                }
                Rectangle {
                    visible: block.modelData.options.length === 0
                    width: block.width
                    height: Math.max(96, free.implicitHeight + QmScale.h(28))
                    radius: QmScale.r(12)
                    color: AppTheme.inputBackground
                    border.width: free.activeFocus ? 2 : 1
                    border.color: free.activeFocus ? AppTheme.textPrimary : AppTheme.dividerColor
                    TextEdit {
                        id: free
                        objectName: "freeTextField"
                        Accessible.role: Accessible.EditableText
                        Accessible.name: questions.hintFor(block.modelData.question)
                        // Tab moves on and Shift+Tab back, as from any field; Ctrl+Tab types a tab.
                        activeFocusOnTab: true
                        Keys.onTabPressed: (event) => {
                            if (event.modifiers & Qt.ControlModifier)
                                free.insert(free.cursorPosition, "\t")
                            else
                                free.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                        }
                        Keys.onBacktabPressed: free.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                        anchors.fill: parent
                        anchors.margins: QmScale.w(14)
                        text: questions.freeText(block.modelData.question)
                        color: AppTheme.textPrimary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: QmScale.sp(15)
                        wrapMode: TextEdit.Wrap
                        onTextChanged: questions.setFreeText(block.modelData.question, text)
                        Text {
                            Accessible.ignored: true
                            width: parent.width
                            wrapMode: Text.Wrap
                            visible: free.text.length === 0
                            text: questions.hintFor(block.modelData.question)
                            color: AppTheme.textHint
                            font: free.font
                        }
                    }
                }
            }
        }

        Row {
            width: parent.width
            spacing: QmScale.w(8)
            QmIcon { size: QmScale.sp(14); color: AppTheme.textSecondary; markup: AuthIcons.lock }
            Text {
                width: parent.width - QmScale.w(24)
                wrapMode: Text.Wrap
                text: "Private to you, and used only to make what your avatar tells you actually fit your life"
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(12)
            }
        }

        bottomBar: GradientButton {
            objectName: "questionContinue"
            anchors.centerIn: parent
            width: Math.min(parent.width - QmScale.w(36), QmScale.w(560))
            height: QmScale.h(52)
            label: questions.ctaLabel
            trailingIcon: AuthIcons.forward
            active: questions.complete
            onClicked: screen.proceed()
        }
    }
}
