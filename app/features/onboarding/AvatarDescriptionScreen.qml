pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// Step 2 of 6: a description of the avatar's look and style words, in the order they
// were chosen.
Item {
    id: screen
    objectName: "avatarDescriptionScreen"
    property var page: ({})
    readonly property FirstTimeFlowController flow: FirstRun.controller()
    readonly property var styles: ["Cinematic", "Editorial", "Futuristic", "Minimal", "Luxury", "Streetwear",
                                   "Anime", "Fantasy", "Cyberpunk", "Elegant", "Vintage", "Abstract"]
    property var chosen: []
    property string description: ""

    Component.onCompleted: {
        flow.noteStep(2)
        if (flow.avatarDescription.length > 0)
            descriptionInput.text = flow.avatarDescription
        const kept = []
        for (let i = 0; i < flow.selectedStyles.length; ++i)
            kept.push(flow.selectedStyles[i])
        chosen = kept
    }

    function toggle(word) {
        const next = chosen.slice()
        const at = next.indexOf(word)
        if (at >= 0)
            next.splice(at, 1)
        else
            next.push(word)
        chosen = next
    }

    function proceed() {
        if (description.trim().length === 0)
            return
        flow.avatarDescription = description.trim()
        flow.selectedStyles = chosen
        Navigator.pushNamed("/onboarding-question-3", "OnboardingQuestionFlow.focus")
    }

    OnboardingScreenFrame {
        anchors.fill: parent
        barHeight: QmScale.h(88)

        // The row where the first step has its back arrow: every step starts its
        // progress bar at the same height, so a step never looks scrolled.
        Item { objectName: "onboardingHeaderRow"; width: parent.width; height: QmScale.h(36) }
        OnboardingProgress { width: parent.width; step: 2 }
        Text {
            text: "Describe your avatar"
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(30)
            font.weight: Font.ExtraBold
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "Tell us how your digital self should look — the more detail, the better."
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(15)
        }
        Rectangle {
            width: parent.width
            height: QmScale.h(150)
            radius: QmScale.r(16)
            color: AppTheme.inputBackground
            border.width: descriptionInput.activeFocus ? 2 : 1
            border.color: descriptionInput.activeFocus ? AppTheme.textPrimary : AppTheme.dividerColor
            // A tap anywhere in the box puts the caret in the description.
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.IBeamCursor
                onClicked: descriptionInput.forceActiveFocus()
            }
            Flickable {
                id: descFlick
                anchors.fill: parent
                anchors.margins: QmScale.w(14)
                contentHeight: descriptionInput.implicitHeight
                interactive: contentHeight > height
                clip: true
                TextEdit {
                    id: descriptionInput
                    objectName: "descriptionInput"
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Describe your avatar"
                    // Tab moves on and Shift+Tab back, as from any field; Ctrl+Tab types a tab.
                    activeFocusOnTab: true
                    Keys.onTabPressed: (event) => {
                        if (event.modifiers & Qt.ControlModifier)
                            descriptionInput.insert(descriptionInput.cursorPosition, "\t")
                        else
                            descriptionInput.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                    }
                    Keys.onBacktabPressed: descriptionInput.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                    width: descFlick.width
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(15)
                    wrapMode: TextEdit.Wrap
                    onTextChanged: screen.description = text
                    Text {
                        Accessible.ignored: true
                        width: parent.width
                        wrapMode: Text.Wrap
                        visible: descriptionInput.text.length === 0
                        text: "E.g., A cinematic digital creator with sharp features, confident posture, neutral-toned streetwear, and soft studio lighting..."
                        color: AppTheme.textHint
                        font: descriptionInput.font
                    }
                }
            }
        }
        Row {
            spacing: QmScale.w(8)
            QmIcon { size: QmScale.sp(16); color: "#FFF59E0B"; markup: AuthIcons.bulb }
            Text {
                text: "Mention outfit, mood, lighting, background, and aesthetic."
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(13)
            }
        }
        Text {
            text: "Choose a style"
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(18)
            font.weight: Font.Bold
        }
        Text {
            text: "Select one or more to shape your avatar’s look."
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(14)
        }
        Flow {
            width: parent.width
            spacing: QmScale.w(10)
            Repeater {
                model: screen.styles
                Rectangle {
                    id: chip
                    required property string modelData
                    readonly property bool picked: screen.chosen.indexOf(modelData) >= 0
                    objectName: "style_" + modelData
                    Accessible.role: Accessible.CheckBox
                    Accessible.name: modelData + " style"
                    Accessible.checkable: true
                    Accessible.checked: chip.picked
                    Accessible.focusable: true
                    Accessible.onToggleAction: screen.toggle(chip.modelData)
                    Accessible.onPressAction: screen.toggle(chip.modelData)
                    activeFocusOnTab: true
                    Keys.onSpacePressed: screen.toggle(chip.modelData)
                    Keys.onReturnPressed: screen.toggle(chip.modelData)
                    width: chipText.implicitWidth + QmScale.w(32)
                    height: QmScale.h(38)
                    radius: height / 2
                    color: picked ? "#FF8B5CF6" : AppTheme.cardColor
                    border.width: chip.activeFocus ? 2 : (picked ? 0 : 1)
                    border.color: chip.activeFocus ? AppTheme.textPrimary : AppTheme.dividerColor
                    Behavior on color { ColorAnimation { duration: 160 } }
                    Text {
                        id: chipText
                        anchors.centerIn: parent
                        text: chip.modelData
                        color: chip.picked ? "white" : AppTheme.textPrimary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: QmScale.sp(14)
                        font.weight: chip.picked ? Font.Bold : Font.Normal
                    }
                    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: screen.toggle(chip.modelData) }
                }
            }
        }

        bottomBar: GradientButton {
            objectName: "descriptionContinue"
            anchors.centerIn: parent
            width: Math.min(parent.width - QmScale.w(36), QmScale.w(560))
            height: QmScale.h(52)
            label: "Continue"
            trailingIcon: AuthIcons.sparkles
            active: screen.description.trim().length > 0
            onClicked: screen.proceed()
        }
    }
}
