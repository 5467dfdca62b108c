#include "services/device/channel/device_tool_service.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/retry.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/agent/profiles/agent_remote_control.h"
#include "services/agent/runs/live_turns.h"
#include "services/browser/browseros/browseros_setup.h"
#include "services/companion/desktop_companion.h"
#include "services/device/approvals/device_policy.h"
#include "services/device/channel/device_channel_frames.h"
#include "services/device/channel/device_facts.h"
#include "services/device/device_tools.h"
#include "services/device/presence/device_presence.h"
#include "services/device/presence/user_activity.h"
#include "services/device/screen_share/screen_share_service.h"
#include "services/device/video/video_export_runner.h"
#include "services/local/local_service.h"
#include "services/mcp/mcp_registry.h"
#include "services/shell/cua_driver.h"
#include "services/skills/skill_registry.h"

#include <QNetworkRequest>
#include <QWebSocket>

#include <algorithm>
#include <exception>
#include <limits>
#include <stdexcept>

namespace qm {

namespace {

DeviceToolService *g_connected = nullptr;

DeviceToolService::NotificationHandler &notificationHandler() {
    static DeviceToolService::NotificationHandler handler;
    return handler;
}

void note(const QString &message) { log::print(log::tagged(QStringLiteral("device-channel"), message)); }
void quietNote(const QString &message) { log::debug(QStringLiteral("device-channel"), message); }

QString describe(const std::exception_ptr &error) { return log::describe(error); }

QStringList withoutRepeats(const QStringList &names) {
    QStringList out;
    for (const QString &name : names) {
        if (!out.contains(name))
            out.append(name);
    }
    return out;
}

bool isTrue(const QVariant &value) { return value.typeId() == QMetaType::Bool && value.toBool(); }

// The level computer use works at here: none unless the device policy turns it on and
// the driver's (kept) check says it works.
QCoro::Task<std::optional<QString>> computerUseLevel() {
    auto loading = DevicePolicy::instance().load();
    co_await std::move(loading);
    if (!CuaDriver::isEnrolled())
        co_return std::nullopt;
    auto checking = CuaDriver::instance().probe();
    const CuaProbe probe = co_await std::move(checking);
    if (!probe.ok || probe.level.isEmpty())
        co_return std::nullopt;
    co_return probe.level;
}

} // namespace

DeviceToolService::DeviceToolService(std::shared_ptr<DeviceTools> tools, QString url)
    : m_tools(std::move(tools)), m_url(std::move(url)), m_reportTimer(new Timer(this)), m_powerTimer(new Timer(this)),
      m_reannounceTimer(new Timer(this)), m_retryTimer(new Timer(this)) {
    // What the dispatcher offers passes this computer's device policy; nothing is
    // offered while the policy has not been read.
    DeviceTools::setAdvertisedFilter([](const QStringList &names) {
        const DevicePolicy &policy = DevicePolicy::instance();
        return policy.isLoaded() ? policy.filterAdvertised(names) : QStringList();
    });
    DeviceTools::setComputerUseLevel(&computerUseLevel);
    DeviceTools::setLibraryAvailable([] { return LocalService::instance().isInstalled(); });
    QObject::connect(m_reportTimer, &Timer::timeout, this, [this]() { spawn(report()); });
    QObject::connect(m_powerTimer, &Timer::timeout, this, [this]() {
        if (DeviceFacts::instance().powerSourceChanged())
            spawn(report());
    });
    QObject::connect(m_reannounceTimer, &Timer::timeout, this, [this]() { spawn(reannounce()); });
    QObject::connect(m_retryTimer, &Timer::timeout, this, [this]() {
        if (!m_disposed)
            spawn(attempt());
    });
}

DeviceToolService::~DeviceToolService() {
    if (g_connected == this) {
        g_connected = nullptr;
        DevicePresence::setFrameSender(nullptr);
    }
}

namespace {

// An installed BrowserOS joins the agent's apps by itself once the device tools run.
QCoro::Task<void> connectBrowserOs() {
    auto connecting = BrowserOsSetup::ensureConnected();
    co_await std::move(connecting);
}

} // namespace

std::shared_ptr<DeviceToolService> DeviceToolService::create(std::shared_ptr<DeviceTools> tools) {
    spawn(connectBrowserOs());
    const QString configured = qEnvironmentVariable(kChannelUrlEnvVar);
    const QString url = configured.isEmpty() ? channelUrlFor(ApiClient::baseUrl()) : configured;
    return std::shared_ptr<DeviceToolService>(new DeviceToolService(std::move(tools), url),
                                              [](DeviceToolService *s) { s->deleteLater(); });
}

DeviceToolService *DeviceToolService::connected() { return g_connected; }

QString DeviceToolService::channelUrlFor(const QString &backendUrl) {
    QString base = backendUrl.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.startsWith(QLatin1String("https://")))
        base = QStringLiteral("wss://") + base.mid(8);
    else if (base.startsWith(QLatin1String("http://")))
        base = QStringLiteral("ws://") + base.mid(7);
    return base + QString::fromLatin1(kChannelPath);
}

