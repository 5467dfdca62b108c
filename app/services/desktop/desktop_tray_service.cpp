#include "services/desktop/desktop_tray_service.h"

#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QWindow>

#include <cstdlib>
#include <stdexcept>

#ifdef Q_OS_LINUX
#include "platform/desktop/status_notifier_item.h"
#endif

#ifdef QT_WIDGETS_LIB
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#endif

namespace qm {

namespace {

void trayLog(const QString &message) {
    log::devLog(QString::fromUtf8("tray"), log::tagged(QString::fromUtf8("tray"), message));
}

QCoro::Task<void> completeWhenDone(QCoro::Task<void> task, Completer<void> done) {
    try {
        co_await std::move(task);
        done.complete();
    } catch (...) {
        done.completeError(std::current_exception());
    }
}

} // namespace

// ---- Menu --------------------------------------------------------------------

QString trayNowPlayingLabel(const TrayTrack &track) {
    const QString name = track.title.isEmpty() ? track.fileName : track.title;
    QString by = track.artist;
    if (by.isEmpty())
        by = track.avatarLiveName;
    if (by.isEmpty())
        by = track.avatarStoredName;
    if (by.isEmpty())
        by = QString::fromUtf8("Quillmere");
    QString label = name + QString::fromUtf8(" \u2014 ") + by;
    if (label.size() > DesktopTrayService::kNowPlayingMaxChars)
        label = label.left(DesktopTrayService::kNowPlayingMaxChars - 1) + QString::fromUtf8("\u2026");
    return label;
}

QList<TrayMenuItem> buildTrayMenu(const TrayMenuState &state) {
    using Kind = TrayMenuItem::Kind;
    auto item = [](const char *key, const QString &label, Kind kind = Kind::Normal) {
        TrayMenuItem it;
        it.key = QString::fromUtf8(key);
        it.label = label;
        it.kind = kind;
        return it;
    };
    auto separator = [] {
        TrayMenuItem it;
        it.kind = Kind::Separator;
        return it;
    };

    QList<TrayMenuItem> menu;
    menu << item("show", QString::fromUtf8("Open Quillmere"));
    menu << item("agent", QString::fromUtf8("Ask your companion\u2026"));
    if (state.track) {
        menu << separator();
        TrayMenuItem nowPlaying = item("nowplaying", trayNowPlayingLabel(*state.track));
        nowPlaying.enabled = false;
        menu << nowPlaying;
        menu << item("playpause", QString::fromUtf8(state.playing ? "Pause" : "Play"));
        menu << item("next", QString::fromUtf8("Next track"));
        menu << item("previous", QString::fromUtf8("Previous track"));
        menu << item("pill", QString::fromUtf8("Show floating player"));
    }
    menu << separator();
    menu << item("assistant", QString::fromUtf8(state.windowHidden ? "Show Companion" : "Hide Companion"));
    TrayMenuItem onTop = item("ontop", QString::fromUtf8("Keep Companion on top"), Kind::CheckBox);
    onTop.checked = state.keepOnTop;
    menu << onTop;
    menu << separator();
    menu << item("quit", QString::fromUtf8("Quit Quillmere"));
    return menu;
}

// ---- DesktopTrayHost ---------------------------------------------------------

QCoro::Task<void> DesktopTrayHost::settleOutbox() { co_return; }

QCoro::Task<void> DesktopTrayHost::stopVideoJobs(qint64 graceMs) {
    Q_UNUSED(graceMs);
    co_return;
}

void DesktopTrayHost::exitProcess(int code) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        hardExit(code);
        return;
    }
    // The bound: only a loop that goes on running (none was running, or something
    // keeps spinning one) lets it fire; a loop that ends emits aboutToQuit first.
    Clock &clock = Clock::instance();
    const auto clockAlive = clock.lifetime();
    const QPointer<DesktopTrayHost> self(this);
    const Clock::TimerId timer = clock.schedule(kHardExitAfterMs, [self, code] {
        trayLog(QString::fromUtf8("the message loop did not end; ending the process"));
        if (self)
            self->hardExit(code);
        else
            std::exit(code);
    });
    connect(
        app, &QCoreApplication::aboutToQuit, this,
        [&clock, clockAlive, timer] {
            if (!clockAlive.expired())
                clock.cancel(timer);
        },
        Qt::SingleShotConnection);
    QCoreApplication::exit(code);
}

void DesktopTrayHost::hardExit(int code) { std::exit(code); }

// ---- WindowTrayHost ----------------------------------------------------------

