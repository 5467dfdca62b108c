#pragma once
// The journal's door for an entry made from text elsewhere (a spoken watch entry): the
// home screens' controller takes the text in exactly as a typed entry, through its
// entry pipeline. The controller sits above the services, so it registers itself in
// the dependency container under this interface; a caller finds it there, and only
// when it is registered.

#include <QString>

#include <qcoro/qcorotask.h>

namespace qm {

class JournalTextIntake {
public:
    virtual ~JournalTextIntake() = default;
    // A blank text does nothing; failures reach the caller.
    virtual QCoro::Task<void> createJournalEntryFromText(QString text) = 0;
};

} // namespace qm
