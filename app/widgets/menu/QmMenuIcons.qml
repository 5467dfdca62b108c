pragma Singleton
import QtQuick

// Stroke markup (24 x 24 view box) of the line icons of the menu, the avatar
// switcher and the assistant button, drawn with QmIcon.
QtObject {
    readonly property string menu: '<path d="M4 6h16M4 12h16M4 18h16"/>'
    readonly property string chevronRight: '<path d="m9 18 6-6-6-6"/>'
    readonly property string chevronsUpDown: '<path d="m7 15 5 5 5-5M7 9l5-5 5 5"/>'
    readonly property string check: '<path d="M20 6 9 17l-5-5"/>'
    readonly property string search: '<circle cx="11" cy="11" r="7"/><path d="m21 21-4.3-4.3"/>'
    readonly property string tune: '<path d="M4 6h10M18 6h2M4 12h4M12 12h8M4 18h12"/>'
                                  + '<circle cx="16" cy="6" r="2"/><circle cx="10" cy="12" r="2"/><circle cx="18" cy="18" r="2"/>'
    readonly property string checklist: '<path d="m3 6 2 2 3-3M3 13l2 2 3-3M11 6h10M11 13h10M11 19h10"/>'
    readonly property string microphone: '<rect x="9" y="3" width="6" height="11" rx="3"/><path d="M5 11a7 7 0 0 0 14 0M12 18v3"/>'
    readonly property string placePin: '<path d="M12 21s-7-6.2-7-11.5a7 7 0 0 1 14 0C19 14.8 12 21 12 21z"/><circle cx="12" cy="9.5" r="2.5"/>'
    readonly property string envelope: '<rect x="3" y="5" width="18" height="14" rx="2"/><path d="m3 7 9 6 9-6"/>'
    readonly property string bell: '<path d="M6 16v-5a6 6 0 0 1 12 0v5l2 2H4z"/><path d="M10 21h4"/>'
    readonly property string postPlus: '<rect x="3" y="3" width="18" height="18" rx="3"/><path d="M12 8v8M8 12h8"/>'
    readonly property string musicNote: '<path d="M9 18V5l12-2v13"/><circle cx="6" cy="18" r="3"/><circle cx="18" cy="16" r="3"/>'
    readonly property string insights: '<path d="M3 3v18h18"/><path d="m7 15 4-4 3 3 5-6"/>'
    readonly property string videoSettings: '<rect x="2" y="6" width="14" height="12" rx="2"/><path d="m16 10 6-3v10l-6-3"/>'
    readonly property string gear: '<circle cx="12" cy="12" r="3"/>'
                                  + '<path d="M12 2v3M12 19v3M4.9 4.9 7 7M17 17l2.1 2.1M2 12h3M19 12h3M4.9 19.1 7 17M17 7l2.1-2.1"/>'
}
