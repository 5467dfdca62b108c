pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// Everything the calendar knows of one post, in a sheet over the screen: its status,
// media, text, platforms, live links, timeline, details, last error, the reason for
// its time, its hashtags and the actions its card offers. An action closes the sheet
// first; the sheet itself calls nothing.
Item {
    id: sheet
    objectName: "postDetailSheet"

    property ScheduledPostsController controller
    property var tones: ({})
    property var detail: ({})
    property string draftId: ""
    // The actions its card offers (onPublishNow, onReschedule, onCancel); each closes the sheet first.
    signal publishNow(string draftId)
    signal reschedule(string draftId)
    signal cancel(string draftId)
    signal linkTapped(string url)

    visible: false
    z: 9

    function openFor(id) {
        draftId = id
        detail = controller.postDetailFor(id)
        body.contentY = 0
        visible = Object.keys(detail).length > 0
    }
    // A post handed over as its record, read only (the planner's).
    function showPost(post) {
        draftId = post.draft_id || ""
        detail = controller.readOnlyPostDetail(post)
        body.contentY = 0
        visible = Object.keys(detail).length > 0
    }
    function close() { visible = false; dragDown = 0 }
    // How far the sheet is dragged down by its top bar; past a quarter of its height,
    // or 120, it closes when let go, else it goes back up.
    property real dragDown: 0
    function tint(tone) { return tones[tone] || tones.muted }
    function faint(tone, alpha) { const c = Qt.color(tint(tone)); return Qt.rgba(c.r, c.g, c.b, alpha) }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.7)
        MouseArea { anchors.fill: parent; onClicked: sheet.close() }
    }
    Rectangle {
        id: panel
        objectName: "postDetailPanel"
        // The bottom corners lie below the window's edge, so only the top ones show round.
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; bottomMargin: -radius - sheet.dragDown }
        height: Math.min(column.implicitHeight + 64, sheet.height * 0.88) + radius
        radius: 24
        border.width: 1
        border.color: AppTheme.dividerColor
        gradient: Gradient {
            GradientStop { position: 0; color: AppTheme.backgroundGradient.length > 0 ? AppTheme.backgroundGradient[0] : AppTheme.scaffoldBackground }
            GradientStop { position: 1; color: AppTheme.backgroundGradient.length > 1 ? AppTheme.backgroundGradient[AppTheme.backgroundGradient.length - 1] : AppTheme.scaffoldBackground }
        }
        MouseArea { anchors.fill: parent }

        Item {
            objectName: "postDetailTopBar"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 44
            MouseArea {
                id: dragToClose
                anchors.fill: parent
                preventStealing: true
                // Measured in the window, since the bar moves down with the sheet.
                property real startY: 0
                property real travel: 0
                function sceneY(mouse) { return mapToItem(null, mouse.x, mouse.y).y }
                onPressed: (mouse) => { startY = sceneY(mouse); travel = 0 }
                onPositionChanged: (mouse) => { travel = sceneY(mouse) - startY; sheet.dragDown = Math.max(0, travel) }
                onCanceled: sheet.dragDown = 0
                onReleased: (mouse) => {
                    travel = sceneY(mouse) - startY
                    if (travel >= Math.min(120, panel.height / 4))
                        sheet.close()
                    else
                        sheet.dragDown = 0
                }
            }
        }

        Rectangle { y: 10; anchors.horizontalCenter: parent.horizontalCenter; width: 36; height: 4; radius: 2; color: AppTheme.dividerColor }
        Rectangle {
            objectName: "postDetailClose"
            anchors { right: parent.right; rightMargin: 14; top: parent.top; topMargin: 12 }
            width: 30
            height: 30
            radius: 15
            color: AppTheme.cardColor
            border.width: 1
            border.color: AppTheme.dividerColor
            Text { anchors.centerIn: parent; text: "\uf00d"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 13; color: sheet.tones.muted }
            QmTapArea { anchors.fill: parent; name: "Close"; ringColor: AppTheme.accentColor; ringRadius: 8; onTapped: sheet.close() }
        }

        Flickable {
            id: body
            anchors { fill: parent; topMargin: 46; leftMargin: 16; rightMargin: 16; bottomMargin: panel.radius }
            contentHeight: column.implicitHeight
            clip: true
            boundsBehavior: Flickable.DragAndOvershootBounds

            Column {
                id: column
                width: body.width
                spacing: 0

                // The status header.
                Rectangle {
                    id: statusHeader
                    readonly property var header: sheet.detail.header || ({})
                    width: parent.width
                    height: 64
                    radius: 14
                    color: "transparent"
                    border.width: 1
                    border.color: sheet.faint(header.tone, 0.2)
                    // From the status colour at 12 % in the top left corner to 4 % in the bottom right.
                    QmDiagonalFill {
                        anchors.fill: parent
                        z: -1
                        radius: parent.radius
                        from: sheet.faint(statusHeader.header.tone, 0.12)
                        to: sheet.faint(statusHeader.header.tone, 0.04)
                    }
                    Row {
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 12
                        Rectangle {
                            width: 36
                            height: 36
                            radius: 18
                            color: sheet.faint(statusHeader.header.tone, 0.15)
                            Text { anchors.centerIn: parent; text: statusHeader.header.icon || ""; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 15; color: sheet.tint(statusHeader.header.tone) }
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                objectName: "postDetailStatus"
                                text: statusHeader.header.label || ""
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 16
                                font.weight: Font.DemiBold
                                color: sheet.tint(statusHeader.header.tone)
                            }
                            Text {
                                objectName: "postDetailBy"
                                visible: text.length > 0
                                text: statusHeader.header.by || ""
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 12
                                color: sheet.tones.muted
                            }
                        }
                    }
                    Rectangle {
                        anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                        width: typeRow.implicitWidth + 16
                        height: 26
                        radius: 10
                        color: AppTheme.cardColor
                        border.width: 1
                        border.color: AppTheme.dividerColor
                        Row {
                            id: typeRow
                            anchors.centerIn: parent
                            spacing: 5
                            Text { anchors.verticalCenter: parent.verticalCenter; text: sheet.detail.header ? sheet.detail.header.typeIcon : ""; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 11; color: sheet.tones.muted }
                            Text { objectName: "postDetailType"; anchors.verticalCenter: parent.verticalCenter; text: sheet.detail.header ? sheet.detail.header.typeLabel : ""; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: sheet.tones.muted }
                        }
                    }
                }

                Item { width: 1; height: 16 }
                PostDetailMedia { width: parent.width; media: sheet.detail.media; tones: sheet.tones; visible: sheet.detail.media !== undefined }
                Item { width: 1; height: 16; visible: sheet.detail.media !== undefined }

                PostDetailCard {
                    objectName: "postDetailContent"
                    visible: sheet.detail.content !== undefined
                    width: parent.width
                    heading: "Content"
                    icon: "\uf249"
                    tones: sheet.tones
                    trailing: "\uf0c5"
                    onTrailingTapped: sheet.controller.copyText(sheet.detail.content.text)
                    Text {
                        objectName: "postDetailText"
                        width: parent.width
                        text: sheet.detail.content ? sheet.detail.content.text : ""
                        wrapMode: Text.Wrap
                        lineHeight: 1.5
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        color: sheet.tones.ink
                    }
                    Text {
                        objectName: "postDetailDescription"
                        visible: sheet.detail.content !== undefined && sheet.detail.content.description !== undefined
                        width: parent.width
                        text: visible ? sheet.detail.content.description : ""
                        wrapMode: Text.Wrap
                        lineHeight: 1.4
                        font.italic: true
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        color: sheet.tones.subtle
                    }
                }

                Item { width: 1; height: 16 }
                PostDetailCard {
                    id: platformsCard
                    width: parent.width
                    heading: "Platforms"
                    icon: "\uf1e0"
                    tones: sheet.tones
                    readonly property var platforms: sheet.detail.platforms || ({ chips: [] })
                    Text {
                        visible: platformsCard.platforms.chips.length === 0
                        text: "No platforms specified"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        color: sheet.tones.subtle
                    }
                    Flow {
                        width: parent.width
                        spacing: 8
                        Repeater {
                            model: sheet.detail.platforms ? sheet.detail.platforms.chips : []
                            delegate: Rectangle {
                                id: chip
                                required property var modelData
                                readonly property color tint: modelData.published ? sheet.tones.green : ((modelData.iconColor || "").length > 0 ? modelData.iconColor : sheet.tint(modelData.iconTone))
                                objectName: "postDetailChip"
                                width: chipRow.implicitWidth + 18
                                height: 30
                                radius: 15
                                border.width: 1
                                border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.25)
                                gradient: Gradient {
                                    orientation: Gradient.Horizontal
                                    GradientStop { position: 0; color: Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, chip.modelData.published ? 0.12 : 0.08) }
                                    GradientStop { position: 1; color: Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, chip.modelData.published ? 0.06 : 0.03) }
                                }
                                Row {
                                    id: chipRow
                                    anchors.centerIn: parent
                                    spacing: 6
                                    Image { visible: chip.modelData.isApp === true; width: 14; height: 14; anchors.verticalCenter: parent.verticalCenter; source: chip.modelData.isApp === true ? QmAssets.logo : ""; fillMode: Image.PreserveAspectFit }
                                    Text { visible: chip.modelData.isApp !== true; anchors.verticalCenter: parent.verticalCenter; text: chip.modelData.icon; font.family: chip.modelData.brand ? AppTheme.brandIconFontFamily : AppTheme.iconFontFamily; font.styleName: chip.modelData.brand ? "Regular" : "Solid"; font.pixelSize: 12; color: chip.tint }
                                    Text { objectName: "postDetailChipLabel"; anchors.verticalCenter: parent.verticalCenter; text: chip.modelData.label; font.family: AppTheme.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold; color: chip.tint }
                                    Text { visible: chip.modelData.published === true; anchors.verticalCenter: parent.verticalCenter; text: "\uf058"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 12; color: sheet.tones.green }
                                }
                            }
                        }
                    }
                    Text { objectName: "postDetailRedditTarget"; visible: text.length > 0; text: platformsCard.platforms.reddit || ""; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: "#FFC9B0" }
                    Text { objectName: "postDetailFacebookTarget"; visible: text.length > 0; text: platformsCard.platforms.facebook || ""; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: "#BDD8FF" }
                }

                Item { width: 1; height: 16 }
                PostDetailCard {
                    objectName: "postDetailLinks"
                    visible: sheet.detail.links !== undefined
                    width: parent.width
                    heading: "Live Posts"
                    icon: "\uf0c1"
                    tone: "green"
                    borderAlpha: 0.15
                    tones: sheet.tones
                    Repeater {
                        model: sheet.detail.links || []
                        delegate: Rectangle {
                            id: link
                            required property var modelData
                            width: parent.width
                            height: 36
                            radius: 10
                            color: Qt.rgba(0.204, 0.827, 0.6, 0.06)
                            border.width: 1
                            border.color: Qt.rgba(0.204, 0.827, 0.6, 0.15)
                            Row {
                                x: 12
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 8
                                Text {
                                    objectName: "postDetailLinkIcon"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: link.modelData.icon || ""
                                    font.family: link.modelData.brand === true ? AppTheme.brandIconFontFamily : AppTheme.iconFontFamily
                                    font.styleName: link.modelData.brand === true || link.modelData.outlined === true ? "Regular" : "Solid"
                                    font.pixelSize: 13
                                    color: sheet.tones.green
                                }
                                Text { objectName: "postDetailLinkLabel"; anchors.verticalCenter: parent.verticalCenter; text: link.modelData.label; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: sheet.tones.green }
                            }
                            Text { anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter; text: "\uf35d"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 11; color: Qt.rgba(0.204, 0.827, 0.6, 0.6) }
                            QmTapArea { anchors.fill: parent; name: link.modelData.label; ringColor: AppTheme.accentColor; ringRadius: 8; onTapped: sheet.linkTapped(link.modelData.url) }
                        }
                    }
                }

                Item { width: 1; height: 16; visible: sheet.detail.links !== undefined }
                PostDetailCard {
                    width: parent.width
                    heading: "Timeline"
                    icon: "\uf1da"
                    tones: sheet.tones
                    Repeater {
                        model: sheet.detail.timeline || []
                        delegate: Item {
                            id: stepItem
                            required property var modelData
                            required property int index
                            readonly property bool last: index === (sheet.detail.timeline || []).length - 1
                            readonly property color tint: modelData.tone.length > 0 ? sheet.tint(modelData.tone) : (modelData.done ? sheet.tones.violet : AppTheme.dividerColor)
                            objectName: "postDetailStep"
                            width: parent.width
                            height: last ? labels.implicitHeight : Math.max(labels.implicitHeight + 16, 44)
                            Rectangle {
                                x: 6
                                y: 0
                                width: 12
                                height: 12
                                radius: 6
                                color: stepItem.modelData.done ? Qt.rgba(stepItem.tint.r, stepItem.tint.g, stepItem.tint.b, 0.2) : "transparent"
                                border.width: stepItem.modelData.done ? 2.5 : 1.5
                                border.color: stepItem.tint
                                Rectangle { visible: stepItem.modelData.done; anchors.centerIn: parent; width: 5; height: 5; radius: 2.5; color: stepItem.tint }
                            }
                            Rectangle {
                                visible: !stepItem.last
                                x: 11.25
                                y: 12
                                width: 1.5
                                height: 32
                                color: stepItem.modelData.done ? Qt.rgba(stepItem.tint.r, stepItem.tint.g, stepItem.tint.b, 0.3) : AppTheme.cardColor
                            }
                            Column {
                                id: labels
                                x: 34
                                Text { objectName: "postDetailStepLabel"; text: stepItem.modelData.label; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.Medium; color: stepItem.modelData.done ? sheet.tones.ink : sheet.tones.subtle }
                                Text { objectName: "postDetailStepTime"; visible: stepItem.modelData.time !== undefined; text: stepItem.modelData.time || ""; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: sheet.tones.subtle }
                            }
                        }
                    }
                }

                // After the timeline the space stays, with or without the details.
                Item { width: 1; height: 16 }
                PostDetailCard {
                    objectName: "postDetailDetails"
                    visible: sheet.detail.details !== undefined
                    width: parent.width
                    heading: "Details"
                    icon: "\uf05a"
                    tones: sheet.tones
                    Repeater {
                        model: sheet.detail.details || []
                        delegate: Row {
                            id: detailRow
                            required property var modelData
                            width: parent.width
                            spacing: 6
                            Text { text: detailRow.modelData.icon; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 12; color: sheet.tones.subtle }
                            Text { id: detailLabel; text: detailRow.modelData.label; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: sheet.tones.subtle }
                            Text { objectName: "postDetailValue"; width: Math.max(0, detailRow.width - detailLabel.width - 30); maximumLineCount: 1; text: detailRow.modelData.value; elide: Text.ElideRight; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: sheet.tones.ink }
                        }
                    }
                }

                Item { width: 1; height: 16; visible: sheet.detail.error !== undefined }
                PostDetailCard {
                    objectName: "postDetailError"
                    visible: sheet.detail.error !== undefined
                    width: parent.width
                    heading: "Error Details"
                    icon: "\uf06a"
                    tone: "red"
                    tones: sheet.tones
                    Text { objectName: "postDetailErrorText"; width: parent.width; wrapMode: Text.Wrap; lineHeight: 1.4; text: sheet.detail.error ? sheet.detail.error.text : ""; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: Qt.rgba(1, 0.42, 0.42, 0.85) }
                    Text { objectName: "postDetailAttempts"; visible: text.length > 0; text: sheet.detail.error && sheet.detail.error.attempts ? sheet.detail.error.attempts : ""; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: sheet.tones.subtle }
                }

                Item { width: 1; height: 16; visible: sheet.detail.reason !== undefined }
                Rectangle {
                    objectName: "postDetailReason"
                    visible: sheet.detail.reason !== undefined
                    width: parent.width
                    height: visible ? reasonRow.implicitHeight + 28 : 0
                    radius: 14
                    color: sheet.faint("amber", 0.04)
                    border.width: 1
                    border.color: sheet.faint("amber", 0.15)
                    Row {
                        id: reasonRow
                        x: 14
                        y: 14
                        width: parent.width - 28
                        spacing: 10
                        Text { text: "\uf0d0"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 14; color: sheet.faint("amber", 0.8) }
                        Column {
                            width: reasonRow.width - 24
                            spacing: 4
                            Text { text: "Schedule Reason"; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: sheet.tones.amber }
                            Text { objectName: "postDetailReasonText"; width: parent.width; wrapMode: Text.Wrap; lineHeight: 1.4; font.italic: true; text: sheet.detail.reason || ""; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: sheet.tones.muted }
                        }
                    }
                }

                Item { width: 1; height: 16; visible: sheet.detail.hashtags !== undefined }
                PostDetailCard {
                    objectName: "postDetailHashtags"
                    visible: sheet.detail.hashtags !== undefined
                    width: parent.width
                    heading: "Hashtags"
                    icon: "\uf02b"
                    tones: sheet.tones
                    Flow {
                        width: parent.width
                        spacing: 6
                        Repeater {
                            model: sheet.detail.hashtags || []
                            delegate: Rectangle {
                                id: tagPill
                                required property string modelData
                                width: tagText.implicitWidth + 16
                                height: 26
                                radius: 16
                                color: Qt.rgba(0.545, 0.486, 0.965, 0.08)
                                border.width: 1
                                border.color: Qt.rgba(0.545, 0.486, 0.965, 0.15)
                                Text { id: tagText; objectName: "postDetailHashtag"; anchors.centerIn: parent; text: tagPill.modelData; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: sheet.tones.violet }
                            }
                        }
                    }
                }

                Item { width: 1; height: 20; visible: sheet.detail.actions !== undefined }
                Row {
                    id: actionRow
                    objectName: "postDetailActions"
                    readonly property var actions: sheet.detail.actions || ({})
                    visible: sheet.detail.actions !== undefined
                    width: parent.width
                    spacing: 8
                    readonly property color ink: AppTheme.isLightMode ? "#3A3A3A" : "white"
                    readonly property int wide: (actions.publishNow ? 1 : 0) + (actions.reschedule ? 1 : 0)
                    readonly property real buttonWidth: wide > 0 ? (width - (actions.cancel ? 56 : 0) - (wide - 1) * 8) / wide : 0
                    SchedulerActionButton {
                        objectName: "postDetailPublishNow"
                        visible: actionRow.actions.publishNow === true
                        width: actionRow.buttonWidth
                        icon: "\uf1d8"
                        label: "Publish Now"
                        from: "#8B7CF6"
                        to: "#9D8DF7"
                        ink: actionRow.ink
                        onTapped: { sheet.close(); sheet.publishNow(sheet.draftId) }
                    }
                    SchedulerActionButton {
                        objectName: "postDetailReschedule"
                        visible: actionRow.actions.reschedule === true
                        width: actionRow.buttonWidth
                        icon: "\uf017"
                        label: "Reschedule"
                        from: "#2D4A6F"
                        to: "#1E3A5F"
                        ink: actionRow.ink
                        onTapped: { sheet.close(); sheet.reschedule(sheet.draftId) }
                    }
                    SchedulerActionButton {
                        objectName: "postDetailCancel"
                        visible: actionRow.actions.cancel === true
                        width: 48
                        icon: "\uf00d"
                        from: Qt.rgba(1, 0.42, 0.42, 0.15)
                        to: Qt.rgba(1, 0.42, 0.42, 0.08)
                        ink: sheet.tones.red
                        onTapped: { sheet.close(); sheet.cancel(sheet.draftId) }
                    }
                }
                Item { width: 1; height: 8 }
            }
        }
    }
}
