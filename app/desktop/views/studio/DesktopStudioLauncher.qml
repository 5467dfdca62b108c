import QtQuick
import QtQuick.Controls
import Quillmere

// The Video Studio page: editing happens in the studio on the website, so the page
// presents it, hands its address to the browser ("Open Video Studio") and lists what
// the studio offers. A failure to reach the browser says where to go instead; the
// text stays until the next press.
Item {
    id: launcher
    objectName: "desktopStudioLauncher"
    property var page: ({})
    // The scene list the studio opens on, and the words that name its video.
    property string sceneListId: ""
    property string videoDescription: ""
    // Open the studio on the scene list as soon as the page shows.
    property bool openOnArrival: false

    StudioLauncherState { id: studio; objectName: "studioLauncherState"; sceneListId: launcher.sceneListId }
    Component.onCompleted: if (openOnArrival && sceneListId.length > 0) studio.openStudio()

    Rectangle { anchors.fill: parent; color: QmDt.contentBg }

    // A refusal's text is scrolled into view: below the button it can lie under the
    // bottom edge of a short window.
    function revealError() {
        if (!errorLine.visible)
            return
        const top = column.y + errorLine.y - 16
        const bottom = column.y + errorLine.y + errorLine.height + 16
        const end = Math.max(0, scroller.contentHeight - scroller.height)
        if (bottom > scroller.contentY + scroller.height)
            scroller.contentY = Math.min(end, bottom - scroller.height)
        else if (top < scroller.contentY)
            scroller.contentY = Math.max(0, top)
    }

    Flickable {
        id: scroller
        onHeightChanged: launcher.revealError()
        onContentHeightChanged: launcher.revealError()
        objectName: "studioLauncherScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 96)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: column
            width: Math.min(680, scroller.width - 48)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(48, (scroller.height - implicitHeight) / 2)
            spacing: 20

            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 84
                height: 84
                // The mark's soft shadow in the accent colour.
                SoftShadow {
                    objectName: "studioMarkShadow"
                    anchors.fill: parent
                    radius: 22
                    offsetY: 14
                    blur: 40
                    color: Qt.rgba(QmDt.accent.r, QmDt.accent.g, QmDt.accent.b, 0.32)
                }
                Rectangle {
                    objectName: "studioMark"
                    anchors.fill: parent
                    radius: 22
                    color: "transparent"
                    // Diagonal: from the accent at 90 % (top left) to the accent mixed towards purple.
                    QmDiagonalFill {
                        objectName: "studioMarkFill"
                        anchors.fill: parent
                        radius: parent.radius
                        from: Qt.rgba(QmDt.accent.r, QmDt.accent.g, QmDt.accent.b, 0.9)
                        to: Qt.tint(QmDt.accent, Qt.rgba(0.5, 0.2, 0.8, 0.55))
                    }
                    QmFaIcon {
                        anchors.centerIn: parent
                        text: "\ue131"
                        size: 40
                        color: QmDt.light ? "#FFFFFF" : "#06121C"
                    }
                }
            }

            QmDtText {
                objectName: "studioTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                textStyle: "display"
                font.pixelSize: 30
                text: "Video Studio"
            }

            QmDtText {
                objectName: "studioIntro"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                textStyle: "body"
                font.pixelSize: 14
                wrapMode: Text.Wrap
                maximumLineCount: 4
                text: "Editing happens in the Quillmere Studio \u2014 a full timeline editor in your browser. "
                      + "It works on the same projects and media as this app."
            }

            QmDtText {
                objectName: "studioSceneLine"
                visible: launcher.sceneListId.length > 0
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                textStyle: "label"
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                text: launcher.videoDescription.length > 0
                      ? "Your video \u201c" + launcher.videoDescription + "\u201d opens in the studio on its scene list."
                      : "Your video opens in the studio on its scene list."
            }

            StudioOpenButton {
                anchors.horizontalCenter: parent.horizontalCenter
                opening: studio.opening
                onOpen: studio.openStudio()
            }

            QmDtText {
                id: errorLine
                objectName: "studioError"
                visible: studio.errorText.length > 0
                onVisibleChanged: launcher.revealError()
                onYChanged: launcher.revealError()
                onHeightChanged: launcher.revealError()
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                textStyle: "label"
                wrapMode: Text.Wrap
                maximumLineCount: 3
                color: "#E5484D"
                text: studio.errorText
            }

            StudioCapabilities { width: parent.width }
        }
    }
}