void DeviceToolService::setNotificationHandler(NotificationHandler handler) {
    notificationHandler() = std::move(handler);
}

// ---------------------------------------------------------------------------------
// Connecting

QCoro::Task<void> DeviceToolService::start() {
    const auto self = shared_from_this();
    if (m_disposed)
        co_return;
    auto attempting = attempt();
    co_await std::move(attempting);
}

QCoro::Task<void> DeviceToolService::attempt() {
    const auto self = shared_from_this();
    if (m_disposed)
        co_return;
    const quint64 generation = m_generation + 1; // the one connect() takes
    std::optional<QString> failure;
    try {
        auto connecting = connect();
        co_await std::move(connecting);
    } catch (...) {
        failure = describe(std::current_exception());
    }
    if (!failure)
        co_return;
    // The first failure of a series is said once; the retries after it stay quiet.
    if (m_endedSinceRegistered == 0)
        note(*failure + QStringLiteral("; trying again with back-off"));
    else
        quietNote(QStringLiteral("attempt failed: ") + *failure);
    if (m_generation == generation)
        dropChannel(false);
    connectionEnded(generation);
}

QCoro::Task<void> DeviceToolService::connect() {
    const auto self = shared_from_this();
    const quint64 generation = ++m_generation;
    auto &auth = platform::Platform::instance().auth();
    if (!auth.currentUser())
        throw std::runtime_error("DeviceToolService: no signed-in user");
    auto asking = auth.idToken(false);
    const QString token = co_await std::move(asking);
    if (m_disposed || generation != m_generation)
        throw std::runtime_error("DeviceToolService: the attempt was called off");

    dropChannel(false);
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket = socket;
    // The outcome of the handshake: empty when the socket is ready, else why not.
    Completer<QString> ready;
    QObject::connect(
        socket, &QWebSocket::connected, this, [ready]() mutable { ready.complete(QString()); }, Qt::QueuedConnection);
    QObject::connect(
        socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
        [ready, watched = QPointer<QWebSocket>(socket)]() mutable {
            ready.complete(QStringLiteral("socket error: ") + (watched ? watched->errorString() : QString()));
        },
        Qt::QueuedConnection);
    QObject::connect(
        socket, &QWebSocket::disconnected, this,
        [this, ready, generation, watched = QPointer<QWebSocket>(socket)]() mutable {
            QString why = QStringLiteral("the connection closed");
            if (watched && watched->error() != QAbstractSocket::UnknownSocketError)
                why += QStringLiteral(" (") + watched->errorString() + QLatin1Char(')');
            ready.complete(why);
            connectionEnded(generation);
        },
        Qt::QueuedConnection);
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, &DeviceToolService::handleText);
    std::function<void()> giveUp = [ready]() mutable { ready.complete(QStringLiteral("the handshake timed out")); };
    const Clock::TimerId deadline = Clock::instance().schedule(kConnectTimeoutMs, std::move(giveUp));

    QNetworkRequest request{QUrl(m_url)};
    request.setRawHeader("Authorization", QByteArray("Bearer ") + token.toUtf8());
    socket->open(request);
    const QString problem = co_await ready;
    Clock::instance().cancel(deadline);
    if (!problem.isEmpty())
        throw std::runtime_error(("DeviceToolService: could not connect: " + problem).toStdString());
    if (m_disposed || generation != m_generation || m_socket != socket)
        throw std::runtime_error("DeviceToolService: the attempt was called off");

    g_connected = this;
    // The computer-use skill follows the enrolment at every connection.
    spawn(CuaDriver::instance().reconcile());
    std::weak_ptr<DeviceToolService> weak = self;
    DevicePresence::setFrameSender([weak](const QVariantMap &frame) {
        const auto client = weak.lock();
        return client && client.get() == DeviceToolService::connected() && client->sendFrame(frame);
    });

    // The first look at the services makes the checks they keep (the computer-use
    // driver's); its outcome is not used.
    try {
        auto warming = m_tools->services();
        co_await std::move(warming);
    } catch (...) {
    }
    auto gathering = announcement();
    const QVariantMap offer = co_await std::move(gathering);
    auto reading = DeviceFacts::instance().within();
    const QVariantMap facts = co_await std::move(reading);
    const auto user = platform::Platform::instance().auth().currentUser();
    if (m_disposed || generation != m_generation || !user)
        throw std::runtime_error("DeviceToolService: the attempt was called off");

    QVariantMap frame = offer;
    frame.insert(QStringLiteral("type"), QStringLiteral("register"));
    frame.insert(QStringLiteral("uid"), user->uid);
    frame.insert(QStringLiteral("device"), registerDevice(facts));
    if (!sendFrame(frame))
        throw std::runtime_error("DeviceToolService: the register frame could not be sent");

    m_registered = true;
    DevicePresence &presence = DevicePresence::instance();
    presence.setOnline(true);
    presence.seedSelf();
    DevicePresence::resendTarget();
    startReports();
    attachListeners();
    m_endedSinceRegistered = 0;
    note(QStringLiteral("registered as ") + DevicePresence::id() + QStringLiteral(" on ") + m_url);
    Q_EMIT registered();
}

