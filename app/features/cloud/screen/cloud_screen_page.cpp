#include "features/cloud/screen/cloud_screen_page.h"

#include "core/screen_requests.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "services/device/clipboard/clipboard_image.h"
#include "services/local/computers/node_nicknames.h"
#include "services/local/dictation/dictation_toggle.h"
#include "services/theme/app_theme_service.h"
#include "widgets/controls/full_bleed_policy.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QPointF>
#include <QSizeF>

#include <cmath>

namespace qm {

namespace {

std::optional<CloudScreenHooks> &testDefaults() {
    static std::optional<CloudScreenHooks> value;
    return value;
}

CloudScreenHooks::Window &frameWindow() {
    static CloudScreenHooks::Window window;
    return window;
}

qint64 nowUs() { return Clock::instance().nowUs(); }

QString pictureId(qint64 value) { return QString::number(value, 36); }

int roundedInt(const QVariant &v) { return v.isValid() && !v.isNull() ? int(std::llround(v.toDouble())) : 0; }

QString hostText(const QVariant &v) {
    if (!v.isValid() || v.isNull())
        return {};
    return v.toString();
}

remote_view::Mods heldMods(int modifiers) {
    remote_view::Mods m;
    m.ctrl = modifiers & Qt::ControlModifier;
    m.alt = modifiers & Qt::AltModifier;
    m.meta = modifiers & Qt::MetaModifier;
    m.shift = modifiers & Qt::ShiftModifier;
    return m;
}

} // namespace

CloudScreenHooks CloudScreenHooks::defaults() {
    CloudScreenHooks h;
    h.open = [](CloudComputer c, int maxSize, std::optional<QString> sourceId) {
        return CloudComputers::instance().screenOpen(std::move(c), maxSize, 30, std::move(sourceId));
    };
    h.answer = [](CloudComputer c, QString id, QString sdp) {
        return CloudComputers::instance().screenAnswer(std::move(c), std::move(id), std::move(sdp));
    };
    h.close = [](CloudComputer c, QString id) {
        return CloudComputers::instance().screenClose(std::move(c), std::move(id));
    };
    h.sources = [](CloudComputer c) { return CloudComputers::instance().screenSources(std::move(c)); };
    h.makePeer = GstViewerPeer::maker();
    h.readClipboardText = []() -> std::optional<QString> {
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return std::nullopt;
        return QGuiApplication::clipboard()->text();
    };
    h.writeClipboardText = [](const QString &text) {
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::clipboard()->setText(text);
    };
    h.readClipboardPng = [] { return ClipboardImage::readPng(); };
    h.writeClipboardPng = [](QByteArray png) { return ClipboardImage::writePng(std::move(png)); };
    h.displayName = [](const QString &owner, const QString &name) {
        if (auto nicknames = Services::instance().tryFind<NodeNicknames>())
            return nicknames->display(owner, name);
        return name;
    };
    // A snack bar that takes the place of the one showing, for the given seconds.
    h.toast = [](const QString &text, int seconds) {
        screens::showSnackbar(text, QString(), QColor(), seconds * 1000);
    };
    h.pageFullScreen = frameWindow().pageFullScreen;
    h.windowFullScreen = frameWindow().windowFullScreen;
    h.watchFullScreen = frameWindow().watchFullScreen;
    return h;
}

void CloudScreenHooks::setWindow(Window window) { frameWindow() = std::move(window); }

void CloudScreenPageModel::setDefaultHooksForTests(std::optional<CloudScreenHooks> hooks) {
    testDefaults() = std::move(hooks);
}

CloudScreenHooks CloudScreenPageModel::currentDefaults() {
    return testDefaults() ? *testDefaults() : CloudScreenHooks::defaults();
}

CloudScreenPageModel::CloudScreenPageModel(CloudComputer computer, CloudScreenHooks hooks, QObject *parent)
    : QObject(parent), m_computer(std::move(computer)), m_hooks(std::move(hooks)), m_unstableTimer(new Timer(this)),
      m_statsTimer(new Timer(this)), m_lastActivityUs(nowUs()), m_idleTimer(new Timer(this)),
      m_backgroundTimer(new Timer(this)), m_controlsTimer(new Timer(this)) {
    m_displayName = m_hooks.displayName ? m_hooks.displayName(m_computer.deviceName, m_computer.name) : m_computer.name;
    // The accent follows the colour theme while the page is open.
    connect(&AppThemeService::instance(), &AppThemeService::colorThemeChanged, this,
            &CloudScreenPageModel::accentChanged);
    connect(m_unstableTimer, &Timer::timeout, this, [this] {
        m_unstableTimer->stop();
        lost();
    });
    connect(m_statsTimer, &Timer::timeout, this, [this] {
        if (!m_sampling)
            spawn(sampleStats());
    });
    connect(m_idleTimer, &Timer::timeout, this, [this] {
        if (m_live && nowUs() - m_lastActivityUs > kIdleLimitUs)
            spawn(pause());
    });
    connect(m_backgroundTimer, &Timer::timeout, this, [this] {
        m_backgroundTimer->stop();
        if (m_live) {
            m_pausedInBackground = true;
            spawn(pause());
        }
    });
    connect(m_controlsTimer, &Timer::timeout, this, [this] {
        m_controlsTimer->stop();
        if (!m_closing && m_immersive) {
            m_controlsVisible = false;
            Q_EMIT changed();
        }
    });
    RemoteTouchLayer::Actions actions;
    actions.cursorMoved = [this](QPointF offset) { cursorBy(offset, m_touchArea); };
    actions.click = [this](int button) { clickRemote(button); };
    actions.dragStart = [this] { dragStart(); };
    actions.dragEnd = [this] { dragEnd(); };
    actions.scroll = [this](double vertical, double horizontal) {
        scrollNotches(m_cursorX, m_cursorY, horizontal, vertical);
    };
    actions.zoom = [this](double factor, QPointF) { pinch(factor); };
    m_touch = std::make_unique<RemoteTouchLayer>(std::move(actions));
}

CloudScreenPageModel::~CloudScreenPageModel() {
    dispose();
    if (m_peer)
        m_peer->close();
}

void CloudScreenPageModel::log(const QString &line) const { log::print(QStringLiteral("[cloud-screen] ") + line); }

void CloudScreenPageModel::toast(const QString &text, int seconds) {
    if (!m_closing && m_hooks.toast)
        m_hooks.toast(text, seconds);
}

void CloudScreenPageModel::setStatus(const QString &status) {
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT changed();
}

QString CloudScreenPageModel::accent() const { return AppThemeService::instance().accentColor().name(QColor::HexRgb); }

// ---- start, connect, session events ----

void CloudScreenPageModel::start() {
    if (m_started || m_closing)
        return;
    m_started = true;
    m_idleTimer->startPeriodic(kIdleCheckMs);
    // The window left full screen some other way: so does the page.
    if (m_hooks.watchFullScreen)
        m_hooks.watchFullScreen(this, [this](bool fullScreen) {
            if (!fullScreen && m_windowFullScreen && !m_closing) {
                m_windowFullScreen = false;
                setImmersive(false);
            }
        });
    // The page hides the window's chrome while it is open.
    FullBleedPolicy::instance().enter();
    m_fullBleed = true;
    spawn(connectSession());
}

bool CloudScreenPageModel::isDesktopHost(const CloudComputer &computer) {
    return computer.kind == QLatin1String("desktop.screen");
}

QCoro::Task<void> CloudScreenPageModel::connectSession() {
    QPointer<CloudScreenPageModel> self(this);
    const bool desktop = isDesktopHost(m_computer);
    std::unique_ptr<ViewerPeer> created;
    // The page, and this model with it, may be gone when a call to the host returns: the
    // calls and the computer are the frame's own, so the host's session can still be closed.
    const CloudScreenHooks hooks = m_hooks;
    const CloudComputer computer = m_computer;
    try {
        auto opening = hooks.open(computer, desktop ? 1920 : 1280, m_sourceId);
        const ScreenOffer offer = co_await std::move(opening);
        if (!self || m_closing) {
            if (hooks.close)
                spawn([](auto close, CloudComputer on, QString id) -> QCoro::Task<void> {
                    auto closing = close(std::move(on), std::move(id));
                    co_await std::move(closing);
                }(hooks.close, computer, offer.sessionId));
            co_return;
        }
        m_sessionId = offer.sessionId;
        spawn(loadSources());
        m_frameW = int(offer.width);
        m_frameH = int(offer.height);
        Q_EMIT changed();

        created = m_hooks.makePeer(offer.iceServers, offer.iceTransportPolicy);
        if (m_closing) {
            created->close();
            co_return;
        }
        m_peer = std::move(created);
        ViewerPeer *peer = m_peer.get();
        connect(peer, &ViewerPeer::channelArrived, this, [this, peer](ViewerChannel *c) { onChannel(peer, c); });
        connect(peer, &ViewerPeer::connectionStateChanged, this,
                [this, peer](const QString &state) { onPeerState(peer, state); });
        std::weak_ptr<FrameSlot> slot = m_frames;
        peer->setFrameSink([slot, self](const ViewerFrame &f) {
            auto frames = slot.lock();
            if (!frames)
                return;
            QImage image(reinterpret_cast<const uchar *>(f.pixels.constData()), f.width, f.height, f.stride,
                         QImage::Format_RGB32);
            {
                QMutexLocker locker(&frames->lock);
                frames->image = image.copy();
                ++frames->serial;
            }
            if (!frames->signalled.exchange(true)) {
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, frames] {
                        frames->signalled = false;
                        if (!self)
                            return;
                        QSize size;
                        {
                            QMutexLocker locker(&frames->lock);
                            size = frames->image.size();
                        }
                        self->adoptFrameShape(size.width(), size.height());
                        Q_EMIT self->frameArrived();
                    },
                    Qt::QueuedConnection);
            }
        });

