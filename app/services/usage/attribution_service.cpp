#include "services/usage/attribution_service.h"

#include "foundation/diagnostics.h"

#include <stdexcept>

namespace qm {

namespace {

struct AttributionState {
    std::shared_ptr<AttributionBinding> binding;
    bool initialized = false;
};

AttributionState &state() {
    static AttributionState s;
    return s;
}

} // namespace

void AttributionService::setBinding(std::shared_ptr<AttributionBinding> binding) {
    state().binding = std::move(binding);
}

void AttributionService::resetForTests() { state() = AttributionState{}; }

bool AttributionService::isInitialized() { return state().initialized; }

QCoro::Task<void> AttributionService::initialize() {
    auto &s = state();
    if (s.initialized)
        co_return;
    try {
        if (!s.binding)
            throw std::runtime_error("no analytics or app-events binding on this platform");
        s.binding->configure();
        s.initialized = true;
        log::print(
            QString::fromUtf8("\u2705 [Attribution] SDKs initialized (Facebook App Events + Firebase Analytics)"));
    } catch (...) {
        log::print(QString::fromUtf8("\u26a0\ufe0f [Attribution] SDK init error (non-fatal): ") +
                   log::describeCurrent());
    }
}

QCoro::Task<void> AttributionService::setUserId(QString userId) {
    auto &s = state();
    if (!s.initialized)
        co_return;
    try {
        s.binding->setAnalyticsUserId(userId);
        s.binding->setAppEventsUserId(userId);
        log::print(QString::fromUtf8("[Attribution] User ID set: ") + userId.left(8) + QString::fromUtf8("..."));
    } catch (...) {
        log::print(QString::fromUtf8("[Attribution] setUserId error: ") + log::describeCurrent());
    }
}

QCoro::Task<void> AttributionService::logAppOpen() {
    auto &s = state();
    if (!s.initialized)
        co_return;
    try {
        s.binding->logAnalyticsAppOpen();
    } catch (...) {
        log::print(QString::fromUtf8("[Attribution] logAppOpen error: ") + log::describeCurrent());
    }
}

QCoro::Task<void> AttributionService::logSignUp(QString method) {
    auto &s = state();
    if (!s.initialized)
        co_return;
    try {
        s.binding->logAppEventsCompletedRegistration(method);
        s.binding->logAnalyticsSignUp(method);
        log::print(QString::fromUtf8("[Attribution] sign_up fired (method=") + method + QString::fromUtf8(")"));
    } catch (...) {
        log::print(QString::fromUtf8("[Attribution] logSignUp error: ") + log::describeCurrent());
    }
}

} // namespace qm
