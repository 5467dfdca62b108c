pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The six intro pages before the welcome sign-in screen: a picture, a title and a
// line each, the page dots and the button ("next", "get started").
Rectangle {
    id: screen
    objectName: "onboardingView"
    property var page: ({})
    color: "black"
    readonly property OnboardingController controller: Intro.controller()
    Component.onDestruction: Intro.release()
    // The button is where the keys start: Enter or Space goes on from the first page
    // without a Tab first.
    Component.onCompleted: introButton.forceActiveFocus()

    readonly property var pages: [
        { title: "Hello, You", text: "Ready to meet your AI companion?", size: 20, height: 1400, left: -30, top: 0 },
        { title: "It Listens", text: "Tell it your thoughts and ideas. It finds the pattern.", size: 20, height: 1050, left: 0, top: 30 },
        { title: "It Remembers", text: "Tell it once. It never forgets.", size: 20, height: 1100, left: 0, top: -50 },
        { title: "It Builds", text: "Songs, videos, shows. Half an idea is enough.", size: 19, height: 800, left: 0, top: -20 },
        { title: "It Asks First", text: "It drafts your posts. Nothing goes out until you approve it.", size: 19, height: 800, left: 0, top: 0 },
        { title: "Create Your Avatar", text: "How you present yourself, with a real, verified person behind it.", size: 19, height: 800, left: 0, top: 0 }
    ]

    ListView {
        id: pager
        objectName: "introPager"
        anchors.fill: parent
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        highlightMoveDuration: 500
        boundsBehavior: Flickable.DragOverBounds
        model: screen.pages
        currentIndex: screen.controller.currentPage
        onCurrentIndexChanged: screen.controller.currentPage = currentIndex
        clip: true

        delegate: Item {
            id: introPage
            required property var modelData
            required property int index
            width: pager.width
            height: pager.height
            clip: true

            readonly property bool wide: width > 0 && height > 0 && width >= height

            // The wide picture covers the page; the narrow one is placed at its offsets.
            Image {
                objectName: "introPicture" + introPage.index
                x: introPage.wide ? 0 : QmScale.w(introPage.modelData.left)
                y: introPage.wide ? 0 : QmScale.h(introPage.modelData.top)
                width: introPage.wide ? introPage.width : introPage.width - x
                height: introPage.wide ? introPage.height
                                       : Math.max(QmScale.h(introPage.modelData.height), introPage.height)
                source: QmAssets.introPicture(introPage.index + 1, introPage.wide)
                sourceSize.width: width
                sourceSize.height: height
                fillMode: Image.PreserveAspectCrop
                horizontalAlignment: introPage.wide ? Image.AlignLeft : Image.AlignHCenter
                verticalAlignment: introPage.wide ? Image.AlignVCenter : Image.AlignTop
            }
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0.0; color: "transparent" }
                    GradientStop { position: 0.4; color: "transparent" }
                    GradientStop { position: 0.85; color: Qt.rgba(0, 0, 0, 0.8) }
                    GradientStop { position: 1.0; color: "black" }
                }
            }
            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: QmScale.h(150)
                width: Math.min(parent.width - QmScale.w(48), QmScale.w(560))
                spacing: QmScale.h(10)
                Text {
                    objectName: "introTitle" + introPage.index
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    text: introPage.modelData.title
                    color: "white"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(26)
                    font.weight: Font.Bold
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    text: introPage.modelData.text
                    color: "white"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(introPage.modelData.size)
                }
            }
        }
    }

    Column {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: QmScale.h(32)
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - QmScale.w(48), QmScale.w(420))
        spacing: QmScale.h(20)

        Row {
            objectName: "introDots"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 4
            Repeater {
                model: screen.pages.length
                Rectangle {
                    required property int index
                    width: index === screen.controller.currentPage ? 24 : 8
                    height: 8
                    radius: 4
                    color: index === screen.controller.currentPage ? AppColors.buttonColor : "#FF9E9E9E"
                }
            }
        }
        AppButton {
            id: introButton
            objectName: "introButton"
            width: parent.width
            label: { screen.controller.currentPage; return Tr.t(screen.controller.buttonKey()) }
            action: function() {
                if (screen.controller.advance())
                    Navigator.offAll("WelcomeLoginScreen")
            }
        }
    }
}
