#pragma once
// Haptic feedback. Screens ask for it where a touch device would give it (a selection
// click when a jump lands or a chip is tapped, a medium impact when an actions sheet
// opens). A desktop computer has no haptic engine, so on this platform both are
// deliberate no-ops: nothing is sent anywhere and nothing fails.

namespace qm::platform::haptics {

inline void selectionClick() {}
inline void mediumImpact() {}

} // namespace qm::platform::haptics