WindowTrayHost::WindowTrayHost(QWindow *window, QObject *parent) : DesktopTrayHost(parent), m_window(window) {}

QWindow *WindowTrayHost::window() const {
    if (!m_window) {
        const auto windows = QGuiApplication::topLevelWindows();
        if (!windows.isEmpty())
            m_window = windows.first();
    }
    if (!m_window)
        throw std::runtime_error("no main window");
    return m_window.data();
}

bool WindowTrayHost::isWindowHidden() const {
    try {
        return !window()->isVisible();
    } catch (const std::exception &) {
        return true;
    }
}

void WindowTrayHost::showWindow() {
    QWindow *w = window();
    w->showNormal();
    w->raise();
    w->requestActivate();
    Q_EMIT windowModeChanged();
}

void WindowTrayHost::showCompanion() { showWindow(); }

void WindowTrayHost::hideToTray() {
    window()->hide();
    Q_EMIT windowModeChanged();
}

void WindowTrayHost::closeToRestingMode() { hideToTray(); }

void WindowTrayHost::hideWindow() {
    window()->hide();
    Q_EMIT windowModeChanged();
}

void WindowTrayHost::setCloseInterception(bool on) {
    QWindow *w = window();
    if (on && !m_intercepting)
        w->installEventFilter(this);
    else if (!on && m_intercepting)
        w->removeEventFilter(this);
    m_intercepting = on;
}

void WindowTrayHost::closeWindow() { window()->close(); }

void WindowTrayHost::destroyWindow() {
    window()->destroy();
    QCoreApplication::quit();
}

bool WindowTrayHost::eventFilter(QObject *watched, QEvent *event) {
    if (m_intercepting && watched == m_window && event->type() == QEvent::Close) {
        event->ignore();
        Q_EMIT closeRequested();
        return true;
    }
    return DesktopTrayHost::eventFilter(watched, event);
}

// ---- SystemTrayBackend -------------------------------------------------------

namespace {

#ifdef QT_WIDGETS_LIB
void fillMenu(QMenu &menu, const QList<TrayMenuItem> &items, TrayIconBackend *backend) {
    menu.clear();
    for (const TrayMenuItem &item : items) {
        if (item.kind == TrayMenuItem::Kind::Separator) {
            menu.addSeparator();
            continue;
        }
        QAction *action = menu.addAction(item.label);
        action->setEnabled(item.enabled);
        if (item.kind == TrayMenuItem::Kind::CheckBox) {
            action->setCheckable(true);
            action->setChecked(item.checked);
        }
        const QString key = item.key;
        QObject::connect(action, &QAction::triggered, backend,
                         [backend, key] { Q_EMIT backend->menuItemClicked(key); });
    }
}

class QtSystemTrayBackend final : public TrayIconBackend {
public:
    QtSystemTrayBackend() {
        connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                Q_EMIT primaryPressed();
            else if (reason == QSystemTrayIcon::Context)
                Q_EMIT secondaryPressed();
        });
        m_icon.setContextMenu(&m_menu);
    }

    void setIcon(const QString &path) override {
        const QIcon icon(path);
        if (icon.isNull() || icon.availableSizes().isEmpty())
            throw std::runtime_error("cannot load " + path.toStdString());
        m_icon.setIcon(icon);
    }
    void setToolTip(const QString &text) override { m_icon.setToolTip(text); }
    void setMenu(const QList<TrayMenuItem> &items) override { fillMenu(m_menu, items, this); }
    void show() override { m_icon.show(); }
    void remove() override { m_icon.hide(); }
    void popUpMenuAtCursor() override { m_menu.popup(QCursor::pos()); }

private:
    QMenu m_menu;
    QSystemTrayIcon m_icon;
};
#endif

#ifdef Q_OS_LINUX
// The item on the session bus; the host draws its menu from the item's dbusmenu.
// A stand-in (Qt's XEmbed icon) is shown only while no watcher has taken the item.
class StatusNotifierTrayBackend final : public TrayIconBackend {
public:
    explicit StatusNotifierTrayBackend(const QDBusConnection &bus) : m_item(bus, QStringLiteral("quillmere")) {
        m_item.setTitle(QStringLiteral("Quillmere"));
        connect(&m_item, &platform::StatusNotifierItem::activated, this, [this] { Q_EMIT primaryPressed(); });
        connect(&m_item, &platform::StatusNotifierItem::contextMenuRequested, this,
                [this] { Q_EMIT secondaryPressed(); });
        connect(&m_item, &platform::StatusNotifierItem::menuEntryClicked, this, [this](int id) {
            const QString key = m_keys.value(id);
            if (!key.isEmpty())
                Q_EMIT menuItemClicked(key);
        });
        connect(&m_item, &platform::StatusNotifierItem::registeredChanged, this, [this] {
            placeStandIn();
            Q_EMIT shownOnDesktopChanged(shownOnDesktop());
        });
    }