qint64 DeviceToolService::backoffMs() const {
    // 1, 2, 4, 8, 16 s, then every 30 s.
    static const RetryPolicy kReconnect{.attempts = std::numeric_limits<int>::max(),
                                        .baseDelayMs = kFirstBackoffMs,
                                        .factor = 2,
                                        .maxDelayMs = kMaxBackoffMs};
    return kReconnect.delayAfter(m_endedSinceRegistered);
}

void DeviceToolService::dropChannel(bool graceful) {
    QWebSocket *socket = m_socket;
    m_socket = nullptr;
    if (!socket)
        return;
    QObject::disconnect(socket, nullptr, this, nullptr);
    if (graceful && socket->state() == QAbstractSocket::ConnectedState) {
        // Deleted once the close handshake is over (or with this client).
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("signed out"));
        return;
    }
    socket->abort();
    socket->deleteLater();
}

void DeviceToolService::connectionEnded(quint64 generation) {
    if (generation < m_generation || generation <= m_endedGeneration)
        return;
    m_endedGeneration = generation;
    const bool wasRegistered = m_registered;
    m_registered = false;
    if (g_connected == this) {
        g_connected = nullptr;
        DevicePresence::setFrameSender(nullptr);
    }
    stopReports();
    DevicePresence::instance().onDisconnected();
    m_lastAnnouncement.reset();
    m_reannounceTimer->stop();
    dropChannel(false);
    Q_EMIT disconnected();
    if (m_disposed)
        return;
    const qint64 wait = backoffMs();
    ++m_endedSinceRegistered;
    if (wasRegistered)
        note(QStringLiteral("connection ended; trying again in ") + QString::number(wait / 1000) +
             QStringLiteral(" s"));
    m_retryTimer->start(wait);
}

void DeviceToolService::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    m_registered = false;
    stopReports();
    m_reannounceTimer->stop();
    m_retryTimer->stop();
    for (const QMetaObject::Connection &c : std::as_const(m_listeners))
        QObject::disconnect(c);
    m_listeners.clear();
    if (g_connected == this) {
        g_connected = nullptr;
        DevicePresence::setFrameSender(nullptr);
    }
    dropChannel(true);
    // Signed out: nothing of this person's devices stays on show.
    DevicePresence::instance().onDisconnected();
}

// ---------------------------------------------------------------------------------
// Sending

bool DeviceToolService::sendFrame(const QVariantMap &frame) {
    QWebSocket *socket = m_socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return false;
    const QString text = QString::fromUtf8(DeviceChannelFrames::encode(frame));
    if (text.isEmpty())
        return false;
    const qint64 expected = text.toUtf8().size();
    const qint64 written = socket->sendTextMessage(text);
    return written == expected;
}