        auto setting = peer->setRemoteOffer(offer.offer);
        co_await std::move(setting);
        if (!self || m_peer.get() != peer)
            co_return;
        auto gathered = std::make_shared<Completer<void>>();
        connect(peer, &ViewerPeer::gatheringCompleted, this, [gathered] { gathered->complete(); });
        auto answering = peer->answer([](const QString &sdp) { return remote_view::coverAndroidH264Level(sdp); });
        co_await std::move(answering);
        if (!self || m_peer.get() != peer)
            co_return;
        if (peer->gatheringComplete())
            gathered->complete();
        Timer::singleShot(kGatherMs, this, [gathered] { gathered->complete(); });
        co_await gathered->future();
        if (!self || m_peer.get() != peer)
            co_return;
        // The description read back carries the gathered candidates; the one made before
        // gathering has none, so the host could never reach this peer with it.
        const QString local = peer->localDescription();
        if (local.isEmpty())
            throw std::runtime_error("no local description");
        auto answered = hooks.answer(computer, offer.sessionId, local);
        co_await std::move(answered);
        if (!self || m_closing)
            co_return;
        // Also when the connection came up first: the first decoded frames clear it.
        setStatus(QStringLiteral("Waiting for video…"));
    } catch (const std::exception &e) {
        if (!self || m_closing)
            co_return;
        m_failed = true;
        m_live = false;
        m_status = QStringLiteral("Could not open the screen: ") + QString::fromUtf8(e.what());
        Q_EMIT changed();
    }
}

void CloudScreenPageModel::onChannel(ViewerPeer *peer, ViewerChannel *channel) {
    log(QStringLiteral("control channel \"") + channel->label() + QStringLiteral("\" ") + channel->state());
    if (peer != m_peer.get())
        return;
    if (channel->label() == QLatin1String("motion")) {
        m_motion = channel;
        connect(channel, &ViewerChannel::stateChanged, this,
                [this](const QString &state) { log(QStringLiteral("motion channel ") + state); });
        return;
    }
    m_control = channel;
    connect(channel, &ViewerChannel::message, this, [this, channel](const QString &text) {
        if (channel == m_control)
            onHostMessage(text);
    });
    connect(channel, &ViewerChannel::stateChanged, this, [this, channel, peer](const QString &state) {
        log(QStringLiteral("control channel ") + state);
        if (state != QLatin1String("closed") || channel != m_control || peer != m_peer.get())
            return;
        if (m_peerState == QLatin1String("connected"))
            endedByHost(std::nullopt);
        else
            lost();
    });
}

void CloudScreenPageModel::onPeerState(ViewerPeer *peer, const QString &state) {
    if (peer != m_peer.get() || m_closing)
        return;
    m_peerState = state;
    if (state == QLatin1String("closed") || state == QLatin1String("failed")) {
        lost();
    } else if (state == QLatin1String("disconnected")) {
        if (m_live)
            setStatus(QStringLiteral("Connection unstable, holding on…"));
        m_unstableTimer->start(kGraceMs);
    } else if (state == QLatin1String("connected")) {
        m_unstableTimer->stop();
        m_autoRetries = 0;
        m_live = true;
        m_failed = false;
        m_status.clear();
        Q_EMIT changed();
        startStatsProbe();
    }
}

