#pragma once
// Where the entries of the shared top menu lead. Every entry but the feed names the
// page to push over the screen (with the fade-in of a push). The feed is the journal's
// second tab: a screen of the tab shell asks the shell to switch to it; without a tab
// shell on screen (the desktop) the screen is replaced by the journal on that tab. The
// journal, already showing the tab, only switches its own.

#include <QVariantMap>

namespace qm {

// {"screen", "name", "arguments"} of the page an entry opens; empty for the feed and
// for a value outside the menu.
QVariantMap menuPageFor(int item);

// What a screen of the tab shell does with an entry: {"handled": true} when the tab
// shell took the feed; {"replace": "JournalView", "arguments": {"initialTab": 1}} for
// the feed without one; else the entry's page (menuPageFor), empty outside the menu.
QVariantMap menuDestinationFor(int item);

} // namespace qm
