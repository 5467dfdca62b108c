#pragma once
// The binding of the recordings route: registers the recordings controller for the
// page that opened the route; it goes when that page goes.

#include "foundation/services.h"

#include <QObject>

#include <memory>

namespace qm {

class RecordingsController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

struct RecordingsBinding {
    static void dependencies(QObject *page) {
        if (!Services::instance().isRegistered<RecordingsController>())
            Services::instance().putOwned(std::make_shared<RecordingsController>(), page);
    }
};

} // namespace qm
