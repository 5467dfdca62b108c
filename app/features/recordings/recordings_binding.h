#pragma once
// The binding of the recordings route: registers the recordings controller for the
// page that opened the route; it goes when that page goes.

#include "features/recordings/controller/recordings_controller.h"
#include "foundation/services.h"

#include <QObject>

#include <memory>

namespace qm {

struct RecordingsBinding {
    static void dependencies(QObject *page) {
        if (!Services::instance().isRegistered<RecordingsController>()) {
            auto controller = std::make_shared<RecordingsController>();
            Services::instance().putOwned(controller, page);
            controller->onInit();
        }
    }
};

} // namespace qm
