#pragma once
// The meditation service in the dependency container (permanent; deleted at
// sign-out). ensureRegistered() registers one when missing and starts its one-time
// initialisation, which has nothing to load until meditations are built.

#include "foundation/services.h"

#include <QObject>

#include <memory>

namespace qm {

class MeditationService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    static std::shared_ptr<MeditationService> ensureRegistered() {
        auto &services = Services::instance();
        auto service = services.tryFind<MeditationService>();
        if (!service)
            service = services.put(std::make_shared<MeditationService>());
        service->initialise();
        return service;
    }

    bool isInitialised() const { return m_initialised; }

private:
    void initialise() { m_initialised = true; }
    bool m_initialised = false;
};

} // namespace qm