    platform::StatusNotifierItem &item() { return m_item; }

    void setStandIn(std::unique_ptr<TrayIconBackend> standIn) {
        m_standIn = std::move(standIn);
        connect(m_standIn.get(), &TrayIconBackend::primaryPressed, this, &TrayIconBackend::primaryPressed);
        connect(m_standIn.get(), &TrayIconBackend::secondaryPressed, this, &TrayIconBackend::secondaryPressed);
        connect(m_standIn.get(), &TrayIconBackend::menuItemClicked, this, &TrayIconBackend::menuItemClicked);
    }

    void setIcon(const QString &path) override {
        const QIcon icon(path);
        QList<QImage> sizes;
        for (const int side : {16, 22, 32, 48, 64}) {
            const QImage image = icon.pixmap(QSize(side, side)).toImage();
            if (!image.isNull())
                sizes << image;
        }
        if (sizes.isEmpty())
            throw std::runtime_error("cannot load " + path.toStdString());
        m_item.setIcon(sizes);
        if (m_standIn)
            m_standIn->setIcon(path);
    }
    void setToolTip(const QString &text) override {
        m_item.setToolTip(text);
        if (m_standIn)
            m_standIn->setToolTip(text);
    }
    void setMenu(const QList<TrayMenuItem> &items) override {
        QList<platform::StatusMenuEntry> entries;
        m_keys.clear();
        int id = 0;
        for (const TrayMenuItem &item : items) {
            platform::StatusMenuEntry entry;
            entry.id = ++id;
            entry.label = item.label;
            entry.enabled = item.enabled;
            entry.checked = item.checked;
            entry.kind = item.kind == TrayMenuItem::Kind::Separator  ? platform::StatusMenuEntry::Kind::Separator
                         : item.kind == TrayMenuItem::Kind::CheckBox ? platform::StatusMenuEntry::Kind::CheckBox
                                                                     : platform::StatusMenuEntry::Kind::Normal;
            entries << entry;
            m_keys.insert(id, item.key);
        }
        m_item.setMenu(entries);
        if (m_standIn)
            m_standIn->setMenu(items);
#ifdef QT_WIDGETS_LIB
        if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
            if (!m_menu)
                m_menu = std::make_unique<QMenu>();
            fillMenu(*m_menu, items, this);
        }
#endif
    }
    void show() override {
        m_shown = true;
        m_item.show();
        placeStandIn();
    }
    void remove() override {
        m_shown = false;
        m_item.remove();
        placeStandIn();
    }
    bool shownOnDesktop() const override { return m_shown && (m_item.isRegistered() || m_standIn); }
    void popUpMenuAtCursor() override {
#ifdef QT_WIDGETS_LIB
        if (m_menu) {
            m_menu->popup(QCursor::pos());
            return;
        }
#endif
        throw std::runtime_error("no menu to pop up without Qt Widgets");
    }

private:
    void placeStandIn() {
        if (!m_standIn)
            return;
        if (m_shown && !m_item.isRegistered())
            m_standIn->show();
        else
            m_standIn->remove();
    }

    platform::StatusNotifierItem m_item;
    QHash<int, QString> m_keys;
    std::unique_ptr<TrayIconBackend> m_standIn;
    bool m_shown = false;
#ifdef QT_WIDGETS_LIB
    std::unique_ptr<QMenu> m_menu;
#endif
};
#endif

} // namespace

std::unique_ptr<TrayIconBackend> SystemTrayBackend::createStatusNotifier(const QDBusConnection &bus) {
#ifdef Q_OS_LINUX
    if (!bus.isConnected())
        throw std::runtime_error("no session bus for the tray item");
    return std::make_unique<StatusNotifierTrayBackend>(bus);
#else
    Q_UNUSED(bus);
    throw std::runtime_error("the tray item is a Linux desktop's");
#endif
}

std::unique_ptr<TrayIconBackend> SystemTrayBackend::create() {
#ifdef Q_OS_LINUX
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto backend = std::make_unique<StatusNotifierTrayBackend>(bus);
#ifdef QT_WIDGETS_LIB
        // Qt's icon is XEmbed here: Qt takes the bus's tray only when a watcher runs at start.
        if (qobject_cast<QApplication *>(QCoreApplication::instance()) && !backend->item().watcherPresent() &&
            QSystemTrayIcon::isSystemTrayAvailable())
            backend->setStandIn(std::make_unique<QtSystemTrayBackend>());
#endif
        return backend;
    }
