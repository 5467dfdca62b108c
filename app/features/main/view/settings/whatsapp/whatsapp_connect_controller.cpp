#include "features/main/view/settings/whatsapp/whatsapp_connect_controller.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "services/local/avatar_whatsapp.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>

namespace qm {

namespace {

QString whatsappDigits(const QString &text) {
    QString digits;
    for (const QChar c : text) {
        if (c.isDigit())
            digits += c;
    }
    return digits;
}

} // namespace

WhatsAppConnectController::WhatsAppConnectController(QObject *parent) : QObject(parent) {}

WhatsAppConnectController::~WhatsAppConnectController() = default;

void WhatsAppConnectController::setPhone(const QString &phone) {
    if (phone == m_phone)
        return;
    m_phone = phone;
    Q_EMIT changed();
}

QString WhatsAppConnectController::view() const {
    if (m_done)
        return QStringLiteral("connected");
    return m_code.isEmpty() ? QStringLiteral("form") : QStringLiteral("code");
}

QString WhatsAppConnectController::title() const {
    if (m_done)
        return QStringLiteral("Connected");
    if (!m_code.isEmpty())
        return QStringLiteral("Enter this code in WhatsApp");
    return m_relink ? QStringLiteral("Link ") + m_name + QStringLiteral("'s WhatsApp again")
                    : QStringLiteral("Connect WhatsApp to ") + m_name;
}

QString WhatsAppConnectController::validText() const {
    if (m_secondsLeft <= 0)
        return QStringLiteral("This code expired.");
    return QStringLiteral("Valid for %1:%2 · waiting for WhatsApp...")
        .arg(m_secondsLeft / 60)
        .arg(m_secondsLeft % 60, 2, 10, QLatin1Char('0'));
}

QString WhatsAppConnectController::doneLine() const {
    return m_name + QStringLiteral(" can now read your chats when you ask, and drafts messages you send with one tap.");
}

void WhatsAppConnectController::setup(const QString &avatarId, const QString &name, const QVariantList &accounts,
                                      const QString &number, bool relink) {
    stopTimers();
    m_avatarId = avatarId;
    m_name = name;
    m_phone = number;
    m_relink = relink;
    m_code.clear();
    m_error.clear();
    m_busy.clear();
    m_secondsLeft = 0;
    m_done = false;
    m_closed = false;
    m_accounts.clear();
    for (const QVariant &account : accounts) {
        QVariantMap row = account.toMap();
        row.insert(QStringLiteral("button"), QStringLiteral("Use for ") + name);
        m_accounts.append(row);
    }
    Q_EMIT changed();
}

void WhatsAppConnectController::requestCode() {
    if (!m_busy.isEmpty() || m_done)
        return;
    const QString digits = whatsappDigits(m_phone);
    if (digits.size() < 8 || digits.size() > 15) {
        m_error = QStringLiteral("Enter the WhatsApp number with its country code.");
        Q_EMIT changed();
        return;
    }
    spawn(askForCode());
}

QCoro::Task<void> WhatsAppConnectController::askForCode() {
    QPointer<WhatsAppConnectController> self(this);
    m_busy = QStringLiteral("code");
    m_error.clear();
    Q_EMIT changed();
    auto linking = AvatarWhatsApp::link(m_avatarId, m_name, whatsappDigits(m_phone));
    const QVariantMap answer = co_await std::move(linking);
    if (!self || m_closed)
        co_return;
    m_busy.clear();
    const QVariant already = answer.value(QStringLiteral("alreadyLinked"));
    if (already.typeId() == QMetaType::Bool && already.toBool()) {
        stopTimers();
        m_done = true;
        Q_EMIT changed();
        co_return;
    }
    const QString code = answer.value(QStringLiteral("code")).toString();
    if (!answer.contains(QStringLiteral("_error")) && !code.isEmpty()) {
        m_code = code;
        const QVariant expires = answer.value(QStringLiteral("expiresInSeconds"));
        m_secondsLeft = expires.isValid() && !expires.isNull() ? static_cast<int>(expires.toDouble()) : kDefaultSeconds;
        stopTimers();
        m_ticker = std::make_unique<Timer>();
        connect(m_ticker.get(), &Timer::timeout, this, [this] {
            if (m_secondsLeft > 0) {
                --m_secondsLeft;
                Q_EMIT changed();
            }
        });
        m_ticker->startPeriodic(kTickMs);
        m_poller = std::make_unique<Timer>();
        connect(m_poller.get(), &Timer::timeout, this, [this] {
            if (m_secondsLeft <= 0) {
                m_poller->stop();
                return;
            }
            spawn(poll());
        });
        m_poller->startPeriodic(kPollMs);
    } else {
        m_error = answer.contains(QStringLiteral("_error")) ? answer.value(QStringLiteral("_error")).toString()
                                                            : AvatarWhatsApp::linkErrorWords(QVariant());
    }
    Q_EMIT changed();
}

QCoro::Task<void> WhatsAppConnectController::poll() {
    QPointer<WhatsAppConnectController> self(this);
    auto asking = AvatarWhatsApp::view(m_avatarId);
    const AvatarWhatsAppView view = co_await std::move(asking);
    if (!self || m_closed || m_done)
        co_return;
    if (view.account && view.account->linked) {
        stopTimers();
        m_done = true;
        Q_EMIT changed();
    }
}

void WhatsAppConnectController::useAccount(const QString &accountId) {
    if (!m_busy.isEmpty() || m_done)
        return;
    spawn(assign(accountId));
}

QCoro::Task<void> WhatsAppConnectController::assign(QString accountId) {
    QPointer<WhatsAppConnectController> self(this);
    m_busy = QStringLiteral("use:") + accountId;
    m_error.clear();
    Q_EMIT changed();
    auto giving = AvatarWhatsApp::assign(accountId, m_avatarId, m_name);
    const std::optional<QString> failure = co_await std::move(giving);
    if (!self || m_closed)
        co_return;
    m_busy.clear();
    if (!failure) {
        stopTimers();
        m_done = true;
    } else {
        static const QRegularExpression kRpcPrefix(QStringLiteral("^RpcError:\\s*"));
        m_error = QString(*failure).remove(kRpcPrefix);
    }
    Q_EMIT changed();
}

QString WhatsAppConnectController::copyCode() {
    const QString copied = QString(m_code).remove(QLatin1Char('-'));
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(copied);
    return copied;
}

void WhatsAppConnectController::close() {
    m_closed = true;
    stopTimers();
}

void WhatsAppConnectController::stopTimers() {
    m_ticker.reset();
    m_poller.reset();
}

} // namespace qm
