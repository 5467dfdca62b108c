#pragma once
// The public feed's controller in the dependency container; deleted at sign-out.
// Holds nothing yet: the feed arrives with the feed screens.

#include <QObject>

namespace qm {

class JournalFeedController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

} // namespace qm
