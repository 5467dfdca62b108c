pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The preference questions: one page per question, options as rows (one choice),
// free text as a field, "Next" and finally "Save Preferences".
Item {
    id: screen
    objectName: "preferencesScreen"
    property var page: ({})
    readonly property PreferencesController controller: PreferenceQuestions.open(screen)
    property int pageIndex: 0

    Connections {
        target: screen.controller
        function onCloseRequested() { Navigator.back() }
    }

    function goTo(index) {
        pageIndex = index
        pages.currentIndex = index
        controller.currentQuestionIndex = index
    }

    ThemedBackground {}
    MouseArea { anchors.fill: parent; onClicked: screen.forceActiveFocus() }

    Rectangle {
        objectName: "preferencesClose"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: QmScale.w(16)
        width: QmScale.w(40); height: width; radius: width / 2
        color: AppTheme.cardColor
        border.width: 1
        border.color: AppTheme.cardBorderColor
        z: 2
        QmIcon { anchors.centerIn: parent; size: QmScale.sp(18); color: AppTheme.textPrimary; markup: AuthIcons.close }
        MouseArea { anchors.fill: parent; onClicked: { screen.forceActiveFocus(); Navigator.back() } }
    }

    QmSpinner {
        objectName: "preferencesLoading"
        anchors.centerIn: parent
        visible: screen.controller.isLoading
        color: "#FF6C63FF"
    }

    ListView {
        id: pages
        objectName: "preferencesPages"
        visible: !screen.controller.isLoading
        anchors.top: parent.top
        anchors.topMargin: QmScale.h(72)
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: nav.top
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        highlightMoveDuration: 300
        clip: true
        model: screen.controller.prefs
        onCurrentIndexChanged: if (currentIndex !== screen.pageIndex) screen.goTo(currentIndex)

        delegate: Flickable {
            id: prefPage
            required property var modelData
            required property int index
            width: pages.width
            height: pages.height
            contentHeight: body.implicitHeight + 40
            clip: true
            Column {
                id: body
                width: Math.min(prefPage.width - QmScale.w(48), QmScale.w(520))
                x: (prefPage.width - width) / 2
                spacing: QmScale.h(12)
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: prefPage.modelData.question
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(20)
                    font.weight: Font.Bold
                }
                Text {
                    visible: prefPage.modelData.description.length > 0
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: prefPage.modelData.description
                    color: AppTheme.textSecondary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(14)
                }
                Repeater {
                    model: prefPage.modelData.options
                    Rectangle {
                        id: row
                        required property string modelData
                        required property int index
                        readonly property bool chosen: prefPage.modelData.selectedAnswer === modelData
                        objectName: "option_" + modelData
                        width: body.width
                        height: QmScale.h(52)
                        radius: QmScale.r(14)
                        color: chosen ? Qt.rgba(0.42, 0.39, 1, 0.14) : AppTheme.cardColor
                        border.width: chosen ? 2 : 1
                        border.color: chosen ? "#FF6C63FF" : AppTheme.dividerColor
                        Behavior on color { ColorAnimation { duration: 200 } }
                        Rectangle {
                            x: QmScale.w(14)
                            anchors.verticalCenter: parent.verticalCenter
                            width: QmScale.w(22); height: width; radius: width / 2
                            color: row.chosen ? "#FF6C63FF" : "transparent"
                            border.width: row.chosen ? 0 : 2
                            border.color: AppTheme.textHint
                            QmIcon { anchors.centerIn: parent; visible: row.chosen; size: QmScale.sp(14); color: "white"; markup: AuthIcons.check }
                        }
                        Text {
                            x: QmScale.w(48)
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.modelData
                            color: AppTheme.textPrimary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: QmScale.sp(15)
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: screen.controller.selectOption(row.modelData, prefPage.index)
                        }
                    }
                }
                Rectangle {
                    visible: prefPage.modelData.options.length === 0
                    width: body.width
                    height: QmScale.h(120)
                    radius: QmScale.r(16)
                    color: AppTheme.cardColor
                    border.width: 1
                    border.color: AppTheme.dividerColor
                    TextEdit {
                        id: answer
                        objectName: "preferenceFreeText"
                        anchors.fill: parent
                        anchors.margins: QmScale.w(14)
                        text: prefPage.modelData.selectedAnswer
                        color: AppTheme.textPrimary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: QmScale.sp(15)
                        wrapMode: TextEdit.Wrap
                        onTextChanged: if (text !== prefPage.modelData.selectedAnswer) screen.controller.setTextAnswer(prefPage.index, text)
                        Text {
                            visible: answer.text.length === 0
                            text: "Share your thoughts..."
                            color: AppTheme.textHint
                            font: answer.font
                        }
                    }
                }
            }
        }
    }

    Column {
        id: nav
        anchors.bottom: parent.bottom
        anchors.bottomMargin: QmScale.h(28)
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - QmScale.w(48), QmScale.w(420))
        spacing: QmScale.h(10)
        visible: !screen.controller.isLoading
        readonly property bool last: screen.pageIndex >= screen.controller.prefs.length - 1
        AppButton {
            objectName: "preferencesNext"
            width: parent.width
            label: nav.last ? "Save Preferences" : "Next"
            action: function() {
                if (nav.last)
                    screen.controller.saveAndClose()
                else
                    screen.goTo(screen.pageIndex + 1)
            }
        }
        Text {
            objectName: "preferencesCounter"
            anchors.horizontalCenter: parent.horizontalCenter
            text: (screen.pageIndex + 1) + "/" + screen.controller.prefs.length
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(13)
        }
    }
}
