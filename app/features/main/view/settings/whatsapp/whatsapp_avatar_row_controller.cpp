#include "features/main/view/settings/whatsapp/whatsapp_avatar_row_controller.h"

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
        say(QStringLiteral("Couldn't reconnect yet. Check this computer is online and signed in, then try again."));
        co_return;
    }
    Q_EMIT changed();
}

// Every message of the row and its manage sheet is a snack bar with the text alone.
void WhatsAppAvatarRowController::say(const QString &message) {
    m_lastMessage = message;
    QmToast::instance().showBottomSnackbar(message, QString());
    Q_EMIT changed();
}

namespace {

QString whatsappAccountLine(const WhatsAppAccount &account) {
    QStringList parts;
    const QString number = AvatarWhatsAppView::formatPhone(account.number);
    if (!number.isEmpty())
        parts << number;
    if (!account.label.isEmpty())
        parts << account.label;
    return parts.join(QStringLiteral(" · "));
}

} // namespace

QVariantList WhatsAppAvatarRowController::unassignedRows() const {
    QVariantList rows;
    for (const WhatsAppAccount &account : m_view.unassignedAccounts)
        rows.append(
            QVariantMap{{QStringLiteral("id"), account.id}, {QStringLiteral("line"), whatsappAccountLine(account)}});
    return rows;
}

QString WhatsAppAvatarRowController::ownNumber() const {
    return m_view.account && m_view.account->number ? *m_view.account->number : QString();
}

QString WhatsAppAvatarRowController::manageNumberLine() const {
    return m_manageView.account ? whatsappAccountLine(*m_manageView.account) : QString();
}

QString WhatsAppAvatarRowController::manageStatus() const {
    if (m_manageView.state == WhatsAppRowState::connected)
        return QStringLiteral("Connected. ") + shownName() + QStringLiteral(" can read your chats when you ask.");
    if (m_manageView.state == WhatsAppRowState::connecting)
        return QStringLiteral("Linked, waiting for WhatsApp. Keep your phone online.");
    return {};
}

void WhatsAppAvatarRowController::connectClosed(bool success) {
    QPointer<WhatsAppAvatarRowController> self(this);
    auto after = [](QPointer<WhatsAppAvatarRowController> row, bool linked) -> QCoro::Task<void> {
        co_await row->refresh();
        if (row && linked)
            row->say(row->shownName() + QStringLiteral("'s WhatsApp is connected."));
    };
    spawn(after(self, success));
}

bool WhatsAppAvatarRowController::openManage() {
    if (!canManage())
        return false;
    m_manageView = m_view;
    m_manageOpen = true;
    m_awareness = m_view.account->awareness;
    m_manageBusy.clear();
    Q_EMIT changed();
    return true;
}

void WhatsAppAvatarRowController::manageClosed() {
    m_manageOpen = false;
    m_manageBusy.clear();
    Q_EMIT changed();
    spawn(refresh());
}

void WhatsAppAvatarRowController::unlink() {
    if (m_manageOpen && m_manageBusy.isEmpty())
        spawn(runManage(QStringLiteral("unlink")));
}

void WhatsAppAvatarRowController::removeFromAvatar() {
    if (m_manageOpen && m_manageBusy.isEmpty())
        spawn(runManage(QStringLiteral("remove")));
}

void WhatsAppAvatarRowController::learn() {
    if (m_manageOpen && m_manageBusy.isEmpty() && managePersonal())
        spawn(runManage(QStringLiteral("learn")));
}

QCoro::Task<void> WhatsAppAvatarRowController::runManage(QString marker) {
    QPointer<WhatsAppAvatarRowController> self(this);
    m_manageBusy = marker;
    Q_EMIT changed();
    const QString account = m_manageView.account->id;
    if (marker == QLatin1String("learn")) {
        auto learning = AvatarWhatsApp::learn(m_avatarId);
        const QString words = co_await std::move(learning);
        if (!self || !m_manageOpen)
            co_return;
        m_manageBusy.clear();
        say(words);
        co_return;
    }
    std::optional<QString> failure;
    if (marker == QLatin1String("unlink")) {
        auto unlinking = AvatarWhatsApp::unlink(account);
        failure = co_await std::move(unlinking);
    } else {
        auto taking = AvatarWhatsApp::unassign(account);
        failure = co_await std::move(taking);
    }
    if (!self || !m_manageOpen)
        co_return;
    m_manageBusy.clear();
    Q_EMIT changed();
    if (failure)
        say(*failure);
    else
        Q_EMIT manageFinished();
}

void WhatsAppAvatarRowController::setAwareness(bool on) {
    if (!m_manageOpen || !m_manageBusy.isEmpty() || !managePersonal() || on == m_awareness)
        return;
    spawn(writeAwareness(on));
}

QCoro::Task<void> WhatsAppAvatarRowController::writeAwareness(bool on) {
    QPointer<WhatsAppAvatarRowController> self(this);
    const bool before = m_awareness;
    m_awareness = on;
    Q_EMIT changed();
    auto writing = AvatarWhatsApp::setAwareness(m_manageView.account->id, on);
    const std::optional<QString> failure = co_await std::move(writing);
    if (!self || !m_manageOpen || !failure)
        co_return;
    m_awareness = before;
    say(*failure);
}

} // namespace qm