void CloudScreenPageModel::onLifecycle(const QString &state) {
    if (m_closing)
        return;
    if (state == QLatin1String("hidden") || state == QLatin1String("paused")) {
        if (!m_backgroundTimer->isActive())
            m_backgroundTimer->start(kBackgroundMs);
    } else if (state == QLatin1String("resumed")) {
        m_backgroundTimer->stop();
        offerClipboard();
        if (m_pausedInBackground) {
            m_pausedInBackground = false;
            m_autoRetries = 0;
            spawn(retry());
        }
    }
}

QCoro::Task<void> CloudScreenPageModel::retry() {
    if (m_retrying)
        co_return;
    QPointer<CloudScreenPageModel> self(this);
    m_ended = false;
    m_lastActivityUs = nowUs();
    if (!m_closing) {
        m_retrying = true;
        m_live = false;
        m_failed = false;
        m_status = QStringLiteral("Reconnecting…");
        Q_EMIT changed();
    }
    m_statsTimer->stop();
    m_unstableTimer->stop();
    m_stallSeconds = 0;
    m_framesDecoded = 0;
    m_buttons = 0;
    m_dragging = false;
    const std::optional<QString> old = std::exchange(m_sessionId, std::nullopt);
    auto releasing = releaseSession(false);
    co_await std::move(releasing);
    if (!self)
        co_return;
    if (m_closing) {
        m_retrying = false;
        co_return;
    }
    if (old) {
        auto done = std::make_shared<Completer<void>>();
        auto closing = [](CloudScreenHooks hooks, CloudComputer computer, QString id,
                          std::shared_ptr<Completer<void>> done) -> QCoro::Task<void> {
            try {
                auto closing = hooks.close(computer, id);
                co_await std::move(closing);
            } catch (...) {
            }
            done->complete();
        };
        spawn(closing(m_hooks, m_computer, *old, done));
        Timer::singleShot(kCloseWaitMs, this, [done] { done->complete(); });
        co_await done->future();
        if (!self)
            co_return;
    }
    if (m_closing) {
        m_retrying = false;
        co_return;
    }
    setStatus(QStringLiteral("Connecting…"));
    auto connecting = connectSession();
    co_await std::move(connecting);
    if (!self)
        co_return;
    m_retrying = false;
    Q_EMIT changed();
}

void CloudScreenPageModel::reconnect() {
    m_autoRetries = 0;
    spawn(retry());
}

void CloudScreenPageModel::chooseSource(const QString &id) {
    if (m_closing || id.isEmpty() || m_sourceId == id)
        return;
    m_sourceId = id;
    Q_EMIT changed();
    spawn(retry());
}

void CloudScreenPageModel::lost() {
    m_unstableTimer->stop();
    if (m_closing || m_retrying || m_ended)
        return;
    m_statsTimer->stop();
    m_buttons = 0;
    m_dragging = false;
    m_live = false;
    m_failed = true;
    m_status = QStringLiteral("Connection lost");
    Q_EMIT changed();
    if (m_autoRetries < kAutoRetries) {
        const int n = m_autoRetries;
        m_autoRetries = n + 1;
        Timer::singleShot((n + 1) * kRetryStepMs, this, [this] {
            if (!m_closing && !m_live && !m_retrying && !m_ended)
                spawn(retry());
        });
    }
}

void CloudScreenPageModel::endedByHost(std::optional<QString> reason) {
    m_unstableTimer->stop();
    m_statsTimer->stop();
    if (m_closing)
        return;
    const bool wasEnded = m_ended;
    m_ended = true;
    m_buttons = 0;
    m_dragging = false;
    m_live = false;
    m_failed = true;
    if (!reason && wasEnded) {
        // the status stays
    } else if (reason == QLatin1String("replaced")) {
        m_status = QStringLiteral("Opened on another device");
    } else if (reason == QLatin1String("idle")) {
        m_status = QStringLiteral("Paused to save data. Reconnect when you need it.");
    } else {
        m_status = QStringLiteral("The session was ended on ") + m_displayName;
    }
    Q_EMIT changed();
}

QCoro::Task<void> CloudScreenPageModel::pause() {
    if (!m_live || m_closing)
        co_return;
    QPointer<CloudScreenPageModel> self(this);
    endedByHost(QStringLiteral("idle"));
    const std::optional<QString> old = std::exchange(m_sessionId, std::nullopt);
    auto releasing = releaseSession(false);
    co_await std::move(releasing);
    if (self && old)
        spawn(m_hooks.close(m_computer, *old));
}

QCoro::Task<void> CloudScreenPageModel::releaseSession(bool disposeRenderer) {
    QPointer<CloudScreenPageModel> self(this);
    std::unique_ptr<ViewerPeer> peer = std::move(m_peer);
    QPointer<ViewerChannel> control = std::exchange(m_control, nullptr);
    QPointer<ViewerChannel> motion = std::exchange(m_motion, nullptr);
    m_caps.clear();
    if (m_typing)
        m_typing->setHostIsMac(false);
    m_hostLimit.clear();
    m_limitRepeats = 0;
    if (m_moves)
        m_moves->cancel();
    if (m_wheelFlush)
        m_wheelFlush->cancel();
    m_wheel.reset();
    m_notchResidue = 0;
    m_held.clear();
    m_statsTimer->stop();
    if (control)
        control->disconnect(this);
    if (motion) {
        motion->disconnect(this);
        motion->close();
    }
    if (peer) {
        peer->disconnect(this);
        peer->setFrameSink({});
    }
    if (control)
        control->close();
    if (peer)
        peer->close();
    if (disposeRenderer) {
        auto waiting = delay(kRendererDisposeMs);
        co_await std::move(waiting);
        if (!self)
            co_return;
        QMutexLocker locker(&m_frames->lock);
        m_frames->image = QImage();
    }
    // The peer goes last: the channels it owns go with it.
}

void CloudScreenPageModel::dispose() {
    if (m_closing)
        return;
    m_closing = true;
    if (std::exchange(m_fullBleed, false))
        FullBleedPolicy::instance().exit();
    m_statsTimer->stop();
    m_controlsTimer->stop();
    m_unstableTimer->stop();
    m_idleTimer->stop();
    m_backgroundTimer->stop();
    // A dictation still running is dropped with the page.
    if (m_mic) {
        disconnect(m_mic, nullptr, this, nullptr);
        m_mic->dispose();
    }
    if (m_typing)
        m_typing->dispose();
    m_speaking = false;
    m_speechFinishing = false;
    if (m_sessionId)
        spawn(m_hooks.close(m_computer, *std::exchange(m_sessionId, std::nullopt)));
    spawn(releaseSession(true));
    if (m_moves)
        m_moves->cancel();
    if (m_wheelFlush)
        m_wheelFlush->cancel();
    if (m_immersive || m_windowFullScreen)
        spawn(setWindowFullScreen(false));
    m_immersive = false;
}

