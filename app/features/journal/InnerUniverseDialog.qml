pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// "Your Inner Space" over the entry's page: a barrier of black at 40 % (a tap closes
// it) and the dialog: the state vector of the entry, the four metric cards, the
// rigidity of each dimension when the backend keeps a state, and the way to the
// framework page. The state is fetched once each time the dialog opens.
Item {
    id: screen
    objectName: "innerUniverseDialog"
    property string entryId: ""
    signal closed()
    readonly property InnerUniverseController controller: universe
    readonly property color strong: AppTheme.isLightMode ? "#1A1A2E" : "#FFFFFF"
    readonly property color muted: AppTheme.isLightMode ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
    readonly property color boxColor: Qt.rgba(AppTheme.cardBorderColor.r, AppTheme.cardBorderColor.g, AppTheme.cardBorderColor.b, 0.25)
    readonly property color trackColor: Qt.rgba(AppTheme.cardBorderColor.r, AppTheme.cardBorderColor.g, AppTheme.cardBorderColor.b, 0.3)

    InnerUniverseController {
        id: universe
        entryId: screen.entryId
    }
    Component.onCompleted: universe.fetch()

    function close() { closed() }

    // What lies behind, blurred: a still copy of the page at a sixth of its size,
    // stretched back smoothly (this also works where the scene graph runs no shaders).
    property Item backdrop: null
    ShaderEffectSource {
        objectName: "innerUniverseBackdrop"
        readonly property point at: screen.backdrop ? screen.backdrop.mapToItem(screen, 0, 0) : Qt.point(0, 0)
        visible: screen.backdrop !== null
        x: at.x
        y: at.y
        width: screen.backdrop ? screen.backdrop.width : 0
        height: screen.backdrop ? screen.backdrop.height : 0
        sourceItem: screen.backdrop
        live: false
        smooth: true
        textureSize.width: Math.max(1, Math.ceil(width / 6))
        textureSize.height: Math.max(1, Math.ceil(height / 6))
    }

    Rectangle {
        objectName: "innerUniverseBarrier"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.4)
        // Mouse areas take the barrier's and the dialog's presses: a tap handler only
        // watches them, and the page under the dialog would be tapped too.
        MouseArea { anchors.fill: parent; onClicked: screen.close() }
    }

    Rectangle {
        id: dialog
        objectName: "innerUniverseSurface"
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 520)
        height: Math.min(parent.height * 0.88, header.height + 1 + (universe.loading ? 120 : body.height + 32))
        radius: 20
        color: AppTheme.sheetBackground
        border.width: 1
        border.color: AppTheme.cardBorderColor
        clip: true
        MouseArea { anchors.fill: parent } // presses on the dialog stay there

        Item {
            id: header
            width: parent.width
            height: 68
            Column {
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text { text: "Your Inner Space"; font.family: AppTheme.fontFamily; font.pixelSize: 18; font.weight: Font.Bold; color: screen.strong }
                Text { objectName: "innerUniverseSubtitle"; text: universe.subtitle; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: screen.muted }
            }
            Rectangle {
                objectName: "innerUniverseClose"
                anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                width: 32; height: 32; radius: 16
                color: screen.boxColor
                Text { anchors.centerIn: parent; text: "\uf00d"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 14; color: screen.strong }
                QmTapArea { anchors.fill: parent; ringRadius: parent.radius; name: "Close"; onTapped: screen.close() }
            }
        }
        Rectangle { id: divider; y: header.height; width: parent.width; height: 1; color: AppTheme.cardBorderColor }

        BusyIndicator {
            objectName: "innerUniverseLoading"
            visible: universe.loading
            running: visible
            anchors { horizontalCenter: parent.horizontalCenter; top: divider.bottom; topMargin: 36 }
        }

        Flickable {
            visible: !universe.loading
            anchors { left: parent.left; right: parent.right; top: divider.bottom; bottom: parent.bottom }
            contentWidth: width
            contentHeight: body.height + 32
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: body
                x: 20; y: 16
                width: parent.width - 40
                spacing: 14

                Rectangle {
                    width: parent.width
                    height: introText.implicitHeight + 24
                    radius: 12
                    color: screen.boxColor
                    Text {
                        id: introText
                        objectName: "innerUniverseIntro"
                        x: 12; y: 12
                        width: parent.width - 24
                        wrapMode: Text.WordWrap
                        text: universe.intro
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        color: screen.strong
                    }
                }

                Text { text: "STATE VECTOR  ·  this entry"; font.family: AppTheme.fontFamily; font.pixelSize: 11; font.letterSpacing: 1.1; color: screen.muted }
                Rectangle {
                    visible: universe.stateRows.length > 0
                    width: parent.width
                    height: rows.height + 20
                    radius: 12
                    color: screen.boxColor
                    Column {
                        id: rows
                        x: 12; y: 10
                        width: parent.width - 24
                        spacing: 8
                        Repeater {
                            model: universe.stateRows
                            delegate: Item {
                                id: row
                                required property var modelData
                                objectName: "innerUniverseRow_" + modelData.label
                                width: rows.width
                                height: 20
                                Rectangle { width: 8; height: 8; radius: 4; anchors.verticalCenter: parent.verticalCenter; color: row.modelData.color }
                                Text {
                                    x: 16; width: 92
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: row.modelData.label
                                    font.family: AppTheme.fontFamily; font.pixelSize: 13
                                    color: row.modelData.strong ? screen.strong : screen.muted
                                }
                                Rectangle {
                                    id: track
                                    x: 112
                                    width: parent.width - 112 - 56
                                    height: 6; radius: 3
                                    anchors.verticalCenter: parent.verticalCenter
                                    color: screen.trackColor
                                    readonly property real a: Math.min(1, Math.abs(row.modelData.score))
                                    Rectangle {
                                        x: row.modelData.score >= 0 ? track.width / 2 : track.width / 2 - track.a * track.width / 2
                                        width: track.a * track.width / 2
                                        height: parent.height; radius: 3
                                        color: row.modelData.score >= 0 ? "#FF7043" : "#64B5F6"
                                    }
                                    Rectangle { x: track.width / 2; width: 1; height: parent.height; color: Qt.rgba(screen.muted.r, screen.muted.g, screen.muted.b, 0.4) }
                                }
                                Text {
                                    objectName: "innerUniverseScore"
                                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                                    text: row.modelData.scoreText
                                    font.family: AppTheme.fontFamily; font.pixelSize: 13
                                    color: row.modelData.strong ? screen.strong : screen.muted
                                }
                            }
                        }
                    }
                }

                Repeater {
                    model: universe.metrics
                    delegate: Rectangle {
                        id: metric
                        required property var modelData
                        objectName: "innerUniverseMetric_" + modelData.symbol
                        width: body.width
                        height: metricColumn.height + 24
                        radius: 12
                        color: screen.boxColor
                        Column {
                            id: metricColumn
                            x: 12; y: 12
                            width: parent.width - 24
                            spacing: 8
                            Item {
                                width: parent.width
                                height: 28
                                Row {
                                    spacing: 10
                                    anchors.verticalCenter: parent.verticalCenter
                                    Text { text: metric.modelData.symbol; font.family: AppTheme.fontFamily; font.pixelSize: 22; font.weight: Font.Bold; color: screen.strong }
                                    Text { anchors.verticalCenter: parent.verticalCenter; text: metric.modelData.caption; font.family: AppTheme.fontFamily; font.pixelSize: 10; font.letterSpacing: 1.1; color: screen.muted }
                                }
                                Text {
                                    objectName: "innerUniverseValue"
                                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                                    text: metric.modelData.valueText
                                    font.family: AppTheme.fontFamily; font.pixelSize: 16; font.weight: Font.DemiBold
                                    color: screen.strong
                                }
                            }
                            Item {
                                width: parent.width
                                height: 10
                                Rectangle {
                                    id: bar
                                    y: 2
                                    width: parent.width; height: 6; radius: 3
                                    color: screen.trackColor
                                    Rectangle {
                                        width: metric.modelData.value * bar.width
                                        height: parent.height; radius: 3
                                        gradient: Gradient {
                                            orientation: Gradient.Horizontal
                                            GradientStop { position: 0; color: metric.modelData.invert ? "#AB47BC" : "#42A5F5" }
                                            GradientStop { position: 1; color: metric.modelData.invert ? "#42A5F5" : "#AB47BC" }
                                        }
                                    }
                                }
                                Rectangle {
                                    visible: metric.modelData.baseline >= 0
                                    x: Math.max(0, Math.min(1, metric.modelData.baseline)) * bar.width - 1
                                    y: 0
                                    width: 2; height: 10
                                    color: Qt.rgba(1, 0.757, 0.027, 0.9)
                                }
                            }
                            Text { width: parent.width; wrapMode: Text.WordWrap; text: metric.modelData.explanation; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: screen.strong }
                            Text { text: metric.modelData.formula; font.family: "Courier"; font.pixelSize: 11; color: screen.muted }
                        }
                    }
                }

                Column {
                    objectName: "innerUniverseRigidity"
                    visible: universe.rigidityRows.length > 0
                    width: parent.width
                    spacing: 8
                    Text { objectName: "innerUniverseRigidityCaption"; text: universe.rigidityCaption; font.family: AppTheme.fontFamily; font.pixelSize: 11; font.letterSpacing: 1.1; color: screen.muted }
                    Repeater {
                        model: universe.rigidityRows
                        delegate: Item {
                            id: rig
                            required property var modelData
                            width: body.width
                            height: 18
                            Text { width: 80; anchors.verticalCenter: parent.verticalCenter; text: rig.modelData.label; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: screen.strong }
                            Rectangle {
                                x: 88; width: parent.width - 88 - 48; height: 6; radius: 3
                                anchors.verticalCenter: parent.verticalCenter
                                color: screen.trackColor
                                Rectangle { width: rig.modelData.value * parent.width; height: parent.height; radius: 3; color: rig.modelData.color }
                            }
                            Text { anchors { right: parent.right; verticalCenter: parent.verticalCenter } text: rig.modelData.valueText; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: screen.strong }
                        }
                    }
                    Text { width: parent.width; wrapMode: Text.WordWrap; text: "High rᵢ = the same response on loop. The number drops when you bring a new approach to the same trigger."; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: screen.muted }
                    Text { text: "rᵢ = 1 − min(1, Var(eᵢ) / σ²ₘₐₓ)"; font.family: "Courier"; font.pixelSize: 11; color: screen.muted }
                }

                Item {
                    objectName: "innerUniverseResearch"
                    width: researchRow.implicitWidth
                    height: 32
                    Row {
                        id: researchRow
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        Text { anchors.verticalCenter: parent.verticalCenter; text: "\uf02d"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 13; color: AppTheme.accentColor }
                        Text { text: "Read the full framework  →"; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.accentColor }
                    }
                    QmTapArea { anchors.fill: parent; name: "Read the full framework"; onTapped: universe.openResearch() }
                }
            }
        }
    }
}
