#pragma once
// The context signal collectors. init() starts them once, without waiting for any:
// the motion resume, the one-time health question, the health background, the
// stillness backfill, the life signals and the app-opened signal. Resumes and moves to
// the background are reported as context events (ContextEvents) and counted, so the
// root's lifecycle handling can be followed. On this desktop activity recognition is
// always off, there is no stillness reading, and health data cannot be had (the
// question is still marked as handled).

#include "foundation/async.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/context_signals/context_events.h"
#include "services/health/health_service.h"
#include "services/life_signals/life_signals_service.h"
#include "services/life_track/life_track_service.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace qm {

// A still spell: where and from when to when the person did not move.
struct StationaryReading {
    QDateTime from;
    QDateTime to;
    double latitude = 0;
    double longitude = 0;
};

class ContextSignalsService {
public:
    static inline bool started = false;
    static inline int resumedReports = 0;
    static inline int backgroundReports = 0;

    static QCoro::Task<void> init() {
        if (started)
            co_return;
        started = true;
        LifeTrackService::instance();
        spawn(autoEnableThenResume());
        spawn(autoEnableHealthOnce());
        spawn(resumeHealthBackground());
        spawn(backfillQuietly());
        spawn(LifeSignalsService::instance().init());
        spawn(onAppResumed());
    }
    // Motion recognition is never switched on here, so there is nothing to resume.
    static QCoro::Task<void> autoEnableThenResume() { co_return; }
    // A still spell the motion sensor missed; this desktop has no motion sensor.
    static QCoro::Task<std::optional<StationaryReading>> backfillStillness() { co_return std::nullopt; }
    // With health connected, the health background starts again; errors are swallowed.
    static QCoro::Task<void> resumeHealthBackground() {
        try {
            if (platform::Platform::instance().settings().get(QString::fromLatin1(HealthService::kConnectedKey)) !=
                QVariant(true))
                co_return;
        } catch (...) {
            co_return;
        }
        auto starting = HealthBackground::start();
        co_await std::move(starting);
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
        auto reporting = ContextEvents::onAppResumed();
        co_await std::move(reporting);
    }
    static QCoro::Task<void> onAppBackgrounded() {
        ++backgroundReports;
        auto reporting = ContextEvents::onAppBackgrounded();
        co_await std::move(reporting);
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

    // Off on this desktop, whatever "ctx_ar_enabled" holds (the switch is read, and
    // there is no recognition to switch on).
    static bool isActivityRecognitionEnabled() {
        try {
            (void)platform::Platform::instance().preferences().getBool(QStringLiteral("ctx_ar_enabled"));
        } catch (...) {
        }
        return false;
    }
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
        if (answer != HealthPermission::Granted)
            co_return false;
        spawn([]() -> QCoro::Task<void> {
            auto refreshing = HealthService::refresh(true);
            co_await std::move(refreshing);
        }());
        spawn([]() -> QCoro::Task<void> {
            auto starting = HealthBackground::start();
            co_await std::move(starting);
        }());
        co_return true;
    }

private:
    static QCoro::Task<void> backfillQuietly() {
        auto backfilling = backfillStillness();
        co_await std::move(backfilling);
    }
    static void mark(const char *key) {
        try {
            platform::Platform::instance().preferences().setBool(QString::fromLatin1(key), true);
        } catch (...) {
        }
    }
};

} // namespace qm
