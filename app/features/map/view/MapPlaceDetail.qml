pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The open place across all days: its name with a close mark, its visits, the name
// box ("What is this place?") or "Rename this place", the entries written there and
// every visit.
Column {
    id: detail
    required property MapViewController controller
    signal renameAsked(string label)
    spacing: 12

    Item {
        width: parent.width
        height: Math.max(title.implicitHeight, 32)
        Text {
            id: title
            objectName: "mapPlaceTitle"
            anchors.left: parent.left
            anchors.right: close.left
            anchors.verticalCenter: parent.verticalCenter
            text: detail.controller.openPlaceTitle
            elide: Text.ElideRight
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        MapRoundButton {
            id: close
            objectName: "mapPlaceClose"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            glyph: "\uf00d"
            label: "Close the place"
            onTapped: detail.controller.closePlace()
        }
    }
    Text {
        objectName: "mapPlaceVisits"
        visible: text.length > 0
        text: detail.controller.placeVisitsLine
        color: AppTheme.textSecondary
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
    }

    Rectangle {
        objectName: "mapNameBox"
        visible: detail.controller.placeNaming === "name"
        // A box that leaves the screen lets go of its text: the next one starts empty.
        onVisibleChanged: if (!visible) nameField.text = ""
        width: parent.width
        height: nameColumn.implicitHeight + 24
        radius: 14
        color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.08)
        border.color: AppTheme.accentColor
        Column {
            id: nameColumn
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 6
            Text {
                text: "What is this place?"
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Text {
                text: "Name it once and it stays named."
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
            }
            Row {
                width: parent.width
                spacing: 8
                TextField {
                    id: nameField
                    objectName: "mapNameField"
                    width: parent.width - nameSave.width - 8
                    placeholderText: "Home, the gym, mum's…"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    color: AppTheme.textPrimary
                    placeholderTextColor: AppTheme.textHint
                    background: Rectangle { radius: 10; color: AppTheme.inputBackground }
                    onAccepted: detail.controller.saveOpenPlaceName(text)
                }
                Rectangle {
                    id: nameSave
                    objectName: "mapNameSave"
                    width: 76
                    height: nameField.height
                    radius: 10
                    color: AppTheme.accentColor
                    Text {
                        anchors.centerIn: parent
                        visible: !detail.controller.namingBusy
                        text: "Save"
                        color: "white"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                    QmSpinner {
                        objectName: "mapNameSaveSpinner"
                        anchors.centerIn: parent
                        visible: detail.controller.namingBusy
                        running: visible
                        width: 16
                        height: 16
                        strokeWidth: 2
                        color: "white"
                    }
                    QmTapArea {
                        objectName: "mapNameSaveTap"
                        anchors.fill: parent
                        name: "Save"
                        ringRadius: parent.radius
                        onTapped: detail.controller.saveOpenPlaceName(nameField.text)
                    }
                }
            }
        }
    }
    Row {
        objectName: "mapRenameRow"
        visible: detail.controller.placeNaming === "rename"
        spacing: 6
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "\uf303"
            color: AppTheme.textHint
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 11
        }
        Text {
            text: "Rename this place"
            color: AppTheme.textHint
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            // The whole row, its pencil too, takes the tap, Tab and Enter or Space.
            QmTapArea {
                objectName: "mapRenameTap"
                anchors.fill: parent
                anchors.leftMargin: -22
                anchors.margins: -4
                name: "Rename this place"
                onTapped: detail.renameAsked(detail.controller.placeLabel)
            }
        }
    }

    Item {
        visible: detail.controller.placeLoading
        width: parent.width
        height: 48
        QmSpinner {
            objectName: "mapPlaceSpinner"
            anchors.centerIn: parent
            running: detail.controller.placeLoading
            width: 24
            height: 24
            strokeWidth: 3
            color: AppTheme.accentColor
        }
    }

    Column {
        visible: !detail.controller.placeLoading && detail.controller.placeDetailLoaded
        width: parent.width
        spacing: 8
        Text {
            visible: detail.controller.placeJournals.length > 0
            text: "What you wrote here"
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
        Repeater {
            model: detail.controller.placeJournals
            delegate: Column {
                id: written
                required property var modelData
                width: detail.width
                spacing: 4
                Text {
                    text: written.modelData.dateText
                    color: AppTheme.textHint
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 11
                }
                MapJournalCard {
                    width: written.width
                    compact: false
                    modelData: written.modelData.card
                }
            }
        }
        Text {
            visible: detail.controller.placeVisits.length > 0
            text: "Every time you were here"
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
        Repeater {
            model: detail.controller.placeVisits
            delegate: Item {
                id: visit
                required property var modelData
                objectName: "mapPlaceVisit"
                width: detail.width
                height: 24
                Text {
                    id: clock
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\uf017"
                    color: AppTheme.textHint
                    font.family: AppTheme.iconFontFamily
                    font.pixelSize: 12
                }
                Text {
                    anchors.left: clock.right
                    anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: visit.modelData.dateText
                    color: AppTheme.textSecondary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                }
                Text {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: visit.modelData.duration
                    color: AppTheme.textSecondary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                }
            }
        }
        Text {
            objectName: "mapPlaceNothing"
            visible: detail.controller.placeJournals.length === 0 && detail.controller.placeVisits.length === 0
            text: "Nothing written here yet."
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
        }
    }
}