#endif
#ifdef QT_WIDGETS_LIB
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        throw std::runtime_error("the tray icon needs a QApplication");
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        throw std::runtime_error("no system tray on this desktop");
    return std::make_unique<QtSystemTrayBackend>();
#else
    throw std::runtime_error("this build has no tray icon support (Qt Widgets not linked)");
#endif
}

// ---- DesktopTrayService ------------------------------------------------------

DesktopTrayService::DesktopTrayService(QObject *parent) : QObject(parent) {}

DesktopTrayService::~DesktopTrayService() { disposeWatchers(); }

DesktopTrayService &DesktopTrayService::instance() { return StaticService<DesktopTrayService>::instance(); }

void DesktopTrayService::setHost(std::shared_ptr<DesktopTrayHost> host) { m_host = std::move(host); }

void DesktopTrayService::setBackendFactory(std::function<std::unique_ptr<TrayIconBackend>()> factory) {
    m_backendFactory = std::move(factory);
}

QString DesktopTrayService::trayIconPath() {
    const QString installed =
        QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromUtf8("data/assets/images/tray_icon.ico"));
    if (QFileInfo::exists(installed))
        return installed;
    // The program's own icon, shipped inside the application's module.
    return QString::fromUtf8(":/qt/qml/Quillmere/assets/images/app_icon.svg");
}

TrayMenuState DesktopTrayService::currentState() const {
    TrayMenuState state;
    if (!m_host)
        return state;
    state.track = m_host->currentTrack();
    state.playing = m_host->isPlaying();
    state.windowHidden = m_host->isWindowHidden();
    state.keepOnTop = m_host->keepOnTop();
    return state;
}

QCoro::Task<void> DesktopTrayService::init() {
    if (m_started)
        co_return;
    m_started = true;
    try {
        if (!m_host)
            m_host = std::make_shared<WindowTrayHost>();
        m_backend = m_backendFactory ? m_backendFactory() : SystemTrayBackend::create();
        if (!m_backend)
            throw std::runtime_error("no tray icon");

        connect(m_backend.get(), &TrayIconBackend::shownOnDesktopChanged, this, [this](bool shown) {
            if (m_host && !m_quitting)
                m_host->setCloseInterception(shown);
        });
        connect(m_host.get(), &DesktopTrayHost::closeRequested, this, &DesktopTrayService::onWindowClose);
        connect(m_backend.get(), &TrayIconBackend::primaryPressed, this, &DesktopTrayService::showFromTray);
        connect(m_backend.get(), &TrayIconBackend::secondaryPressed, this, &DesktopTrayService::popUpMenuAtCursor);
        connect(m_backend.get(), &TrayIconBackend::menuItemClicked, this,
                [this](const QString &key) { spawn(onTrayMenuItemClick(key)); });

        try {
            m_backend->setIcon(trayIconPath());
        } catch (...) {
            trayLog(QString::fromUtf8("setIcon failed (continuing without icon): ") + log::describeCurrent());
        }
        try {
            m_backend->setToolTip(QString::fromUtf8("Quillmere"));
        } catch (...) {
        }
        m_menu = buildTrayMenu(currentState());
        m_backend->setMenu(m_menu);
        m_backend->show();
        m_host->setCloseInterception(m_backend->shownOnDesktop());

        m_refreshTimer = std::make_unique<Timer>();
        connect(m_refreshTimer.get(), &Timer::timeout, this, &DesktopTrayService::refreshMenu);
        m_watchers << connect(m_host.get(), &DesktopTrayHost::trackChanged, this,
                              &DesktopTrayService::scheduleMenuRefresh);
        m_watchers << connect(m_host.get(), &DesktopTrayHost::playingChanged, this,
                              &DesktopTrayService::scheduleMenuRefresh);
        m_watchers << connect(m_host.get(), &DesktopTrayHost::windowModeChanged, this,
                              &DesktopTrayService::scheduleMenuRefresh);
    } catch (...) {
        trayLog(QString::fromUtf8("init failed: ") + log::describeCurrent());
    }
}

void DesktopTrayService::scheduleMenuRefresh() {
    if (!m_refreshTimer || m_quitting)
        return;
    m_refreshTimer->stop();
    m_refreshTimer->start(kMenuRefreshDelayMs);
}

