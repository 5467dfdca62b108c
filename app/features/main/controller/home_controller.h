#pragma once
// The home screens' controller, registered lazily by the start-up bindings and
// deleted at sign-out. It holds no state yet: the current avatar and the journal
// entries arrive with the home screens.

#include <QObject>

namespace qm {

class HomeController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

} // namespace qm
