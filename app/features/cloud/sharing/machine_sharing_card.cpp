#include "features/cloud/sharing/machine_sharing_card.h"

#include "platform/desktop/desktop_session.h"

#include "foundation/async.h"
#include "services/device/approvals/device_policy.h"
#include "services/local/local_service.h"
#include "services/mcp/mcp_registry.h"
#include "services/shell/cua_driver.h"

#include <QPointer>

namespace qm {

namespace {

const QString kSearch = QStringLiteral("library_search");
const QString kThumb = QStringLiteral("library_thumb");

std::optional<MachineSharingCardModel::Driver> &testDriver() {
    static std::optional<MachineSharingCardModel::Driver> driver;
    return driver;
}

bool sharingTrue(const QVariant &v) { return v.typeId() == QMetaType::Bool && v.toBool(); }

QString workflowPlural(int n) { return n == 1 ? QString() : QStringLiteral("s"); }

MachineSharingCardModel::Driver realDriver() {
    MachineSharingCardModel::Driver d;
    d.isEnrolled = [] { return CuaDriver::isEnrolled(); };
    d.probe = []() -> QCoro::Task<QVariantMap> {
        auto probing = CuaDriver::instance().probe(true);
        const CuaProbe p = co_await std::move(probing);
        co_return QVariantMap{
            {QStringLiteral("ok"), p.ok}, {QStringLiteral("level"), p.level}, {QStringLiteral("error"), p.error}};
    };
    d.enrol = []() -> QCoro::Task<QVariantMap> {
        auto enrolling = CuaDriver::instance().enrol();
        const QVariantMap answer = co_await std::move(enrolling);
        co_return answer;
    };
    d.unenrol = [] { return CuaDriver::instance().unenrol(); };
    d.reloadApps = [] { return McpRegistry::instance().load(); };
    return d;
}

} // namespace

void MachineSharingCardModel::setDriverForTests(std::optional<Driver> driver) { testDriver() = std::move(driver); }

MachineSharingCardModel::MachineSharingCardModel(QObject *parent)
    : QObject(parent), m_driver(testDriver() ? *testDriver() : realDriver()) {
    reload();
}

void MachineSharingCardModel::reload() { spawn(load()); }

QCoro::Task<void> MachineSharingCardModel::load() {
    QPointer<MachineSharingCardModel> self(this);
    m_loading = true;
    Q_EMIT changed();
    DevicePolicy &policy = DevicePolicy::instance();
    auto loadingPolicy = policy.load();
    co_await std::move(loadingPolicy);
    if (!self)
        co_return;
    const bool shared =
        policy.effectiveMode(kSearch) == CapabilityMode::allow && policy.effectiveMode(kThumb) == CapabilityMode::allow;
    const bool on = m_driver.isEnrolled && m_driver.isEnrolled();
    std::optional<QString> level;
    std::optional<QString> driverError;
    if (on && m_driver.probe) {
        auto probing = m_driver.probe();
        const QVariantMap probe = co_await std::move(probing);
        if (!self)
            co_return;
        level = probe.value(QStringLiteral("level")).toString();
        if (!sharingTrue(probe.value(QStringLiteral("ok"))))
            driverError = probe.value(QStringLiteral("error")).toString();
    }
    State s;
    try {
        auto asking = LocalService::instance().invoke(QStringLiteral("node.status"), {}, kStatusMs);
        const QVariantMap status = co_await std::move(asking);
        if (!self)
            co_return;
        const QVariant roles = status.value(QStringLiteral("roles"));
        s.compute =
            roles.typeId() == QMetaType::QVariantMap && sharingTrue(roles.toMap().value(QStringLiteral("compute")));
        s.managed = sharingTrue(status.value(QStringLiteral("managed")));
        const QVariant device = status.value(QStringLiteral("device"));
        if (device.typeId() == QMetaType::QVariantMap)
            s.deviceName = device.toMap().value(QStringLiteral("name")).toString();
        auto cataloguing = LocalService::instance().invoke(QStringLiteral("gen.catalog"), {}, kCatalogMs);
        const QVariantMap catalog = co_await std::move(cataloguing);
        if (!self)
            co_return;
        const QVariant recipes = catalog.value(QStringLiteral("recipes"));
        if (recipes.typeId() == QMetaType::QVariantList) {
            const QVariantList list = recipes.toList();
            s.workflows = int(list.size());
            for (const QVariant &r : list) {
                if (r.typeId() == QMetaType::QVariantMap && sharingTrue(r.toMap().value(QStringLiteral("ready"))))
                    ++s.readyWorkflows;
            }
        }
        const QVariant comfy = catalog.value(QStringLiteral("comfy"));
        s.generatorRunning =
            comfy.typeId() == QMetaType::QVariantMap && sharingTrue(comfy.toMap().value(QStringLiteral("running")));
    } catch (const LocalServiceException &e) {
        s.serviceError = e.kind() == LocalServiceError::unavailable
                             ? QStringLiteral("The Quillmere service is not running on this computer.")
                             : e.message();
    } catch (const std::exception &e) {
        s.serviceError = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    m_libraryShared = shared;
    m_computerOn = on;
    m_driverLevel = level;
    m_driverError = driverError;
    apply(s);
    m_loading = false;
    Q_EMIT changed();
}

void MachineSharingCardModel::apply(const State &s) {
    m_compute = s.compute;
    m_managed = s.managed;
    m_deviceName = s.deviceName;
    m_serviceError = s.serviceError;
    m_workflows = s.workflows;
    m_readyWorkflows = s.readyWorkflows;
    m_generatorRunning = s.generatorRunning;
}

void MachineSharingCardModel::setStateForTests(const State &state, bool computerOn, std::optional<QString> level,
                                               std::optional<QString> driverError) {
    apply(state);
    m_computerOn = computerOn;
    m_driverLevel = std::move(level);
    m_driverError = std::move(driverError);
    m_loading = false;
    Q_EMIT changed();
}

QString MachineSharingCardModel::title() const {
    if (m_deviceName && !m_deviceName->isEmpty())
        return QStringLiteral("Share this computer · ") + *m_deviceName;
    return QStringLiteral("Share this computer");
}

bool MachineSharingCardModel::modelsEnabled() const {
    return !m_loading && !m_modelsBusy && !m_serviceError && !m_managed && m_compute.has_value();
}

QString MachineSharingCardModel::modelsLine() const {
    if (m_serviceError)
        return *m_serviceError;
    if (m_managed)
        return QStringLiteral(
            "Set by this machine's service configuration (QUILLMERE_NODE_ROLES), so it cannot be changed here.");
    if (compute() && !m_generatorRunning)
        return QStringLiteral("On. ComfyUI is not running yet — it starts when a generation needs it, or you can "
                              "start it yourself.");
    if (compute())
        return QStringLiteral("On. ComfyUI is running · ") + QString::number(m_readyWorkflows) +
               QStringLiteral(" of ") + QString::number(m_workflows) + QStringLiteral(" workflow") +
               workflowPlural(m_workflows) + QStringLiteral(" ready to use.");
    if (m_workflows == 0)
        return QStringLiteral(
            "Needs ComfyUI installed on this computer. Nothing is started or downloaded while this is off.");
    return QString::number(m_workflows) + QStringLiteral(" workflow") + workflowPlural(m_workflows) +
           QStringLiteral(" found here. Turn this on to use them from the board and the image editor, free.");
}

QString MachineSharingCardModel::libraryLine() const {
    return m_libraryShared ? QStringLiteral("On. Your other devices can search this library and see thumbnails while "
                                            "this app is running. Files stay on this computer.")
                           : QStringLiteral("Off. Only this computer can see this library. Turn it on to search it "
                                            "from your phone or the web.");
}

QString MachineSharingCardModel::sessionNotice() const {
    return platform::waylandLimitsNotice(platform::isWaylandSession());
}

QString MachineSharingCardModel::computerLine() const {
    if (m_driverError && !m_driverError->isEmpty())
        return *m_driverError;
    if (!m_computerOn)
        return QStringLiteral("Off. When on, your companion can open apps on this computer and click and type in "
                              "them — including when you ask from your phone. It works in the background without "
                              "taking your mouse.");
    const QString level = m_driverLevel.value_or(QString());
    if (level == QLatin1String("win-uia") || level == QLatin1String("mac-ax"))
        return QStringLiteral("On. Full control of apps on this computer.");
    if (level == QLatin1String("x11"))
        return QStringLiteral("On. Most apps can be driven; a few toolkits only accept input while they are in front.");
    if (level == QLatin1String("wayland-limited"))
        return QStringLiteral("On, with limits. Wayland does not let anything type into a window that is behind "
                              "another one, so some tasks will need the app in front.");
    return QStringLiteral("On.");
}

void MachineSharingCardModel::setCompute(bool on) { spawn(setComputeNow(on)); }

QCoro::Task<void> MachineSharingCardModel::setComputeNow(bool on) {
    QPointer<MachineSharingCardModel> self(this);
    m_modelsBusy = true;
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        auto setting = LocalService::instance().invoke(QStringLiteral("node.setRoles"),
                                                       {{QStringLiteral("compute"), on}}, kRolesMs);
        const QVariantMap answer = co_await std::move(setting);
        if (!self)
            co_return;
        const QVariant roles = answer.value(QStringLiteral("roles"));
        m_compute =
            roles.typeId() == QMetaType::QVariantMap ? sharingTrue(roles.toMap().value(QStringLiteral("compute"))) : on;
        Q_EMIT snack(on ? QStringLiteral("This computer will now run generations for your account")
                        : QStringLiteral("Stopped serving models from this computer"));
        reload();
    } catch (const LocalServiceException &e) {
        if (self)
            Q_EMIT messageRequested(QStringLiteral("Could not change that"), e.message());
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        m_modelsBusy = false;
        Q_EMIT changed();
    }
    if (failure)
        std::rethrow_exception(failure); // to the application's error hook
}

void MachineSharingCardModel::setLibraryShared(bool on) { spawn(setLibrarySharedNow(on)); }

void MachineSharingCardModel::answerConfirm(bool allow) {
    if (std::function<void(bool)> waiting = std::exchange(m_confirm, {}))
        waiting(allow);
}

QCoro::Task<void> MachineSharingCardModel::setLibrarySharedNow(bool on) {
    QPointer<MachineSharingCardModel> self(this);
    if (on) {
        Completer<bool> answer;
        m_confirm = [answer](bool allow) mutable { answer.complete(allow); };
        Q_EMIT confirmRequested(
            QStringLiteral("Let your other devices browse this library?"),
            QStringLiteral("Your phone, the web app and your other computers will be able to search this library and "
                           "see thumbnails from it, while this app is running.\n\nFiles are NOT uploaded and nothing "
                           "is made public — this only lets devices signed in to your own account look at what is "
                           "here. You can turn it off at any time."));
        const bool allowed = co_await answer;
        if (!self || !allowed)
            co_return;
    }
    m_libraryBusy = true;
    Q_EMIT changed();
    const CapabilityMode mode = on ? CapabilityMode::allow : CapabilityMode::off;
    QString failure;
    try {
        auto first = DevicePolicy::instance().setMode(kSearch, mode);
        co_await std::move(first);
        auto second = DevicePolicy::instance().setMode(kThumb, mode);
        co_await std::move(second);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (failure.isEmpty()) {
        m_libraryShared = on;
        Q_EMIT snack(on ? QStringLiteral("Your other devices can now browse this library")
                        : QStringLiteral("This library is no longer shared with your other devices"));
    } else {
        Q_EMIT messageRequested(QStringLiteral("Could not change that"), failure);
    }
    m_libraryBusy = false;
    Q_EMIT changed();
}

void MachineSharingCardModel::setComputer(bool on) { spawn(setComputerNow(on)); }

QCoro::Task<void> MachineSharingCardModel::setComputerNow(bool on) {
    QPointer<MachineSharingCardModel> self(this);
    m_computerBusy = true;
    m_driverError.reset();
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        if (on) {
            auto enrolling = m_driver.enrol();
            const QVariantMap answer = co_await std::move(enrolling);
            if (!self)
                co_return;
            if (!sharingTrue(answer.value(QStringLiteral("ok")))) {
                m_computerOn = false;
                const QString error = answer.value(QStringLiteral("error")).toString();
                m_driverError = error.isEmpty() ? QStringLiteral("Could not turn this on.") : error;
                m_computerBusy = false;
                Q_EMIT changed();
                co_return;
            }
            m_computerOn = true;
            m_driverLevel = answer.value(QStringLiteral("level")).toString();
        } else {
            auto unenrolling = m_driver.unenrol();
            co_await std::move(unenrolling);
            if (!self)
                co_return;
            m_computerOn = false;
        }
        Q_EMIT changed();
        if (m_driver.reloadApps) {
            auto reloading = m_driver.reloadApps();
            co_await std::move(reloading);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        m_computerBusy = false;
        Q_EMIT changed();
    }
    if (failure)
        std::rethrow_exception(failure); // to the application's error hook
}

} // namespace qm