void DesktopTrayService::refreshMenu() {
    try {
        m_menu = buildTrayMenu(currentState());
        if (m_backend)
            m_backend->setMenu(m_menu);
    } catch (...) {
        trayLog(QString::fromUtf8("menu refresh failed: ") + log::describeCurrent());
    }
}

void DesktopTrayService::disposeWatchers() {
    for (const auto &watcher : std::as_const(m_watchers))
        disconnect(watcher);
    m_watchers.clear();
}

void DesktopTrayService::showFromTray() {
    try {
        if (m_host)
            m_host->showWindow();
    } catch (...) {
        trayLog(QString::fromUtf8("show failed: ") + log::describeCurrent());
    }
}

void DesktopTrayService::popUpMenuAtCursor() {
    try {
        if (!m_backend)
            throw std::runtime_error("no tray icon");
        m_backend->popUpMenuAtCursor();
    } catch (...) {
        trayLog(QString::fromUtf8("popUpContextMenu failed: ") + log::describeCurrent());
    }
}

QCoro::Task<void> DesktopTrayService::onTrayMenuItemClick(QString key) {
    if (!m_host)
        co_return;
    if (key == QLatin1String("quit")) {
        auto quitting = quit();
        co_await std::move(quitting);
        co_return;
    }
    if (key == QLatin1String("show")) {
        showFromTray();
        co_return;
    }
    QString failure;
    try {
        if (key == QLatin1String("agent")) {
            m_host->openAgentDock();
        } else if (key == QLatin1String("playpause")) {
            m_host->togglePlayPause();
        } else if (key == QLatin1String("next")) {
            m_host->nextTrack();
        } else if (key == QLatin1String("previous")) {
            m_host->previousTrack();
        } else if (key == QLatin1String("pill")) {
            m_host->showFloatingPlayer();
        } else if (key == QLatin1String("assistant")) {
            if (m_host->isWindowHidden())
                m_host->showCompanion();
            else
                m_host->hideToTray();
        } else if (key == QLatin1String("ontop")) {
            m_host->setFloatingOnTop(!m_host->keepOnTop());
        }
    } catch (...) {
        failure = log::describeCurrent();
    }
    if (!failure.isEmpty())
        trayLog(QString::fromUtf8("menu action \"") + key + QString::fromUtf8("\" failed: ") + failure);
}

void DesktopTrayService::onWindowClose() {
    if (m_quitting || !m_host)
        return;
    try {
        m_host->closeToRestingMode();
    } catch (...) {
        trayLog(QString::fromUtf8("close handling failed, hiding: ") + log::describeCurrent());
        try {
            m_host->hideWindow();
        } catch (...) {
        }
    }
}

QCoro::Task<void> DesktopTrayService::settleOutboxWithin(qint64 limitMs) {
    Completer<void> done;
    Clock &clock = Clock::instance();
    const auto clockAlive = clock.lifetime();
    const Clock::TimerId timer = clock.schedule(limitMs, [done]() mutable { done.complete(); });
    spawn(completeWhenDone(m_host->settleOutbox(), done));
    std::exception_ptr error;
    try {
        co_await done;
    } catch (...) {
        error = std::current_exception();
    }
    if (!clockAlive.expired())
        clock.cancel(timer);
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> DesktopTrayService::quit() {
    if (m_quitting)
        co_return;
    m_quitting = true;
    auto host = m_host;
    if (!host)
        co_return;

    QString failure;
    try {
        if (m_refreshTimer)
            m_refreshTimer->stop();
        disposeWatchers();
        auto settling = settleOutboxWithin(kOutboxSettleMs);
        co_await std::move(settling);
        auto stopping = host->stopVideoJobs(kVideoStopGraceMs);
        co_await std::move(stopping);
        host->setCloseInterception(false);
        if (m_backend)
            m_backend->remove();
        host->closeWindow();
    } catch (...) {
        failure = log::describeCurrent();
    }
    if (!failure.isEmpty()) {
        trayLog(QString::fromUtf8("quit failed, forcing exit: ") + failure);
        host->exitProcess(0);
        co_return;
    }

    co_await qm::delay(kCloseGraceMs);
    trayLog(QString::fromUtf8("close did not end the app; ending the message loop"));
    try {
        host->destroyWindow();
    } catch (...) {
        failure = log::describeCurrent();
    }
    if (!failure.isEmpty()) {
        trayLog(QString::fromUtf8("destroy failed, forcing exit: ") + failure);
        host->exitProcess(0);
    }
}

} // namespace qm