QVariantMap DeviceToolService::registerDevice(const QVariantMap &facts) {
    QVariantMap device = DevicePresence::registerPayload();
    if (!facts.isEmpty())
        device.insert(QStringLiteral("facts"), facts);
    return device;
}

QVariantMap DeviceToolService::activityFrame(const QVariantMap &facts, std::optional<qint64> idleSeconds) {
    return DeviceChannelFrames::activity(facts, idleSeconds);
}

QCoro::Task<QVariantList> DeviceToolService::serviceManifest(QVariantMap device) {
    const auto self = shared_from_this();
    QVariantList out;
    auto listing = m_tools->services();
    const QStringList services = co_await std::move(listing);
    for (const QString &name : services)
        out.append(name);
    QString name = scalarText(device.value(QStringLiteral("name")));
    if (name.isEmpty())
        name = QStringLiteral("This computer");
    out.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("desktop.screen")},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("state"), QStringLiteral("running")},
                           {QStringLiteral("platform"), DevicePresence::platform()},
                           {QStringLiteral("inUse"), ScreenShareService::hasCurrentShare()}});
    co_return out;
}

QCoro::Task<QVariantList> DeviceToolService::appsFor(QStringList capabilities) {
    QVariantList out;
    if (!capabilities.contains(QStringLiteral("mcp_call")))
        co_return out;
    auto listing = McpRegistry::instance().advertisedApps();
    const QVariantList apps = co_await std::move(listing);
    const std::optional<AgentProfile> primary = AgentRegistry::instance().primaryProfile();
    for (const QVariant &app : apps) {
        const QString key = scalarText(mapOf(app).value(QStringLiteral("key")));
        if (!primary || primary->allowsMcpApp(key))
            out.append(app);
    }
    co_return out;
}

QCoro::Task<QVariantList> DeviceToolService::skillsFor(QStringList capabilities) {
    QVariantList out;
    if (!capabilities.contains(QStringLiteral("read_skill")))
        co_return out;
    auto listing = SkillRegistry::instance().advertisedSkills();
    const QVariantList skills = co_await std::move(listing);
    const std::optional<AgentProfile> primary = AgentRegistry::instance().primaryProfile();
    for (const QVariant &skill : skills) {
        const QString name = scalarText(mapOf(skill).value(QStringLiteral("name")));
        if (!primary || primary->allowsSkill(name))
            out.append(skill);
    }
    co_return out;
}

QCoro::Task<QVariantMap> DeviceToolService::announcement() {
    const auto self = shared_from_this();
    auto loading = DevicePolicy::instance().load();
    co_await std::move(loading);
    auto looking = DeviceTools::lookAround();
    co_await std::move(looking);
    const QStringList capabilities = withoutRepeats(m_tools->advertisedCapabilities());
    QVariantList apps;
    try {
        auto listing = appsFor(capabilities);
        apps = co_await std::move(listing);
    } catch (...) {
        apps.clear();
    }
    QVariantList skills;
    try {
        auto listing = skillsFor(capabilities);
        skills = co_await std::move(listing);
    } catch (...) {
        skills.clear();
    }
    QVariantList capabilityList;
    for (const QString &name : capabilities)
        capabilityList.append(name);
    auto manifest = serviceManifest(DevicePresence::registerPayload());
    const QVariantList services = co_await std::move(manifest);
    co_return QVariantMap{{QStringLiteral("capabilities"), capabilityList},
                          {QStringLiteral("services"), services},
                          {QStringLiteral("apps"), apps},
                          {QStringLiteral("skills"), skills}};
}

// ---------------------------------------------------------------------------------
// Activity reports and announcements

void DeviceToolService::startReports() {
    stopReports();
    m_reportTimer->startPeriodic(kReportEveryMs);
    spawn(report());
}

void DeviceToolService::stopReports() {
    m_reportTimer->stop();
    m_powerTimer->stop();
}

QCoro::Task<void> DeviceToolService::report() {
    const auto self = shared_from_this();
    if (m_reportInFlight || !m_socket || m_disposed)
        co_return;
    m_reportInFlight = true;
    try {
        auto reading = DeviceFacts::instance().within();
        const QVariantMap facts = co_await std::move(reading);
        std::optional<qint64> idle;
        const QVariant idleFact = facts.value(QStringLiteral("idleS"));
        if (isWholeNumber(idleFact)) {
            idle = idleFact.toLongLong();
        } else {
            auto asking = UserActivity::idleSecondsSoon();
            idle = co_await std::move(asking);
        }
        sendFrame(activityFrame(facts, idle));
    } catch (...) {
        // This report is skipped; the next one follows on time.
    }
    m_reportInFlight = false;
    followPowerSource();
}

