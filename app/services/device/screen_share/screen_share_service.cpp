#include "services/device/screen_share/screen_share_service.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "platform/remote/webrtc_peer.h"
#include "platform/remote/x11_desktop.h"
#include "services/agent/contract/tool_errors.h"
#include "services/device/clipboard/clipboard_image.h"
#include "services/device/input/remote_input.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QPointer>

#include <cmath>

namespace qm {

namespace {

void shareSay(const QString &line) { log::print(QStringLiteral("[screenshare] ") + line); }

QClipboard *systemClipboard() {
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

QString kindOf(const QVariantMap &m) { return m.value(QStringLiteral("t")).toString(); }

bool isPointerMove(const QVariantMap &m) {
    if (kindOf(m) != QLatin1String("touch"))
        return false;
    const auto it = m.constFind(QStringLiteral("a"));
    if (it == m.constEnd())
        return true;
    bool ok = false;
    const double a = it->toDouble(&ok);
    return ok && std::trunc(a) == 2;
}

QString sha1Hex(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

} // namespace

struct ScreenShareService::Session {
    QString id;
    std::unique_ptr<WebRtcPeer> pc;
    QPointer<WebRtcDataChannel> control;
    std::function<void(const QString &)> testSend;
    std::function<std::optional<qint64>()> testBuffered;
    std::unique_ptr<Timer> watchdog;
    std::optional<QString> lastNotice;
    std::unique_ptr<Timer> focusTimer;
    qint64 lastInputMs = 0;
    std::unique_ptr<Timer> idleTimer;
    std::optional<bool> lastIme;
    QSet<QString> caps;
    bool helloSent = false;
    QPointer<WebRtcDataChannel> motion;
    InputOrder order;
    bool busy = false;
    QList<QVariantMap> pending;
    ClipImageAssembler assembler;
    QStringList heldMods;
    int fps = 15;
    int capKbps = 0;
    double scale = 1.0;
    std::optional<QString> path;
    std::optional<QString> lastLimit;
    std::unique_ptr<Timer> statsTimer;
    bool sampling = false;
    qint64 lastBytesSent = 0;
    std::optional<qint64> lastSampleAtMs;

    void send(const QString &text) {
        if (testSend)
            testSend(text);
        else if (control)
            control->send(text);
    }
    std::optional<qint64> buffered() const {
        if (testBuffered)
            return testBuffered();
        return control ? control->bufferedAmount() : std::nullopt;
    }
    void stopTimers() {
        for (auto *t : {watchdog.get(), focusTimer.get(), idleTimer.get(), statsTimer.get()}) {
            if (t)
                t->stop();
        }
    }
};

ScreenShareService::ScreenShareService() {
    // The clipboard has no sequence number here: every change it reports counts one.
    if (QClipboard *board = systemClipboard()) {
        connect(board, &QClipboard::dataChanged, this, [this] { ++m_clipCounter; });
    }
}

ScreenShareService &ScreenShareService::instance() {
    static ScreenShareService *service = new ScreenShareService();
    return *service;
}

bool ScreenShareService::live(const SessionPtr &s) const { return s && m_sessions.value(s->id) == s; }

ScreenShareService::SessionPtr ScreenShareService::find(const QString &id) const { return m_sessions.value(id); }

void ScreenShareService::registerSession(const SessionPtr &s) {
    m_sessions.insert(s->id, s);
    m_order.append(s->id);
}

void ScreenShareService::setCurrent(std::optional<RemoteSession> session) {
    m_current = std::move(session);
    Q_EMIT currentChanged();
}

bool ScreenShareService::hasCurrentShare() { return instance().m_current.has_value(); }

void ScreenShareService::clearNeedsFullControl() {
    m_needsFullControl = false;
    Q_EMIT needsChanged();
}

double ScreenShareService::downscaleFor(int longerSide, int maxSize) {
    if (longerSide <= 0 || maxSize <= 0)
        return 1.0;
    const double ratio = double(longerSide) / double(maxSize);
    if (ratio < 1.5)
        return 1.0;
    for (double step : {1.5, 2.0, 3.0, 4.0}) {
        if (step >= ratio)
            return step;
    }
    return 4.0;
}

QVariantList ScreenShareService::fallbackIceServers() {
    return {QVariantMap{{QStringLiteral("urls"), QStringLiteral("stun:stun.l.google.com:19302")}}};
}

void ScreenShareService::seedIceServers(const QVariantList &servers) {
    m_iceServers = servers;
    m_iceServersAt = Clock::instance().nowMs();
}

QCoro::Task<QVariantList> ScreenShareService::iceServersFor() {
    const qint64 now = Clock::instance().nowMs();
    if (m_iceServers && now - m_iceServersAt < kIceCacheMs) {
        const QVariantList kept = *m_iceServers;
        co_return kept;
    }
    try {
        if (!platform::Platform::instance().auth().currentUser())
            co_return fallbackIceServers();
        auto getting = ApiClient::get(QStringLiteral("/api/agent/turn-credentials"), {}, kIceFetchMs);
        const ApiResponse response = co_await std::move(getting);
        if (response.statusCode != 200)
            co_return fallbackIceServers();
        const std::optional<QVariantMap> body = json::decodeMap(response.body);
        if (!body)
            co_return fallbackIceServers();
        const QVariant servers = body->value(QStringLiteral("iceServers"));
        if (servers.typeId() != QMetaType::QVariantList || servers.toList().isEmpty())
            co_return fallbackIceServers();
        QVariantList list;
        for (const QVariant &entry : servers.toList()) {
            if (isMap(entry))
                list.append(entry.toMap());
        }
        m_iceServers = list;
        m_iceServersAt = Clock::instance().nowMs();
        co_return list;
    } catch (...) {
        co_return fallbackIceServers();
    }
}

QCoro::Task<QVariantList> ScreenShareService::sources() {
    QVariantList out;
    const QList<DesktopDisplay> displays = DesktopDisplays::enumerate();
    for (int ordinal = 0; ordinal < displays.size(); ++ordinal) {
        const DesktopDisplay &screen = displays.at(ordinal);
        const QString id = QString::number(screen.index);
        QVariantMap entry{{QStringLiteral("id"), id},
                          {QStringLiteral("name"), screen.name},
                          {QStringLiteral("type"), QStringLiteral("screen")},
                          {QStringLiteral("ordinal"), ordinal}};
        QString label = screen.name.trimmed();
        if (label.isEmpty())
            label = QStringLiteral("Screen ") + QString::number(ordinal + 1);
        if (const auto display = DesktopDisplays::resolve(ordinal, id)) {
            label += QStringLiteral(" \u00b7 ") + QString::number(display->width) + QChar(0x00d7) +
                     QString::number(display->height);
            if (display->primary)
                label += QStringLiteral(" \u00b7 Primary");
            entry.insert(QStringLiteral("left"), display->left);
            entry.insert(QStringLiteral("top"), display->top);
            entry.insert(QStringLiteral("width"), display->width);
            entry.insert(QStringLiteral("height"), display->height);
            entry.insert(QStringLiteral("primary"), display->primary);
        }
        entry.insert(QStringLiteral("label"), label);
        out.append(entry);
    }
    for (const X11Window &window : X11Desktop::windows(DesktopDisplays::displayName())) {
        out.append(QVariantMap{{QStringLiteral("id"), QString::number(window.id)},
                               {QStringLiteral("name"), window.name},
                               {QStringLiteral("type"), QStringLiteral("window")},
                               {QStringLiteral("label"), window.name}});
    }
    co_return out;
}

QCoro::Task<QVariantMap> ScreenShareService::open(int fps, std::optional<QString> sourceId, int maxSize) {
    auto opening = instance().openShare(fps, std::move(sourceId), maxSize);
    co_return co_await std::move(opening);
}

QCoro::Task<QVariantMap> ScreenShareService::openShare(int fps, std::optional<QString> sourceId, int maxSize) {
    auto closing = closeAll();
    co_await std::move(closing);

    auto listing = sources();
    const QVariantList all = co_await std::move(listing);
    QVariantList screens, windows;
    for (const QVariant &v : all)
        (v.toMap().value(QStringLiteral("type")) == QLatin1String("screen") ? screens : windows).append(v);
    QVariantMap source;
    std::optional<DesktopDisplay> display;
    bool isWindow = false;
    if (!sourceId) {
        if (screens.isEmpty())
            throw ToolStateError(QStringLiteral("no screen to share"));
        source = screens.first().toMap();
        for (const QVariant &v : std::as_const(screens)) {
            const QVariantMap m = v.toMap();
            const auto d = DesktopDisplays::resolve(m.value(QStringLiteral("ordinal")).toInt(),
                                                    m.value(QStringLiteral("id")).toString());
            if (d && d->primary) {
                source = m;
                break;
            }
        }
    } else {
        for (const QVariant &v : std::as_const(screens)) {
            if (v.toMap().value(QStringLiteral("id")).toString() == *sourceId) {
                source = v.toMap();
                break;
            }
        }
        if (source.isEmpty()) {
            for (const QVariant &v : std::as_const(windows)) {
                if (v.toMap().value(QStringLiteral("id")).toString() == *sourceId) {
                    source = v.toMap();
                    isWindow = true;
                    break;
                }
            }
        }
        if (source.isEmpty())
            throw ToolStateError(QStringLiteral("no such screen or window"));
    }
    const QString sourceIdText = source.value(QStringLiteral("id")).toString();
    const QString sourceName = source.value(QStringLiteral("name")).toString();
    std::optional<QRect> windowRect;
    if (isWindow) {
        windowRect = DesktopDisplays::windowRect(sourceIdText.toULongLong());
    } else {
        display = DesktopDisplays::resolve(source.value(QStringLiteral("ordinal")).toInt(), sourceIdText);
    }
    int nativeW = 0, nativeH = 0;
    if (windowRect) {
        nativeW = windowRect->width();
        nativeH = windowRect->height();
    } else if (display) {
        nativeW = display->width;
        nativeH = display->height;
    }
    const int width = nativeW < 1 ? maxSize : nativeW;
    const int height = nativeH < 1 ? maxSize : nativeH;
    const double scale = downscaleFor(std::max(nativeW, nativeH), maxSize);

    auto iceGetting = iceServersFor();
    const QVariantList iceServers = co_await std::move(iceGetting);

    ScreenCapture capture;
    capture.display = DesktopDisplays::displayName();
    capture.fps = fps;
    capture.scale = scale;
    capture.kbps = kRelayKbps;
    if (isWindow)
        capture.window = sourceIdText.toULongLong();
    else if (display)
        capture.area = QRect(display->left, display->top, display->width, display->height);
    std::unique_ptr<WebRtcPeer> pc = WebRtcPeer::sender(capture, iceServers);
    WebRtcDataChannel *control = pc->createDataChannel(QStringLiteral("control"), true, std::nullopt);

    auto s = std::make_shared<Session>();
    s->id = QString::number(Clock::instance().nowUs(), 16);
    s->pc = std::move(pc);
    s->control = control;
    s->fps = fps;
    s->capKbps = kRelayKbps;
    s->scale = scale;
    s->lastInputMs = Clock::instance().nowMs();
    std::weak_ptr<Session> weak = s;
    connect(control, &WebRtcDataChannel::message, this,
            [this, id = s->id](const QString &text) { onInput(id, text, true); });
    registerSession(s);
    connect(control, &WebRtcDataChannel::opened, this, [this, weak] { sayHello(weak.lock()); });

    s->watchdog = std::make_unique<Timer>();
    connect(s->watchdog.get(), &Timer::timeout, this, [this, id = s->id] { spawn(closeSession(id, std::nullopt)); });
    s->watchdog->start(kConnectTimeoutMs);
    s->idleTimer = std::make_unique<Timer>();
    connect(s->idleTimer.get(), &Timer::timeout, this, [this, weak] {
        SessionPtr session = weak.lock();
        if (live(session) && Clock::instance().nowMs() - session->lastInputMs > kIdleLimitMs)
            spawn(closeSession(session->id, QStringLiteral("idle")));
    });
    s->idleTimer->startPeriodic(kIdleCheckMs);
    connect(s->pc.get(), &WebRtcPeer::connectionStateChanged, this,
            [this, weak](const QString &state) { onConnectionState(weak.lock(), state); });

    // The offer, then the candidates gathered within kGatherMs. A share closed while it
    // waits (replaced by a newer one, or its watchdog) answers why instead of an offer
    // nobody can use; a failure closes the share so no capture runs on without a viewer.
    QString offer;
    std::exception_ptr failure;
    try {
        auto offering = s->pc->createOffer();
        const QString created = co_await std::move(offering);
        if (!live(s))
            throw ToolStateError(QStringLiteral("the share was closed before its offer was ready"));
        tune(s);
        for (int waited = 0; live(s) && !s->pc->gatheringComplete() && waited < kGatherMs; waited += 50) {
            auto pause = delay(50);
            co_await std::move(pause);
        }
        if (!live(s))
            throw ToolStateError(QStringLiteral("the share was closed before its offer was ready"));
        offer = s->pc->localDescription();
        if (offer.isEmpty())
            offer = created;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto closing = closeSession(s->id, std::nullopt);
        co_await std::move(closing);
        std::rethrow_exception(failure);
    }

    if (isWindow && windowRect) {
        RemoteInput::instance().configure(windowRect->left(), windowRect->top(), windowRect->width(),
                                          windowRect->height(), sourceIdText.toULongLong());
    } else if (display) {
        RemoteInput::instance().configure(display->left, display->top, display->width, display->height);
    } else {
        RemoteInput::instance().configure(0, 0, 0, 0);
    }
    setCurrent(RemoteSession{s->id, sourceName, Clock::instance().now()});
    co_return QVariantMap{{QStringLiteral("sessionId"), s->id},
                          {QStringLiteral("offer"), offer},
                          {QStringLiteral("width"), width},
                          {QStringLiteral("height"), height},
                          {QStringLiteral("iceServers"), iceServers},
                          {QStringLiteral("iceTransportPolicy"), QStringLiteral("all")},
                          {QStringLiteral("source"),
                           QVariantMap{{QStringLiteral("id"), sourceIdText}, {QStringLiteral("name"), sourceName}}}};
}

void ScreenShareService::tune(const SessionPtr &s) {
    if (!s->pc)
        return;
    try {
        s->pc->setBitrate(s->capKbps);
        shareSay(QStringLiteral("tune applied=true degradation=maintain-resolution maxBitrate=") +
                 QString::number(qint64(s->pc->bitrate()) * 1000) + QStringLiteral(" maxFramerate=") +
                 QString::number(s->fps) + QStringLiteral(" scaleDownBy=") + QString::number(s->scale) +
                 QStringLiteral(" (asked ") + QString::number(s->scale) + QLatin1Char(')'));
    } catch (const std::exception &e) {
        shareSay(QStringLiteral("tune failed: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> ScreenShareService::answer(QString sessionId, QString answer) {
    SessionPtr s = instance().find(sessionId);
    if (!s || !s->pc)
        throw ToolStateError(QStringLiteral("no such session"));
    auto setting = s->pc->setRemoteDescription(QStringLiteral("answer"), answer);
    co_await std::move(setting);
}

QCoro::Task<void> ScreenShareService::close(QString sessionId) {
    auto closing = instance().closeSession(sessionId, std::nullopt);
    co_await std::move(closing);
}

QCoro::Task<void> ScreenShareService::closeAll() {
    const QStringList ids = m_order;
    for (const QString &id : ids) {
        auto closing = closeSession(id, QStringLiteral("replaced"));
        co_await std::move(closing);
    }
}

QCoro::Task<void> ScreenShareService::closeSession(QString sessionId, std::optional<QString> reason) {
    SessionPtr s = m_sessions.take(sessionId);
    if (!s)
        co_return;
    m_order.removeAll(sessionId);
    s->stopTimers();
    s->pending.clear();
    stopClipboardWatchIfUnused();
    if (reason) {
        try {
            s->send(QString::fromUtf8(json::encode(
                QVariantMap{{QStringLiteral("t"), QStringLiteral("bye")}, {QStringLiteral("reason"), *reason}})));
            auto pause = delay(kByePauseMs);
            co_await std::move(pause);
        } catch (...) {
        }
    }
    if (!s->testSend)
        RemoteInput::instance().releaseAll();
    if (s->motion) {
        s->motion->disconnect(this);
        s->motion->close();
    }
    if (s->control)
        s->control->close();
    if (s->pc)
        s->pc->close();
    if (m_current && m_current->id == sessionId)
        setCurrent(std::nullopt);
    if (m_sessions.isEmpty() && (m_needsFullControl || m_needsMacAccess)) {
        m_needsFullControl = false;
        m_needsMacAccess = false;
        Q_EMIT needsChanged();
    }
}

void ScreenShareService::sendTo(const SessionPtr &s, const QVariantMap &message) {
    if (!s)
        return;
    s->send(QString::fromUtf8(json::encode(message)));
}

void ScreenShareService::sayHello(const SessionPtr &s) {
    if (!live(s) || s->helloSent)
        return;
    if (!s->testSend && !(s->control && s->control->isOpen()))
        return;
    s->helloSent = true;
    sendTo(s, remote::hostHello());
}

void ScreenShareService::onViewerHello(const SessionPtr &s, const QVariantMap &message) {
    s->caps = RemoteCaps::parse(message.value(QStringLiteral("caps")));
    if (s->caps.contains(QStringLiteral("clip")))
        watchClipboard();
    if (s->caps.contains(QStringLiteral("motion")) && !s->motion)
        openMotion(s);
}

void ScreenShareService::openMotion(const SessionPtr &s) {
    s->motion = nullptr;
    if (!s->pc)
        return;
    try {
        WebRtcDataChannel *motion = s->pc->createDataChannel(QStringLiteral("motion"), false, 0);
        if (!live(s)) {
            motion->close();
            return;
        }
        s->motion = motion;
        connect(motion, &WebRtcDataChannel::message, this,
                [this, id = s->id](const QString &text) { onInput(id, text, false); });
    } catch (const std::exception &e) {
        shareSay(QStringLiteral("motion channel not opened: ") + QString::fromUtf8(e.what()));
    }
}

void ScreenShareService::onConnectionState(const SessionPtr &s, const QString &state) {
    if (!live(s))
        return;
    if (state == QLatin1String("closed") || state == QLatin1String("failed")) {
        spawn(closeSession(s->id, std::nullopt));
    } else if (state == QLatin1String("disconnected")) {
        RemoteInput::instance().releaseAll();
        s->watchdog->stop();
        s->watchdog->start(kGraceMs);
    } else if (state == QLatin1String("connected")) {
        s->watchdog->stop();
        startStats(s);
        sayHello(s);
    }
}

void ScreenShareService::startStats(const SessionPtr &s) {
    if (s->statsTimer)
        s->statsTimer->stop();
    std::weak_ptr<Session> weak = s;
    Timer::singleShot(kFirstSampleMs, this, [this, weak] {
        if (SessionPtr session = weak.lock(); live(session))
            spawn(sampleStats(session));
    });
    s->statsTimer = std::make_unique<Timer>();
    connect(s->statsTimer.get(), &Timer::timeout, this, [this, weak] {
        if (SessionPtr session = weak.lock(); live(session))
            spawn(sampleStats(session));
    });
    s->statsTimer->startPeriodic(kStatsMs);
}

QCoro::Task<void> ScreenShareService::sampleStats(SessionPtr s) {
    if (!live(s) || s->sampling || !s->pc)
        co_return;
    s->sampling = true;
    try {
        auto reading = s->pc->stats();
        const QVariantList reports = co_await std::move(reading);
        s->sampling = false;
        if (!live(s))
            co_return;
        std::optional<QVariantMap> video, pair;
        QHash<QString, QString> candidateTypes;
        for (const QVariant &v : reports) {
            const QVariantMap r = v.toMap();
            const QString type = r.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("outbound-rtp")) {
                const QString kind = r.value(QStringLiteral("kind"), r.value(QStringLiteral("mediaType"))).toString();
                if (kind == QLatin1String("video") && !video)
                    video = r;
            } else if (type == QLatin1String("local-candidate") || type == QLatin1String("remote-candidate")) {
                candidateTypes.insert(r.value(QStringLiteral("id")).toString(),
                                      r.value(QStringLiteral("candidateType")).toString());
            } else if (type == QLatin1String("candidate-pair") &&
                       r.value(QStringLiteral("state")).toString() == QLatin1String("succeeded")) {
                if (!pair || r.value(QStringLiteral("nominated")).toBool())
                    pair = r;
            }
        }
        if (pair) {
            const bool relay = candidateTypes.value(pair->value(QStringLiteral("localCandidateId")).toString()) ==
                                   QLatin1String("relay") ||
                               candidateTypes.value(pair->value(QStringLiteral("remoteCandidateId")).toString()) ==
                                   QLatin1String("relay");
            const QString path = relay ? QStringLiteral("relay") : QStringLiteral("direct");
            if (s->path != path) {
                s->path = path;
                const int cap = relay ? kRelayKbps : kDirectKbps;
                if (s->capKbps != cap) {
                    s->capKbps = cap;
                    tune(s);
                }
            }
        }
        if (!video)
            co_return;
        const qint64 fps = qRound64(video->value(QStringLiteral("framesPerSecond")).toDouble());
        const QString lim = video->value(QStringLiteral("qualityLimitationReason")).toString();
        const int w = video->value(QStringLiteral("frameWidth")).toInt();
        const int h = video->value(QStringLiteral("frameHeight")).toInt();
        if (s->lastLimit != lim) {
            s->lastLimit = lim;
            shareSay(s->path.value_or(QStringLiteral("?")) + QLatin1Char(' ') + QString::number(w) + QLatin1Char('x') +
                     QString::number(h) + QLatin1Char(' ') + QString::number(fps) +
                     QStringLiteral(" fps, limited by ") + (lim.isEmpty() ? QStringLiteral("-") : lim) +
                     QStringLiteral(", encoder ") +
                     video->value(QStringLiteral("encoderImplementation"), QStringLiteral("?")).toString() +
                     QStringLiteral(", cap ") + QString::number(s->capKbps) + QStringLiteral(" kbps"));
        }
        if (!s->caps.contains(QStringLiteral("stats")))
            co_return;
        const qint64 bytes = video->value(QStringLiteral("bytesSent")).toLongLong();
        const qint64 now = Clock::instance().elapsedMs();
        const qint64 ms = s->lastSampleAtMs ? now - *s->lastSampleAtMs : 0;
        const qint64 kbps =
            (ms < 1 || bytes < s->lastBytesSent) ? 0 : qRound64(double(bytes - s->lastBytesSent) * 8.0 / double(ms));
        s->lastBytesSent = bytes;
        s->lastSampleAtMs = now;
        QVariantMap message{{QStringLiteral("t"), QStringLiteral("stats")},
                            {QStringLiteral("fps"), fps},
                            {QStringLiteral("w"), w},
                            {QStringLiteral("h"), h},
                            {QStringLiteral("kbps"), kbps},
                            {QStringLiteral("cap"), s->capKbps},
                            {QStringLiteral("lim"), lim},
                            {QStringLiteral("path"), s->path.value_or(QString())}};
        if (pair && pair->contains(QStringLiteral("currentRoundTripTime")))
            message.insert(QStringLiteral("rtt"),
                           qRound64(pair->value(QStringLiteral("currentRoundTripTime")).toDouble() * 1000.0));
        sendTo(s, message);
    } catch (...) {
        s->sampling = false;
    }
}

void ScreenShareService::onInput(const QString &sessionId, const QString &text, bool reliable) {
    SessionPtr s = find(sessionId);
    if (!s)
        return;
    s->lastInputMs = Clock::instance().nowMs();
    const std::optional<QVariantMap> decoded = json::decodeMap(text.toUtf8());
    if (!decoded)
        return;
    const QVariantMap &message = *decoded;
    const QString kind = kindOf(message);
    if (kind == QLatin1String("hello")) {
        if (reliable)
            onViewerHello(s, message);
        return;
    }
    const bool move = isPointerMove(message);
    if (!reliable && !move)
        return;
    if (kind != QLatin1String("clipimg")) {
        std::optional<qint64> n;
        try {
            if (message.contains(QStringLiteral("n")))
                n = remote::wireInt(message, QStringLiteral("n"), 0);
        } catch (const remote::WireTypeError &) {
            return;
        }
        if (!s->order.admit(n, reliable))
            return;
    }
    if (s->busy && !move) {
        s->pending.append(message);
        return;
    }
    apply(s, message);
}

void ScreenShareService::apply(const SessionPtr &s, const QVariantMap &message) {
    const QString kind = kindOf(message);
    RemoteInput &input = RemoteInput::instance();
    try {
        const double x = remote::wireReal(message, QStringLiteral("x"), 0);
        const double y = remote::wireReal(message, QStringLiteral("y"), 0);
        const bool press = kind == QLatin1String("touch") && message.contains(QStringLiteral("a")) &&
                           remote::wireInt(message, QStringLiteral("a"), 2) == 0;
        if (press || kind == QLatin1String("text") || kind == QLatin1String("combo") || kind == QLatin1String("key"))
            reportBlocker(s);
        if (kind == QLatin1String("touch")) {
            const qint64 b = remote::wireInt(message, QStringLiteral("b"), 1);
            const qint64 a = remote::wireInt(message, QStringLiteral("a"), 2);
            const int button = (b == 2 || b == 3) ? int(b) : 1;
            if (a == 0) {
                QStringList mods;
                for (const QVariant &m : message.value(QStringLiteral("m")).toList()) {
                    const QString name = m.typeId() == QMetaType::QString ? m.toString() : QString();
                    if (name == QLatin1String("shift") || name == QLatin1String("ctrl") || name == QLatin1String("alt"))
                        mods << name;
                }
                if (!s->heldMods.isEmpty())
                    input.releaseMods(s->heldMods);
                s->heldMods = mods;
                if (!mods.isEmpty())
                    input.holdMods(mods);
                input.buttonDown(button, x, y);
            } else if (a == 1) {
                input.buttonUp(button, x, y);
                if (!s->heldMods.isEmpty()) {
                    input.releaseMods(s->heldMods);
                    s->heldMods.clear();
                }
                probeFocusSoon(s);
            } else {
                input.moveTo(x, y);
            }
        } else if (kind == QLatin1String("scroll")) {
            const double dy = remote::wireReal(message, QStringLiteral("dy"), 0);
            if (dy != 0)
                input.scroll(dy > 0 ? 1 : -1, x, y);
        } else if (kind == QLatin1String("wheel")) {
            input.wheel(int(remote::wireInt(message, QStringLiteral("dx"), 0)),
                        int(remote::wireInt(message, QStringLiteral("dy"), 0)), x, y);
        } else if (kind == QLatin1String("clip")) {
            s->busy = true;
            spawn(applyClip(s, message));
        } else if (kind == QLatin1String("clipimg")) {
            if (const std::optional<QByteArray> png = s->assembler.add(message)) {
                s->busy = true;
                spawn(applyClipImage(s, *png, message.value(QStringLiteral("paste"))));
            }
        } else if (kind == QLatin1String("text")) {
            const QString text = remote::wireText(message, QStringLiteral("s"));
            if (!text.isEmpty())
                input.typeText(text);
        } else if (kind == QLatin1String("combo")) {
            const QString chord = remote::wireText(message, QStringLiteral("s"));
            if (!chord.isEmpty())
                input.pressCombo(chord);
        } else if (kind == QLatin1String("key")) {
            if (remote::wireInt(message, QStringLiteral("a"), 0) == 0) {
                const std::optional<QString> name =
                    remote::keyNameForCode(remote::wireInt(message, QStringLiteral("k"), -1));
                if (name) {
                    input.pressNamed(*name);
                    if (*name == QLatin1String("Tab"))
                        probeFocusSoon(s);
                }
            }
        }
    } catch (const remote::WireTypeError &) {
        // A field of the wrong JSON type: the message is dropped.
    }
}

void ScreenShareService::afterBusy(const SessionPtr &s) {
    s->busy = false;
    while (!s->pending.isEmpty() && !s->busy && live(s))
        apply(s, s->pending.takeFirst());
}

void ScreenShareService::reportBlocker(const SessionPtr &s) {
    const std::optional<QString> blocker = RemoteInput::instance().inputBlocker();
    if (!live(s))
        return;
    const bool wasFull = m_needsFullControl;
    const bool wasMac = m_needsMacAccess;
    if (blocker == remote::elevatedWindowBlocker())
        m_needsFullControl = true;
    m_needsMacAccess = blocker == remote::macAccessBlocker();
    if (wasFull != m_needsFullControl || wasMac != m_needsMacAccess)
        Q_EMIT needsChanged();
    if (!blocker) {
        s->lastNotice.reset();
        return;
    }
    if (s->lastNotice == blocker)
        return;
    s->lastNotice = blocker;
    sendTo(s, {{QStringLiteral("t"), QStringLiteral("notice")}, {QStringLiteral("s"), *blocker}});
}

void ScreenShareService::probeFocusSoon(const SessionPtr &s) {
    if (!live(s))
        return;
    if (!s->focusTimer) {
        s->focusTimer = std::make_unique<Timer>();
        std::weak_ptr<Session> weak = s;
        connect(s->focusTimer.get(), &Timer::timeout, this, [this, weak] {
            if (SessionPtr session = weak.lock(); live(session))
                spawn(probeFocus(session));
        });
    }
    s->focusTimer->stop();
    s->focusTimer->start(kFocusProbeMs);
}

QCoro::Task<void> ScreenShareService::probeFocus(SessionPtr s) {
    auto probing = RemoteFocus::focusTakesText();
    const std::optional<bool> result = co_await std::move(probing);
    if (!result || !live(s))
        co_return;
    if (*result || s->lastIme != false) {
        s->lastIme = *result;
        sendTo(s, {{QStringLiteral("t"), QStringLiteral("ime")}, {QStringLiteral("on"), *result}});
    }
}

QCoro::Task<void> ScreenShareService::applyClip(SessionPtr s, QVariantMap message) {
    const QVariant sValue = message.value(QStringLiteral("s"));
    const std::optional<QString> text =
        clipForWire(sValue.typeId() == QMetaType::QString ? std::optional<QString>(sValue.toString()) : std::nullopt);
    const std::optional<QString> chord = remote::pasteChord(message.value(QStringLiteral("paste")), true);
    bool placed = true;
    if (text) {
        m_lastClipText = *text;
        QClipboard *board = systemClipboard();
        if (board) {
            board->setText(*text);
            m_clipSeq = m_clipCounter;
        } else {
            placed = false;
            shareSay(QStringLiteral("could not set the clipboard: no clipboard in this session"));
        }
    }
    if (chord && live(s)) {
        reportBlocker(s);
        if (placed)
            RemoteInput::instance().pressCombo(*chord);
        else if (text)
            RemoteInput::instance().typeText(*text);
    }
    afterBusy(s);
    co_return;
}

QCoro::Task<void> ScreenShareService::applyClipImage(SessionPtr s, QByteArray png, QVariant paste) {
    const std::optional<QString> chord = remote::pasteChord(paste, false);
    m_lastClipImageHash = sha1Hex(png);
    bool placed = false;
    try {
        auto writing = ClipboardImage::writePng(png);
        placed = co_await std::move(writing);
        m_clipSeq = m_clipCounter;
        if (!placed)
            shareSay(QStringLiteral("could not put the picture on the clipboard: it is not a picture"));
    } catch (const std::exception &e) {
        shareSay(QStringLiteral("could not put the picture on the clipboard: ") + QString::fromUtf8(e.what()));
    }
    if (chord && placed && live(s)) {
        reportBlocker(s);
        RemoteInput::instance().pressCombo(*chord);
    }
    afterBusy(s);
}

void ScreenShareService::watchClipboard() {
    if (m_clipTimer)
        return;
    m_clipSeq = m_clipCounter;
    m_clipTimer = new Timer(this);
    connect(m_clipTimer, &Timer::timeout, this, [this] { spawn(checkClipboard()); });
    m_clipTimer->startPeriodic(kClipWatchMs);
}

bool ScreenShareService::watchingClipboard() const { return m_clipTimer != nullptr; }

void ScreenShareService::stopClipboardWatchIfUnused() {
    for (const SessionPtr &s : std::as_const(m_sessions)) {
        if (s->caps.contains(QStringLiteral("clip")))
            return;
    }
    if (m_clipTimer) {
        m_clipTimer->stop();
        m_clipTimer->deleteLater();
        m_clipTimer = nullptr;
    }
}

QCoro::Task<void> ScreenShareService::checkClipboard() {
    if (m_clipBusy)
        co_return;
    if (m_clipCounter == m_clipSeq)
        co_return;
    m_clipSeq = m_clipCounter;
    m_clipBusy = true;
    try {
        QClipboard *board = systemClipboard();
        const QString raw = board ? board->text() : QString();
        const std::optional<QString> text = clipForWire(raw);
        if (text) {
            if (m_lastClipText != text) {
                m_lastClipText = text;
                for (const QString &id : std::as_const(m_order)) {
                    SessionPtr s = find(id);
                    if (s && s->caps.contains(QStringLiteral("clip")))
                        sendTo(s, {{QStringLiteral("t"), QStringLiteral("clip")}, {QStringLiteral("s"), *text}});
                }
            }
        } else {
            QList<SessionPtr> takers;
            for (const QString &id : std::as_const(m_order)) {
                SessionPtr s = find(id);
                if (s && s->caps.contains(QStringLiteral("clipimg")))
                    takers.append(s);
            }
            if (!takers.isEmpty() && ClipboardImage::hasImage()) {
                auto reading = ClipboardImage::readPng();
                const std::optional<QByteArray> png = co_await std::move(reading);
                if (png && png->size() <= remote::kClipImageLimit) {
                    const QString digest = sha1Hex(*png);
                    if (m_lastClipImageHash != digest) {
                        m_lastClipImageHash = digest;
                        const QList<QVariantMap> messages = clipImageMessages(*png, digest.left(12));
                        for (const SessionPtr &s : std::as_const(takers))
                            spawn(sendChunks(s, messages));
                    }
                }
            }
        }
    } catch (...) {
    }
    m_clipBusy = false;
}

QCoro::Task<void> ScreenShareService::sendChunks(SessionPtr s, QList<QVariantMap> messages) {
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (!live(s))
            co_return;
        sendTo(s, messages.at(i));
        if ((i + 1) % 8 != 0)
            continue;
        for (int check = 0; check < kPaceChecks; ++check) {
            const std::optional<qint64> queued = s->buffered();
            if (!queued || *queued < kPaceBytes)
                break;
            auto pause = delay(kPaceCheckMs);
            co_await std::move(pause);
        }
    }
}

QString ScreenShareService::attachSessionForTests(std::function<void(const QString &)> send,
                                                  std::function<std::optional<qint64>()> buffered) {
    auto s = std::make_shared<Session>();
    s->id = QString::number(Clock::instance().nowUs(), 16) + QStringLiteral("t") + QString::number(m_order.size());
    s->testSend = std::move(send);
    s->testBuffered = std::move(buffered);
    s->lastInputMs = Clock::instance().nowMs();
    registerSession(s);
    sayHello(s);
    return s->id;
}

int ScreenShareService::pendingFor(const QString &sessionId) const {
    const SessionPtr s = find(sessionId);
    return s ? int(s->pending.size()) : 0;
}

QSet<QString> ScreenShareService::capsFor(const QString &sessionId) const {
    const SessionPtr s = find(sessionId);
    return s ? s->caps : QSet<QString>();
}

} // namespace qm
