pragma Singleton
import QtQuick

// The kind colours and icons of the planner, shared by the month dots, the tiles'
// edges and tints.
QtObject {
    function color(kind) {
        switch (kind) {
        case "commitment": return "#60A5FA"
        case "scheduledPost": return "#34D399"
        case "plannedContent": return "#FB7185"
        case "visit": return "#F59E0B"
        }
        return "#94A3B8"
    }
    function icon(kind) {
        switch (kind) {
        case "commitment": return '<circle cx="12" cy="12" r="10"/><path d="m9 12 2 2 4-4"/>'
        case "scheduledPost": return '<path d="m22 2-7 20-4-9-9-4Z"/><path d="M22 2 11 13"/>'
        case "plannedContent": return '<path d="M15 14c.2-1 .7-1.7 1.5-2.5 1-.9 1.5-2.2 1.5-3.5A6 6 0 0 0 6 8c0 1 .2 2.2 1.5 3.5.7.7 1.3 1.5 1.5 2.5"/><path d="M9 18h6"/><path d="M10 22h4"/>'
        case "visit": return '<path d="M20 10c0 6-8 12-8 12s-8-6-8-12a8 8 0 0 1 16 0Z"/><circle cx="12" cy="10" r="3"/>'
        }
        return ""
    }
    // The late colour of a tile's edge.
    function lateColor(light) { return light ? "#C0392B" : "#F87171" }
}
