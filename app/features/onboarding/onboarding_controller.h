#pragma once
// The onboarding controller, registered lazily by the start-up bindings. Holds
// nothing yet: onboarding arrives with its screens.

#include <QObject>

namespace qm {

class OnboardingController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

} // namespace qm
