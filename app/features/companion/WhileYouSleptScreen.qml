pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// "While you slept": what the companion looked into overnight, one card per finding
// with its links, a draft it wrote for the person and "Useful" / "Not useful". It
// loads the last nights each time it opens, on a pull past the top and on "Try
// again", and shows the asked-for night or else the latest.
Item {
    id: screen
    objectName: "whileYouSleptScreen"

    // The page record; its arguments may name the night ("date").
    property var page: ({})
    property string date: page && page.arguments && page.arguments.date ? page.arguments.date : ""
    readonly property WhileYouSleptController controller: report
    readonly property color muted: AppTheme.textSecondary
    // The shown night as NightHistory::toView gives it.
    readonly property var shownNight: report.night

    WhileYouSleptController {
        id: report
        requestedDate: screen.date
        onCopied: QmToast.showBottomSnackbar("Copied", "", AppTheme.cardColor, 2000)
    }
    Component.onCompleted: report.start()

    function close() {
        const view = screen.StackView.view
        if (view && screen.StackView.index > 0)
            view.pop()
    }

    Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }

    Item {
        id: appBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        Text {
            objectName: "nightBack"
            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
            text: "\uf053"
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 18
            color: AppTheme.textPrimary
            MouseArea { anchors.fill: parent; anchors.margins: -8; onClicked: screen.close() }
        }
        Text {
            objectName: "nightTitle"
            anchors.centerIn: parent
            text: "While you slept"
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: AppTheme.textPrimary
        }
    }

    Item {
        id: body
        anchors { left: parent.left; right: parent.right; top: appBar.bottom; bottom: parent.bottom }

        BusyIndicator {
            objectName: "nightSpinner"
            anchors.centerIn: parent
            visible: report.loading
            running: visible
        }
        Column {
            objectName: "nightErrorState"
            anchors.centerIn: parent
            visible: !report.loading && report.error
            spacing: 8
            Text {
                objectName: "nightErrorText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Could not load the night."
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                color: AppTheme.textPrimary
            }
            Text {
                objectName: "nightTryAgain"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Try again"
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: AppTheme.accentColor
                MouseArea { anchors.fill: parent; anchors.margins: -8; onClicked: report.reload() }
            }
        }
        Text {
            objectName: "nightNothing"
            anchors.centerIn: parent
            width: parent.width - 48
            horizontalAlignment: Text.AlignHCenter
            visible: !report.loading && !report.error && !report.hasNight
            text: "Nothing from the night yet."
            wrapMode: Text.Wrap
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            color: screen.muted
        }

        Flickable {
            id: flick
            objectName: "nightReport"
            anchors.fill: parent
            visible: !report.loading && !report.error && report.hasNight
            contentHeight: reportColumn.implicitHeight + 32
            clip: true
            boundsBehavior: Flickable.DragAndOvershootBounds
            onDragEnded: if (contentY < -70) report.reload()

            Column {
                id: reportColumn
                x: 16
                y: 16
                width: flick.width - 32
                spacing: 12

                Text {
                    objectName: "nightDayLabel"
                    text: screen.shownNight.dayLabel || ""
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    color: screen.muted
                }
                Text {
                    objectName: "nightEmptyLine"
                    visible: text.length > 0
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: report.emptyLine
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                    color: AppTheme.textPrimary
                }
                Repeater {
                    model: screen.shownNight.items || []
                    delegate: NightFindingCard {
                        required property var modelData
                        width: reportColumn.width
                        item: modelData
                        onLinkTapped: (url) => report.openUrl(url)
                        onWhatsAppTapped: (text) => report.sendOnWhatsApp(text)
                        onCopyTapped: (text) => report.copy(text)
                        onFeedbackTapped: (value) => report.feedback(modelData.index, value)
                    }
                }
                Text {
                    objectName: "nightSkipped"
                    visible: text.length > 0
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: screen.shownNight.skippedLine || ""
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    color: screen.muted
                }
                Text {
                    objectName: "nightFooter"
                    text: screen.shownNight.footer || ""
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 11
                    color: screen.muted
                }
            }
        }
    }
}
