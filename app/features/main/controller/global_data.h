#pragma once
// Values kept across home-controller instances: the journal composer's unsent text,
// cleared by the session clean-up at sign-out.

#include <QString>

namespace qm {

struct GlobalData {
    static inline QString composerText;
};

} // namespace qm