QCoro::Task<void> CloudScreenPageModel::loadSources() {
    if (!m_sources.isEmpty() || !m_hooks.sources)
        co_return;
    QPointer<CloudScreenPageModel> self(this);
    QList<ScreenSource> list;
    try {
        auto loading = m_hooks.sources(m_computer);
        list = co_await std::move(loading);
    } catch (...) {
        list.clear();
    }
    if (!self || m_closing || list.isEmpty())
        co_return;
    m_sources = list;
    if (!m_sourceId) {
        m_sourceId = list.first().id;
        for (const ScreenSource &s : std::as_const(list)) {
            if (s.primary) {
                m_sourceId = s.id;
                break;
            }
        }
    }
    Q_EMIT changed();
}

QVariantList CloudScreenPageModel::sourceMaps() const {
    QVariantList out;
    for (const ScreenSource &s : m_sources) {
        QVariantMap m{{QStringLiteral("id"), s.id},
                      {QStringLiteral("label"), s.label},
                      {QStringLiteral("type"), s.type},
                      {QStringLiteral("primary"), s.primary},
                      {QStringLiteral("isScreen"), s.isScreen()}};
        if (s.left)
            m.insert(QStringLiteral("left"), *s.left);
        if (s.top)
            m.insert(QStringLiteral("top"), *s.top);
        if (s.width)
            m.insert(QStringLiteral("width"), *s.width);
        if (s.height)
            m.insert(QStringLiteral("height"), *s.height);
        out << m;
    }
    return out;
}

// ---- the host's messages ----

void CloudScreenPageModel::onHostMessage(const QString &text) {
    const std::optional<QVariantMap> decoded = json::decodeMap(text.toUtf8());
    if (!decoded)
        return;
    const QVariantMap &m = *decoded;
    const QString type = hostText(m.value(QStringLiteral("t")));
    if (type == QLatin1String("bye")) {
        const QVariant reason = m.value(QStringLiteral("reason"));
        endedByHost(reason.isValid() && !reason.isNull() ? reason.toString() : QStringLiteral("owner"));
    } else if (type == QLatin1String("hello")) {
        onHostHello(m);
    } else if (type == QLatin1String("stats")) {
        onHostStats(m);
    } else if (type == QLatin1String("clip")) {
        onHostClip(m);
    } else if (type == QLatin1String("clipimg")) {
        onHostClipImage(m);
    } else if (type == QLatin1String("notice")) {
        onHostNotice(m);
    }
}

void CloudScreenPageModel::onHostHello(const QVariantMap &m) {
    m_caps = RemoteCaps::parse(m.value(QStringLiteral("caps")));
    typing().setHostIsMac(m.value(QStringLiteral("os")).toString() == QLatin1String("macos"));
    sendNow({{QStringLiteral("t"), QStringLiteral("hello")},
             {QStringLiteral("v"), 2},
             {QStringLiteral("caps"),
              QStringList{QStringLiteral("clip"), QStringLiteral("wheel"), QStringLiteral("motion"),
                          QStringLiteral("stats"), QStringLiteral("clipimg"), QStringLiteral("mods")}}});
    Q_EMIT changed();
}

void CloudScreenPageModel::onHostStats(const QVariantMap &m) {
    QString lim = hostText(m.value(QStringLiteral("lim")));
    const QString path = hostText(m.value(QStringLiteral("path")));
    const QString cap = hostText(m.value(QStringLiteral("cap")));
    const QString key = path + QLatin1Char(' ') + lim + QLatin1Char(' ') + cap;
    if (key != m_lastHostLine) {
        m_lastHostLine = key;
        log(QStringLiteral("host: ") + path + QLatin1Char(' ') + hostText(m.value(QStringLiteral("w"))) +
            QLatin1Char('x') + hostText(m.value(QStringLiteral("h"))) + QLatin1Char(' ') +
            hostText(m.value(QStringLiteral("fps"))) + QStringLiteral(" fps limit=") +
            (lim.isEmpty() ? QStringLiteral("none") : lim) + QStringLiteral(" cap=") + cap + QStringLiteral(" rtt=") +
            hostText(m.value(QStringLiteral("rtt"))) + QStringLiteral("ms"));
    }
    if (lim != QLatin1String("bandwidth") && lim != QLatin1String("cpu"))
        lim.clear();
    if (lim == m_limitCandidate)
        ++m_limitRepeats;
    else
        m_limitRepeats = 1;
    m_limitCandidate = lim;
    if (m_limitRepeats < 2)
        return;
    if (m_hostLimit != lim) {
        m_hostLimit = lim;
        Q_EMIT changed();
    }
}

void CloudScreenPageModel::onHostClip(const QVariantMap &m) {
    const QVariant s = m.value(QStringLiteral("s"));
    if (s.typeId() != QMetaType::QString || s.toString().isEmpty())
        return;
    const QString text = s.toString();
    m_lastClip = text;
    log(QStringLiteral("clipboard from the computer: ") + QString::number(text.size()) + QStringLiteral(" chars"));
    if (m_hooks.writeClipboardText)
        m_hooks.writeClipboardText(text);
}

void CloudScreenPageModel::onHostClipImage(const QVariantMap &m) {
    std::optional<QByteArray> png;
    try {
        png = m_clipImages.add(m);
    } catch (...) {
        png.reset();
    }
    if (!png)
        return;
    log(QStringLiteral("picture from the computer: ") + QString::number(png->size()) + QStringLiteral(" bytes"));
    if (m_hooks.writeClipboardPng)
        spawn([](CloudScreenHooks hooks, QByteArray bytes) -> QCoro::Task<void> {
            auto writing = hooks.writeClipboardPng(std::move(bytes));
            co_await std::move(writing);
        }(m_hooks, *png));
}

void CloudScreenPageModel::onHostNotice(const QVariantMap &m) {
    const QString s = hostText(m.value(QStringLiteral("s"))).trimmed();
    if (s.isEmpty())
        return;
    const qint64 now = nowUs();
    if (s != m_lastNotice || now - m_lastNoticeAtUs > kNoticeRepeatUs - 1) {
        m_lastNotice = s;
        m_lastNoticeAtUs = now;
        toast(s, 5);
    }
}

