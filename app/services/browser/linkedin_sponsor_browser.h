#pragma once
// The routine that sponsors the person's own LinkedIn post in their browser. Only the
// words of its steps are here so far.

#include <QString>

namespace qm {

class LinkedInSponsorBrowser {
public:
    // The words of a step ("find", "request", "approve", "attach", any letter case);
    // empty for any other step.
    static QString stepSubject(const QString &step);
};

} // namespace qm
