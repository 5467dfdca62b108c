pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// Step 1 of 6: the avatar's name (checked for availability as it is typed), an
// optional picture used as it is, an age range, a gender and a bio.
Item {
    id: screen
    objectName: "avatarNameScreen"
    property var page: ({})
    readonly property FirstTimeFlowController flow: FirstRun.controller()
    property string picture: ""
    property string age: ""
    property string gender: ""
    property string bio: ""

    AvatarNameCheck { id: check }
    Component.onDestruction: check.close()
    // What was given before (this run, or a kept draft) is shown again.
    Component.onCompleted: {
        flow.noteStep(1)
        if (flow.name.length > 0)
            nameInput.text = flow.name
        picture = flow.useSelfieAsIs ? flow.selfiePath : ""
        age = flow.age
        gender = flow.gender
        ageChoice.currentIndex = ageChoice.find(age)
        genderChoice.currentIndex = genderChoice.find(gender)
        if (flow.bio.length > 0)
            bioInput.text = flow.bio
    }

    function proceed() {
        if (!check.canContinue)
            return
        flow.name = check.name.trim()
        flow.selfiePath = picture
        flow.useSelfieAsIs = picture.length > 0
        flow.age = age
        flow.gender = gender
        flow.bio = bio.trim()
        if (picture.length > 0)
            flow.startUploadSelfieEarly()
        Navigator.push("AvatarDescriptionScreen", {}, true)
    }

    OnboardingScreenFrame {
        anchors.fill: parent

        Item {
            width: parent.width
            height: QmScale.h(36)
            QmIcon {
                objectName: "nameBack"
                size: QmScale.sp(24)
                color: AppTheme.textPrimary
                markup: AuthIcons.back
                QmTapArea {
                    objectName: "nameBackTap"
                    anchors.fill: parent
                    anchors.margins: -8
                    ringRadius: width / 2
                    name: "Back"
                    onTapped: Navigator.offAll("WelcomeLoginScreen")
                }
            }
        }
        OnboardingProgress { width: parent.width; step: 1 }
        Text {
            objectName: "nameTitle"
            text: "Create Your Avatar"
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(30)
            font.weight: Font.ExtraBold
        }

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: QmScale.w(120)
            height: width
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: AppTheme.cardColor
                border.width: 2
                border.color: "#FF8B5CF6"
                clip: true
                Image {
                    objectName: "namePicture"
                    anchors.fill: parent
                    anchors.margins: 2
                    visible: screen.picture.length > 0
                    source: screen.picture.length > 0 ? "file://" + screen.picture : ""
                    fillMode: Image.PreserveAspectCrop
                }
                QmIcon {
                    anchors.centerIn: parent
                    visible: screen.picture.length === 0
                    size: QmScale.sp(48)
                    color: AppTheme.textSecondary
                    markup: AuthIcons.user
                }
                // Tab reaches the circle (a ring shows round it); Enter or Space
                // opens the picture sheet as a click does.
                QmTapArea {
                    objectName: "namePictureTap"
                    anchors.fill: parent
                    ringRadius: width / 2
                    name: screen.picture.length > 0 ? "Change the photo" : "Add a photo (optional)"
                    onTapped: ImagePopup.showImageBottomSheet("picture", function(path) {
                        if (path)
                            screen.picture = String(path)
                    })
                }
            }
            Rectangle {
                objectName: "cameraBadge"
                visible: screen.picture.length === 0
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                width: QmScale.w(34); height: width; radius: width / 2
                color: "#FF8B5CF6"
                QmIcon { anchors.centerIn: parent; size: QmScale.sp(16); color: "white"; markup: AuthIcons.camera }
            }
            Rectangle {
                objectName: "removePicture"
                visible: screen.picture.length > 0
                anchors.right: parent.right
                anchors.top: parent.top
                width: QmScale.w(30); height: width; radius: width / 2
                color: "#FFEF4444"
                QmIcon { anchors.centerIn: parent; size: QmScale.sp(14); color: "white"; markup: AuthIcons.close }
                QmTapArea {
                    objectName: "removePictureTap"
                    anchors.fill: parent
                    ringRadius: width / 2
                    name: "Remove the photo"
                    onTapped: screen.picture = ""
                }
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: screen.picture.length > 0 ? "Using your photo as-is (no AI generation)" : "Tap to add a photo (optional)"
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(13)
        }

        Rectangle {
            width: parent.width
            height: QmScale.h(52)
            radius: QmScale.r(14)
            color: AppTheme.inputBackground
            border.width: nameInput.activeFocus ? 2.5 : 1.5
            border.color: nameInput.activeFocus && check.message.length === 0 ? AppTheme.textPrimary
                        : check.available ? AppTheme.successColor
                        : (check.message.length > 0 ? AppTheme.dangerColor : AppTheme.dividerColor)
            TextInput {
                id: nameInput
                objectName: "avatarNameInput"
                x: QmScale.w(16)
                width: parent.width - QmScale.w(56)
                anchors.verticalCenter: parent.verticalCenter
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(16)
                clip: true
                onTextChanged: check.name = text
                onCursorPositionChanged: if (activeFocus) check.name = text
                activeFocusOnTab: true
                Accessible.role: Accessible.EditableText
                Accessible.name: "Avatar name"
                Accessible.description: check.message
                Text {
                    Accessible.ignored: true
                    anchors.verticalCenter: parent.verticalCenter
                    visible: nameInput.text.length === 0
                    text: "Avatar name"
                    color: AppTheme.textHint
                    font: nameInput.font
                }
            }
            QmSpinner {
                objectName: "nameChecking"
                visible: check.checking
                anchors.right: parent.right
                anchors.rightMargin: QmScale.w(14)
                anchors.verticalCenter: parent.verticalCenter
                width: QmScale.w(18); height: width
                strokeWidth: 2
            }
        }
        Row {
            objectName: "nameMessage"
            visible: check.message.length > 0
            spacing: QmScale.w(6)
            QmIcon {
                size: QmScale.sp(16)
                color: check.available ? AppTheme.successColor : AppTheme.dangerColor
                markup: check.available ? AuthIcons.checkCircle : AuthIcons.info
            }
            Text {
                objectName: "nameMessageText"
                text: check.message
                color: check.available ? AppTheme.successColor : AppTheme.dangerColor
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(13)
            }
        }

        Row {
            width: parent.width
            spacing: QmScale.w(12)
            ChoiceBox {
                id: ageChoice
                objectName: "ageChoice"
                width: (parent.width - parent.spacing) / 3
                hint: "Age"
                model: ["13 to 17", "18 to 24", "25 to 34", "35 to 44", "45 to 54", "55+"]
                onPicked: function(value) { screen.age = value }
            }
            ChoiceBox {
                id: genderChoice
                objectName: "genderChoice"
                width: (parent.width - parent.spacing) * 2 / 3
                hint: "Gender"
                model: ["Male", "Female", "Others", "Prefer not to say"]
                onPicked: function(value) { screen.gender = value }
            }
        }

        Rectangle {
            width: parent.width
            height: QmScale.h(76)
            radius: QmScale.r(14)
            color: AppTheme.inputBackground
            border.width: bioInput.activeFocus ? 2 : 1
            border.color: bioInput.activeFocus ? AppTheme.textPrimary : AppTheme.dividerColor
            TextEdit {
                id: bioInput
                objectName: "bioInput"
                Accessible.role: Accessible.EditableText
                Accessible.name: "Avatar background/bio (optional)"
                // Tab moves on and Shift+Tab back, as from any field; Ctrl+Tab types a tab.
                activeFocusOnTab: true
                Keys.onTabPressed: (event) => {
                    if (event.modifiers & Qt.ControlModifier)
                        bioInput.insert(bioInput.cursorPosition, "\t")
                    else
                        bioInput.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                }
                Keys.onBacktabPressed: bioInput.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                anchors.fill: parent
                anchors.margins: QmScale.w(14)
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(15)
                wrapMode: TextEdit.Wrap
                onTextChanged: screen.bio = text
                Text {
                    Accessible.ignored: true
                    visible: bioInput.text.length === 0
                    text: "Avatar background/bio (optional)"
                    color: AppTheme.textHint
                    font: bioInput.font
                }
            }
        }

        GradientButton {
            objectName: "nameContinue"
            width: parent.width
            label: "Continue"
            active: check.canContinue
            onClicked: screen.proceed()
        }
    }
}
