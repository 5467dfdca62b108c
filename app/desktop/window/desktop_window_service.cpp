#include "desktop/window/desktop_window_service.h"

#include "core/screen_requests.h"
#include "desktop/tokens/desktop_tokens.h"
#include "desktop/window/qm_window_chrome.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"

#include <QJSEngine>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <exception>

namespace qm {

const QSizeF DesktopWindowService::kDefaultNormalSize(1440, 920);
const QSizeF DesktopWindowService::kNormalMinimum(960, 660);
const QSizeF DesktopWindowService::kNormalFloor(720, 440);
const QSizeF DesktopWindowService::kDockMinimum(340, 420);
const QSizeF DesktopWindowService::kDockMaximum(560, 900);
const QSizeF DesktopWindowService::kDockDefault(400, 620);
const QSizeF DesktopWindowService::kStripSize(404, 60);
const QSizeF DesktopWindowService::kBubbleSize(72, 72);

namespace {

const QSizeF kNormalMaximum(100000, 100000);

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

// Numbers in the default double text of the log lines ("958.0", "-3000.0").
QString dbl(double v) {
    if (std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 1e15)
        return QString::number(qint64(v)) + QStringLiteral(".0");
    return QString::number(v);
}

std::optional<QJsonObject> readJsonObject(const platform::SettingsBox &box, const char *key) {
    const QVariant stored = box.get(QString::fromLatin1(key));
    if (!stored.isValid() || stored.isNull())
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<double> number(const QJsonObject &o, const char *key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

QString jsonText(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

bool isFloating(QmWindowMode m) {
    return m == QmWindowMode::dock || m == QmWindowMode::strip || m == QmWindowMode::bubble;
}

double area(const QSizeF &s) { return s.width() * s.height(); }

} // namespace

QString windowModeName(QmWindowMode mode) {
    switch (mode) {
    case QmWindowMode::normal:
        return QStringLiteral("normal");
    case QmWindowMode::dock:
        return QStringLiteral("dock");
    case QmWindowMode::strip:
        return QStringLiteral("strip");
    case QmWindowMode::bubble:
        return QStringLiteral("bubble");
    case QmWindowMode::hidden:
        return QStringLiteral("hidden");
    }
    return QStringLiteral("normal");
}

QString windowModeText(QmWindowMode mode) { return QStringLiteral("QmWindowMode.") + windowModeName(mode); }

QString cornerName(QmFloatingCorner corner) {
    switch (corner) {
    case QmFloatingCorner::topLeft:
        return QStringLiteral("topLeft");
    case QmFloatingCorner::topRight:
        return QStringLiteral("topRight");
    case QmFloatingCorner::bottomLeft:
        return QStringLiteral("bottomLeft");
    case QmFloatingCorner::bottomRight:
        return QStringLiteral("bottomRight");
    }
    return QStringLiteral("bottomRight");
}

QmFloatingCorner cornerFromName(const QString &name) {
    for (auto c : {QmFloatingCorner::topLeft, QmFloatingCorner::topRight, QmFloatingCorner::bottomLeft,
                   QmFloatingCorner::bottomRight}) {
        if (cornerName(c) == name)
            return c;
    }
    return QmFloatingCorner::bottomRight;
}

DesktopWindowService::DesktopWindowService(platform::SettingsBox *settings, std::unique_ptr<WindowLog> log,
                                           QObject *parent)
    : QObject(parent), m_settings(settings), m_log(log ? std::move(log) : std::make_unique<WindowLog>()) {
    m_boundsTimer = new Timer(this);
    m_dockResizeTimer = new Timer(this);
    m_moveTimer = new Timer(this);
    m_reconcileTimer = new Timer(this);
    m_readyTimer = new Timer(this);
    connect(m_boundsTimer, &Timer::timeout, this, &DesktopWindowService::persistBoundsNow);
    connect(m_dockResizeTimer, &Timer::timeout, this, [this] {
        if (!m_morphing && m_mode == QmWindowMode::dock)
            saveFloatingPosition(QmWindowMode::dock);
    });
    connect(m_moveTimer, &Timer::timeout, this, [this] {
        if (!m_morphing && m_mode == m_moveMode)
            saveFloatingPosition(m_moveMode);
    });
    connect(m_reconcileTimer, &Timer::timeout, this, [this] { spawn(reconcile(m_reconcileReason)); });
    connect(m_readyTimer, &Timer::timeout, this, [this] {
        m_ready = true;
        try {
            setMinimizedFlag(m_window->isMinimized());
            setFullScreenFlag(m_window->isFullScreen());
            if (m_isMinimized)
                return;
            setMaximizedFlag(m_window->isMaximized());
            if (!m_isMaximized)
                rememberNormalBounds(m_window->bounds());
        } catch (...) {
        }
    });
}

DesktopWindowService::~DesktopWindowService() = default;

// A morph that is still waiting when the service goes away (a test's service, the
// end of the process) stays suspended instead of running on in freed memory.
QCoro::Task<void> DesktopWindowService::pause(qint64 ms) {
    Completer<void> done;
    std::weak_ptr<int> alive = m_alive;
    Clock::instance().schedule(ms, [done, alive]() mutable {
        if (!alive.expired())
            done.complete();
    });
    co_await done;
}

DesktopWindowService &DesktopWindowService::instance() {
    return StaticService<DesktopWindowService>::instance(
        [] { return deletedLater(new DesktopWindowService(nullptr, nullptr)); });
}

DesktopWindowService *DesktopWindowService::create(QQmlEngine *, QJSEngine *) {
    auto *service = &instance();
    QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

platform::SettingsBox &DesktopWindowService::settings() const {
    return m_settings ? *m_settings : platform::Platform::instance().settings();
}

void DesktopWindowService::log(const QString &message) { m_log->log(message); }

void DesktopWindowService::attach(std::unique_ptr<WindowFacility> window, std::unique_ptr<ScreenFacility> screens) {
    m_window = std::move(window);
    m_screens = std::move(screens);
    if (!m_window)
        return;
    WindowFacility *w = m_window.get();
    connect(w, &WindowFacility::moved, this, &DesktopWindowService::onWindowMoved);
    connect(w, &WindowFacility::resized, this, &DesktopWindowService::onWindowResized);
    connect(w, &WindowFacility::maximizedChanged, this, [this](bool on) {
        setMaximizedFlag(on);
        schedulePersistBounds();
    });
    connect(w, &WindowFacility::minimized, this, [this] {
        setMinimizedFlag(true);
        cancelPendingPersists();
    });
    connect(w, &WindowFacility::restored, this, [this] {
        setMinimizedFlag(false);
        reconcileSoon(QStringLiteral("restore"));
    });
    connect(w, &WindowFacility::focused, this, [this] { reconcileSoon(QStringLiteral("focus")); });
    connect(w, &WindowFacility::fullScreenChanged, this, [this](bool on) { setFullScreenFlag(on); });
    connect(w, &WindowFacility::presenceChanged, this, &DesktopWindowService::reportPresence);
    reportPresence();
}

QString DesktopWindowService::lifecycleFor(bool visible, bool minimized, bool active, bool wasActive) {
    if (!visible || minimized)
        return QStringLiteral("hidden");
    if (!active && wasActive)
        return QStringLiteral("inactive");
    return QStringLiteral("resumed");
}

void DesktopWindowService::reportPresence() {
    if (!m_window)
        return;
    try {
        const bool visible = m_window->isVisible();
        const bool minimized = m_window->isMinimized();
        const bool active = m_window->isActive();
        const QString state = lifecycleFor(visible, minimized, active, m_wasActive);
        // Focus counts again only from the next time the window has it.
        m_wasActive = visible && !minimized && (active || m_wasActive);
        screens::reportLifecycle(state);
    } catch (const std::exception &e) {
        log(QStringLiteral("presence unknown: ") + QString::fromUtf8(e.what()));
    }
}

void DesktopWindowService::attachWindow(QWindow *window) {
    attach(std::make_unique<QWindowFacility>(window), std::make_unique<QScreenFacility>());
}

// ---- observables ----

void DesktopWindowService::setMode(QmWindowMode mode) {
    if (m_mode == mode)
        return;
    m_mode = mode;
    Q_EMIT modeChanged();
}

void DesktopWindowService::setTransitioning(bool on) {
    if (m_transitioning == on)
        return;
    m_transitioning = on;
    Q_EMIT transitioningChanged();
}

void DesktopWindowService::setMaximizedFlag(bool on) {
    if (m_isMaximized == on)
        return;
    m_isMaximized = on;
    Q_EMIT maximizedChanged();
}

void DesktopWindowService::setMinimizedFlag(bool on) {
    if (m_isMinimized == on)
        return;
    m_isMinimized = on;
    Q_EMIT minimizedChanged();
}

void DesktopWindowService::setFullScreenFlag(bool on) {
    if (m_isFullScreen == on)
        return;
    m_isFullScreen = on;
    Q_EMIT fullScreenChanged();
}

QCoro::Task<void> DesktopWindowService::setWindowFullScreen(bool on) {
    if (!m_window)
        throw std::runtime_error("no window");
    log(on ? QStringLiteral("full screen on") : QStringLiteral("full screen off"));
    m_window->setFullScreen(on);
    co_return;
}

QSizeF DesktopWindowService::lastNormalSize() const {
    return m_lastNormalBounds ? m_lastNormalBounds->size() : kDefaultNormalSize;
}

// ---- start ----

QCoro::Task<void> DesktopWindowService::initialize() {
    if (m_initialized)
        co_return;
    m_initialized = true;
    const QVariant onTop = settings().get(QString::fromLatin1(kOnTopKey));
    m_floatingOnTop = onTop.isValid() && !onTop.isNull() ? onTop.toBool() : true;
    Q_EMIT floatingOnTopChanged();
    try {
        if (!m_window)
            throw std::runtime_error("no window");
        if (!m_window->canPlace())
            log(QStringLiteral("wayland: the compositor places the windows; positions, anchors and snapping are "
                               "not applied"));
        m_window->setMinimumSize(normalMinimum());
        m_window->setResizable(true);
        // Saved bounds smaller than the least normal window of these displays are refused.
        std::optional<QRectF> saved = readSavedBounds();
        if (saved && !isPlausibleNormalRect(*saved, normalMinimum()))
            saved.reset();
        if (!saved) {
            m_window->setBounds(centeredRect());
        } else {
            const QRectF placed = onScreen(*saved, workAreas());
            m_lastNormalBounds = placed;
            Q_EMIT lastNormalSizeChanged();
            m_window->setBounds(placed);
        }
        if (settings().get(QString::fromLatin1(kMaximizedKey)).toBool()) {
            m_wasMaximized = true;
            m_window->maximize();
        }
        m_window->show();
        m_window->focus();
        setMaximizedFlag(m_window->isMaximized());
        m_readyTimer->start(kReadyDelayMs);
    } catch (const std::exception &e) {
        log(QStringLiteral("initialize failed: ") + errorText(e));
        m_ready = true;
    }
    co_return;
}

// ---- morphs ----

void DesktopWindowService::requestMode(int mode) {
    if (mode < 0 || mode > int(QmWindowMode::hidden))
        return;
    spawn(morphTo(QmWindowMode(mode)));
}
void DesktopWindowService::showFromAnywhere() { spawn(morphTo(QmWindowMode::normal)); }
void DesktopWindowService::enterDockMode() { spawn(morphTo(QmWindowMode::dock)); }
void DesktopWindowService::enterStripMode() { spawn(morphTo(QmWindowMode::strip)); }
void DesktopWindowService::enterBubbleMode() { spawn(morphTo(QmWindowMode::bubble)); }
void DesktopWindowService::hideToTray() { spawn(morphTo(QmWindowMode::hidden)); }

QCoro::Task<void> DesktopWindowService::morphTo(QmWindowMode target) {
    if (m_morphing) {
        m_queued = target;
        co_return;
    }
    m_morphing = true;
    setTransitioning(target != m_mode);
    cancelPendingPersists();
    bool failed = false;
    QString failure;
    try {
        log(QStringLiteral("morph ") + windowModeText(m_mode) + QStringLiteral(" -> ") + windowModeText(target));
        auto applying = applyMorph(target);
        co_await std::move(applying);
        log(QStringLiteral("landed in ") + windowModeText(m_mode));
    } catch (const std::exception &e) {
        failed = true;
        failure = errorText(e);
    } catch (...) {
        failed = true;
        failure = QStringLiteral("unknown error");
    }
    if (failed) {
        log(QStringLiteral("morph to ") + windowModeText(target) + QStringLiteral(" failed: ") + failure);
        failSafeToNormal();
    }
    setTransitioning(false);
    m_morphing = false;
    const std::optional<QmWindowMode> queued = m_queued;
    m_queued.reset();
    if (queued) {
        if (*queued == m_mode)
            spawn(reconcile(QStringLiteral("queued ") + windowModeText(*queued)));
        else
            spawn(morphTo(*queued));
    }
    reconcileSoon(QStringLiteral("after morph to ") + windowModeText(target));
}

QCoro::Task<void> DesktopWindowService::applyMorph(QmWindowMode target) {
    if (!m_window)
        throw std::runtime_error("no window");
    const QmWindowMode from = m_mode;
    if (target != QmWindowMode::hidden) {
        auto leaving = leaveMinimized();
        co_await std::move(leaving);
    }
    if (target != QmWindowMode::hidden && !(from == QmWindowMode::normal && target == QmWindowMode::normal)) {
        bool full = false;
        try {
            full = m_window->isFullScreen();
        } catch (const std::exception &e) {
            log(QStringLiteral("full-screen check failed: ") + errorText(e));
        }
        if (full) {
            auto exiting = exitFullScreen();
            co_await std::move(exiting);
        }
    }
    if (from == QmWindowMode::normal && target == QmWindowMode::normal) {
        const QSizeF size = m_window->size();
        if (size.width() >= 959 && size.height() >= 659) {
            reveal(QmWindowMode::normal);
            co_return;
        }
        log(QStringLiteral("normal window is ") + dbl(size.width()) + QLatin1Char('x') + dbl(size.height()) +
            QStringLiteral(" — re-applying bounds"));
    }
    if (from == QmWindowMode::normal && target != QmWindowMode::normal) {
        m_wasMaximized = m_window->isMaximized();
        if (!m_wasMaximized)
            rememberNormalBounds(m_window->bounds());
    }
    if (from == QmWindowMode::dock && target != QmWindowMode::dock)
        saveDockSize(m_window->bounds());
    if (target == QmWindowMode::hidden) {
        setMode(QmWindowMode::hidden);
        m_window->hide();
        co_return;
    }
    const QSizeF current = m_window->size();
    const bool restoreMaximized = target == QmWindowMode::normal && m_wasMaximized;
    std::optional<QRectF> targetBounds;
    if (!restoreMaximized)
        targetBounds = boundsFor(target);
    const bool shrinking = targetBounds && area(targetBounds->size()) < area(current);
    if (shrinking) {
        setMode(target);
        co_await pause(16);
    }
    if (!restoreMaximized && m_window->isMaximized())
        m_window->unmaximize();
    auto rules = applyWindowRules(target);
    co_await std::move(rules);
    if (restoreMaximized) {
        setMode(target);
        if (!m_window->isMaximized())
            m_window->setBounds(boundsFor(QmWindowMode::normal));
        m_window->maximize();
    } else {
        m_window->setBounds(*targetBounds);
        QSizeF got = m_window->size();
        if (!closeEnough(got, targetBounds->size())) {
            co_await pause(80);
            m_window->setBounds(*targetBounds);
            got = m_window->size();
            if (!closeEnough(got, targetBounds->size()))
                throw std::runtime_error(("window did not reach " + windowModeText(target) + " (wanted " +
                                          fmtSize(targetBounds->size()) + ", got " + fmtSize(got) + ")")
                                             .toStdString());
        }
        if (!shrinking)
            setMode(target);
    }
    reveal(target);
}

QCoro::Task<void> DesktopWindowService::applyWindowRules(QmWindowMode mode) {
    if (mode == QmWindowMode::hidden)
        co_return;
    try {
        const bool fixed = mode == QmWindowMode::strip || mode == QmWindowMode::bubble;
        if (fixed) {
            m_window->setMinimumSize(sizeFor(mode));
            m_window->setMaximumSize(sizeFor(mode));
        } else if (mode == QmWindowMode::dock) {
            m_window->setMinimumSize(kDockMinimum);
            m_window->setMaximumSize(kDockMaximum);
        } else {
            m_window->setMaximumSize(kNormalMaximum);
            m_window->setMinimumSize(normalMinimum());
        }
        QmWindowChrome::setFloating(fixed);
        m_window->setResizable(!fixed);
        m_window->setSkipTaskbar(false);
        m_window->setAlwaysOnTop(mode == QmWindowMode::normal ? false : m_floatingOnTop);
        if (fixed) {
            m_window->setBackgroundColor(Qt::transparent);
            m_window->setHasShadow(false);
        } else {
            m_window->setBackgroundColor(DesktopTokens::instance().windowBg());
            m_window->setHasShadow(true);
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("window rules for ") + windowModeText(mode) + QStringLiteral(" failed: ") + errorText(e));
    }
    co_return;
}

void DesktopWindowService::reveal(QmWindowMode mode) {
    try {
        if (m_window->isMinimized())
            m_window->restore();
        setMinimizedFlag(false);
        m_window->show();
        if (mode != QmWindowMode::strip && mode != QmWindowMode::bubble)
            m_window->focus();
        setMaximizedFlag(m_window->isMaximized());
    } catch (const std::exception &e) {
        log(QStringLiteral("reveal for ") + windowModeText(mode) + QStringLiteral(" failed: ") + errorText(e));
    }
}

QCoro::Task<void> DesktopWindowService::leaveMinimized() {
    try {
        if (!m_window->isMinimized()) {
            setMinimizedFlag(false);
            co_return;
        }
        log(QStringLiteral("window is minimized — restoring before the morph"));
        m_window->restore();
        for (int i = 0; i < 40; ++i) {
            co_await pause(25);
            if (!m_window->isMinimized()) {
                setMinimizedFlag(false);
                co_return;
            }
        }
        log(QStringLiteral("window did not un-minimize within 1s — morphing anyway"));
    } catch (const std::exception &e) {
        log(QStringLiteral("could not un-minimize: ") + errorText(e));
    }
}

QCoro::Task<void> DesktopWindowService::exitFullScreen() {
    try {
        m_window->setFullScreen(false);
        setFullScreenFlag(false);
        for (int i = 0; i < 40; ++i) {
            co_await pause(25);
            if (!m_window->isFullScreen())
                co_return;
        }
        log(QStringLiteral("full screen did not exit within 1s — morphing anyway"));
    } catch (const std::exception &e) {
        log(QStringLiteral("could not leave full screen: ") + errorText(e));
    }
}

void DesktopWindowService::failSafeToNormal() {
    try {
        if (!m_window)
            throw std::runtime_error("no window");
        if (m_window->isMinimized()) {
            m_window->restore();
            setMinimizedFlag(false);
        }
        // The rules are plain window calls here; their coroutine finishes at once.
        spawn(applyWindowRules(QmWindowMode::normal));
        setMode(QmWindowMode::normal);
        if (m_wasMaximized)
            m_window->maximize();
        else
            m_window->setBounds(boundsFor(QmWindowMode::normal));
        m_window->show();
        m_window->focus();
    } catch (const std::exception &e) {
        log(QStringLiteral("fail-safe failed: ") + errorText(e));
    }
}

void DesktopWindowService::reconcileSoon(const QString &reason) {
    m_reconcileReason = reason;
    m_reconcileTimer->stop();
    m_reconcileTimer->start(kReconcileDelayMs);
}

QCoro::Task<void> DesktopWindowService::reconcile(QString reason) {
    if (!m_initialized || !m_ready || m_morphing || m_reconciling || !m_window)
        co_return;
    m_reconciling = true;
    try {
        if (m_mode == QmWindowMode::hidden) {
            if (m_window->isVisible()) {
                const QSizeF size = m_window->size();
                const QmWindowMode adopted = modeFromGeometry(size, normalMinimum());
                log(QStringLiteral("visible while hidden (") + fmtSize(size) + QStringLiteral(") — adopting ") +
                    windowModeText(adopted) + QStringLiteral(" [") + reason + QLatin1Char(']'));
                setMode(adopted);
                spawn(morphTo(adopted));
            }
            m_reconciling = false;
            co_return;
        }
        if (m_window->isMinimized() || m_window->isFullScreen() ||
            (m_mode == QmWindowMode::normal && m_window->isMaximized())) {
            m_reconciling = false;
            co_return;
        }
        const QSizeF size = m_window->size();
        if (geometryMatchesMode(m_mode, size, normalMinimum())) {
            m_lastRepaired.reset();
            m_repairAttempts = 0;
            m_reconciling = false;
            co_return;
        }
        if (m_lastRepaired == m_mode) {
            if (m_repairAttempts >= 2) {
                log(QStringLiteral("GIVING UP repairing ") + windowModeText(m_mode) +
                    QStringLiteral(" — the window insists on ") + fmtSize(size) + QStringLiteral(" after ") +
                    QString::number(m_repairAttempts) + QStringLiteral(" attempts [") + reason + QLatin1Char(']'));
                m_reconciling = false;
                co_return;
            }
        } else {
            m_lastRepaired = m_mode;
            m_repairAttempts = 0;
        }
        ++m_repairAttempts;
        log(QStringLiteral("MISMATCH: mode is ") + windowModeText(m_mode) + QStringLiteral(" but the window is ") +
            fmtSize(size) + QStringLiteral(" — repairing, attempt ") + QString::number(m_repairAttempts) +
            QStringLiteral(" [") + reason + QLatin1Char(']'));
        auto repairing = morphTo(m_mode);
        co_await std::move(repairing);
    } catch (const std::exception &e) {
        log(QStringLiteral("reconcile failed: ") + errorText(e));
    }
    m_reconciling = false;
}

// ---- geometry tests ----

bool DesktopWindowService::closeEnough(const QSizeF &a, const QSizeF &b) {
    return std::fabs(a.width() - b.width()) <= 16 && std::fabs(a.height() - b.height()) <= 16;
}

bool DesktopWindowService::geometryMatchesMode(QmWindowMode mode, const QSizeF &size, const QSizeF &minimum) {
    switch (mode) {
    case QmWindowMode::normal:
        return size.width() >= minimum.width() - 16 && size.height() >= minimum.height() - 16;
    case QmWindowMode::dock:
        return size.width() >= 324 && size.width() <= 576 && size.height() >= 404 && size.height() <= 916;
    case QmWindowMode::strip:
        return closeEnough(size, kStripSize);
    case QmWindowMode::bubble:
        return closeEnough(size, kBubbleSize);
    case QmWindowMode::hidden:
        return true;
    }
    return true;
}

QmWindowMode DesktopWindowService::modeFromGeometry(const QSizeF &size, const QSizeF &minimum) {
    if (closeEnough(size, kBubbleSize))
        return QmWindowMode::bubble;
    if (closeEnough(size, kStripSize))
        return QmWindowMode::strip;
    if (size.width() < minimum.width() || size.height() < minimum.height())
        return QmWindowMode::dock;
    return QmWindowMode::normal;
}

QSizeF DesktopWindowService::sizeFor(QmWindowMode mode) const {
    switch (mode) {
    case QmWindowMode::dock:
        return savedDockSize().value_or(kDockDefault);
    case QmWindowMode::strip:
        return kStripSize;
    case QmWindowMode::bubble:
        return kBubbleSize;
    default:
        return lastNormalSize();
    }
}

QRectF DesktopWindowService::boundsFor(QmWindowMode mode) {
    if (mode != QmWindowMode::normal)
        return floatingRect(sizeFor(mode));
    if (m_lastNormalBounds && isPlausibleNormalRect(*m_lastNormalBounds, normalMinimum()))
        return clampToWorkArea(*m_lastNormalBounds);
    if (m_lastNormalBounds)
        log(QStringLiteral("normal bounds ") + fmtRect(m_lastNormalBounds) +
            QStringLiteral(" are not usable — centring"));
    return centeredRect();
}

QRectF DesktopWindowService::floatingRect(const QSizeF &size) {
    const WorkArea area = hostWorkArea(anchorPointHint());
    const FloatingAnchor anchor = resolveAnchor(area);
    return placeAtAnchor(size, anchor, area);
}

// ---- bounds ----

std::optional<QRectF> DesktopWindowService::readSavedBounds() const {
    const auto o = readJsonObject(settings(), kBoundsKey);
    if (!o)
        return std::nullopt;
    const auto x = number(*o, "x"), y = number(*o, "y"), w = number(*o, "w"), h = number(*o, "h");
    if (!x || !y || !w || !h)
        return std::nullopt;
    const QRectF rect(*x, *y, *w, *h);
    if (!isPlausibleNormalRect(rect, kNormalFloor))
        return std::nullopt;
    return rect;
}

bool DesktopWindowService::isPlausibleNormalRect(const QRectF &r, const QSizeF &minimum) {
    const bool finite =
        std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
    return finite && r.width() >= minimum.width() && r.height() >= minimum.height() && r.x() > -20000 &&
           r.x() < 20000 && r.y() > -20000 && r.y() < 20000;
}

QSizeF DesktopWindowService::normalMinimumFor(const QList<WorkArea> &areas) {
    if (areas.isEmpty())
        return kNormalMinimum;
    double width = 0;
    double height = 0;
    for (const WorkArea &a : areas) {
        width = std::max(width, a.width());
        height = std::max(height, a.height());
    }
    return QSizeF(std::clamp(width, kNormalFloor.width(), kNormalMinimum.width()),
                  std::clamp(height, kNormalFloor.height(), kNormalMinimum.height()));
}

QSizeF DesktopWindowService::normalMinimum() { return normalMinimumFor(workAreas()); }

QList<WorkArea> DesktopWindowService::workAreas() {
    QList<WorkArea> out;
    try {
        if (!m_screens)
            throw std::runtime_error("no screens");
        for (const DisplayArea &d : m_screens->displays())
            out.append(d.available.isEmpty() ? d.geometry : d.available);
    } catch (const std::exception &e) {
        log(QStringLiteral("display query failed, restoring the saved bounds as they are: ") + errorText(e));
        return {};
    }
    return out;
}

QRectF DesktopWindowService::onScreen(const QRectF &rect, const QList<WorkArea> &areas) {
    if (areas.isEmpty())
        return rect;
    const QRectF titleStrip(rect.x(), rect.y(), rect.width(), 38);
    const double minWidth = std::min(rect.width(), 240.0);
    for (const WorkArea &a : areas) {
        const QRectF seen = titleStrip.intersected(a);
        if (!seen.isEmpty() && seen.height() >= 37.5 && seen.width() >= minWidth)
            return rect;
    }
    int best = 0;
    double bestArea = -1;
    for (int i = 0; i < areas.size(); ++i) {
        const QRectF overlap = rect.intersected(areas[i]);
        const double a = overlap.isEmpty() ? 0 : overlap.width() * overlap.height();
        if (a > bestArea) {
            bestArea = a;
            best = i;
        }
    }
    const WorkArea &a = areas[best];
    const double w = std::min(rect.width(), a.width());
    const double h = std::min(rect.height(), a.height());
    const double x = std::clamp(rect.x(), a.left(), a.left() + a.width() - w);
    const double y = std::clamp(rect.y(), a.top(), a.top() + a.height() - h);
    return QRectF(x, y, w, h);
}

WorkArea DesktopWindowService::hostWorkArea(std::optional<QPointF> near) {
    try {
        if (!m_screens)
            throw std::runtime_error("no screens");
        if (!near && m_lastNormalBounds)
            near = m_lastNormalBounds->center();
        const QList<DisplayArea> displays = m_screens->displays();
        auto workOf = [](const DisplayArea &d) { return d.available.isEmpty() ? d.geometry : d.available; };
        if (near) {
            for (const DisplayArea &d : displays) {
                const QRectF g = d.geometry;
                if (near->x() >= g.left() && near->y() >= g.top() && near->x() < g.left() + g.width() &&
                    near->y() < g.top() + g.height())
                    return workOf(d);
            }
        }
        return workOf(m_screens->primary());
    } catch (const std::exception &e) {
        log(QStringLiteral("display query failed, using defaults: ") + errorText(e));
        return QRectF(0, 0, 1920, 1080);
    }
}

QRectF DesktopWindowService::clampToWorkArea(const QRectF &rect) {
    const WorkArea a = hostWorkArea(rect.center());
    const QRectF inside = rect.intersected(a);
    const double insideW = inside.isEmpty() ? 0 : inside.width();
    const double insideH = inside.isEmpty() ? 0 : inside.height();
    if (insideW >= std::min(rect.width(), 320.0) && insideH >= std::min(rect.height(), 160.0))
        return rect;
    const double x = a.width() >= rect.width() ? a.left() + (a.width() - rect.width()) / 2 : a.left();
    const double y = a.height() >= rect.height() ? a.top() + (a.height() - rect.height()) / 2 : a.top();
    log(QStringLiteral("normal bounds were off-screen at ") + dbl(rect.x()) + QLatin1Char(',') + dbl(rect.y()) +
        QStringLiteral(" — recovered to ") + dbl(x) + QLatin1Char(',') + dbl(y));
    return QRectF(x, y, rect.width(), rect.height());
}

QRectF DesktopWindowService::centeredRect() {
    const WorkArea a = hostWorkArea(std::nullopt);
    // A display smaller than the default size gets a window that fits it (never below
    // the minimum), so no edge of the first window starts off the screen.
    const QSizeF least = normalMinimum();
    const double w = std::max(least.width(), std::min(kDefaultNormalSize.width(), a.width()));
    const double h = std::max(least.height(), std::min(kDefaultNormalSize.height(), a.height()));
    return QRectF(a.left() + std::max(0.0, (a.width() - w) / 2), a.top() + std::max(0.0, (a.height() - h) / 2), w, h);
}

bool DesktopWindowService::rememberNormalBounds(const QRectF &rect) {
    if (!isPlausibleNormalRect(rect, normalMinimum())) {
        log(QStringLiteral("refusing implausible normal bounds ") + fmtRect(rect) + QStringLiteral(" (kept ") +
            fmtRect(m_lastNormalBounds) + QLatin1Char(')'));
        return false;
    }
    const bool sizeChanged = !m_lastNormalBounds || m_lastNormalBounds->size() != rect.size();
    m_lastNormalBounds = rect;
    if (sizeChanged)
        Q_EMIT lastNormalSizeChanged();
    return true;
}

void DesktopWindowService::schedulePersistBounds() {
    if (m_mode != QmWindowMode::normal || m_morphing || !m_ready)
        return;
    m_boundsTimer->stop();
    m_boundsTimer->start(kBoundsSaveDelayMs);
}

void DesktopWindowService::persistBoundsNow() {
    if (m_morphing || m_mode != QmWindowMode::normal || !m_window)
        return;
    try {
        if (m_window->isMinimized())
            return;
        const bool maximized = m_window->isMaximized();
        settings().put(QString::fromLatin1(kMaximizedKey), maximized);
        m_wasMaximized = maximized;
        if (maximized)
            return;
        const QRectF b = m_window->bounds();
        if (rememberNormalBounds(b)) {
            settings().put(QString::fromLatin1(kBoundsKey), jsonText(QJsonObject{{QStringLiteral("x"), b.x()},
                                                                                 {QStringLiteral("y"), b.y()},
                                                                                 {QStringLiteral("w"), b.width()},
                                                                                 {QStringLiteral("h"), b.height()}}));
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("persist bounds failed: ") + errorText(e));
    }
}

void DesktopWindowService::cancelPendingPersists() {
    m_boundsTimer->stop();
    m_dockResizeTimer->stop();
    m_moveTimer->stop();
}

// ---- anchoring ----

FloatingAnchor DesktopWindowService::resolveAnchor(const WorkArea &area) {
    if (m_anchor)
        return *m_anchor;
    if (const auto o = readJsonObject(settings(), kAnchorKey)) {
        const auto x = number(*o, "x"), y = number(*o, "y");
        if (x && y) {
            m_anchor = FloatingAnchor{cornerFromName(o->value(QLatin1String("corner")).toString()), QPointF(*x, *y)};
            return *m_anchor;
        }
    }
    struct Legacy {
        const char *key;
        QSizeF size;
    };
    const Legacy legacy[] = {{kBubblePositionKey, kBubbleSize},
                             {kPillPositionKey, kStripSize},
                             {kDockPositionKey, savedDockSize().value_or(kDockDefault)}};
    for (const Legacy &l : legacy) {
        const auto pos = readLegacyPos(l.key);
        if (!pos)
            continue;
        const FloatingAnchor anchor = anchorFromRect(QRectF(*pos, l.size), area);
        m_anchor = anchor;
        writeAnchor(anchor);
        log(QStringLiteral("migrated ") + QString::fromLatin1(l.key) + QLatin1Char(' ') + fmtOffset(*pos) +
            QStringLiteral(" -> ") + cornerName(anchor.corner) + QStringLiteral(" @ ") + fmtOffset(anchor.point));
        return anchor;
    }
    m_anchor = FloatingAnchor{QmFloatingCorner::bottomRight, QPointF(area.left() + area.width() - kEdgeInset,
                                                                     area.top() + area.height() - kEdgeInset)};
    return *m_anchor;
}

std::optional<QPointF> DesktopWindowService::readLegacyPos(const char *key) const {
    const auto o = readJsonObject(settings(), key);
    if (!o)
        return std::nullopt;
    const auto x = number(*o, "x"), y = number(*o, "y");
    if (!x || !y)
        return std::nullopt;
    return QPointF(*x, *y);
}

std::optional<QPointF> DesktopWindowService::anchorPointHint() const {
    if (m_anchor)
        return m_anchor->point;
    if (const auto o = readJsonObject(settings(), kAnchorKey)) {
        const auto x = number(*o, "x"), y = number(*o, "y");
        if (x && y)
            return QPointF(*x, *y);
    }
    for (const char *key : {kBubblePositionKey, kPillPositionKey, kDockPositionKey}) {
        if (const auto pos = readLegacyPos(key))
            return pos;
    }
    return std::nullopt;
}

void DesktopWindowService::writeAnchor(const FloatingAnchor &anchor) {
    try {
        settings().put(QString::fromLatin1(kAnchorKey),
                       jsonText(QJsonObject{{QStringLiteral("x"), anchor.point.x()},
                                            {QStringLiteral("y"), anchor.point.y()},
                                            {QStringLiteral("corner"), cornerName(anchor.corner)}}));
    } catch (const std::exception &e) {
        log(QStringLiteral("anchor write failed: ") + errorText(e));
    }
}

FloatingAnchor DesktopWindowService::anchorFromRect(const QRectF &rect, const WorkArea &area) {
    const double toRight = (area.left() + area.width()) - (rect.left() + rect.width());
    const double fromLeft = rect.left() - area.left();
    const double toBottom = (area.top() + area.height()) - (rect.top() + rect.height());
    const double fromTop = rect.top() - area.top();
    const bool right = toRight < fromLeft;
    const bool bottom = toBottom < fromTop;
    const QmFloatingCorner corner = right ? (bottom ? QmFloatingCorner::bottomRight : QmFloatingCorner::topRight)
                                          : (bottom ? QmFloatingCorner::bottomLeft : QmFloatingCorner::topLeft);
    const QPointF point(right ? rect.left() + rect.width() : rect.left(),
                        bottom ? rect.top() + rect.height() : rect.top());
    return FloatingAnchor{corner, point};
}

QRectF DesktopWindowService::placeAtAnchor(const QSizeF &size, const FloatingAnchor &anchor, const WorkArea &area) {
    double left = anchor.point.x();
    double top = anchor.point.y();
    if (anchor.corner == QmFloatingCorner::topRight || anchor.corner == QmFloatingCorner::bottomRight)
        left -= size.width();
    if (anchor.corner == QmFloatingCorner::bottomLeft || anchor.corner == QmFloatingCorner::bottomRight)
        top -= size.height();
    const double maxLeft = std::max(area.left(), area.left() + area.width() - size.width());
    const double maxTop = std::max(area.top(), area.top() + area.height() - size.height());
    left = std::clamp(left, area.left(), maxLeft);
    top = std::clamp(top, area.top(), maxTop);
    return QRectF(QPointF(left, top), size);
}

QRectF DesktopWindowService::snapToEdges(const QRectF &rect, const WorkArea &area) {
    double left = rect.left();
    double top = rect.top();
    const double areaRight = area.left() + area.width();
    const double areaBottom = area.top() + area.height();
    if (std::fabs(rect.left() - area.left()) <= kSnapDistance)
        left = area.left() + kEdgeInset;
    else if (std::fabs(rect.left() + rect.width() - areaRight) <= kSnapDistance)
        left = areaRight - kEdgeInset - rect.width();
    if (std::fabs(rect.top() - area.top()) <= kSnapDistance)
        top = area.top() + kEdgeInset;
    else if (std::fabs(rect.top() + rect.height() - areaBottom) <= kSnapDistance)
        top = areaBottom - kEdgeInset - rect.height();
    return QRectF(QPointF(left, top), rect.size());
}

void DesktopWindowService::saveFloatingPosition(QmWindowMode mode) {
    if (!isFloating(mode) || !m_window)
        return;
    try {
        if (m_window->isMinimized())
            return;
        const QRectF bounds = m_window->bounds();
        const WorkArea area = hostWorkArea(bounds.center());
        const QRectF snapped = snapToEdges(bounds, area);
        const FloatingAnchor anchor = anchorFromRect(snapped, area);
        m_anchor = anchor;
        writeAnchor(anchor);
        if (mode == QmWindowMode::dock)
            saveDockSize(bounds);
        if (snapped != bounds && !m_morphing && m_mode == mode && m_window->canPlace())
            m_window->setBounds(snapped);
    } catch (const std::exception &e) {
        log(QStringLiteral("saving the floating anchor failed: ") + errorText(e));
    }
}

std::optional<QSizeF> DesktopWindowService::savedDockSize() const {
    const auto o = readJsonObject(settings(), kDockSizeKey);
    if (!o)
        return std::nullopt;
    const auto w = number(*o, "w"), h = number(*o, "h");
    if (!w || !h || *w < 340 || *w > 560 || *h < 420 || *h > 900)
        return std::nullopt;
    return QSizeF(*w, *h);
}

void DesktopWindowService::saveDockSize(std::optional<QRectF> bounds) {
    try {
        const QRectF b = bounds ? *bounds : m_window->bounds();
        if (b.width() >= 340 && b.height() >= 420)
            settings().put(QString::fromLatin1(kDockSizeKey),
                           jsonText(QJsonObject{{QStringLiteral("w"), b.width()}, {QStringLiteral("h"), b.height()}}));
    } catch (const std::exception &e) {
        log(QStringLiteral("dock size save failed: ") + errorText(e));
    }
}

// ---- window events ----

void DesktopWindowService::onWindowMoved() {
    if (m_morphing || m_isMinimized)
        return;
    if (m_mode == QmWindowMode::normal) {
        schedulePersistBounds();
        return;
    }
    if (m_mode == QmWindowMode::hidden)
        return;
    m_moveMode = m_mode;
    m_moveTimer->stop();
    m_moveTimer->start(kFloatingSaveDelayMs);
}

void DesktopWindowService::onWindowResized() {
    if (m_morphing || m_isMinimized)
        return;
    if (m_mode == QmWindowMode::dock) {
        m_dockResizeTimer->stop();
        m_dockResizeTimer->start(kFloatingSaveDelayMs);
        return;
    }
    schedulePersistBounds();
}

// ---- caption buttons ----

void DesktopWindowService::setFloatingOnTop(bool value) {
    if (m_floatingOnTop != value) {
        m_floatingOnTop = value;
        Q_EMIT floatingOnTopChanged();
    }
    settings().put(QString::fromLatin1(kOnTopKey), value);
    if (isFloating(m_mode) && m_window) {
        try {
            m_window->setAlwaysOnTop(value);
        } catch (const std::exception &e) {
            log(QStringLiteral("setAlwaysOnTop failed: ") + errorText(e));
        }
    }
}

void DesktopWindowService::toggleMaximize() {
    if (!m_window)
        return;
    try {
        if (m_window->isMaximized())
            m_window->unmaximize();
        else
            m_window->maximize();
        setMaximizedFlag(m_window->isMaximized());
    } catch (const std::exception &e) {
        log(QStringLiteral("maximize failed: ") + errorText(e));
    }
}

void DesktopWindowService::minimizeWindow() {
    if (!m_window)
        return;
    try {
        m_window->minimize();
    } catch (const std::exception &e) {
        log(QStringLiteral("minimize failed: ") + errorText(e));
    }
}

void DesktopWindowService::startDragging() {
    if (!m_window)
        return;
    try {
        m_window->startDragging();
    } catch (const std::exception &e) {
        log(QStringLiteral("drag failed: ") + errorText(e));
    }
}

void DesktopWindowService::closeWindow() {
    if (!m_window)
        return;
    try {
        m_window->close();
    } catch (const std::exception &e) {
        log(QStringLiteral("close failed: ") + errorText(e));
    }
}

// ---- texts ----

QString DesktopWindowService::fmtSize(const QSizeF &size) {
    return QString::number(std::lround(size.width())) + QLatin1Char('x') + QString::number(std::lround(size.height()));
}

QString DesktopWindowService::fmtOffset(const QPointF &p) {
    return QString::number(std::lround(p.x())) + QLatin1Char(',') + QString::number(std::lround(p.y()));
}

QString DesktopWindowService::fmtRect(const std::optional<QRectF> &rect) {
    if (!rect)
        return QStringLiteral("none");
    return fmtSize(rect->size()) + QLatin1Char('@') + fmtOffset(rect->topLeft());
}

} // namespace qm
