#pragma once
// The destinations of the desktop workspace and how the rail, the title bar and
// the command palette show them.
//
// QmDest's order is stored ("qm_desktop_last_destination" holds the position), so
// it never changes. Fifteen destinations have a row in kDestinationByEnum (the four
// rail groups in order, then settings, then profile); videoStudio, scheduler and
// approvals have no rail row; the palette lists them after the fifteen
// (kPaletteOnlyDestinations), so every destination of the workspace can be found
// by its name.
// Icons are Font Awesome 6 solid glyphs; a destination with a glyph name ("lotus")
// is drawn with that line glyph instead.

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

enum class QmDest {
    journal = 0,
    dashboard,
    agent,
    videoStudio,
    mediaLibrary,
    music,
    videos,
    feed,
    meditation,
    places,
    scheduler,
    approvals,
    analytics,
    messages,
    notifications,
    reminders,
    settings,
    profile,
};
inline constexpr int kDestinationCount = 18;

QString destinationKey(QmDest dest); // "journal", "videoStudio" ...
std::optional<QmDest> destinationFromKey(const QString &key);

struct QmDestination {
    QmDest destination;
    QString labelText;
    QString icon;         // glyph when not current
    QString selectedIcon; // glyph when current
    QString glyphName;    // a line glyph replacing both icons, or empty
    QString shortcut;     // "Ctrl+1", or empty
    // The label as shown: for the agent the trimmed name of the primary agent, or
    // "Companion" when there is none.
    QString label() const;
    // The shortcut as this desktop writes it (unchanged), empty for none.
    QString shortcutLabel() const { return shortcut; }
    QVariantMap toVariantMap() const;
};

struct QmNavGroup {
    QString title;
    QList<QmDest> destinations;
};

// The rail's four groups, in order.
const QList<QmNavGroup> &navGroups();
// The fifteen destinations with a row, in the rail's order then settings, profile.
const QList<QmDestination> &kDestinationByEnum();
// The destinations the palette lists after the fifteen, though the rail has no row
// for them: "Video Studio", "Scheduler" and "Approvals" (the Activity page kept for
// the approvals).
const QList<QmDestination> &kPaletteOnlyDestinations();
// The row of a destination, none for videoStudio, scheduler and approvals.
const QmDestination *destinationRow(QmDest dest);
// The page title of a destination's framed screen and the screen it hosts, as the
// workspace shows it ({"title", "screen"}).
QVariantMap destinationPage(QmDest dest);

// The primary agent's name as the agent destination shows it; the registry's
// primaryName unless a test set one (nullopt: the registry again).
QString primaryAgentName();
void setPrimaryAgentNameForTests(std::optional<QString> name);

} // namespace qm
