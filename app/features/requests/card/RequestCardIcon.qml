import QtQuick
import Quillmere

// The request card's small icons by name: the kinds ("shield", "question", "eye",
// "alert"), the settled line's "check" and "clock", the places' "grid" and "globe",
// and the line's "chevronDown" and "chevronUp".
QmIcon {
    id: icon

    property string name: ""

    readonly property var marks: ({
            "shield": '<path d="M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10z"/>',
            "question": '<circle cx="12" cy="12" r="10"/><path d="M9.1 9a3 3 0 0 1 5.8 1c0 2-3 3-3 3"/><path d="M12 17h.01"/>',
            "eye": '<path d="M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/>',
            "alert": '<circle cx="12" cy="12" r="10"/><path d="M12 8v4"/><path d="M12 16h.01"/>',
            "check": '<path d="M20 6 9 17l-5-5"/>',
            "clock": '<circle cx="12" cy="12" r="10"/><path d="M12 6v6l4 2"/>',
            "grid": '<rect x="3" y="3" width="7" height="7" rx="1"/><rect x="14" y="3" width="7" height="7" rx="1"/><rect x="14" y="14" width="7" height="7" rx="1"/><rect x="3" y="14" width="7" height="7" rx="1"/>',
            "globe": '<circle cx="12" cy="12" r="10"/><path d="M2 12h20"/><path d="M12 2a15.3 15.3 0 0 1 4 10 15.3 15.3 0 0 1-4 10 15.3 15.3 0 0 1-4-10 15.3 15.3 0 0 1 4-10z"/>',
            "chevronDown": '<path d="m6 9 6 6 6-6"/>',
            "chevronUp": '<path d="m18 15-6-6-6 6"/>'
        })

    markup: marks[name] || ""
    color: AppTheme.textSecondary
    Accessible.ignored: true
}
