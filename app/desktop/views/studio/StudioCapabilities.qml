pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// What the studio offers: the overline and six chips, wrapped and centred.
Column {
    id: capabilities
    objectName: "studioCapabilities"
    spacing: 14

    readonly property var chips: [
        { icon: "\ue29c", label: "Multi-track timeline" },
        { icon: "\ue2ca", label: "Transitions & keyframes" },
        { icon: "\uf53f", label: "Colour & green screen" },
        { icon: "\uf130", label: "Narration & teleprompter" },
        { icon: "\uf03e", label: "AI images & music" },
        { icon: "\uf019", label: "Export & publish" }
    ]
    // The colour theme's own accent (ocean blue, rose pink, warm amber).
    readonly property color themeAccent: AppTheme.colorThemeName === "rosePink" ? "#D4789C"
                                         : AppTheme.colorThemeName === "warmAmber" ? "#D4944A" : "#4A9BD9"

    QmDtText {
        anchors.horizontalCenter: parent.horizontalCenter
        textStyle: "overline"
        text: "IN THE STUDIO"
    }

    // Rows of chips, each row centred: a Flow cannot centre its lines.
    Item {
        id: area
        width: parent.width
        height: lines.implicitHeight
        readonly property var rows: {
            const out = []
            let line = []
            let used = 0
            for (let i = 0; i < measures.count; ++i) {
                const w = measures.itemAt(i) ? measures.itemAt(i).width : 0
                if (line.length > 0 && used + 10 + w > area.width) {
                    out.push(line)
                    line = []
                    used = 0
                }
                used += (line.length > 0 ? 10 : 0) + w
                line.push(i)
            }
            if (line.length > 0)
                out.push(line)
            return out
        }
        // Invisible copies that give each chip's width.
        Repeater {
            id: measures
            model: capabilities.chips
            delegate: StudioChip { required property var modelData; visible: false; icon: modelData.icon; label: modelData.label; accent: capabilities.themeAccent }
        }
        Column {
            id: lines
            width: parent.width
            spacing: 10
            Repeater {
                model: area.rows
                delegate: Row {
                    required property var modelData
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 10
                    Repeater {
                        model: parent.modelData
                        delegate: StudioChip {
                            required property int modelData
                            objectName: "studioChip_" + modelData
                            icon: capabilities.chips[modelData].icon
                            label: capabilities.chips[modelData].label
                            accent: capabilities.themeAccent
                        }
                    }
                }
            }
        }
    }
}
