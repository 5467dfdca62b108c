#include "services/device/video/video_driver_runner.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/device/presence/device_presence.h"
#include "services/device/tool_cancel.h"
#include "services/device/video/live_child.h"
#include "services/device/video/routine_script.h"
#include "services/device/video/video_export_runner.h"
#include "services/device/video/video_texts.h"
#include "services/local/quillmere_paths.h"
#include "services/shell/child_process.h"
#include "services/shell/node_runtime.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/resource.h>

namespace qm {

using platform::Platform;

namespace {

QVariantMap failed(const QString &projectId, const QString &error, bool interrupted) {
    QVariantMap result{{QStringLiteral("ok"), false}, {QStringLiteral("project_id"), projectId}};
    if (interrupted)
        result.insert(QStringLiteral("interrupted"), true);
    result.insert(QStringLiteral("error"), error);
    return result;
}

bool isTrue(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    return value.typeId() == QMetaType::Bool && value.toBool();
}

qint64 wallMs() { return Clock::instance().nowMs(); }

} // namespace

// ---- the script's command line and lines ------------------------------------------------

QStringList VideoDriverScript::args(const QString &deviceId, const QString &deviceName, const QString &home,
                                    const QString &projectId, bool render, const QString &scriptPath,
                                    const QString &site) {
    const QString name = deviceName.trimmed().isEmpty() ? QStringLiteral("this computer") : deviceName.trimmed();
    QStringList args{scriptPath, QStringLiteral("--site"),      site,     QStringLiteral("--project"),
                     projectId,  QStringLiteral("--device-id"), deviceId, QStringLiteral("--device-name"),
                     name};
    if (render)
        args << QStringLiteral("--render");
    args << QStringLiteral("--home") << home << QStringLiteral("--trace");
    return args;
}

QByteArray VideoDriverScript::tokenLine(const QString &token) {
    return json::encode(QVariantMap{{QStringLiteral("op"), QStringLiteral("token")}, {QStringLiteral("token"), token}});
}

QByteArray VideoDriverScript::stopLine() {
    return json::encode(QVariantMap{{QStringLiteral("op"), QStringLiteral("stop")}});
}

DriverLine VideoDriverScript::read(const QString &line) {
    DriverLine out;
    out.kind = QStringLiteral("other");
    const std::optional<QVariantMap> object = json::decodeMap(line.toUtf8());
    if (!object)
        return out;
    const QString event = textForm(object->value(QStringLiteral("event")));
    if (event == QLatin1String("working")) {
        out.kind = event;
        out.text = textForm(object->value(QStringLiteral("line"))).trimmed();
    } else if (event == QLatin1String("answer")) {
        if (isMap(object->value(QStringLiteral("answer")))) {
            out.kind = event;
            out.answer = mapOf(object->value(QStringLiteral("answer")));
        }
    } else if (event == QLatin1String("error")) {
        out.kind = event;
        out.text = textForm(object->value(QStringLiteral("error"))).trimmed();
    } else if (event == QLatin1String("call") || event == QLatin1String("start") || event == QLatin1String("exit")) {
        out.kind = QStringLiteral("call");
    }
    return out;
}

// ---- the runner's pieces -------------------------------------------------------------------

struct VideoDriverRunner::Caller {
    Progress progress;
    Latch stopped;
};

struct VideoDriverRunner::Live {
    std::shared_ptr<LiveChild> child;
    std::optional<qint64> answeredAt;
    bool stopping = false;
    Latch exited;

    void write(const QByteArray &line) {
        if (child)
            child->writeLine(line);
    }

