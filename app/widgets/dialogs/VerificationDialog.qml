import QtQuick
import Quillmere

// The verification dialog: a centred card with an envelope in a circle, a title,
// the message (scrolling when long) and two buttons over a black veil. Tapping the
// veil does nothing; the buttons report to the route, whose opener decides whether
// they close it. Escape closes it without a value. The keys start on the first button
// and Tab goes round the dialog's choices only, never to the page under the veil.
FocusScope {
    id: root
    objectName: "verificationDialog"
    anchors.fill: parent

    property var route: null
    property string title: ""
    property string message: ""
    property string primaryLabel: ""
    property string secondaryLabel: ""
    // An optional third choice, an underlined link under the buttons.
    property string extraLabel: ""

    readonly property color accent: "#FF5212D1"

    // A screen reader meets the dialog by its title, reads its message, and reaches
    // each of its choices as a button (the link under them as a link).
    Accessible.role: Accessible.Dialog
    Accessible.name: root.title
    Accessible.description: root.message

    Keys.onEscapePressed: if (route) route.close()

    Rectangle {
        objectName: "verificationDialogVeil"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.7)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: function(wheel) { wheel.accepted = true }
        }
    }

    SoftShadow {
        anchors.fill: card
        radius: card.radius
        color: Qt.rgba(0, 0, 0, 0.4)
        offsetY: 10
        blur: 20
    }

    Rectangle {
        id: card
        objectName: "verificationDialogCard"
        anchors.centerIn: parent
        width: CustomDialogs.verificationDialogWidth(root.width)
        height: Math.min(column.implicitHeight, root.height * 0.8)
        radius: QmScale.r(20)
        color: AppTheme.scaffoldBackground
        border.width: 1
        border.color: AppTheme.cardBorderColor
        clip: true

        MouseArea { anchors.fill: parent }  // taps on the card stay on the card

        Column {
            id: column
            width: card.width
            height: card.height
            topPadding: QmScale.h(24)

            // The envelope in its circle.
            Rectangle {
                objectName: "verificationDialogIconCircle"
                anchors.horizontalCenter: parent.horizontalCenter
                width: QmScale.w(70)
                height: width
                radius: width / 2
                color: Qt.rgba(0x16 / 255, 0x1E / 255, 0x33 / 255, 0.5)
                QmIcon {
                    objectName: "verificationDialogIcon"
                    anchors.centerIn: parent
                    size: QmScale.sp(36)
                    color: root.accent
                    markup: '<rect width="20" height="16" x="2" y="4" rx="2"/>'
                            + '<path d="m22 7-8.97 5.7a1.94 1.94 0 0 1-2.06 0L2 7"/>'
                }
            }

            Item { width: 1; height: QmScale.h(16) }

            SubText {
                id: titleText
                objectName: "verificationDialogTitle"
                x: QmScale.w(24)
                width: parent.width - 2 * QmScale.w(24)
                height: implicitHeight
                text: root.title
                fontSize: QmScale.sp(20)
                weight: Font.Bold
                maxLines: 3
            }

            // The message scrolls when the card reaches its height limit.
            Flickable {
                id: body
                objectName: "verificationDialogBody"
                x: QmScale.w(24)
                width: parent.width - 2 * QmScale.w(24)
                readonly property real fullHeight: messageText.implicitHeight + 2 * QmScale.h(16)
                readonly property real otherHeight: column.topPadding + QmScale.w(70) + QmScale.h(16)
                                                     + titleText.height + buttons.height
                height: Math.max(0, Math.min(fullHeight, root.height * 0.8 - otherHeight))
                contentHeight: fullHeight
                contentWidth: width
                clip: true
                interactive: contentHeight > height
                boundsBehavior: Flickable.StopAtBounds

                Text {
                    id: messageText
                    objectName: "verificationDialogMessage"
                    y: QmScale.h(16)
                    width: body.width
                    text: root.message
                    color: "#FF9B9B9B"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(14)
                    lineHeightMode: Text.ProportionalHeight
                    lineHeight: 1.5
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Column {
                id: buttons
                x: QmScale.w(24)
                width: parent.width - 2 * QmScale.w(24)
                topPadding: QmScale.w(24)
                bottomPadding: QmScale.w(24)
                spacing: QmScale.h(12)

                AppButton {
                    id: primary
                    objectName: "verificationDialogPrimary"
                    width: parent.width
                    focus: true
                    KeyNavigation.tab: secondaryArea
                    KeyNavigation.backtab: extraArea.visible ? extraArea : secondaryArea
                    label: root.primaryLabel
                    action: function() { if (root.route) root.route.press("primary") }
                }

                Rectangle {
                    objectName: "verificationDialogSecondary"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: secondaryText.implicitWidth + 2 * QmScale.w(16)
                    height: secondaryText.implicitHeight + 2 * QmScale.h(8)
                    radius: QmScale.r(8)
                    color: secondaryArea.pressed ? Qt.rgba(0x52 / 255, 0x12 / 255, 0xD1 / 255, 0.12) : "transparent"
                    Text {
                        id: secondaryText
                        objectName: "verificationDialogSecondaryLabel"
                        anchors.centerIn: parent
                        text: root.secondaryLabel
                        color: root.accent
                        font.family: AppTheme.fontFamily
                        font.pixelSize: QmScale.sp(14)
                    }
                    QmTapArea {
                        id: secondaryArea
                        objectName: "verificationDialogSecondaryButton"
                        anchors.fill: parent
                        name: root.secondaryLabel
                        ringRadius: parent.radius
                        ringColor: root.accent
                        KeyNavigation.tab: extraArea.visible ? extraArea : primary
                        KeyNavigation.backtab: primary
                        onTapped: if (root.route) root.route.press("secondary")
                    }
                }

                Text {
                    objectName: "verificationDialogExtra"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: root.extraLabel.length > 0
                    text: root.extraLabel
                    color: AppTheme.textSecondary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(13)
                    font.underline: true
                    QmTapArea {
                        id: extraArea
                        objectName: "verificationDialogExtraLink"
                        KeyNavigation.tab: primary
                        KeyNavigation.backtab: secondaryArea
                        anchors.fill: parent
                        anchors.margins: -QmScale.w(4)
                        name: root.extraLabel
                        role: Accessible.Link
                        ringRadius: QmScale.r(4)
                        onTapped: if (root.route) root.route.press("extra")
                    }
                }
            }
        }
    }
}
