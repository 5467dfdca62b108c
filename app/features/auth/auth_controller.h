#pragma once
// The sign-in controller, registered lazily by the start-up bindings. Holds nothing
// yet: sign-in arrives with its screens.

#include <QObject>

namespace qm {

class AuthController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

} // namespace qm