    QCoro::Task<void> stop(bool gently, qint64 grace) {
        if (exited.fired())
            co_return;
        if (!stopping) {
            stopping = true;
            if (gently)
                write(VideoDriverScript::stopLine());
        }
        if (gently) {
            auto waiting = waitOrLatch(grace, exited);
            const bool gone = co_await std::move(waiting);
            if (!gone)
                child->killTree();
        } else {
            child->killTree();
        }
        auto waiting = waitOrLatch(3'000, exited);
        co_await std::move(waiting);
    }
};

struct VideoDriverRunner::Follow {
    QString projectId;
    bool render = false;
    QList<std::shared_ptr<Caller>> callers;
    QVariantMap result;
    Latch done;
    Latch stopped;
    bool isStopped = false;
    std::shared_ptr<Live> live;
    std::function<void()> stopAction;
    QString lastLine;

    void line(const QString &text) {
        if (text.isEmpty() || text == lastLine)
            return;
        lastLine = text;
        const QList<std::shared_ptr<Caller>> now = callers;
        for (const auto &caller : now) {
            if (!caller->progress)
                continue;
            try {
                caller->progress(text);
            } catch (...) {
            }
        }
    }

    void stop() {
        if (isStopped)
            return;
        isStopped = true;
        stopped.fire();
        if (stopAction)
            stopAction();
    }
};

struct VideoDriverRunner::Once {
    std::optional<QVariantMap> answer;
    std::optional<QString> error;
    std::optional<int> exitCode;
    bool silent = false;
    bool timedOut = false;
};

// The watch over one start of the script: its lines, the tick and its exit.
struct VideoDriverRunner::Start {
    std::shared_ptr<Follow> follow;
    std::shared_ptr<Live> live;
    std::shared_ptr<qint64> deadline;
    Hooks hooks;
    Once outcome;
    bool given = false;
    Completer<void> givenSignal;
    qint64 lastLine = 0;
    qint64 lastTick = 0;
    qint64 lastToken = 0;
    QString errorLine;
    QString diagnostics;
    Clock::TimerId tickTimer = 0;
    bool ticking = false;

    void give() {
        if (given)
            return;
        given = true;
        givenSignal.complete();
    }

    void onLine(const QString &text) {
        lastLine = wallMs();
        const DriverLine line = VideoDriverScript::read(text);
        if (line.kind == QLatin1String("working")) {
            if (!given)
                follow->line(line.text);
        } else if (line.kind == QLatin1String("answer")) {
            if (!given && !outcome.silent && !outcome.timedOut) {
                outcome.answer = line.answer;
                outcome.exitCode = 0;
                give();
            }
        } else if (line.kind == QLatin1String("error")) {
            errorLine = line.text;
        }
    }

    static void scheduleTick(const std::shared_ptr<Start> &self) {
        std::weak_ptr<Start> weak = self;
        self->ticking = true;
        self->tickTimer = Clock::instance().schedule(self->hooks.tickMs, [weak] {
            if (auto s = weak.lock()) {
                if (!s->ticking)
                    return;
                s->tick();
                if (s->ticking)
                    scheduleTick(s);
            }
        });
    }

    void tick() {
        const qint64 now = wallMs();
        if (now - lastTick > hooks.sleepGapMs) {
            const qint64 gap = now - lastTick;
            lastLine = now;
            *deadline += gap;
            lastToken = now - hooks.tokenPeriodMs;
        }
        lastTick = now;
        if (now - lastToken >= hooks.tokenPeriodMs) {
            lastToken = now;
            spawn(sendToken(live, hooks.freshToken));
        }
        if (given) {
            if ((live->answeredAt && now - *live->answeredAt > kAnswerWatchMs) || now - lastLine > hooks.silenceMs)
                spawn(live->stop(true, hooks.stopGraceMs));
            return;
        }
        if (now - lastLine > hooks.silenceMs) {
            outcome.silent = true;
            spawn(live->stop(false, 0));
        } else if (now > *deadline) {
            outcome.timedOut = true;
            spawn(live->stop(false, 0));
        }
    }

