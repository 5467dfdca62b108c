pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// "What I know about you": the life model the current avatar keeps about the person,
// as it was when the screen opened. A held truth opens a small editor that saves a
// new wording, forgets it or talks it over with the agent; an open question is
// answered in the agent chat. No app bar: a back row at the top.
Item {
    id: screen
    objectName: "lifeModelScreen"
    property var page: ({})
    readonly property LifeModelController controller: lifeModel
    readonly property color muted: AppTheme.textSecondary

    LifeModelController { id: lifeModel }
    Component.onCompleted: lifeModel.load()

    function close() { Navigator.back() }
    // The agent chat on a new conversation that opens with the agent's message.
    function openChat(opening) { Navigator.push("AgentChatPage", opening) }

    ThemedBackground { animate: false }

    BusyIndicator {
        objectName: "lifeModelLoading"
        anchors.centerIn: parent
        visible: lifeModel.loading
        running: visible
    }
    Text {
        objectName: "lifeModelError"
        visible: !lifeModel.loading && lifeModel.error.length > 0
        anchors.centerIn: parent
        width: parent.width - 48
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: lifeModel.error
        font.family: AppTheme.fontFamily
        font.pixelSize: 15
        color: AppTheme.textPrimary
    }

    component BackRow: Item {
        width: parent ? parent.width : 0
        height: 48
        Text {
            objectName: "lifeModelBack"
            anchors.verticalCenter: parent.verticalCenter
            text: "\uf060"
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 18
            color: AppTheme.textPrimary
            TapHandler { onTapped: screen.close() }
        }
    }
    component SectionTitle: Text {
        topPadding: 10
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
        font.weight: Font.DemiBold
        font.letterSpacing: 1.2
        font.capitalization: Font.AllUppercase
        color: screen.muted
    }
    component Card: Rectangle {
        default property alias content: inner.data
        width: parent ? parent.width : 0
        height: inner.height + 24
        radius: 14
        color: AppTheme.cardColor
        border.width: 1
        border.color: AppTheme.cardBorderColor
        Item { id: inner; x: 14; y: 12; width: parent.width - 28; height: childrenRect.height }
    }
    component Body: Text {
        width: parent ? parent.width : 0
        wrapMode: Text.WordWrap
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
        color: AppTheme.textPrimary
    }

    // The empty state.
    Item {
        objectName: "lifeModelEmpty"
        visible: lifeModel.empty
        anchors.fill: parent
        anchors.margins: 16
        BackRow {}
        Column {
            anchors.centerIn: parent
            width: parent.width - 32
            spacing: 12
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf186"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 36; color: screen.muted }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "I haven't had my first night of learning yet.\nJournal today — I consolidate what I learn about you while you sleep."
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                color: AppTheme.textPrimary
            }
        }
    }

    // The life model.
    Flickable {
        objectName: "lifeModelBody"
        visible: !lifeModel.loading && lifeModel.error.length === 0 && !lifeModel.empty
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + 48
        boundsBehavior: Flickable.DragAndOvershootBounds
        clip: true
        Column {
            id: column
            x: 16; y: 8
            width: parent.width - 32
            spacing: 10

            BackRow {}
            Text { text: "What I know about you"; font.family: AppTheme.fontFamily; font.pixelSize: 24; font.weight: Font.Bold; color: AppTheme.textPrimary }
            Text { objectName: "lifeModelSubtitle"; text: lifeModel.subtitle; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: screen.muted }
            Row {
                width: parent.width
                Repeater {
                    model: screen.controller.stats
                    delegate: Column {
                        id: stat
                        required property var modelData
                        objectName: "lifeModelStat_" + modelData.label
                        width: column.width / 4
                        Text { anchors.horizontalCenter: parent.horizontalCenter; text: stat.modelData.value; font.family: AppTheme.fontFamily; font.pixelSize: 22; font.weight: Font.Bold; color: AppTheme.textPrimary }
                        Text { anchors.horizontalCenter: parent.horizontalCenter; text: stat.modelData.label; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: screen.muted }
                    }
                }
            }

            SectionTitle { visible: lifeModel.identity.length > 0; text: "Who you are to me" }
            Card { visible: lifeModel.identity.length > 0; Body { objectName: "lifeModelIdentity"; text: lifeModel.identity } }

            SectionTitle { visible: lifeModel.areas.length > 0; text: "Your life right now" }
            Repeater {
                model: screen.controller.areas
                delegate: Card {
                    id: area
                    required property var modelData
                    Column {
                        width: parent.width
                        spacing: 4
                        Row {
                            spacing: 8
                            Text { text: area.modelData.label; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
                            // The trend chip: a rising, falling or flat trend mark and the word.
                            Row {
                                id: trendChip
                                objectName: "lifeModelTrend"
                                visible: area.modelData.trend.length > 0
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 4
                                readonly property color tone: area.modelData.trend === "rising" ? "#00E676" : area.modelData.trend === "strained" ? "#FFAB40" : Qt.rgba(AppTheme.textPrimary.r, AppTheme.textPrimary.g, AppTheme.textPrimary.b, 0.5)
                                Text {
                                    objectName: "lifeModelTrendIcon"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: area.modelData.trend === "rising" ? "\ue098" : area.modelData.trend === "strained" ? "\ue097" : "\uf178"
                                    font.family: AppTheme.iconFontFamily
                                    font.styleName: "Solid"
                                    font.pixelSize: 11
                                    color: trendChip.tone
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: area.modelData.trend
                                    font.family: AppTheme.fontFamily
                                    font.pixelSize: 12
                                    color: trendChip.tone
                                }
                            }
                        }
                        Body { text: area.modelData.summary; color: screen.muted }
                    }
                }
            }

            SectionTitle { visible: lifeModel.people.length > 0; text: "Your people" }
            Repeater {
                model: screen.controller.people
                delegate: Card {
                    id: person
                    required property var modelData
                    Row {
                        width: parent.width
                        spacing: 12
                        Rectangle {
                            width: 36; height: 36; radius: 18
                            color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.2)
                            Text { anchors.centerIn: parent; text: person.modelData.initial; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
                        }
                        Column {
                            width: parent.width - 48
                            spacing: 3
                            Body { objectName: "lifeModelPerson"; text: person.modelData.line; font.weight: Font.DemiBold }
                            Body { text: person.modelData.dynamic; color: screen.muted }
                            Body { visible: person.modelData.story.length > 0; text: person.modelData.story; font.italic: true; color: screen.muted }
                        }
                    }
                }
            }

            SectionTitle { visible: lifeModel.threads.length > 0; text: "Storylines I'm following" }
            Repeater {
                model: screen.controller.threads
                delegate: Card {
                    id: thread
                    required property var modelData
                    Column {
                        width: parent.width
                        spacing: 4
                        Row {
                            spacing: 8
                            Text { text: thread.modelData.title; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
                            Rectangle {
                                visible: thread.modelData.status.length > 0
                                anchors.verticalCenter: parent.verticalCenter
                                width: statusText.implicitWidth + 14; height: 20; radius: 10
                                color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, thread.modelData.active ? 0.18 : 0.07)
                                Text { id: statusText; anchors.centerIn: parent; text: thread.modelData.status; font.family: AppTheme.fontFamily; font.pixelSize: 11; color: AppTheme.accentColor }
                            }
                        }
                        Body { text: thread.modelData.arc; color: screen.muted }
                        Body { visible: thread.modelData.feeling.length > 0; text: "feels: " + thread.modelData.feeling; font.italic: true; color: screen.muted }
                    }
                }
            }

            SectionTitle { visible: lifeModel.truths.length > 0; text: "What I hold true (tap to edit)" }
            Repeater {
                model: screen.controller.truths
                delegate: Card {
                    id: truth
                    required property var modelData
                    objectName: "lifeModelTruth_" + modelData.index
                    Row {
                        width: parent.width
                        spacing: 10
                        Rectangle {
                            width: kindText.implicitWidth + 12; height: 20; radius: 6
                            color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.15)
                            Text { id: kindText; anchors.centerIn: parent; text: truth.modelData.kind; font.family: AppTheme.fontFamily; font.pixelSize: 11; color: AppTheme.accentColor }
                        }
                        Body { objectName: "lifeModelTruthText"; width: parent.width - kindText.implicitWidth - 12 - 44; text: truth.modelData.text }
                        Text { text: "\uf303"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 12; color: screen.muted }
                    }
                    TapHandler { onTapped: editor.editTruth(truth.modelData.index, truth.modelData.text) }
                }
            }

            SectionTitle { visible: lifeModel.insights.length > 0; text: "Patterns I've noticed" }
            Repeater {
                model: screen.controller.insights
                delegate: Card {
                    id: insight
                    required property string modelData
                    Row {
                        width: parent.width
                        spacing: 10
                        Text { objectName: "lifeModelInsightIcon"; text: "\ue2ca"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 14; color: AppTheme.accentColor }
                        Body { width: parent.width - 30; text: insight.modelData }
                    }
                }
            }

            SectionTitle { visible: lifeModel.memories.length > 0; text: "Moments I'm holding" }
            Repeater {
                model: screen.controller.memories
                delegate: Card {
                    id: memory
                    required property var modelData
                    objectName: "lifeModelMemory"
                    Column {
                        width: parent.width
                        spacing: 3
                        Body { text: memory.modelData.text }
                        Body { text: memory.modelData.line; font.pixelSize: 12; color: screen.muted }
                    }
                }
            }

            SectionTitle { visible: lifeModel.curiosities.length > 0; text: "Things I want to ask you" }
            Repeater {
                model: screen.controller.curiosities
                delegate: Card {
                    id: curiosity
                    required property string modelData
                    objectName: "lifeModelCuriosity"
                    Row {
                        width: parent.width
                        spacing: 10
                        Text { text: "\uf128"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 13; color: AppTheme.accentColor }
                        Body { width: parent.width - 24 - answerWord.implicitWidth - 10; text: curiosity.modelData }
                        Text {
                            id: answerWord
                            objectName: "lifeModelAnswer"
                            text: "Answer"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: AppTheme.accentColor
                        }
                    }
                    TapHandler { onTapped: screen.openChat(lifeModel.answerCuriosity(curiosity.modelData)) }
                }
            }

            Text {
                width: parent.width
                topPadding: 16
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "This model rewrites itself every night while you sleep — the longer we live together, the sharper it gets. Correct anything above and I'll carry it forward."
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                font.italic: true
                color: screen.muted
            }
        }
    }

    // The editor of one held truth.
    Popup {
        id: editor
        objectName: "lifeModelEditor"
        property int index: -1
        // The truth as it was loaded: Discuss talks about that, not what was typed.
        property string loadedText: ""
        function editTruth(i, text) {
            index = i
            loadedText = text
            field.text = text
            open()
            field.forceActiveFocus()
        }
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(screen.width - 32, 420)
        modal: true
        padding: 18
        background: Rectangle { radius: 16; color: AppTheme.sheetBackground; border.width: 1; border.color: AppTheme.cardBorderColor }
        Column {
            width: editor.availableWidth
            spacing: 14
            Text { text: "Edit what I hold true"; font.family: AppTheme.fontFamily; font.pixelSize: 17; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
            // Up to four lines; a longer truth scrolls inside the field.
            ScrollView {
                width: parent.width
                height: Math.min(field.implicitHeight, 4 * 14 * 1.4 + field.topPadding + field.bottomPadding)
                TextArea {
                    id: field
                    objectName: "lifeModelEditorField"
                    wrapMode: TextEdit.Wrap
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    color: AppTheme.textPrimary
                    background: Rectangle { radius: 8; color: AppTheme.inputBackground }
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 16
                Text {
                    objectName: "lifeModelForget"
                    text: "Forget this"
                    font.family: AppTheme.fontFamily; font.pixelSize: 14
                    color: "#EF5350"
                    MouseArea { anchors.fill: parent; onClicked: { editor.close(); lifeModel.forgetTruth(editor.index) } }
                }
                Text {
                    objectName: "lifeModelDiscuss"
                    text: "Discuss"
                    font.family: AppTheme.fontFamily; font.pixelSize: 14
                    color: AppTheme.textPrimary
                    MouseArea { anchors.fill: parent; onClicked: { editor.close(); screen.openChat(lifeModel.correctInChat(editor.loadedText)) } }
                }
                Rectangle {
                    objectName: "lifeModelSave"
                    width: saveText.implicitWidth + 24; height: 30; radius: 15
                    color: AppTheme.accentColor
                    Text { id: saveText; anchors.centerIn: parent; text: "Save"; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: "#FFFFFF" }
                    QmSheetTapHandler { onTapped: { editor.close(); lifeModel.saveTruth(editor.index, field.text) } }
                }
            }
        }
    }
}
