#pragma once
// Carrying a video project of the website's studio forward on this computer. The
// video driver, a Node program of the website ("/tools/video-driver.mjs"), is fetched
// with its entity tag into "<root>/.video-driver", run only when it is signed with the
// routines' key (else the last signed copy runs), at lower priority, with the person's
// fresh ID token in QUILLMERE_TOKEN and renewed over its input every 40 minutes.
//
// Following (video_wait) runs at most 15 minutes per call and four projects at once;
// rendering (video_render) at most 180 minutes, in an export slot shared with the
// project exports. Callers of the same project share one run of the script and its
// lines; the script is stopped when its last caller leaves. A script that is silent
// for 180 s or exits unexpectedly is picked up again up to twice.

#include "foundation/run_context.h"
#include "services/device/video/video_waits.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct DriverLine {
    QString kind; // "working", "answer", "error", "call" or "other"
    QString text;
    QVariantMap answer;
};

class VideoDriverScript {
public:
    static QStringList args(const QString &deviceId, const QString &deviceName, const QString &home,
                            const QString &projectId, bool render, const QString &scriptPath, const QString &site);
    static QByteArray tokenLine(const QString &token);
    static QByteArray stopLine();
    static DriverLine read(const QString &line);
};

class VideoDriverRunner {
public:
    using Progress = std::function<void(const QString &)>;
    static constexpr const char *kScriptPath = "/tools/video-driver.mjs";
    static constexpr const char *kMarker = "QUILLMERE VIDEO DRIVER";
    static constexpr int kMaxFollows = 4;
    static constexpr qint64 kRenderLimitMs = 180LL * 60 * 1000;
    static constexpr qint64 kFollowLimitMs = 15LL * 60 * 1000;
    static constexpr qint64 kAnswerWatchMs = 35LL * 60 * 1000;

    // What the runner uses of the rest of the program; tests replace them.
    struct Hooks {
        std::function<QCoro::Task<std::optional<QString>>()> node;
        std::function<QCoro::Task<QString>()> script; // the signed script's path; throws with the reason
        std::function<QCoro::Task<QProcessEnvironment>()> environment;
        std::function<QCoro::Task<QString>()> freshToken; // empty when signed out
        std::function<QString()> deviceId;
        std::function<QString()> deviceName;
        std::function<QString()> website;
        std::function<QString()> home;
        std::function<void(qint64)> lowerPriority;
        std::function<QCoro::Task<QVariantMap>(std::function<QCoro::Task<QVariantMap>()>, std::function<void(int)>)>
            runInSlot;
        QString publicKeyBase64;
        qint64 tickMs = 15'000;
        qint64 silenceMs = 180'000;
        qint64 sleepGapMs = 60'000;
        qint64 tokenPeriodMs = 2'400'000;
        qint64 stopGraceMs = 5'000;
        qint64 quitGraceMs = 1'500;
        qint64 backOffMs[2] = {3'000, 15'000};
    };

    static VideoDriverRunner &instance();
    VideoDriverRunner();

    // Whether videos can be driven on this computer: the Node runtime is present.
    bool available() const;

    // Follows (or renders) the project here; the script's answer or one of the runner's
    // own results. ctx's tool step, when there is one, stops this call.
    QCoro::Task<QVariantMap> drive(Progress progress, QString projectId, bool render, RunContext ctx = {});
    // Stops every running script (the application quits).
    QCoro::Task<void> stopAll();

    static QVariantMap stoppedAnswer(const QString &projectId, bool render);

    int liveScripts() const { return static_cast<int>(m_live->size()); }
    int follows() const { return static_cast<int>(m_follows.size()); }

    const Hooks &hooks() const { return m_hooks; }
    void setHooksForTests(Hooks hooks) { m_hooks = std::move(hooks); }
    static Hooks defaultHooks();
    static QCoro::Task<QString> fetchScript(QString home, QString website, QString publicKeyBase64);
    void resetForTests();

    struct Live;
    struct Follow;
    struct Once;

private:
    struct Caller;
    struct Start;
    QCoro::Task<QVariantMap> run(std::shared_ptr<Follow> follow);
    QCoro::Task<Once> once(std::shared_ptr<Follow> follow, std::shared_ptr<qint64> deadline);
    QCoro::Task<QVariantMap> followSlot(std::shared_ptr<Follow> follow);

    Hooks m_hooks;
    QHash<QString, std::shared_ptr<Follow>> m_follows;
    // Shared with the exit watchers, which may outlive a test's instance.
    std::shared_ptr<QList<std::shared_ptr<Live>>> m_live = std::make_shared<QList<std::shared_ptr<Live>>>();
    int m_followCount = 0;
    QList<Latch> m_followWaiters;
};

} // namespace qm