    static QCoro::Task<void> sendToken(std::shared_ptr<Live> live, std::function<QCoro::Task<QString>()> source) {
        try {
            auto getting = source();
            const QString token = co_await std::move(getting);
            if (!token.isEmpty())
                live->write(VideoDriverScript::tokenLine(token));
        } catch (...) {
        }
    }
};

VideoDriverRunner::VideoDriverRunner() : m_hooks(defaultHooks()) {}

VideoDriverRunner &VideoDriverRunner::instance() { return StaticService<VideoDriverRunner>::instance(); }

QCoro::Task<QString> VideoDriverRunner::fetchScript(QString home, QString website, QString publicKeyBase64) {
    RoutineScript routine;
    routine.name = QStringLiteral("video-driver");
    routine.address = website + QString::fromLatin1(kScriptPath);
    routine.scriptPath = home + QStringLiteral("/video-driver.mjs");
    routine.tagPath = home + QStringLiteral("/video-driver.etag");
    routine.marker = QString::fromLatin1(kMarker);
    routine.publicKeyBase64 = publicKeyBase64;
    routine.notTheScript = QStringLiteral("the download was not the video driver");
    routine.notSigned = QStringLiteral("the download was not signed by Quillmere");
    routine.badStatus = [](int status) { return QStringLiteral("HTTP ") + QString::number(status); };
    routine.tlsFailureUsesCache = true;
    auto fetching = fetchRoutineScript(routine);
    const QString path = co_await std::move(fetching);
    co_return path;
}

VideoDriverRunner::Hooks VideoDriverRunner::defaultHooks() {
    Hooks h;
    h.node = [] { return NodeRuntime::node(); };
    h.environment = [] { return NodeRuntime::environment(); };
    h.freshToken = [] { return Platform::instance().auth().idToken(true); };
    h.deviceId = [] { return DevicePresence::id(); };
    h.deviceName = [] { return DevicePresence::label(); };
    h.website = [] { return EnvConfig::websiteBaseUrl(); };
    h.home = [] { return QuillmerePaths::helperHome(QStringLiteral("video-driver")); };
    h.lowerPriority = [](qint64 pid) {
        if (pid > 0)
            setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 10);
    };
    h.runInSlot = [](std::function<QCoro::Task<QVariantMap>()> work, std::function<void(int)> onQueued) {
        return VideoExportRunner::instance().runInSlot(std::move(work), std::move(onQueued));
    };
    h.publicKeyBase64 = QString::fromLatin1(kRoutinesPublicKey);
    h.script = [] {
        const Hooks &now = VideoDriverRunner::instance().hooks();
        return fetchScript(now.home(), now.website(), now.publicKeyBase64);
    };
    return h;
}

void VideoDriverRunner::resetForTests() {
    m_hooks = defaultHooks();
    m_follows.clear();
    m_live->clear();
    m_followCount = 0;
    m_followWaiters.clear();
}

bool VideoDriverRunner::available() const { return video::nodeHere(); }

QVariantMap VideoDriverRunner::stoppedAnswer(const QString &projectId, bool render) {
    return {{QStringLiteral("ok"), false},
            {QStringLiteral("status"), QStringLiteral("stopped")},
            {QStringLiteral("project_id"), projectId},
            {QStringLiteral("error"), render ? QStringLiteral("Stopped by you. Nothing was saved.")
                                             : QStringLiteral("Stopped by you. What was already sent finishes and "
                                                              "is kept.")}};
}

// ---- drive ---------------------------------------------------------------------------------

QCoro::Task<QVariantMap> VideoDriverRunner::drive(Progress progress, QString projectId, bool render, RunContext ctx) {
    const QString pid = projectId.trimmed();
    static const QRegularExpression idPattern(QStringLiteral("^[A-Za-z0-9_-]{4,128}$"));
    if (!idPattern.match(pid).hasMatch())
        co_return QVariantMap{
            {QStringLiteral("ok"), false},
            {QStringLiteral("error"), QStringLiteral("project_id is required: the id video_project returned.")}};
    auto caller = std::make_shared<Caller>();
    caller->progress = std::move(progress);
    Latch callerStopped = caller->stopped;
    const std::function<void()> unhook = onStepStop(ctx, [callerStopped]() mutable { callerStopped.fire(); });
    struct Unhook {
        std::function<void()> fn;
        ~Unhook() {
            if (fn)
                fn();
        }
    } unhooking{unhook};

    for (;;) {
        const std::shared_ptr<Follow> existing = m_follows.value(pid);
        if (existing && existing->render != render) {
            std::vector<Latch> latches{existing->done, caller->stopped};
            auto waiting = firstOf(std::move(latches));
            const int which = co_await std::move(waiting);
            if (which == 1)
                co_return stoppedAnswer(pid, render);
            continue;
        }
        if (existing) {
            existing->callers.append(caller);
            std::vector<Latch> latches{existing->done, caller->stopped};
            auto waiting = firstOf(std::move(latches));
            const int which = co_await std::move(waiting);
            existing->callers.removeAll(caller);
            if (which == 1) {
                if (existing->callers.isEmpty())
                    existing->stop();
                co_return stoppedAnswer(pid, render);
            }
            co_return QVariantMap(existing->result);
        }
        break;
    }

    auto follow = std::make_shared<Follow>();
    follow->projectId = pid;
    follow->render = render;
    follow->callers.append(caller);
    m_follows.insert(pid, follow);
    std::weak_ptr<Follow> weakFollow = follow;
    std::weak_ptr<Caller> weakCaller = caller;
    caller->stopped.onFire([weakFollow, weakCaller] {
        const auto f = weakFollow.lock();
        const auto c = weakCaller.lock();
        if (!f || !c)
            return;
        f->callers.removeAll(c);
        if (f->callers.isEmpty())
            f->stop();
    });
    QVariantMap result;
    try {
        if (render) {
            const std::function<QCoro::Task<QVariantMap>()> work = [this, follow] { return run(follow); };
            const std::function<void(int)> queued = [follow](int position) {
                follow->line(position == 1
                                 ? QStringLiteral("Waiting to be put together: another video is being exported on "
                                                  "this computer")
                                 : QStringLiteral("Waiting to be put together: ") + QString::number(position) +
                                       QStringLiteral(" exports are ahead of it on this computer"));
            };
            auto slotting = m_hooks.runInSlot(work, queued);
            result = co_await std::move(slotting);
        } else {
            auto slotting = followSlot(follow);
            result = co_await std::move(slotting);
        }
    } catch (const std::exception &error) {
        result = QVariantMap{{QStringLiteral("ok"), false},
                             {QStringLiteral("project_id"), pid},
                             {QStringLiteral("error"), QStringLiteral("The video could not be followed on this "
                                                                      "computer: ") +
                                                           QString::fromUtf8(error.what())}};
    }
    follow->result = result;
    // Out of the map before the waiters go on: a waiter of the other mode looks it up again.
    if (m_follows.value(pid) == follow)
        m_follows.remove(pid);
    follow->done.fire();
    co_return result;
}

QCoro::Task<QVariantMap> VideoDriverRunner::followSlot(std::shared_ptr<Follow> follow) {
    if (m_followCount >= kMaxFollows) {
        Latch waiter;
        m_followWaiters.append(waiter);
        follow->line(QStringLiteral("Waiting: 4 other videos are being made on this computer"));
        std::vector<Latch> latches{waiter, follow->stopped};
        auto waiting = firstOf(std::move(latches));
        const int which = co_await std::move(waiting);
        if (which == 1) {
            m_followWaiters.removeAll(waiter);
            co_return stoppedAnswer(follow->projectId, false);
        }
    }
    ++m_followCount;
    std::exception_ptr failure;
    QVariantMap value;
    try {
        auto running = run(follow);
        value = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    --m_followCount;
    if (!m_followWaiters.isEmpty()) {
        Latch next = m_followWaiters.takeFirst();
        next.fire();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return value;
}

QCoro::Task<QVariantMap> VideoDriverRunner::run(std::shared_ptr<Follow> follow) {
    const bool render = follow->render;
    const QString pid = follow->projectId;
    const qint64 limitMs = render ? kRenderLimitMs : kFollowLimitMs;
    auto deadline = std::make_shared<qint64>(wallMs() + limitMs);
    int attempt = 0;
    bool refusedOnce = false;
    Once last;
    for (;;) {
        if (follow->isStopped)
            co_return stoppedAnswer(pid, render);
        auto starting = once(follow, deadline);
        last = co_await std::move(starting);
        if (follow->isStopped)
            co_return last.answer ? *last.answer : stoppedAnswer(pid, render);
        if (last.answer) {
            if (isTrue(*last.answer, "refused")) {
                if (!refusedOnce) {
                    refusedOnce = true;
                    continue;
                }
                follow->line(QStringLiteral("Quillmere did not accept this computer's sign-in. Sign in again to "
                                            "keep making the video. Nothing was lost."));
                co_return QVariantMap(*last.answer);
            }
            if (render || !isTrue(*last.answer, "interrupted"))
                co_return QVariantMap(*last.answer);
        } else if (last.error) {
            co_return failed(pid, *last.error, false);
        }
        if (attempt >= 2 || wallMs() >= *deadline)
            break;
        follow->line(QStringLiteral("Picking the video up again"));
        auto backingOff = waitOrLatch(m_hooks.backOffMs[attempt], follow->stopped);
        co_await std::move(backingOff);
        ++attempt;
    }
    if (last.answer)
        co_return QVariantMap(*last.answer);
    const QString minutes = QString::number(limitMs / 60'000);
    QString text;
    if (last.timedOut) {
        text = render ? QStringLiteral("Putting it together took longer than ") + minutes +
                            QStringLiteral(" minutes on this computer, so it was stopped. Nothing was saved. Every "
                                           "shot is kept: video_render tries again.")
                      : QStringLiteral("Still being made after ") + minutes +
                            QStringLiteral(" minutes. Tell the person it is on its way; video_wait again keeps "
                                           "following it.");
    } else {
        text = QStringLiteral("The video stopped moving on this computer: the part of Quillmere that makes it here ");
        if (last.silent)
            text += QStringLiteral("stopped answering");
        else
            text += QStringLiteral("ended unexpectedly") +
                    (last.exitCode ? QStringLiteral(" (exit ") + QString::number(*last.exitCode) + QLatin1Char(')')
                                   : QString());
        text += QStringLiteral(". Nothing was lost: the video stays where it got to, and video_wait carries it on "
                               "from there.");
    }
    co_return failed(pid, text, true);
}

QCoro::Task<VideoDriverRunner::Once> VideoDriverRunner::once(std::shared_ptr<Follow> follow,
                                                             std::shared_ptr<qint64> deadline) {
    Once out;
    auto locating = m_hooks.node();
    const std::optional<QString> node = co_await std::move(locating);
    if (!node || node->isEmpty()) {
        out.error = QStringLiteral("Making a video needs the Node.js that comes with Quillmere, and it is missing "
                                   "from this install. Reinstall Quillmere from ") +
                    video::downloadPage() + QStringLiteral(", then try again.");
        co_return out;
    }
    QString script;
    try {
        auto fetching = m_hooks.script();
        script = co_await std::move(fetching);
    } catch (const std::exception &error) {
        out.error = QStringLiteral("This computer could not get Quillmere's video maker from the site (") +
                    QString::fromUtf8(error.what()) +
                    QStringLiteral("). Nothing was started; try again when it is online.");
        co_return out;
    }
    QString token;
    try {
        auto tokening = m_hooks.freshToken();
        token = co_await std::move(tokening);
    } catch (...) {
        token.clear();
    }
    if (token.isEmpty()) {
        out.error = QStringLiteral("Not signed in: sign in to the Quillmere app on this computer, then try again.");
        co_return out;
    }
    const QString deviceId = m_hooks.deviceId();
    const QString deviceName = m_hooks.deviceName();
    const QString home = m_hooks.home();
    if (follow->isStopped)
        co_return out;

    const QStringList args = VideoDriverScript::args(deviceId, deviceName, home, follow->projectId, follow->render,
                                                     script, m_hooks.website());
    auto environing = m_hooks.environment();
    const QProcessEnvironment env = co_await std::move(environing);

    auto start = std::make_shared<Start>();
    start->follow = follow;
    start->deadline = deadline;
    start->hooks = m_hooks;
    auto live = std::make_shared<Live>();
    start->live = live;
    std::weak_ptr<Start> weak = start;
    LiveChild::Start how;
    how.program = *node;
    how.arguments = args;
    how.env = env;
    how.secrets = {{QStringLiteral("QUILLMERE_TOKEN"), token}};
    how.keepInputOpen = true;
    how.onLine = [weak](const QString &line) {
        if (auto s = weak.lock())
            s->onLine(line);
    };
    how.onError = [weak](const QByteArray &chunk) {
        if (auto s = weak.lock()) {
            if (s->diagnostics.size() < VideoExportRunner::kStderrKeep)
                s->diagnostics += QString::fromUtf8(chunk);
        }
    };
    live->child = LiveChild::start(how);
    if (!live->child->started()) {
        out.error = QStringLiteral("The video could not be started on this computer: ") + live->child->startError();
        co_return out;
    }
    try {
        if (m_hooks.lowerPriority)
            m_hooks.lowerPriority(live->child->pid());
    } catch (...) {
    }
    m_live->append(live);
    follow->live = live;
    const qint64 grace = m_hooks.stopGraceMs;
    follow->stopAction = [live, grace] { spawn(live->stop(true, grace)); };
    const qint64 now = wallMs();
    start->lastLine = now;
    start->lastTick = now;
    start->lastToken = now;
    Start::scheduleTick(start);

    // The exit, watched beside the lines.
    const auto watchExit = [](std::shared_ptr<QList<std::shared_ptr<Live>>> live,
                              std::shared_ptr<Start> s) -> QCoro::Task<void> {
        const Completer<void> ended = s->live->child->ended();
        co_await ended;
        s->ticking = false;
        Clock::instance().cancel(s->tickTimer);
        s->live->child->stopReading();
        s->live->child->closeInput();
        live->removeAll(s->live);
        s->live->exited.fire();
        if (!s->given) {
            QString diagnostic = s->errorLine;
            if (diagnostic.isEmpty())
                diagnostic = video::lastCodePoints(s->diagnostics.trimmed(), 300);
            const std::optional<int> code = s->live->child->exitCode();
            if (code && (*code == 1 || *code == 2) && !s->outcome.silent && !s->outcome.timedOut &&
                !s->live->stopping) {
                s->outcome.error =
                    QStringLiteral("The video could not be followed on this computer") +
                    (diagnostic.isEmpty() ? QStringLiteral(" (exit ") + QString::number(*code) + QLatin1Char(')')
                                          : QStringLiteral(": ") + diagnostic) +
                    QLatin1Char('.');
            } else {
                s->outcome.exitCode = code;
            }
            s->give();
        }
    };
    spawn(watchExit(m_live, start));

    const Completer<void> given = start->givenSignal;
    co_await given;
    if (start->outcome.answer)
        live->answeredAt = wallMs();
    if (follow->live == live) {
        follow->live.reset();
        follow->stopAction = nullptr;
    }
    Once result = start->outcome;
    co_return result;
}

QCoro::Task<void> VideoDriverRunner::stopAll() {
    const QList<std::shared_ptr<Follow>> follows = m_follows.values();
    for (const auto &follow : follows)
        follow->stop();
    const QList<std::shared_ptr<Live>> live = *m_live;
    std::vector<QCoro::Task<void>> stops;
    for (const auto &script : live)
        stops.push_back(script->stop(true, m_hooks.quitGraceMs));
    for (auto &stop : stops)
        co_await std::move(stop);
}

} // namespace qm
