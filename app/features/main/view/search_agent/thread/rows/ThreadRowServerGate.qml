import QtQuick
import Quillmere

// An approval a server asked for.
ThreadServerCard {
    required property AgentThreadRow row
    screen: row.screen
    approval: row.rowData
}
