#pragma once
// The context signal collectors. No collector exists on this desktop: init() starts
// once and reports the application resumed; lifecycle reports are counted so the
// root's lifecycle handling can be followed. Activity recognition is always off here,
// there is no stillness reading, and health data cannot be had (the question is still
// marked as handled).

#include "platform/kv/preferences_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/health/health_service.h"

#include <qcoro/qcorotask.h>

namespace qm {

class ContextSignalsService {
public:
    static inline bool started = false;
    static inline int resumedReports = 0;
    static inline int backgroundReports = 0;

    static QCoro::Task<void> init() {
        if (started)
            co_return;
        started = true;
        auto asking = autoEnableHealthOnce();
        co_await std::move(asking);
        ++resumedReports;
    }
    // After the first run, once: the health question (which marks itself handled).
    static QCoro::Task<void> autoEnableHealthOnce() {
        try {
            auto &prefs = platform::Platform::instance().preferences();
            if (prefs.getBool(QStringLiteral("ctx_health_auto_asked")).value_or(false) ||
                !prefs.getBool(QStringLiteral("onboardingComplete")).value_or(false))
                co_return;
        } catch (...) {
            co_return;
        }
        auto asking = requestHealth();
        co_await std::move(asking);
    }
    static QCoro::Task<void> onAppResumed() {
        ++resumedReports;
        co_return;
    }
    static QCoro::Task<void> onAppBackgrounded() {
        ++backgroundReports;
        co_return;
    }

    // The motion and health asks were handled (the first run's permissions step);
    // the one-time automatic asks after onboarding are then skipped. Errors are
    // swallowed.
    static QCoro::Task<void> noteMotionAskHandled() {
        mark("ctx_ar_auto_asked");
        co_return;
    }
    static QCoro::Task<void> noteHealthAskHandled() {
        mark("ctx_health_auto_asked");
        co_return;
    }

    // Off on this desktop, whatever "ctx_ar_enabled" holds.
    static bool isActivityRecognitionEnabled() { return false; }
    // Marks the health question handled; true when health was connected before, else
    // false where no health data exists.
    static QCoro::Task<bool> requestHealth() {
        mark("ctx_health_auto_asked");
        bool connected = false;
        try {
            connected = platform::Platform::instance().settings().get(
                            QString::fromLatin1(HealthService::kConnectedKey)) == QVariant(true);
        } catch (...) {
        }
        if (connected)
            co_return true;
        if (!HealthService::isAvailable())
            co_return false;
        auto asking = HealthService::requestAuthorization();
        const HealthPermission answer = co_await std::move(asking);
        co_return answer == HealthPermission::Granted;
    }

private:
    static void mark(const char *key) {
        try {
            platform::Platform::instance().preferences().setBool(QString::fromLatin1(key), true);
        } catch (...) {
        }
    }
};

} // namespace qm
