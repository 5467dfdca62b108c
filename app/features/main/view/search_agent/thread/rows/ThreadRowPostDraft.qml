import QtQuick
import Quillmere

// A post draft: the full card, or its stub while the draft is being written.
Loader {
    id: draftRow
    required property AgentThreadRow row
    sourceComponent: draftRow.row.rowData.full ? fullDraft : draftStub
    Component { id: fullDraft; PostDraftCardHost { chat: draftRow.row.chat; draft: draftRow.row.rowData } } // qmllint disable unqualified
    Component { id: draftStub; PostDraftStub { platforms: draftRow.row.rowData.platforms || [] } } // qmllint disable unqualified
}
