#pragma once
// What the process reads as the real clock when no clock is installed.

namespace qm {

class Clock;

// Puts clock (not owned, nullptr for the system's) in the real clock's place. A test run
// that plays the whole suite at another instant (a year's last minute, a change of
// summer time) installs one that runs as the system's clock does from that instant.
void installFallbackClock(Clock *clock);

} // namespace qm
