#include "features/connections/email_forward_card.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>

#include <cmath>

namespace qm {

namespace {

QString trimmedText(const QVariant &v) {
    if (!v.isValid() || v.isNull())
        return {};
    return v.toString().trimmed();
}

} // namespace

EmailForwardHooks EmailForwardHooks::defaults() {
    EmailForwardHooks h;
    h.call = [](QByteArray method, QString subPath, std::optional<QVariantMap> body) -> QCoro::Task<Reply> {
        const QString path = QStringLiteral("/api/v1/asks/") + subPath;
        ApiResponse response;
        if (method == "POST") {
            auto posting = ApiClient::post(path, body.value_or(QVariantMap()), {}, EmailForwardCardModel::kTimeoutMs);
            response = co_await std::move(posting);
        } else if (method == "DELETE") {
            auto deleting = ApiClient::del(path, EmailForwardCardModel::kTimeoutMs);
            response = co_await std::move(deleting);
        } else {
            auto getting = ApiClient::get(path, {}, EmailForwardCardModel::kTimeoutMs);
            response = co_await std::move(getting);
        }
        co_return Reply{response.statusCode, response.body};
    };
    h.storedProvider = []() -> std::optional<QString> {
        const QVariant v =
            platform::Platform::instance().preferences().get(QString::fromLatin1(EmailForwardCardModel::kProviderKey));
        if (v.typeId() != QMetaType::QString)
            return std::nullopt;
        return v.toString();
    };
    h.storeProvider = [](const QString &key) {
        platform::Platform::instance().preferences().setString(QString::fromLatin1(EmailForwardCardModel::kProviderKey),
                                                               key);
    };
    h.copy = [](const QString &text) {
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return false;
        QGuiApplication::clipboard()->setText(text);
        return true;
    };
    h.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return h;
}

EmailForwardCardModel::EmailForwardCardModel(EmailForwardHooks hooks, QObject *parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_pollTimer(new Timer(this)), m_copiedTimer(new Timer(this)) {
    connect(m_pollTimer, &Timer::timeout, this, [this] {
        m_pollTimer->stop();
        spawn(poll());
    });
}

EmailForwardCardModel::~EmailForwardCardModel() { close(); }

const QStringList &EmailForwardCardModel::providerKeys() {
    static const QStringList keys{QStringLiteral("gmail"), QStringLiteral("outlook"), QStringLiteral("yahoo"),
                                  QStringLiteral("icloud"), QStringLiteral("other")};
    return keys;
}

QString EmailForwardCardModel::failureMessage(int status, const QByteArray &body) {
    if (status == 401)
        return QString::fromUtf8(kSignIn);
    if (const std::optional<QVariantMap> map = json::decodeMap(body)) {
        for (const char *key : {"statusMessage", "detail", "message"}) {
            const QVariant v = map->value(QString::fromLatin1(key));
            if (v.typeId() == QMetaType::QString && !v.toString().isEmpty() && v.toString().size() <= 240)
                return v.toString();
        }
    }
    return QString::fromUtf8(kWentWrong);
}

bool EmailForwardCardModel::isYahooLink(const QString &link) {
    static const QStringList domains{
        QStringLiteral("yahoo.com"),   QStringLiteral("yahoo.net"),   QStringLiteral("yahooinc.com"),
        QStringLiteral("yahoo.co.uk"), QStringLiteral("yahoo.co.jp"), QStringLiteral("yahoo.fr"),
        QStringLiteral("yahoo.de"),    QStringLiteral("ymail.com"),   QStringLiteral("rocketmail.com")};
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https"))
        return false;
    const QString host = url.host().toLower();
    for (const QString &d : domains) {
        if (host == d || host.endsWith(QLatin1Char('.') + d))
            return true;
    }
    return false;
}

QVariantList EmailForwardCardModel::providers() {
    return {QVariantMap{{QStringLiteral("key"), QStringLiteral("gmail")},
                        {QStringLiteral("label"), QStringLiteral("Gmail")}},
            QVariantMap{{QStringLiteral("key"), QStringLiteral("outlook")},
                        {QStringLiteral("label"), QStringLiteral("Outlook")}},
            QVariantMap{{QStringLiteral("key"), QStringLiteral("yahoo")},
                        {QStringLiteral("label"), QStringLiteral("Yahoo")}},
            QVariantMap{{QStringLiteral("key"), QStringLiteral("icloud")},
                        {QStringLiteral("label"), QStringLiteral("iCloud")}},
            QVariantMap{{QStringLiteral("key"), QStringLiteral("other")},
                        {QStringLiteral("label"), QStringLiteral("Other")}}};
}

QVariantMap EmailForwardCardModel::guide() const {
    const QString copyStep = QStringLiteral("Copy your address above.");
    auto make = [](bool computer, QStringList steps, const char *label, const char *url, int at, const char *caveat) {
        return QVariantMap{{QStringLiteral("needsComputer"), computer},
                           {QStringLiteral("steps"), steps},
                           {QStringLiteral("buttonLabel"), QString::fromUtf8(label)},
                           {QStringLiteral("buttonUrl"), QString::fromUtf8(url)},
                           {QStringLiteral("buttonStep"), at},
                           {QStringLiteral("caveat"), QString::fromUtf8(caveat)}};
    };
    if (m_provider == QLatin1String("outlook"))
        return make(true,
                    {copyStep,
                     QStringLiteral("Open Outlook's forwarding settings (Outlook.com, Hotmail or Live) and turn on "
                                    "Enable forwarding."),
                     QStringLiteral("Paste your address, tick Keep a copy of forwarded messages, and click Save.")},
                    "Open Outlook forwarding settings", "https://outlook.live.com/mail/0/options/mail/forwarding", 1,
                    "Work or school Microsoft 365 accounts may block forwarding to outside addresses. If no mail "
                    "arrives, ask your IT team.");
    if (m_provider == QLatin1String("yahoo"))
        return make(true,
                    {copyStep,
                     QStringLiteral("In Yahoo Mail, click Settings (the gear), then More Settings, then Mailboxes, "
                                    "then your Yahoo address."),
                     QStringLiteral("Under Forwarding, paste your address and click Verify."),
                     QStringLiteral("Yahoo sends a link here. A Finish in Yahoo button shows up on this card. Open "
                                    "it, then click Save in Yahoo.")},
                    "", "", -1, "Yahoo may only allow forwarding with a Yahoo Mail Plus plan.");
    if (m_provider == QLatin1String("icloud"))
        return make(
            true,
            {copyStep, QStringLiteral("Go to iCloud Mail on the web (icloud.com/mail) and sign in."),
             QStringLiteral("Click the settings button above your mailboxes, choose Settings, then Forwarding."),
             QStringLiteral("Tick Forward my email to, paste your address, and click Save or Done.")},
            "", "", -1, "");
    if (m_provider == QLatin1String("other"))
        return make(false,
                    {copyStep,
                     QStringLiteral("In your email settings, look for Forwarding (sometimes under Rules or Filters)."),
                     QStringLiteral("Forward a copy of all incoming mail to your address, and keep a copy in your "
                                    "inbox.")},
                    "", "", -1,
                    "Work accounts may block forwarding to outside addresses. If no mail arrives, ask your IT team.");
    return make(true,
                {copyStep,
                 QStringLiteral("Open Gmail forwarding settings, click Add a forwarding address, paste it, then click "
                                "Next and Proceed."),
                 QStringLiteral("Gmail sends a code here. I'll confirm it for you, or show it here for you to type in "
                                "Gmail."),
                 QStringLiteral("Choose Forward a copy of incoming mail, then click Save Changes at the bottom.")},
                "Open Gmail forwarding settings", "https://mail.google.com/mail/u/0/#settings/fwdandpop", 1, "");
}

void EmailForwardCardModel::press(const QString &action, const QString &sender, bool value) {
    if (action == QLatin1String("get"))
        spawn(getAddress());
    else if (action == QLatin1String("rotate"))
        spawn(rotate());
    else if (action == QLatin1String("off"))
        spawn(turnOff());
    else if (action == QLatin1String("block"))
        spawn(block(sender, value));
    else if (action == QLatin1String("decide"))
        spawn(decide(sender, value));
    else if (action == QLatin1String("retry"))
        spawn(load(false));
}

QString EmailForwardCardModel::address() const { return trimmedText(m_status.value(QStringLiteral("address"))); }

QString EmailForwardCardModel::state() const {
    if (address().isEmpty())
        return QStringLiteral("not_set");
    const QString s = trimmedText(m_status.value(QStringLiteral("status")));
    return s.isEmpty() ? QStringLiteral("waiting_for_gmail") : s;
}

bool EmailForwardCardModel::isWorking() const {
    const QString s = state();
    return s == QLatin1String("confirmed") || s == QLatin1String("active");
}

QString EmailForwardCardModel::code() const { return trimmedText(m_status.value(QStringLiteral("confirm_code"))); }

std::optional<QUrl> EmailForwardCardModel::confirmLink() const {
    const QString link = trimmedText(m_status.value(QStringLiteral("confirm_link")));
    if (!isYahooLink(link))
        return std::nullopt;
    return QUrl(link);
}

qint64 EmailForwardCardModel::caught() const {
    const QVariant v = m_status.value(QStringLiteral("asks_caught_7d"));
    const int type = v.typeId();
    const bool number = type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Double ||
                        type == QMetaType::UInt || type == QMetaType::ULongLong;
    if (!number || v.toDouble() <= 0)
        return 0;
    return static_cast<qint64>(std::floor(v.toDouble()));
}

QStringList EmailForwardCardModel::pending() const {
    QStringList out;
    for (const QVariant &v : m_status.value(QStringLiteral("pending_from")).toList()) {
        if (v.isNull() || v.toString().trimmed().isEmpty())
            continue;
        out << v.toString();
    }
    return out;
}

QVariantList EmailForwardCardModel::senders() const {
    QVariantList out;
    for (const QVariant &v : m_status.value(QStringLiteral("senders")).toList()) {
        if (v.typeId() != QMetaType::QVariantMap || trimmedText(v.toMap().value(QStringLiteral("sender"))).isEmpty())
            continue;
        out << v;
    }
    return out;
}

QVariantMap EmailForwardCardModel::pill() const {
    const QString s = state();
    auto make = [](const char *text, const char *colour) {
        return QVariantMap{{QStringLiteral("text"), QString::fromUtf8(text)},
                           {QStringLiteral("colour"), QString::fromLatin1(colour)}};
    };
    if (s == QLatin1String("waiting_for_gmail"))
        return m_provider == QLatin1String("gmail") ? make("Waiting for Gmail", "amber")
                                                    : make("Waiting for your first email", "amber");
    if (s == QLatin1String("confirm_link"))
        return make("Finish in Yahoo", "cyan");
    if (s == QLatin1String("confirm_code"))
        return code().isEmpty() ? make("Waiting for Gmail", "amber") : make("Type this code in Gmail", "cyan");
    if (isWorking())
        return make("Working", "green");
    if (s == QLatin1String("paused"))
        return make("Paused", "muted");
    return make("Not set up", "muted");
}

qint64 EmailForwardCardModel::pollInterval() const {
    const QString s = state();
    return s == QLatin1String("waiting_for_gmail") || s == QLatin1String("confirm_code") ||
                   s == QLatin1String("confirm_link")
               ? kConfirmPollMs
               : kPollMs;
}

void EmailForwardCardModel::start() {
    if (m_hooks.storedProvider) {
        try {
            const std::optional<QString> stored = m_hooks.storedProvider();
            if (stored && providerKeys().contains(*stored))
                m_provider = *stored;
        } catch (...) {
        }
    }
    spawn(startLoad());
}

QCoro::Task<void> EmailForwardCardModel::startLoad() {
    QPointer<EmailForwardCardModel> self(this);
    auto loading = load(false);
    co_await std::move(loading);
    if (self)
        schedule();
}

void EmailForwardCardModel::close() {
    m_closed = true;
    m_pollTimer->stop();
    m_copiedTimer->stop();
}

QCoro::Task<std::optional<QVariant>> EmailForwardCardModel::call(QByteArray method, QString subPath,
                                                                 std::optional<QVariantMap> body) {
    EmailForwardHooks::Reply reply;
    try {
        auto calling = m_hooks.call(method, subPath, body);
        reply = co_await std::move(calling);
    } catch (...) {
        throw EmailForwardError(QString::fromUtf8(kUnreachable));
    }
    if (reply.status >= 200 && reply.status < 300) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(reply.body, &error);
        if (error.error != QJsonParseError::NoError)
            co_return std::nullopt;
        co_return doc.toVariant();
    }
    throw EmailForwardError(failureMessage(reply.status, reply.body));
}

void EmailForwardCardModel::absorb(const std::optional<QVariant> &answer) {
    if (!answer || answer->typeId() != QMetaType::QVariantMap)
        return;
    QVariantMap taken = answer->toMap();
    const QVariant inner = taken.value(QStringLiteral("status"));
    if (inner.typeId() == QMetaType::QVariantMap)
        taken = inner.toMap();
    for (auto it = taken.cbegin(); it != taken.cend(); ++it)
        m_status.insert(it.key(), it.value());
}

QCoro::Task<void> EmailForwardCardModel::load(bool quiet) {
    QPointer<EmailForwardCardModel> self(this);
    if (!quiet) {
        m_loading = true;
        m_loadError.clear();
        Q_EMIT changed();
    }
    try {
        auto calling = call("GET", QStringLiteral("email/status"));
        const std::optional<QVariant> answer = co_await std::move(calling);
        if (!self || m_closed)
            co_return;
        m_status = answer && answer->typeId() == QMetaType::QVariantMap ? answer->toMap() : QVariantMap();
        m_loadError.clear();
    } catch (const EmailForwardError &e) {
        if (!self || m_closed)
            co_return;
        if (!quiet) {
            const QString text = e.message().trimmed();
            m_loadError = text.isEmpty() ? QString::fromUtf8(kLoadFailed) : text;
        }
    }
    m_loading = false;
    Q_EMIT changed();
}

void EmailForwardCardModel::schedule() {
    m_pollTimer->stop();
    if (m_closed)
        return;
    m_pollTimer->start(pollInterval());
}

QCoro::Task<void> EmailForwardCardModel::poll() {
    if (m_closed)
        co_return;
    QPointer<EmailForwardCardModel> self(this);
    if (!address().isEmpty() && !m_busy) {
        auto loading = load(true);
        co_await std::move(loading);
        if (!self)
            co_return;
    }
    schedule();
}

QCoro::Task<void> EmailForwardCardModel::run(std::function<QCoro::Task<void>()> action) {
    if (m_busy)
        co_return;
    QPointer<EmailForwardCardModel> self(this);
    m_busy = true;
    m_actionError.clear();
    Q_EMIT changed();
    try {
        auto running = action();
        co_await std::move(running);
    } catch (const EmailForwardError &e) {
        if (self && !m_closed) {
            const QString text = e.message().trimmed();
            m_actionError = text.isEmpty() ? QString::fromUtf8(kWentWrong) : text;
        }
    } catch (...) {
        if (self && !m_closed)
            m_actionError = QString::fromUtf8(kWentWrong);
    }
    if (!self || m_closed)
        co_return;
    m_busy = false;
    Q_EMIT changed();
}

QCoro::Task<void> EmailForwardCardModel::getAddress() {
    return run([this]() -> QCoro::Task<void> {
        auto calling = call("POST", QStringLiteral("email/address"), QVariantMap());
        absorb(co_await std::move(calling));
        auto loading = load(true);
        co_await std::move(loading);
    });
}

QCoro::Task<void> EmailForwardCardModel::rotate() {
    return run([this]() -> QCoro::Task<void> {
        auto calling = call("POST", QStringLiteral("email/address/rotate"), QVariantMap());
        absorb(co_await std::move(calling));
        auto loading = load(true);
        co_await std::move(loading);
    });
}

QCoro::Task<void> EmailForwardCardModel::turnOff() {
    return run([this]() -> QCoro::Task<void> {
        auto calling = call("DELETE", QStringLiteral("email/address"));
        co_await std::move(calling);
        if (!m_closed)
            m_status.clear();
        auto loading = load(true);
        co_await std::move(loading);
    });
}

QCoro::Task<void> EmailForwardCardModel::block(QString sender, bool blocked) {
    return run([this, sender, blocked]() -> QCoro::Task<void> {
        const QVariant before = m_status.value(QStringLiteral("senders"));
        QVariantList changedList;
        for (const QVariant &v : before.toList()) {
            QVariantMap entry = v.toMap();
            if (v.typeId() == QMetaType::QVariantMap && entry.value(QStringLiteral("sender")).toString() == sender) {
                entry.insert(QStringLiteral("blocked"), blocked);
                changedList << entry;
            } else {
                changedList << v;
            }
        }
        m_status.insert(QStringLiteral("senders"), changedList);
        Q_EMIT changed();
        std::optional<QVariant> answer;
        try {
            auto calling = call("POST", QStringLiteral("email/block-sender"),
                                QVariantMap{{QStringLiteral("sender"), sender}, {QStringLiteral("block"), blocked}});
            answer = co_await std::move(calling);
        } catch (...) {
            if (!m_closed)
                m_status.insert(QStringLiteral("senders"), before);
            throw;
        }
        absorb(answer);
    });
}

QCoro::Task<void> EmailForwardCardModel::decide(QString sender, bool allow) {
    return run([this, sender, allow]() -> QCoro::Task<void> {
        const QVariant before = m_status.value(QStringLiteral("pending_from"));
        QVariantList kept;
        for (const QVariant &v : before.toList()) {
            if (v.toString() != sender)
                kept << v;
        }
        m_status.insert(QStringLiteral("pending_from"), kept);
        Q_EMIT changed();
        std::optional<QVariant> answer;
        try {
            auto calling = call("POST", QStringLiteral("email/allow-sender"),
                                QVariantMap{{QStringLiteral("sender"), sender}, {QStringLiteral("allow"), allow}});
            answer = co_await std::move(calling);
        } catch (...) {
            if (!m_closed)
                m_status.insert(QStringLiteral("pending_from"), before);
            throw;
        }
        absorb(answer);
        auto loading = load(true);
        co_await std::move(loading);
    });
}

void EmailForwardCardModel::pickProvider(const QString &key) {
    if (!providerKeys().contains(key))
        return;
    m_provider = key;
    Q_EMIT changed();
    try {
        if (m_hooks.storeProvider)
            m_hooks.storeProvider(key);
    } catch (...) {
    }
}

void EmailForwardCardModel::copy(const QString &text, const QString &key) {
    bool copied = false;
    try {
        copied = m_hooks.copy && m_hooks.copy(text);
    } catch (...) {
        copied = false;
    }
    if (!copied || m_closed)
        return;
    m_copiedKey = key;
    Q_EMIT changed();
    m_copiedTimer->stop();
    disconnect(m_copiedTimer, nullptr, this, nullptr);
    connect(m_copiedTimer, &Timer::timeout, this, [this, key] {
        m_copiedTimer->stop();
        if (!m_closed && m_copiedKey == key) {
            m_copiedKey.clear();
            Q_EMIT changed();
        }
    });
    m_copiedTimer->start(kCopiedMs);
}

void EmailForwardCardModel::open(const QString &address) {
    const QUrl url(address.trimmed());
    if (url.isValid() && m_hooks.openUrl)
        m_hooks.openUrl(url);
}

} // namespace qm
