import QtQuick
import Quillmere

// A full-width option row: a gradient icon disc, a bold title over a subtitle, and a
// chevron. A tap anywhere on the row, or Enter or Space with the keys on it, runs it.
Item {
    id: root
    property string icon: ""
    property string title: ""
    property string subtitle: ""
    signal tap()

    implicitWidth: 300
    implicitHeight: Math.max(QmScale.w(40), texts.implicitHeight) + QmScale.h(24)

    Rectangle {
        objectName: "glassOptionBox"
        anchors.fill: parent
        radius: QmScale.r(12)
        color: AppTheme.isLightMode ? Qt.rgba(0x9E / 255, 0x9E / 255, 0x9E / 255, 0.06) : Qt.rgba(1, 1, 1, 0.08)
        border.width: 1
        border.color: AppTheme.dividerColor
    }

    SoftShadow {
        anchors.fill: disc
        radius: disc.radius
        color: Qt.rgba(0x66 / 255, 0x7E / 255, 0xEA / 255, 0.35)
        offsetY: 6
        blur: 12
    }
    Rectangle {
        id: disc
        x: QmScale.w(14)
        anchors.verticalCenter: parent.verticalCenter
        width: QmScale.w(40)
        height: width
        radius: width / 2
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#667EEA" }
            GradientStop { position: 1; color: "#764BA2" }
        }
        QmFaIcon {
            anchors.centerIn: parent
            text: root.icon
            size: QmScale.w(20)
            color: "white"
        }
    }

    Column {
        id: texts
        anchors.left: disc.right
        anchors.leftMargin: QmScale.w(12)
        anchors.right: chevron.left
        anchors.rightMargin: QmScale.w(8)
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: "glassOptionTitle"
            width: parent.width
            text: root.title
            elide: Text.ElideRight
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(14)
            font.bold: true
            color: AppTheme.textPrimary
        }
        Text {
            objectName: "glassOptionSubtitle"
            width: parent.width
            text: root.subtitle
            wrapMode: Text.WordWrap
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(12)
            color: AppTheme.isLightMode ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
        }
    }

    QmFaIcon {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: QmScale.w(14)
        anchors.verticalCenter: parent.verticalCenter
        text: "\uf054"
        size: QmScale.w(14)
        color: AppTheme.isLightMode ? "#78787F" : "#9B9B9B"
    }

    // A click, Enter or Space runs it; a screen reader meets a button named by the title
    // and told the subtitle.
    QmTapArea {
        objectName: "glassOptionArea"
        anchors.fill: parent
        name: root.title
        description: root.subtitle
        ringRadius: QmScale.r(12)
        onTapped: root.tap()
    }
}
