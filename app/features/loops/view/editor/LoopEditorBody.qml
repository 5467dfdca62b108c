pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// What the card editor sheet shows, top to bottom: the run's status strip, the title and
// the detail, when, repeat, kind, who it is assigned to, the avatars it is for, the
// error line, where it came from and the actions. It scrolls when taller than the
// sheet. Everything it shows and does is the editor model's.
Flickable {
    id: body
    objectName: "loopEditorBody"

    required property LoopEditorModel editor
    // The sheet is open: the title field takes the keyboard focus for a new card.
    property bool shown: false
    signal cancelRequested()

    readonly property real padding: 24
    readonly property bool busy: editor.busy

    implicitHeight: column.implicitHeight + 2 * padding
    contentHeight: column.implicitHeight + 2 * padding
    contentWidth: width
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: body.contentHeight > body.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

    onShownChanged: {
        if (shown && editor.focusTitle)
            titleField.forceActiveFocus()
    }

    FontMetrics {
        id: metrics
        font.family: AppTheme.fontFamily
        font.pixelSize: 15
    }
    // The title's own face, so that six of its lines fit before it scrolls.
    FontMetrics {
        id: titleMetrics
        font.family: AppTheme.fontFamily
        font.pixelSize: 17
        font.weight: Font.DemiBold
    }

    LoopDatePicker { id: datePicker; editor: body.editor; parent: Overlay.overlay }
    LoopTimePicker { id: timePicker; editor: body.editor; parent: Overlay.overlay }

    ColumnLayout {
        id: column
        x: body.padding
        y: body.padding
        width: body.width - 2 * body.padding
        spacing: 10

        // ---- the run's status ----
        Rectangle {
            id: strip
            objectName: "loopEditorStatus"
            readonly property color tint: {
                AppTheme.isLightMode
                if (body.editor.statusTone === "failed")
                    return AppTheme.dangerColor
                if (body.editor.statusTone === "needs")
                    return AppTheme.accentInk
                return AppTheme.accentColor
            }
            visible: body.editor.statusLine.length > 0
            Layout.fillWidth: true
            implicitHeight: statusRow.implicitHeight + 20
            radius: 12
            color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)

            Row {
                id: statusRow
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 24
                spacing: 8
                Text {
                    objectName: "loopEditorStatusIcon"
                    text: body.editor.statusIcon
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 14
                    color: strip.tint
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "loopEditorStatusText"
                    width: parent.width - 30
                    text: body.editor.statusLine
                    wrapMode: Text.Wrap
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: strip.tint
                }
            }
        }

        // ---- title and detail ----
        ScrollView {
            Layout.fillWidth: true
            objectName: "loopEditorTitleScroll"
            Layout.preferredHeight: Math.min(titleField.implicitHeight,
                                             6 * titleMetrics.lineSpacing + titleField.topPadding + titleField.bottomPadding)
            TextArea {
                id: titleField
                objectName: "loopEditorTitle"
                placeholderText: "What needs doing? A reminder, or a task for your companion"
                text: body.editor.title
                onTextChanged: body.editor.title = text
                wrapMode: TextEdit.Wrap
                font: titleMetrics.font
                color: AppTheme.textPrimary
                placeholderTextColor: AppTheme.textHint
                background: Rectangle {
                    radius: 12
                    color: AppTheme.inputBackground
                    border.width: 1
                    border.color: AppTheme.dividerColor
                }
            }
        }

        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(detailField.implicitHeight,
                                             8 * metrics.lineSpacing + detailField.topPadding + detailField.bottomPadding)
            TextArea {
                id: detailField
                objectName: "loopEditorDetail"
                placeholderText: "Add a detail (optional)"
                text: body.editor.detail
                onTextChanged: body.editor.detail = text
                wrapMode: TextEdit.Wrap
                font: metrics.font
                color: AppTheme.textPrimary
                placeholderTextColor: AppTheme.textHint
                background: Rectangle {
                    radius: 12
                    color: AppTheme.inputBackground
                    border.width: 1
                    border.color: AppTheme.dividerColor
                }
            }
        }

        // ---- when ----
        LoopEditorCaption { text: "When"; Layout.topMargin: 6 }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: body.editor.quickTimes
                LoopEditorChip {
                    required property var modelData
                    required property int index
                    objectName: "loopEditorQuick_" + index
                    label: modelData.label
                    selected: modelData.selected
                    onTapped: body.editor.chooseQuickTime(index)
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            ActivityButton {
                objectName: "loopEditorDate"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                kind: "secondary"
                icon: "\uf133"
                label: body.editor.dateLabel
                action: function() { datePicker.open() }
            }
            ActivityButton {
                objectName: "loopEditorTime"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                kind: "secondary"
                icon: "\uf017"
                label: body.editor.timeLabel
                action: function() { timePicker.open() }
            }
        }

        // ---- repeat ----
        LoopEditorCaption { text: "Repeat"; Layout.topMargin: 6 }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: body.editor.repeatChips
                LoopEditorChip {
                    required property var modelData
                    objectName: "loopEditorRepeat_" + modelData.key
                    label: modelData.label
                    selected: modelData.selected
                    onTapped: body.editor.chooseRepeat(modelData.key)
                }
            }
        }
        RowLayout {
            objectName: "loopEditorWeekdays"
            visible: body.editor.showWeekdays
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: body.editor.weekdayCells
                LoopEditorChip {
                    required property var modelData
                    objectName: "loopEditorWeekday_" + modelData.day
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    label: modelData.letter
                    selected: modelData.selected
                    onTapped: body.editor.toggleWeekday(modelData.day)
                }
            }
        }

        // ---- kind ----
        LoopEditorCaption { text: "Kind"; Layout.topMargin: 6 }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: body.editor.kindChips
                LoopEditorChip {
                    required property var modelData
                    objectName: "loopEditorKind_" + modelData.key
                    label: modelData.label
                    tooltip: modelData.tooltip
                    selected: modelData.selected
                    onTapped: body.editor.chooseKind(modelData.key)
                }
            }
        }

        // ---- assigned to ----
        LoopEditorCaption { text: "Assigned to"; Layout.topMargin: 6 }
        QmComboBox {
            id: assigneeBox
            objectName: "loopEditorAssignee"
            Layout.fillWidth: true
            implicitHeight: 44
            enabled: !body.busy
            model: body.editor.assigneeLabels
            currentIndex: body.editor.assigneeIndex
            onActivated: index => body.editor.chooseAssigneeAt(index)
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            background: Rectangle {
                radius: 12
                color: AppTheme.inputBackground
                border.width: 1
                border.color: AppTheme.dividerColor
            }
            contentItem: Text {
                leftPadding: 14
                rightPadding: 32
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                maximumLineCount: 1
                text: assigneeBox.displayText
                color: AppTheme.textPrimary
                font: assigneeBox.font
            }
        }
        Text {
            objectName: "loopEditorAgentNote"
            Layout.fillWidth: true
            text: "Agent tasks run when your desktop app is open."
            wrapMode: Text.Wrap
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            color: AppTheme.textHint
        }
        Repeater {
            model: body.editor.jobFacts
            Text {
                required property string modelData
                objectName: "loopEditorJobFact"
                Layout.fillWidth: true
                text: modelData
                wrapMode: Text.Wrap
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                color: AppTheme.textSecondary
            }
        }

        // ---- avatars ----
        LoopEditorCaption { text: "For avatars (optional)"; Layout.topMargin: 6 }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            visible: body.editor.avatarChips.length > 0
            Repeater {
                model: body.editor.avatarChips
                LoopEditorChip {
                    required property var modelData
                    objectName: "loopEditorAvatar_" + modelData.id
                    enabled: !body.busy
                    label: modelData.name
                    selected: modelData.selected
                    onTapped: body.editor.toggleAvatar(modelData.id)
                }
            }
        }
        Text {
            objectName: "loopEditorNoAvatars"
            visible: body.editor.avatarChips.length === 0
            text: "No avatar profiles yet."
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            color: AppTheme.textHint
        }

        // ---- error, provenance, actions ----
        Text {
            objectName: "loopEditorError"
            visible: body.editor.error.length > 0
            Layout.fillWidth: true
            Layout.topMargin: 4
            text: body.editor.error
            wrapMode: Text.Wrap
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            font.weight: Font.Medium
            color: AppTheme.isLightMode ? "#C0392B" : "#F87171"
        }
        Row {
            visible: body.editor.provenance.length > 0
            Layout.fillWidth: true
            spacing: 6
            Text {
                text: "\ue2ca"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 12
                color: AppTheme.accentInk
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "loopEditorProvenance"
                text: body.editor.provenance
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                color: AppTheme.textSecondary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 8
            ActivityButton {
                objectName: "loopEditorDrop"
                visible: body.editor.editMode
                kind: "text"
                icon: "\uf187"
                label: "Drop"
                action: body.busy ? null : function() { body.editor.dropCard() }
            }
            Item { Layout.fillWidth: true }
            ActivityButton {
                objectName: "loopEditorCancel"
                kind: "secondary"
                label: "Cancel"
                action: function() { body.cancelRequested() }
            }
            ActivityButton {
                objectName: "loopEditorPrimary"
                kind: "primary"
                label: body.editor.primaryLabel
                action: body.busy ? null : function() { body.editor.save() }
            }
        }
    }
}
