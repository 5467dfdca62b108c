import QtQuick
import Quillmere

// The banner over the pages that tells damaged files the program went on without,
// once, until the person closes it. What it says is made the first time there is
// something to tell, not at every start.
Item {
    id: banner
    objectName: "damageNoticeBanner"

    visible: DamageNotices.shown
    width: Math.min(parent ? parent.width - 32 : 720, 720)
    height: visible ? body.implicitHeight : 0

    // qmllint disable unqualified
    Loader {
        id: body
        active: DamageNotices.shown
        width: banner.width
        sourceComponent: Rectangle {
            width: banner.width
            implicitHeight: column.implicitHeight + 28
            radius: 12
            color: AppTheme.cardColorElevated
            border.width: 1
            border.color: AppTheme.warningColor

            Row {
                x: 16
                y: 14
                spacing: 12
                Text {
                    text: "\uf071"
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 18
                    color: AppTheme.warningColor
                }
                Column {
                    id: column
                    width: banner.width - 16 - 30 - 12 - close.width - 16
                    spacing: 4
                    Text {
                        objectName: "damageNoticeTitle"
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: DamageNotices.title
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: AppTheme.textPrimary
                    }
                    Text {
                        objectName: "damageNoticeText"
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: DamageNotices.text
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        color: AppTheme.textSecondary
                    }
                }
            }
            Text {
                id: close
                objectName: "damageNoticeClose"
                anchors.right: parent.right
                anchors.rightMargin: 16
                y: 14
                text: "OK"
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: AppTheme.accentColor
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -8
                    cursorShape: Qt.PointingHandCursor
                    onClicked: DamageNotices.dismiss()
                }
            }
        }
    }
}
