#include "features/loops/view/parts/watch_live.h"

#include "core/screen_requests.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/device/presence/device_presence.h"

#include <exception>

namespace qm {

namespace {

struct Hooks {
    WatchLive::RosterRefresh refresh;
    WatchLive::SelfIds selfIds;
    WatchLive::Opener opener;
    bool open = false;
};

Hooks &hooks() {
    static Hooks all;
    return all;
}

bool offersDesktopScreen(const CloudComputer &computer) {
    return computer.kind == QLatin1String("desktop.screen") ||
           (computer.kind == QLatin1String("android.instance") && computer.name == QLatin1String("desktop"));
}

// There is no remote screen viewer in this version: the person is told so.
QCoro::Task<void> noViewer(QObject *, CloudComputer computer) {
    log::print(
        log::tagged(QStringLiteral("watch-live"), QStringLiteral("no screen viewer for ") + computer.deviceSelector()));
    screens::showInfoToast(QString::fromUtf8(WatchLive::kViewerMissing));
    co_return;
}

QCoro::Task<void> openQuietly(QPointer<QObject> context, CloudComputer computer) {
    std::exception_ptr failure;
    try {
        auto opening = WatchLive::open(context.data(), std::move(computer));
        co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure); // to the uncaught-error hook
}

} // namespace

bool WatchLive::mayWatch(const QString &executor, const QSet<QString> &selfIds) {
    const QString id = executor.trimmed();
    if (id.isEmpty() || id.startsWith(QLatin1String("web:")))
        return false;
    return !selfIds.contains(id) && !selfIds.contains(id.toLower());
}

std::optional<CloudComputer> WatchLive::computerFor(const QString &executor, const QList<CloudComputer> &roster) {
    const QString id = executor.trimmed();
    if (id.isEmpty() || id.startsWith(QLatin1String("web:")))
        return std::nullopt;
    for (const CloudComputer &computer : roster) {
        if (!offersDesktopScreen(computer))
            continue;
        if (computer.id == id || computer.deviceName == id || computer.ids.contains(id) ||
            computer.deviceName.toLower() == id.toLower())
            return computer;
    }
    return std::nullopt;
}

std::optional<CloudComputer> WatchLive::watchable(const QString &executor, const QList<CloudComputer> &roster,
                                                  const std::optional<QSet<QString>> &self) {
    const QSet<QString> ids = self ? *self : selfIds();
    if (!mayWatch(executor, ids))
        return std::nullopt;
    const std::optional<CloudComputer> computer = computerFor(executor.trimmed(), roster);
    if (!computer || !computer->running())
        return std::nullopt;
    for (const QString &id : ids) {
        if (computer->runs(id))
            return std::nullopt;
    }
    if (ids.contains(computer->deviceName.toLower()))
        return std::nullopt;
    return computer;
}

QString WatchLive::clientOf(const Loop &card, const QList<Loop> &related) {
    if (!card.runActive())
        return {};
    const QString own = card.runExecutorDevice();
    if (!own.isEmpty())
        return own;
    for (const Loop &step : related) {
        if (!step.runActive() || !step.run)
            continue;
        const QString executor = scalarText(step.run->value(QStringLiteral("executor_device"))).trimmed();
        if (!executor.isEmpty())
            return executor;
    }
    return {};
}

QCoro::Task<void> WatchLive::open(QObject *context, CloudComputer computer) {
    Hooks &all = hooks();
    if (all.open)
        co_return;
    all.open = true;
    const Opener opener = all.opener ? all.opener : Opener(&noViewer);
    std::exception_ptr failure;
    try {
        auto opening = opener(context, std::move(computer));
        co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    hooks().open = false;
    if (failure)
        std::rethrow_exception(failure);
}

bool WatchLive::viewerOpen() { return hooks().open; }

void WatchLive::setRefreshRoster(RosterRefresh refresh) { hooks().refresh = std::move(refresh); }
void WatchLive::setSelfIds(SelfIds selfIds) { hooks().selfIds = std::move(selfIds); }
void WatchLive::setOpener(Opener opener) { hooks().opener = std::move(opener); }

QCoro::Task<void> WatchLive::refreshRoster() {
    if (const RosterRefresh refresh = hooks().refresh) {
        auto refreshing = refresh();
        co_await std::move(refreshing);
        co_return;
    }
    auto refreshing = CloudComputers::instance().refresh(false);
    co_await std::move(refreshing);
}

QSet<QString> WatchLive::selfIds() {
    if (const SelfIds read = hooks().selfIds)
        return read();
    return defaultSelfIds();
}

QSet<QString> WatchLive::defaultSelfIds() {
    QSet<QString> ids;
    try {
        const QString device = DevicePresence::id().trimmed();
        if (!device.isEmpty())
            ids.insert(device);
    } catch (const std::exception &) {
    }
    const QString host = AgentRunStatus::deviceName().trimmed().toLower();
    if (!host.isEmpty())
        ids.insert(host);
    return ids;
}

WatchLiveButtonModel::WatchLiveButtonModel(QObject *parent) : QObject(parent) {
    connect(&CloudComputers::instance(), &CloudComputers::computersChanged, this, &WatchLiveButtonModel::refresh);
}

void WatchLiveButtonModel::setExecutor(const QString &executor) {
    if (executor == m_executor)
        return;
    m_executor = executor;
    refresh();
    Q_EMIT changed();
}

void WatchLiveButtonModel::appear() {
    if (m_appeared)
        return;
    m_appeared = true;
    refresh();
    spawn(WatchLive::refreshRoster());
}

void WatchLiveButtonModel::open(QObject *context) {
    if (!m_computer)
        return;
    spawn(openQuietly(QPointer<QObject>(context), *m_computer));
}

void WatchLiveButtonModel::refresh() {
    std::optional<CloudComputer> computer;
    if (!m_executor.trimmed().isEmpty()) {
        if (!m_selfIds)
            m_selfIds = WatchLive::selfIds();
        if (WatchLive::mayWatch(m_executor, *m_selfIds))
            computer = WatchLive::watchable(m_executor, CloudComputers::instance().computers(), *m_selfIds);
    }
    if (computer == m_computer)
        return;
    m_computer = computer;
    Q_EMIT changed();
}

} // namespace qm
