#pragma once
// Filming the website's own app for demos and tutorials (the "record_app_demo" tool).
// A page of the website opens in a new window of the agent's browser, a scripted list
// of steps runs in it (demo_session.h) while the browser streams screen frames over
// the DevTools protocol, ffmpeg (an argument vector, never a shell) turns the frames
// into a 30 fps H.264 MP4, and the video is filed with its timeline beside it
// ("<name>.demo.json"). One recording at a time; at most 60 steps; filming stops
// before a step that would start 180 s after the first frame.
//
// Only pages of the website's own origin open (scheme, host and port exactly as the
// program reaches the website); a path resolves against that origin.

#include "services/device/device_tools.h"

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct DemoFrame {
    int width = 1920;
    int height = 1080;
    double scale = 1.2;
    int viewportWidth = 1600;
    int viewportHeight = 900;
};

class AppDemoRecorder {
public:
    static constexpr int kMaxSteps = 60;
    static constexpr int kMaxPrep = 12;
    static constexpr qint64 kTimeLimitMs = 180'000;
    static constexpr qint64 kEncodeLimitMs = 300'000;

    struct Hooks {
        // The agent browser's DevTools WebSocket address; none when it cannot run.
        std::function<QCoro::Task<std::optional<QString>>()> browserAddress;
        std::function<QString()> uid;
        // The website's addresses: pages open only on their origins; paths resolve against the first.
        std::function<QStringList()> websites;
        std::function<QString()> ffmpeg; // the encoder's path; empty when missing
    };

    // Whether demos can be recorded here: ffmpeg and a browser for the agent are present.
    static bool available();
    static AppDemoRecorder &instance();
    AppDemoRecorder();

    // The result map ("ok", "path" ... or "ok" false and "error"); never throws.
    QCoro::Task<QVariantMap> record(QVariantMap args, DeviceToolProgress onProgress);

    // The address to open, or none when text is not a page of the website's origin.
    static std::optional<QUrl> allowedUrl(const QString &text, const QStringList &websites);
    std::optional<QUrl> allowedUrl(const QString &text) const;
    static DemoFrame frameFor(const QString &aspect, const QVariant &uiScale);

    bool busy() const { return m_busy; }
    const Hooks &hooks() const { return m_hooks; }
    void setHooksForTests(Hooks hooks) { m_hooks = std::move(hooks); }
    static Hooks defaultHooks();

private:
    Hooks m_hooks;
    bool m_busy = false;
};

} // namespace qm