void CloudScreenPageModel::offerClipboard() {
    if (!m_live || !m_caps.contains(QStringLiteral("clip")) || !m_hooks.readClipboardText)
        return;
    const std::optional<QString> text = clipForWire(m_hooks.readClipboardText());
    if (!text || text == m_lastClip)
        return;
    m_lastClip = text;
    send({{QStringLiteral("t"), QStringLiteral("clip")}, {QStringLiteral("s"), *text}});
}

void CloudScreenPageModel::startStatsProbe() {
    m_statsTimer->stop();
    m_stallBytes = 0;
    m_statsTimer->startPeriodic(kStatsMs);
}

QCoro::Task<void> CloudScreenPageModel::sampleStats() {
    if (!m_peer || m_closing || !m_live)
        co_return;
    QPointer<CloudScreenPageModel> self(this);
    ViewerPeer *peer = m_peer.get();
    m_sampling = true;
    QVariantList reports;
    try {
        auto reading = peer->stats();
        reports = co_await std::move(reading);
    } catch (...) {
        if (self)
            m_sampling = false;
        co_return;
    }
    if (!self)
        co_return;
    m_sampling = false;
    if (m_peer.get() != peer || m_closing || !m_live)
        co_return;
    qint64 bytes = 0, decoded = 0;
    int width = 0, height = 0, fps = 0;
    for (const QVariant &entry : std::as_const(reports)) {
        const QVariantMap r = entry.toMap();
        if (r.value(QStringLiteral("type")).toString() != QLatin1String("inbound-rtp"))
            continue;
        const QString kind = r.contains(QStringLiteral("kind")) ? r.value(QStringLiteral("kind")).toString()
                                                                : r.value(QStringLiteral("mediaType")).toString();
        if (kind != QLatin1String("video"))
            continue;
        bytes = r.value(QStringLiteral("bytesReceived")).toLongLong();
        decoded = r.value(QStringLiteral("framesDecoded")).toLongLong();
        width = r.value(QStringLiteral("frameWidth")).toInt();
        height = r.value(QStringLiteral("frameHeight")).toInt();
        fps = roundedInt(r.value(QStringLiteral("framesPerSecond")));
    }
    const qint64 previous = std::exchange(m_framesDecoded, decoded);
    int rate = m_rxKbps;
    if (m_kbpsBytes > 0 && bytes > m_kbpsBytes)
        rate = int(std::llround(double(bytes - m_kbpsBytes) * 8.0 / 1000.0 / 2.0));
    m_kbpsBytes = bytes;
    if (width != m_rxWidth || height != m_rxHeight || rate != m_rxKbps || fps != m_rxFps) {
        m_rxWidth = width;
        m_rxHeight = height;
        m_rxKbps = rate;
        m_rxFps = fps;
        Q_EMIT changed();
    }
    const qint64 growth = bytes - m_stallBytes;
    m_stallBytes = bytes;
    if (decoded > previous) {
        m_stallSeconds = 0;
        if (!m_status.isEmpty() && m_live)
            setStatus(QString());
    } else if (bytes == 0 || growth > 4000) {
        m_stallSeconds += 2;
        if (m_stallSeconds >= 10 && m_live && m_status.isEmpty())
            setStatus(bytes > 0 ? QStringLiteral("Receiving video this device cannot decode")
                                : QStringLiteral("Connected, but no video is arriving"));
    } else {
        m_stallSeconds = 0;
    }
}

void CloudScreenPageModel::adoptFrameShape(int width, int height, int rotation) {
    int w = width, h = height;
    if (rotation == 90 || rotation == 270)
        std::swap(w, h);
    if (w <= 0 || h <= 0 || m_closing)
        return;
    const double current = m_frameH == 0 ? 0 : double(m_frameW) / double(m_frameH);
    if (std::abs(double(w) / double(h) - current) >= 0.01) {
        m_frameW = w;
        m_frameH = h;
        Q_EMIT changed();
    }
}

QImage CloudScreenPageModel::frame() const {
    QMutexLocker locker(&m_frames->lock);
    return m_frames->image;
}

quint64 CloudScreenPageModel::frameSerial() const {
    QMutexLocker locker(&m_frames->lock);
    return m_frames->serial;
}

// ---- shown texts ----

QString CloudScreenPageModel::liveDetail() const {
    return remote_view::liveDetail(m_rxWidth, m_rxHeight, m_rxFps, m_rxKbps, m_hostLimit, m_computer.deviceName);
}

QString CloudScreenPageModel::statusLine() const {
    if (!m_status.isEmpty())
        return m_status;
    if (m_live)
        return liveDetail();
    return QStringLiteral("Connecting…");
}

QString CloudScreenPageModel::panelTitle() const {
    if (connecting())
        return QStringLiteral("Opening ") + m_displayName;
    return m_status.isEmpty() ? QStringLiteral("Disconnected") : m_status;
}

QString CloudScreenPageModel::panelSubtitle() const {
    if (m_retrying)
        return QStringLiteral("Reopening the session");
    if (connecting())
        return QStringLiteral("Setting up a private connection");
    return QStringLiteral("The session ended. You can pick it up where you left off.");
}

// ---- the send path ----

bool CloudScreenPageModel::isMove(const QVariantMap &message) {
    return message.value(QStringLiteral("t")).toString() == QLatin1String("touch") &&
           message.value(QStringLiteral("a")).toInt() == 2;
}

void CloudScreenPageModel::send(const QVariantMap &message) {
    if (message.value(QStringLiteral("t")).toString() == QLatin1String("touch") && !isMove(message) && m_moves)
        m_moves->cancel();
    sendHeldOrNow(message);
}

void CloudScreenPageModel::sendHeldOrNow(const QVariantMap &message) {
    if (m_pastesInFlight > 0 && !isMove(message)) {
        m_held << message;
        return;
    }
    sendNow(message);
}

void CloudScreenPageModel::sendNow(QVariantMap message) {
    if (!m_control || !m_control->isOpen()) {
        const int before = m_droppedInputs++;
        if (before % 50 == 0)
            log(QStringLiteral("input DROPPED x") + QString::number(m_droppedInputs) + QStringLiteral(": ") +
                (m_control ? QStringLiteral("control ") + m_control->state() : QStringLiteral("no control channel")));
        return;
    }
    if (m_caps.contains(QStringLiteral("motion")) &&
        message.value(QStringLiteral("t")).toString() != QLatin1String("clipimg")) {
        ++m_seq;
        message.insert(QStringLiteral("n"), m_seq);
    }
    ViewerChannel *channel = m_control;
    if (isMove(message) && m_motion && m_motion->isOpen()) {
        channel = m_motion;
        if (!m_motionAnnounced) {
            m_motionAnnounced = true;
            log(QStringLiteral("pointer moves now travel on the motion channel"));
        }
    }
    channel->send(QString::fromUtf8(json::encode(message)));
    m_lastActivityUs = nowUs();
}

