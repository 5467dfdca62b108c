#pragma once
// What the context signals service reports of the application's lifecycle: its
// opening and its move to the background, sent to the main
// backend as context events (POST "/api/v1/context-signals/event", 8 s, the answer not
// read, nothing retried). "app_open" goes at most once a minute, with "first_of_day" on
// the first opening of a local day ("ctx_last_open_day"), "features" ["music_play"] and
// the stored location ("user_current_location", "<lat>,<lng>") when there is one; a
// stored location that does not read as two numbers sends nothing that time.
// "device_id" is this installation's life-track id. Nothing here fails its caller.

#include <QString>
#include <QVariantMap>

#include <functional>

#include <qcoro/qcorotask.h>

namespace qm {

class ContextEvents {
public:
    static constexpr const char *kPath = "/api/v1/context-signals/event";
    static constexpr qint64 kResumeGapMs = 60'000;
    static constexpr qint64 kTimeoutMs = 8'000;

    // The context signals service reports the opening at start and each resume and
    // move to the background of the root's lifecycle through these.
    static QCoro::Task<void> init();
    static QCoro::Task<void> onAppResumed();
    static QCoro::Task<void> onAppBackgrounded();
    // Sends one event; never fails.
    static QCoro::Task<void> post(QVariantMap event);

    // This installation's device id: the preference "life_track_device_id", made
    // "linux-" and the time in microseconds in base 36 the first time.
    static QString defaultDeviceId();
    // Where the device id comes from (the life-track service installs its own).
    static void setDeviceIdSource(std::function<QString()> source);
    // What else a resume starts (health refresh, life signals), none waited for.
    static void setResumeFollowUp(std::function<void()> followUp);

    static void resetForTests();
};

} // namespace qm