bool DeviceToolService::watchingPowerSource() const { return m_powerTimer->isActive(); }

void DeviceToolService::followPowerSource() {
    // A computer on mains with no supply entries never switches: nothing to look for.
    if (m_socket && !m_disposed && m_reportTimer->isActive() && DeviceFacts::instance().powerCanSwitch()) {
        if (!m_powerTimer->isActive())
            m_powerTimer->startPeriodic(kPowerCheckEveryMs);
    } else {
        m_powerTimer->stop();
    }
}

void DeviceToolService::attachListeners() {
    if (m_listenersAttached)
        return;
    m_listenersAttached = true;
    m_listeners.append(QObject::connect(&SkillRegistry::instance(), &SkillRegistry::changed, this,
                                        [this]() { scheduleReannounce(); }));
    m_listeners.append(
        QObject::connect(&McpRegistry::instance(), &McpRegistry::changed, this, [this]() { scheduleReannounce(); }));
    m_listeners.append(
        QObject::connect(&DevicePolicy::instance(), &DevicePolicy::changed, this, [this]() { scheduleReannounce(); }));
    // The screen service's entry reports whether a share is open.
    m_listeners.append(QObject::connect(&ScreenShareService::instance(), &ScreenShareService::currentChanged, this,
                                        [this]() { scheduleReannounce(); }));
}

void DeviceToolService::scheduleReannounce() {
    if (m_disposed)
        return;
    m_reannounceTimer->start(kReannounceAfterMs);
}

QCoro::Task<void> DeviceToolService::reannounce() {
    const auto self = shared_from_this();
    if (m_disposed || !m_socket)
        co_return;
    try {
        auto gathering = announcement();
        QVariantMap frame = co_await std::move(gathering);
        frame.insert(QStringLiteral("type"), QStringLiteral("capabilities_changed"));
        const QString text = QString::fromUtf8(DeviceChannelFrames::encode(frame));
        if (m_lastAnnouncement && *m_lastAnnouncement == text)
            co_return;
        if (sendFrame(frame))
            m_lastAnnouncement = text;
    } catch (...) {
        // Dropped; the next change announces again.
    }
}

// ---------------------------------------------------------------------------------
// Incoming frames

void DeviceToolService::handleText(const QString &text) { spawn(handleFrame(text)); }

QCoro::Task<void> DeviceToolService::handleFrame(QString text) {
    const auto self = shared_from_this();
    const std::optional<QVariantMap> decoded = DeviceChannelFrames::decode(text);
    if (!decoded)
        co_return;
    const QVariantMap frame = *decoded;
    const QString type = DeviceChannelFrames::typeOf(frame);
    if (type == QLatin1String("notification")) {
        const NotificationHandler handler = notificationHandler();
        if (!handler) {
            quietNote(QStringLiteral("a notification arrived before the desktop notifications were set up"));
            co_return;
        }
        try {
            auto showing = handler(frame);
            co_await std::move(showing);
        } catch (...) {
            note(QStringLiteral("notification not shown: ") + describe(std::current_exception()));
        }
    } else if (type == QLatin1String("companion_lease")) {
        DesktopCompanion::instance().onLeaseFrame(frame);
    } else if (type == QLatin1String("sense_event")) {
        DesktopCompanion::instance().onSenseEvent(frame);
    } else if (type == QLatin1String("devices")) {
        const QVariant list = frame.value(QStringLiteral("devices"));
        if (!isNull(list) && !isList(list)) {
            note(QStringLiteral("a devices frame whose \"devices\" is not a list was dropped"));
            co_return;
        }
        DevicePresence &presence = DevicePresence::instance();
        presence.applyRoster(listOf(list));
        presence.setOnline(true);
    } else if (type == QLatin1String("agent_control")) {
        auto handling = handleAgentControl(frame);
        co_await std::move(handling);
    } else if (type == QLatin1String("tool_request")) {
        auto handling = handleToolRequest(frame);
        co_await std::move(handling);
    }
}

