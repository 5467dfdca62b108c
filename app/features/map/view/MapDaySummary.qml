pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The sheet's day: a progress ring while loading; "Nothing recorded here" for a day
// without tracking; else the headline, four totals, "Your day" with the unrecorded
// time, the timeline of stays, trips and gaps, and the entries written without a
// location. A stay opens its place; a trip asks how it was made.
Column {
    id: summary
    required property MapViewController controller
    signal placeOpened(string placeId)
    spacing: 12

    Item {
        objectName: "mapDayLoading"
        visible: summary.controller.loading
        width: parent.width
        height: 60
        Rectangle {
            anchors.centerIn: parent
            width: 26
            height: 26
            radius: 13
            color: "transparent"
            border.width: 3
            border.color: AppTheme.accentColor
            RotationAnimation on rotation { running: summary.controller.loading; loops: Animation.Infinite; from: 0; to: 360; duration: 900 }
            Rectangle { width: 7; height: 7; radius: 3.5; color: AppTheme.sheetBackground; x: 2; y: 2 }
        }
    }

    Column {
        objectName: "mapDayEmpty"
        visible: !summary.controller.loading && !summary.controller.tracked
        width: parent.width
        spacing: 6
        topPadding: 10
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "\uf14e"
            color: AppTheme.textHint
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 28
            Rectangle { anchors.centerIn: parent; width: 36; height: 2; rotation: 45; color: AppTheme.textHint }
        }
        Text {
            objectName: "mapSheetTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Nothing recorded here"
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "mapDayEmptyMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: summary.controller.emptyMessage
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
        }
    }

    Column {
        objectName: "mapDayTracked"
        visible: !summary.controller.loading && summary.controller.tracked
        width: parent.width
        spacing: 12

        Rectangle {
            objectName: "mapHeadline"
            visible: summary.controller.headline.length > 0
            width: parent.width
            height: headlineText.implicitHeight + 20
            radius: 12
            color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.1)
            Text {
                id: headlineText
                objectName: "mapHeadlineText"
                anchors.verticalCenter: parent.verticalCenter
                x: 12
                width: parent.width - 24
                text: summary.controller.headline
                wrapMode: Text.WordWrap
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
            }
        }
        Row {
            width: parent.width
            Repeater {
                model: summary.controller.stats
                delegate: Column {
                    id: stat
                    required property var modelData
                    width: summary.width / 4
                    spacing: 2
                    Text {
                        objectName: "mapStatValue"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: stat.modelData.value
                        color: AppTheme.textPrimary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 20
                        font.weight: Font.DemiBold
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: stat.modelData.caption
                        color: AppTheme.textSecondary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                    }
                }
            }
        }
        Item {
            width: parent.width
            height: yourDay.implicitHeight
            Text {
                id: yourDay
                text: "Your day"
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "mapUntracked"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: text.length > 0
                text: summary.controller.untrackedText
                color: AppTheme.textHint
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
            }
        }
        Column {
            width: parent.width
            Repeater {
                model: summary.controller.timeline
                delegate: MapTimelineRow {
                    width: summary.width
                    onStayTapped: placeId => summary.placeOpened(placeId)
                    onMoveTapped: index => summary.controller.openPicker(index)
                }
            }
        }
        Row {
            visible: summary.controller.unlocatedJournals.length > 0
            spacing: 8
            Text {
                text: "\uf3c5"
                color: AppTheme.textHint
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 13
                Rectangle { anchors.centerIn: parent; width: 16; height: 1.5; rotation: 45; color: AppTheme.textHint }
            }
            Text {
                text: "Written this day, without a location"
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
            }
        }
        Repeater {
            model: summary.controller.unlocatedJournals
            delegate: MapJournalCard {
                width: summary.width
                compact: false
            }
        }
    }
}
