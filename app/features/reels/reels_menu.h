#pragma once
// Where the shared top menu leads from the short-video feed and the videos home. The
// feed entry switches the tab shell to the journal's feed tab; without a tab shell on
// screen (the desktop) the page is replaced by the journal on that tab. Every other
// entry names the page to push over the videos.

#include <QVariantMap>

namespace qm::reels {

// {"handled": true} when the tab shell took it; {"replace": screen, "arguments"} for a
// replacement; {"screen", "name", "arguments"} for a push; empty for anything else.
QVariantMap reelsMenuDestination(int item);

} // namespace qm::reels
