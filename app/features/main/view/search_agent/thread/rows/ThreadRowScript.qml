import QtQuick
import Quillmere

// A script: the full card, or its stub while it is being written.
Loader {
    id: scriptRow
    required property AgentThreadRow row
    sourceComponent: scriptRow.row.rowData.full ? fullScript : scriptStub
    Component { id: fullScript; ScriptCard { width: scriptRow.row.width; event: scriptRow.row.rowData } } // qmllint disable unqualified
    Component { id: scriptStub; ScriptCardStub { title: scriptRow.row.rowData.title || "" } } // qmllint disable unqualified
}
