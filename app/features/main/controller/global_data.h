#pragma once
// Values kept across home-controller instances: the journal composer's draft text.

#include <QString>

namespace qm {

struct GlobalData {
    static inline QString journalDraft;
};

} // namespace qm
