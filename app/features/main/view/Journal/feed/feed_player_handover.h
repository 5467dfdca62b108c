#pragma once
// What the card's video and the full-screen video agree on about a player they hand
// between them: when it counts as usable, and how it is released.

class QMediaPlayer;

namespace qm {

// A player whose media has loaded (initialised); a released or failed one is not.
bool feedPlayerUsable(const QMediaPlayer *player);
// Stops the player, lets go of its picture and frees it (later, on the event loop).
void releaseFeedPlayer(QMediaPlayer *player);

} // namespace qm