void CloudScreenPageModel::endPaste() {
    if (--m_pastesInFlight > 0)
        return;
    m_pastesInFlight = 0;
    const QList<QVariantMap> held = std::exchange(m_held, {});
    for (const QVariantMap &m : held)
        sendHeldOrNow(m);
}

QCoro::Task<void> CloudScreenPageModel::pasteFromHere(QString chord, bool emptyIsRemote) {
    QPointer<CloudScreenPageModel> self(this);
    ++m_pastesInFlight;
    // However the paste ends, the count drops and what was held goes out; a failure
    // then goes on to the caller.
    std::exception_ptr failure;
    try {
        auto pasting = pasteClipboard(std::move(chord), emptyIsRemote);
        co_await std::move(pasting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        endPaste();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> CloudScreenPageModel::pasteClipboard(QString chord, bool emptyIsRemote) {
    QPointer<CloudScreenPageModel> self(this);
    std::optional<QString> raw;
    try {
        raw = m_hooks.readClipboardText ? m_hooks.readClipboardText() : std::nullopt;
    } catch (...) {
        raw.reset();
    }
    const std::optional<QString> text = clipForWire(raw);
    if (!text) {
        if (m_caps.contains(QStringLiteral("clipimg")) && m_hooks.readClipboardPng) {
            std::optional<QByteArray> png;
            try {
                auto reading = m_hooks.readClipboardPng();
                png = co_await std::move(reading);
            } catch (...) {
                png.reset();
            }
            if (!self)
                co_return;
            if (png) {
                if (png->size() > kPictureLimit) {
                    toast(QStringLiteral("That picture is too big to paste (over 10 MB)"));
                    co_return;
                }
                if (png->size() > kPictureNotice)
                    toast(QStringLiteral("Sending the picture…"));
                const QString id = pictureId(nowUs());
                auto sending = sendChunked(clipImageMessages(*png, id, chord));
                co_await std::move(sending);
                if (!self)
                    co_return;
                log(QStringLiteral("pasted a picture, ") + QString::number(png->size()) + QStringLiteral(" bytes (") +
                    chord + QLatin1Char(')'));
                co_return;
            }
        }
        if (emptyIsRemote)
            sendNow({{QStringLiteral("t"), QStringLiteral("combo")}, {QStringLiteral("s"), chord}});
        else
            toast(QStringLiteral("Nothing to paste on this device"));
        co_return;
    }
    m_lastClip = text;
    sendNow({{QStringLiteral("t"), QStringLiteral("clip")},
             {QStringLiteral("s"), *text},
             {QStringLiteral("paste"), chord}});
    log(QStringLiteral("pasted ") + QString::number(text->size()) + QStringLiteral(" chars (") + chord +
        QLatin1Char(')'));
    if (raw && raw->size() > remote::kClipTextLimit)
        toast(QStringLiteral("Pasted the first 60,000 characters"));
}

QCoro::Task<void> CloudScreenPageModel::sendChunked(QList<QVariantMap> parts) {
    QPointer<CloudScreenPageModel> self(this);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (!self || !m_control || m_closing)
            co_return;
        sendNow(parts.at(i));
        if ((i + 1) % 8 != 0)
            continue;
        for (int check = 0; check < kPaceChecks; ++check) {
            if (!m_control)
                co_return;
            const std::optional<qint64> buffered = m_control->bufferedAmount();
            if (!buffered || *buffered < kPaceBytes)
                break;
            auto waiting = delay(kPaceCheckMs);
            co_await std::move(waiting);
            if (!self)
                co_return;
        }
    }
}

RemoteTyping &CloudScreenPageModel::typing() {
    if (!m_typing) {
        RemoteTyping::Actions actions;
        actions.combination = [this](const QString &combination) {
            send({{QStringLiteral("t"), QStringLiteral("combo")}, {QStringLiteral("s"), combination}});
        };
        actions.key = [this](const RemoteKey &key) {
            for (const QVariantMap &m : remote_view::keyPress(key.code))
                send(m);
        };
        actions.text = [this](const QString &text) {
            send({{QStringLiteral("t"), QStringLiteral("text")}, {QStringLiteral("s"), text}});
        };
        m_typing = std::make_unique<RemoteTyping>(std::move(actions));
    }
    return *m_typing;
}

bool CloudScreenPageModel::emitText(const QString &text) { return typing().emitText(text); }

bool CloudScreenPageModel::key(int qtKey, const QString &text, int modifiers, bool repeat) {
    QString label;
    if (qtKey >= 0x20 && qtKey <= 0x7e)
        label = QString(QChar(qtKey));
    else
        label = text;
    const remote_view::KeyOutcome outcome =
        remote_view::keyOutcome(qtKey, label, text, heldMods(modifiers), repeat, m_caps);
    switch (outcome.kind) {
    case remote_view::KeyOutcome::Ignored:
        return false;
    case remote_view::KeyOutcome::Handled:
        return true;
    case remote_view::KeyOutcome::ToggleImmersive:
        setImmersive(!m_immersive);
        return true;
    case remote_view::KeyOutcome::Paste:
        spawn(pasteFromHere(outcome.chord));
        return true;
    case remote_view::KeyOutcome::Send:
        for (const QVariantMap &m : outcome.out)
            send(m);
        return true;
    }
    return false;
}

// ---- pointer, wheel, touch ----

void CloudScreenPageModel::sendAt(int action, QPointF point, QSizeF size, int pointerId, int button,
                                  const QStringList &mods) {
    const QRectF rect = remote_view::videoRect(m_frameW, m_frameH, size);
    const QPointF p = remote_view::framePoint(point - rect.topLeft(), QRectF(QPointF(0, 0), rect.size()));
    QVariantMap m{{QStringLiteral("t"), QStringLiteral("touch")},
                  {QStringLiteral("a"), action < 0 ? 2 : action},
                  {QStringLiteral("x"), p.x()},
                  {QStringLiteral("y"), p.y()},
                  {QStringLiteral("id"), pointerId},
                  {QStringLiteral("b"), action < 0 ? 0 : button}};
    if (action == 0)
        m.insert(modsField(mods));
    send(m);
}

QStringList CloudScreenPageModel::keyboardMods(int modifiers) const {
    QStringList mods;
    if (!m_caps.contains(QStringLiteral("mods")))
        return mods;
    if (modifiers & Qt::ShiftModifier)
        mods << QStringLiteral("shift");
    if (modifiers & Qt::ControlModifier)
        mods << QStringLiteral("ctrl");
    if (modifiers & Qt::AltModifier)
        mods << QStringLiteral("alt");
    return mods;
}

QStringList CloudScreenPageModel::fingerMods() {
    if (!m_caps.contains(QStringLiteral("mods")))
        return {};
    return typing().takeModsForPress();
}

QVariantMap CloudScreenPageModel::modsField(const QStringList &mods) {
    if (mods.isEmpty())
        return {};
    return {{QStringLiteral("m"), mods}};
}

void CloudScreenPageModel::pointer(const QString &kind, double x, double y, int buttons, int pointerId, int modifiers,
                                   double areaWidth, double areaHeight) {
    const QSizeF size(areaWidth, areaHeight);
    const QPointF point(x, y);
    if (kind == QLatin1String("hover") || kind == QLatin1String("move")) {
        const QRectF rect = remote_view::videoRect(m_frameW, m_frameH, size);
        const QPointF p = remote_view::framePoint(point - rect.topLeft(), QRectF(QPointF(0, 0), rect.size()));
        if (!m_moves)
            m_moves =
                std::make_unique<TrailingThrottle<QVariantMap>>([this](const QVariantMap &m) { sendHeldOrNow(m); });
        m_moves->add({{QStringLiteral("t"), QStringLiteral("touch")},
                      {QStringLiteral("a"), 2},
                      {QStringLiteral("x"), p.x()},
                      {QStringLiteral("y"), p.y()},
                      {QStringLiteral("id"), pointerId},
                      {QStringLiteral("b"), 0}});
    } else {
        if (m_moves)
            m_moves->cancel();
        sendAt(-1, point, size, pointerId, 0);
    }
    // Qt reports the release of each button with the buttons still held: the last one's
    // bits are 0, an earlier one's are those still down; a cancel lets go of every one.
    const int now = kind == QLatin1String("cancel") ? 0 : buttons;
    if (now == m_buttons)
        return;
    const int before = std::exchange(m_buttons, now);
    const QStringList mods = keyboardMods(modifiers);
    for (const remote_view::ButtonBit &bit : remote_view::buttonOrder()) {
        const bool was = before & bit.qtBit;
        const bool is = now & bit.qtBit;
        if (was == is)
            continue;
        sendAt(is ? 0 : 1, point, size, pointerId, bit.wire, is ? mods : QStringList());
    }
}

void CloudScreenPageModel::scrollPixels(double x, double y, double dx, double dy, int modifiers, double areaWidth,
                                        double areaHeight) {
    const QSizeF size(areaWidth, areaHeight);
    const QRectF rect = remote_view::videoRect(m_frameW, m_frameH, size);
    const QPointF p = remote_view::framePoint(QPointF(x, y) - rect.topLeft(), QRectF(QPointF(0, 0), rect.size()));
    double h = dx, v = dy;
    if (h == 0 && (modifiers & Qt::ShiftModifier)) {
        h = v;
        v = 0;
    }
    const double px = remote_view::pxPerNotch();
    scrollNotches(p.x(), p.y(), h / px, v / px);
}

void CloudScreenPageModel::wheel(double x, double y, double angleX, double angleY, double pixelX, double pixelY,
                                 int modifiers, double areaWidth, double areaHeight) {
    double dx = -pixelX, dy = -pixelY;
    if (pixelX == 0 && pixelY == 0) {
        const double px = remote_view::pxPerNotch();
        dx = -angleX / 120.0 * px;
        dy = -angleY / 120.0 * px;
    }
    scrollPixels(x, y, dx, dy, modifiers, areaWidth, areaHeight);
}

void CloudScreenPageModel::scrollNotches(double x, double y, double horizontal, double vertical) {
    if (m_caps.contains(QStringLiteral("wheel"))) {
        m_wheel.add(horizontal * 120, -vertical * 120);
        if (!m_wheelFlush)
            m_wheelFlush = std::make_unique<TrailingThrottle<QPointF>>([this](const QPointF &p) { flushWheel(p); });
        m_wheelFlush->add(QPointF(x, y));
        return;
    }
    m_notchResidue += vertical;
    const qint64 c = static_cast<qint64>(std::trunc(m_notchResidue));
    if (c == 0)
        return;
    m_notchResidue -= double(c);
    const qint64 count = std::min<qint64>(std::abs(c), 5);
    for (qint64 i = 0; i < count; ++i)
        send({{QStringLiteral("t"), QStringLiteral("scroll")},
              {QStringLiteral("x"), x},
              {QStringLiteral("y"), y},
              {QStringLiteral("dx"), 0},
              {QStringLiteral("dy"), c < 0 ? 1 : -1}});
}

void CloudScreenPageModel::flushWheel(QPointF point) {
    const auto sums = m_wheel.take();
    if (!sums)
        return;
    send({{QStringLiteral("t"), QStringLiteral("wheel")},
          {QStringLiteral("x"), point.x()},
          {QStringLiteral("y"), point.y()},
          {QStringLiteral("dx"), sums->first},
          {QStringLiteral("dy"), sums->second}});
}

void CloudScreenPageModel::cursorBy(QPointF offset, QSizeF size) {
    if (size.width() <= 0 || size.height() <= 0)
        return;
    cursorAt(m_cursorX + offset.x() / (size.width() * m_zoom), m_cursorY + offset.y() / (size.height() * m_zoom));
}

void CloudScreenPageModel::cursorAt(double x, double y) {
    m_cursorX = qBound(0.0, x, 1.0);
    m_cursorY = qBound(0.0, y, 1.0);
    if (!m_moves)
        m_moves = std::make_unique<TrailingThrottle<QVariantMap>>([this](const QVariantMap &m) { sendHeldOrNow(m); });
    m_moves->add({{QStringLiteral("t"), QStringLiteral("touch")},
                  {QStringLiteral("a"), 2},
                  {QStringLiteral("x"), m_cursorX},
                  {QStringLiteral("y"), m_cursorY},
                  {QStringLiteral("id"), 0},
                  {QStringLiteral("b"), 0}});
    if (m_zoom > 1 && !m_closing)
        Q_EMIT changed();
}

void CloudScreenPageModel::clickRemote(int button) {
    auto at = [this](int a, int b) {
        return QVariantMap{{QStringLiteral("t"), QStringLiteral("touch")},
                           {QStringLiteral("a"), a},
                           {QStringLiteral("x"), m_cursorX},
                           {QStringLiteral("y"), m_cursorY},
                           {QStringLiteral("id"), 0},
                           {QStringLiteral("b"), b}};
    };
    send(at(2, 0));
    QVariantMap press = at(0, button);
    press.insert(modsField(fingerMods()));
    send(press);
    send(at(1, button));
}

void CloudScreenPageModel::dragStart() {
    m_dragging = true;
    QVariantMap press{{QStringLiteral("t"), QStringLiteral("touch")},
                      {QStringLiteral("a"), 0},
                      {QStringLiteral("x"), m_cursorX},
                      {QStringLiteral("y"), m_cursorY},
                      {QStringLiteral("id"), 0},
                      {QStringLiteral("b"), 1}};
    press.insert(modsField(fingerMods()));
    send(press);
}

void CloudScreenPageModel::dragEnd() {
    if (!m_dragging)
        return;
    m_dragging = false;
    send({{QStringLiteral("t"), QStringLiteral("touch")},
          {QStringLiteral("a"), 1},
          {QStringLiteral("x"), m_cursorX},
          {QStringLiteral("y"), m_cursorY},
          {QStringLiteral("id"), 0},
          {QStringLiteral("b"), 1}});
}

void CloudScreenPageModel::pinch(double factor) {
    const double next = qBound(1.0, m_zoom * factor, 4.0);
    if (std::abs(next - m_zoom) < 0.001)
        return;
    m_zoom = next;
    Q_EMIT changed();
}

void CloudScreenPageModel::touch(const QString &kind, int id, double x, double y, double areaWidth, double areaHeight) {
    m_touchArea = remote_view::videoRect(m_frameW, m_frameH, QSizeF(areaWidth, areaHeight)).size();
    const QPointF p(x, y);
    if (kind == QLatin1String("down"))
        m_touch->onDown(id, p);
    else if (kind == QLatin1String("move"))
        m_touch->onMove(id, p);
    else if (kind == QLatin1String("up"))
        m_touch->onUp(id);
    else
        m_touch->onCancel(id);
}

// ---- immersive mode ----

void CloudScreenPageModel::setImmersive(bool on) {
    if (on == m_immersive)
        return;
    m_immersive = on;
    m_controlsVisible = true;
    Q_EMIT changed();
    spawn(setWindowFullScreen(on));
    if (on)
        armControlHide();
    else
        m_controlsTimer->stop();
}

QCoro::Task<void> CloudScreenPageModel::setWindowFullScreen(bool on) {
    // The frame hides its chrome for the page even when the window already is so.
    if (m_hooks.pageFullScreen)
        m_hooks.pageFullScreen(on);
    if (on == m_windowFullScreen)
        co_return;
    m_windowFullScreen = on;
    if (!m_hooks.windowFullScreen)
        co_return;
    QPointer<CloudScreenPageModel> self(this);
    QString failure;
    try {
        auto switching = m_hooks.windowFullScreen(on);
        co_await std::move(switching);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (self && !failure.isEmpty())
        log(QStringLiteral("full screen ") + (on ? QStringLiteral("on") : QStringLiteral("off")) +
            QStringLiteral(" failed: ") + failure);
}

void CloudScreenPageModel::armControlHide() {
    m_controlsTimer->stop();
    m_controlsTimer->start(kControlsHideMs);
}

void CloudScreenPageModel::holdControls() { m_controlsTimer->stop(); }

void CloudScreenPageModel::wakeControls() {
    if (!m_immersive)
        return;
    if (!m_controlsVisible) {
        m_controlsVisible = true;
        Q_EMIT changed();
    }
    armControlHide();
}

QVariantMap CloudScreenPageModel::videoRect(double areaWidth, double areaHeight) const {
    const QRectF r = remote_view::videoRect(m_frameW, m_frameH, QSizeF(areaWidth, areaHeight));
    return {{QStringLiteral("x"), r.x()},
            {QStringLiteral("y"), r.y()},
            {QStringLiteral("width"), r.width()},
            {QStringLiteral("height"), r.height()}};
}

QVariantMap CloudScreenPageModel::sourceLayout(double width) const {
    QList<remote_view::SourceInfo> infos;
    QHash<QString, ScreenSource> byId;
    for (const ScreenSource &s : m_sources) {
        infos << remote_view::SourceInfo{s.id, s.type, s.left, s.top, s.width, s.height};
        byId.insert(s.id, s);
    }
    const remote_view::SourceLayout layout = remote_view::sourceLayout(infos, width);
    QVariantList tiles, rows;
    for (const remote_view::SourceTile &t : layout.tiles) {
        const ScreenSource s = byId.value(t.id);
        QString name = s.label;
        const qsizetype cut = name.indexOf(QStringLiteral(" · "));
        if (cut >= 0)
            name = name.left(cut);
        tiles << QVariantMap{{QStringLiteral("id"), t.id},
                             {QStringLiteral("label"), name},
                             {QStringLiteral("size"), QString::number(s.width.value_or(0)) + QStringLiteral("×") +
                                                          QString::number(s.height.value_or(0)) +
                                                          (s.primary ? QStringLiteral("  ·  Primary") : QString())},
                             {QStringLiteral("x"), t.rect.x()},
                             {QStringLiteral("y"), t.rect.y()},
                             {QStringLiteral("width"), t.rect.width()},
                             {QStringLiteral("height"), t.rect.height()},
                             {QStringLiteral("selected"), m_sourceId == t.id}};
    }
    for (const QString &id : layout.rowIds) {
        const ScreenSource s = byId.value(id);
        rows << QVariantMap{{QStringLiteral("id"), id},
                            {QStringLiteral("label"), s.label},
                            {QStringLiteral("screen"), s.type == QLatin1String("screen")},
                            {QStringLiteral("selected"), m_sourceId == id}};
    }
    return {{QStringLiteral("tiles"), tiles},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("mapWidth"), layout.mapSize.width()},
            {QStringLiteral("mapHeight"), layout.mapSize.height()},
            {QStringLiteral("subtitle"), layout.subtitle}};
}

QVariantMap CloudScreenPageModel::zoomOffset(double width, double height) const {
    const QPointF o = remote_view::zoomOffset(m_zoom, m_cursorX, m_cursorY, QSizeF(width, height));
    return {{QStringLiteral("x"), o.x()}, {QStringLiteral("y"), o.y()}};
}

} // namespace qm