QCoro::Task<void> DeviceToolService::handleToolRequest(QVariantMap frame) {
    const auto self = shared_from_this();
    const std::optional<ToolRequestFrame> request = DeviceChannelFrames::toolRequest(frame);
    if (!request) {
        note(QStringLiteral("a tool request without a request id was dropped"));
        co_return;
    }
    const QString id = request->requestId;
    if (m_inFlight.contains(id)) {
        // The same request again while it runs: the one answer covers both.
        note(QStringLiteral("tool request ") + id + QStringLiteral(" is already running; the repeat was dropped"));
        co_return;
    }
    if (!request->problem.isEmpty()) {
        sendFrame(DeviceChannelFrames::toolResponse(
            id, DeviceToolResult::failed(QStringLiteral("malformed tool_request: ") + request->problem)));
        co_return;
    }
    m_inFlight.insert(id);
    // Progress stops with the answer: a report that comes later is not sent.
    auto answered = std::make_shared<bool>(false);
    std::weak_ptr<DeviceToolService> weak = self;
    DeviceToolProgress onProgress = [weak, id, answered](const QVariantMap &report) {
        const auto client = weak.lock();
        if (client && !*answered)
            client->sendFrame(DeviceChannelFrames::toolProgress(id, report));
    };
    DeviceToolResult result;
    try {
        QCoro::Task<DeviceToolResult> running =
            m_dispatch ? m_dispatch(request->tool, request->args, std::move(onProgress), request->agentId)
                       : m_tools->execute(request->tool, request->args, std::move(onProgress), request->agentId,
                                          std::nullopt, true);
        result = co_await std::move(running);
    } catch (...) {
        result =
            DeviceToolResult::failed(QStringLiteral("the device tool failed: ") + describe(std::current_exception()));
    }
    *answered = true;
    m_inFlight.remove(id);
    if (!sendFrame(DeviceChannelFrames::toolResponse(id, result)))
        note(QStringLiteral("the answer to tool request ") + id + QStringLiteral(" could not be sent"));
}

QCoro::Task<void> DeviceToolService::handleAgentControl(QVariantMap frame) {
    const auto self = shared_from_this();
    const std::optional<AgentControlFrame> control = DeviceChannelFrames::agentControl(frame);
    if (!control) {
        note(QStringLiteral("an agent control without a request id was dropped"));
        co_return;
    }
    QVariantMap outcome;
    try {
        if (!control->problem.isEmpty())
            throw std::invalid_argument(("malformed agent_control: " + control->problem).toStdString());
        const bool stop = control->action == QLatin1String("stop");
        if (stop && !control->runId.isEmpty()) {
            auto stopping =
                LiveTurns::instance().stopFromFrame(control->conversationId, control->runId, control->scope);
            outcome = co_await std::move(stopping);
        } else if (stop && VideoExportRunner::isJobId(control->conversationId)) {
            const bool cancelled = VideoExportRunner::instance().cancel(control->conversationId);
            outcome.insert(QStringLiteral("handled"), cancelled);
            if (cancelled)
                outcome.insert(QStringLiteral("stopped"), QStringLiteral("tool"));
            else
                outcome.insert(QStringLiteral("reason"), QStringLiteral("no-such-export"));
            outcome.insert(QStringLiteral("device"), AgentRemoteControl::deviceName());
        } else {
            auto asking =
                AgentRemoteControl::handle(control->action, control->conversationId, control->message, control->scope);
            outcome = co_await std::move(asking);
            if (stop && control->scope != QLatin1String("tool") && !isTrue(outcome.value(QStringLiteral("handled")))) {
                const auto live = LiveTurns::instance().liveForChat(control->conversationId);
                if (live) {
                    const QString runId = live->runId;
                    LiveTurns::instance().stop(runId, QStringLiteral("remote"));
                    outcome = QVariantMap{{QStringLiteral("handled"), true},
                                          {QStringLiteral("stopped"), QStringLiteral("turn")},
                                          {QStringLiteral("run_id"), runId},
                                          {QStringLiteral("device"), AgentRemoteControl::deviceName()}};
                }
            }
        }
    } catch (...) {
        outcome =
            QVariantMap{{QStringLiteral("handled"), false},
                        {QStringLiteral("reason"), QStringLiteral("error: ") + describe(std::current_exception())}};
    }
    sendFrame(DeviceChannelFrames::controlResponse(control->requestId, outcome));
}

} // namespace qm
