#pragma once
// The music review sheet's library: the person's music library controller (the
// registered one, or one made and registered on first use), its current avatar's
// tracks, its first page and its publish flow.

namespace qm {

void installMusicReviewLibrary();

} // namespace qm
