pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The notice shown before the system's request for background location: a title,
// the scrollable explanation and the two choices "Not now" and "Continue". Tapping
// outside does nothing; Escape counts as "Not now".
FocusScope {
    id: root
    objectName: "locationDisclosureDialog"
    anchors.fill: parent

    property var route: null
    property string bodyText: ""

    Keys.onEscapePressed: if (route) route.close(false)

    // A choice: its words in the accent colour on a pill that tints while pressed.
    // Tab reaches it with a ring, Enter or Space presses it; Tab and Shift+Tab go from
    // one choice to the other and never to the page under the veil. The keys start on
    // "Continue".
    component Choice: Rectangle {
        id: choice
        required property string name
        required property string label
        property Choice next: null
        property bool startsWithKeys: false
        readonly property alias area: area
        objectName: "locationDisclosure_" + name
        width: choiceLabel.implicitWidth + 24
        height: 40
        radius: 20
        color: area.pressed ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g,
                                      AppTheme.accentColor.b, 0.12) : "transparent"
        Text {
            id: choiceLabel
            objectName: "locationDisclosureLabel_" + choice.name
            anchors.centerIn: parent
            text: choice.label
            color: AppTheme.accentColor
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            font.weight: Font.Medium
        }
        QmTapArea {
            id: area
            objectName: "locationDisclosureTap_" + choice.name
            anchors.fill: parent
            name: choice.label
            ringRadius: choice.radius
            ringColor: AppTheme.accentColor
            focus: choice.startsWithKeys
            KeyNavigation.tab: choice.next ? choice.next.area : null
            KeyNavigation.backtab: choice.next ? choice.next.area : null
            onTapped: if (root.route) root.route.press(choice.name)
        }
    }

    Rectangle {
        objectName: "locationDisclosureVeil"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.54)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: function(wheel) { wheel.accepted = true }
        }
    }

    Rectangle {
        id: card
        objectName: "locationDisclosureCard"
        anchors.centerIn: parent
        width: Math.max(Math.min(560, root.width - 80), Math.min(280, root.width))
        height: Math.min(column.implicitHeight, root.height - 48)
        radius: 28
        color: AppTheme.sheetBackground
        clip: true

        MouseArea { anchors.fill: parent }

        Column {
            id: column
            width: card.width
            topPadding: 24

            Text {
                id: titleText
                objectName: "locationDisclosureTitle"
                x: 24
                width: parent.width - 48
                text: "Use your location in the background"
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(17)
                wrapMode: Text.Wrap
            }

            Item { width: 1; height: 16 }

            Flickable {
                id: body
                objectName: "locationDisclosureBody"
                x: 24
                width: parent.width - 48
                readonly property real otherHeight: column.topPadding + titleText.height + 16 + actions.height
                height: Math.max(0, Math.min(bodyText.implicitHeight, root.height - 48 - otherHeight))
                contentWidth: width
                contentHeight: bodyText.implicitHeight
                clip: true
                interactive: contentHeight > height
                boundsBehavior: Flickable.StopAtBounds

                Text {
                    id: bodyText
                    objectName: "locationDisclosureText"
                    width: body.width
                    text: root.bodyText
                    color: AppTheme.textSecondary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(14)
                    lineHeightMode: Text.ProportionalHeight
                    lineHeight: 1.45
                    wrapMode: Text.Wrap
                }
            }

            Item {
                id: actions
                width: parent.width
                height: 24 + row.height + 24
                Row {
                    id: row
                    anchors.right: parent.right
                    anchors.rightMargin: 24
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Choice { id: notNow; name: "notNow"; label: "Not now"; next: continueChoice }
                    Choice { id: continueChoice; name: "continue"; label: "Continue"; next: notNow; startsWithKeys: true }
                }
            }
        }
    }
}
