#pragma once
// The preference-questions controller, registered lazily by the start-up bindings.
// Holds nothing yet: the questions arrive with their screens.

#include <QObject>

namespace qm {

class PreferencesController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

} // namespace qm
