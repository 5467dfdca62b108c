pragma Singleton
import QtQuick
// The theme of this module's singletons (never "Quillmere" itself: a singleton of a
// module that imports the module waits on itself). The name is registered when the
// program starts, so the linter does not know it.
import Quillmere.Theme
// qmllint disable unqualified

// Brand colours and icons of the social platforms. Names are compared trimmed and
// in lower case. Icons are Font Awesome code points.
QtObject {
    function key(name) { return String(name === undefined || name === null ? "" : name).trim().toLowerCase() }

    function colorFor(name) {
        switch (key(name)) {
        case "youtube": case "yt": return "#FFFF0000"
        case "instagram": return "#FFE4405F"
        case "facebook": return "#FF0866FF"
        case "linkedin": return "#FF0A66C2"
        case "reddit": return "#FFFF4500"
        case "whatsapp": return "#FF25D366"
        case "quillmere": return AppTheme.accentColor
        case "x": case "twitter": case "tiktok": case "threads": return AppTheme.textPrimary
        default: return AppTheme.textSecondary
        }
    }

    // { glyph, brand } or null for the application itself (it shows its logo).
    function iconFor(name) {
        switch (key(name)) {
        case "youtube": case "yt": return { glyph: "\uf167", brand: true }
        case "instagram": return { glyph: "\uf16d", brand: true }
        case "facebook": return { glyph: "\uf09a", brand: true }
        case "linkedin": return { glyph: "\uf08c", brand: true }
        case "reddit": return { glyph: "\uf1a1", brand: true }
        case "whatsapp": return { glyph: "\uf232", brand: true }
        case "quillmere": return null
        case "x": case "twitter": return { glyph: "\ue61b", brand: true }
        case "tiktok": return { glyph: "\ue07b", brand: true }
        case "threads": return { glyph: "\ue618", brand: true }
        default: return { glyph: "\uf0ac", brand: false }
        }
    }
}
