#include "features/cloud/sharing/remote_session_banner.h"

#include "core/screen_requests.h"
#include "features/cloud/input/remote_input_rules.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "services/device/input/remote_input_helper.h"
#include "services/device/screen_share/screen_share_service.h"

#include <QColor>
#include <QPointer>

namespace qm {

RemoteSessionBannerHooks RemoteSessionBannerHooks::defaults() {
    RemoteSessionBannerHooks h;
    h.current = []() -> std::optional<Session> {
        const std::optional<RemoteSession> s = ScreenShareService::instance().current();
        if (!s)
            return std::nullopt;
        return Session{s->id, s->source, s->startedAt};
    };
    h.needsFullControl = [] { return ScreenShareService::instance().needsFullControl(); };
    h.clearNeedsFullControl = [] { ScreenShareService::instance().clearNeedsFullControl(); };
    h.canInstallHelper = [] { return RemoteInputHelper::instance().canInstall(); };
    h.installHelper = [] { return RemoteInputHelper::instance().install(); };
    h.stop = [](const QString &id) { spawn(ScreenShareService::instance().closeSession(id, QStringLiteral("owner"))); };
    h.snackbar = [](const QString &text) { screens::showSnackbar(text, QString(), QColor()); };
    h.watch = [](QObject *context, std::function<void()> changed) {
        QObject::connect(&ScreenShareService::instance(), &ScreenShareService::currentChanged, context, changed);
        QObject::connect(&ScreenShareService::instance(), &ScreenShareService::needsChanged, context, changed);
    };
    return h;
}

RemoteSessionBannerModel::RemoteSessionBannerModel(QObject *parent)
    : RemoteSessionBannerModel(RemoteSessionBannerHooks::defaults(), parent) {}

RemoteSessionBannerModel::RemoteSessionBannerModel(RemoteSessionBannerHooks hooks, QObject *parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_tick(new Timer(this)) {
    connect(m_tick, &Timer::timeout, this, &RemoteSessionBannerModel::ticked);
    if (m_hooks.watch)
        m_hooks.watch(this, [this] { refresh(); });
    refresh();
}

RemoteSessionBannerModel::~RemoteSessionBannerModel() = default;

void RemoteSessionBannerModel::refresh() {
    const std::optional<RemoteSessionBannerHooks::Session> session = m_hooks.current ? m_hooks.current() : std::nullopt;
    const bool needs = m_hooks.needsFullControl && m_hooks.needsFullControl();
    const bool wasShown = m_session.has_value();
    const bool same = wasShown == session.has_value() &&
                      (!session || (session->id == m_session->id && session->source == m_session->source));
    const bool sameBanner = wasShown == session.has_value() && (!session || session->id == m_session->id);
    if (!sameBanner) {
        // Another share's banner (or none): it starts not busy, and an install the
        // previous one started no longer speaks to it.
        ++m_banner;
        m_busy = false;
    }
    m_session = session;
    if (session && !m_tick->isActive())
        m_tick->startPeriodic(1000);
    else if (!session)
        m_tick->stop();
    if (!same || needs != m_needs) {
        m_needs = needs;
        Q_EMIT changed();
        Q_EMIT ticked();
    }
}

QString RemoteSessionBannerModel::elapsed() const {
    if (!m_session)
        return {};
    return remote_view::elapsedText(m_session->startedAt.msecsTo(Clock::instance().now()));
}

bool RemoteSessionBannerModel::offerFullControl() const {
    return m_session && m_needs && m_hooks.canInstallHelper && m_hooks.canInstallHelper();
}

void RemoteSessionBannerModel::stopSharing() {
    if (m_session && m_hooks.stop)
        m_hooks.stop(m_session->id);
}

void RemoteSessionBannerModel::allowFullControl() {
    if (m_busy || !offerFullControl())
        return;
    spawn(install());
}

QCoro::Task<void> RemoteSessionBannerModel::install() {
    QPointer<RemoteSessionBannerModel> self(this);
    const quint64 banner = m_banner;
    m_busy = true;
    Q_EMIT changed();
    std::optional<QString> result;
    try {
        auto installing = m_hooks.installHelper();
        result = co_await std::move(installing);
    } catch (const std::exception &e) {
        result = QString::fromUtf8(e.what());
    }
    // The banner that asked is gone: nothing is shown and the host's flag stays.
    if (!self || m_banner != banner || !m_session)
        co_return;
    m_busy = false;
    if (!result && m_hooks.clearNeedsFullControl)
        m_hooks.clearNeedsFullControl();
    if (!result)
        m_needs = false;
    Q_EMIT changed();
    if (m_hooks.snackbar)
        m_hooks.snackbar(result ? *result : QString::fromUtf8(kInstalled));
}

} // namespace qm
