#include "features/main/view/settings/whatsapp_avatar_row_controller.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "services/local/avatar_whatsapp.h"
#include "widgets/toast/qm_toast.h"

#include <QPointer>

namespace qm {

WhatsAppAvatarRowController::WhatsAppAvatarRowController(QObject *parent) : QObject(parent) {}

WhatsAppAvatarRowController::~WhatsAppAvatarRowController() = default;

void WhatsAppAvatarRowController::setAvatarId(const QString &id) {
    if (id == m_avatarId)
        return;
    m_avatarId = id;
    Q_EMIT changed();
}

void WhatsAppAvatarRowController::setAvatarName(const QString &name) {
    if (name == m_avatarName)
        return;
    m_avatarName = name;
    Q_EMIT changed();
}

QString WhatsAppAvatarRowController::shownName() const {
    const QString name = m_avatarName.trimmed();
    return name.isEmpty() ? QStringLiteral("This avatar") : name;
}

QString WhatsAppAvatarRowController::state() const {
    switch (m_view.state) {
    case WhatsAppRowState::checking:
        return QStringLiteral("checking");
    case WhatsAppRowState::connected:
        return QStringLiteral("connected");
    case WhatsAppRowState::connecting:
        return QStringLiteral("connecting");
    case WhatsAppRowState::computerOffline:
        return QStringLiteral("computerOffline");
    case WhatsAppRowState::loggedOut:
        return QStringLiteral("loggedOut");
    case WhatsAppRowState::notConnected:
        return QStringLiteral("notConnected");
    case WhatsAppRowState::unknown:
        return QStringLiteral("unknown");
    }
    return {};
}

QString WhatsAppAvatarRowController::actionLabel() const {
    switch (m_view.state) {
    case WhatsAppRowState::unknown:
        return QStringLiteral("Try again");
    case WhatsAppRowState::notConnected:
        return QStringLiteral("Connect");
    case WhatsAppRowState::loggedOut:
        return QStringLiteral("Link again");
    case WhatsAppRowState::computerOffline:
        return QStringLiteral("Reconnect");
    default:
        return {};
    }
}

bool WhatsAppAvatarRowController::canManage() const {
    return m_view.account &&
           (m_view.state == WhatsAppRowState::connected || m_view.state == WhatsAppRowState::connecting);
}

void WhatsAppAvatarRowController::start() {
    if (m_timer || m_avatarId.isEmpty())
        return;
    m_timer = std::make_unique<Timer>();
    connect(m_timer.get(), &Timer::timeout, this, [this] { spawn(refresh()); });
    m_timer->startPeriodic(kRefreshMs);
    spawn(refresh());
}

QCoro::Task<void> WhatsAppAvatarRowController::refresh() {
    QPointer<WhatsAppAvatarRowController> self(this);
    auto asking = AvatarWhatsApp::view(m_avatarId);
    const AvatarWhatsAppView view = co_await std::move(asking);
    if (!self)
        co_return;
    m_view = view;
    Q_EMIT changed();
}

void WhatsAppAvatarRowController::act() {
    if (m_busy)
        return;
    switch (m_view.state) {
    case WhatsAppRowState::unknown:
        m_view = AvatarWhatsAppView{};
        Q_EMIT changed();
        spawn(refresh());
        break;
    case WhatsAppRowState::notConnected:
    case WhatsAppRowState::loggedOut:
        Q_EMIT connectRequested(m_view.state == WhatsAppRowState::loggedOut);
        break;
    case WhatsAppRowState::computerOffline:
        spawn(reconnect());
        break;
    default:
        break;
    }
}

QCoro::Task<void> WhatsAppAvatarRowController::reconnect() {
    QPointer<WhatsAppAvatarRowController> self(this);
    m_busy = true;
    Q_EMIT changed();
    auto repairing = AvatarWhatsApp::reconnect();
    const bool repaired = co_await std::move(repairing);
    if (!self)
        co_return;
    co_await delay(kReconnectLookMs);
    if (!self)
        co_return;
    co_await refresh();
    if (!self)
        co_return;
    m_busy = false;
    if (!repaired || m_view.state == WhatsAppRowState::computerOffline) {
        m_lastMessage =
            QStringLiteral("Couldn't reconnect yet. Check this computer is online and signed in, then try again.");
        QmToast::instance().showInfoToast(m_lastMessage);
    }
    Q_EMIT changed();
}

} // namespace qm
