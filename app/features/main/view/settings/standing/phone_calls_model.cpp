#include "features/main/view/settings/standing/phone_calls_model.h"

#include "core/api_client.h"
#include "core/screen_requests.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/named_auth.h"

#include <QPointer>
#include <QRegularExpression>

#include <exception>
#include <stdexcept>

namespace qm {

namespace {

const QString kCallsMe = QStringLiteral("/api/calls/me");
const QString kCallsConsent = QStringLiteral("/api/calls/consent");
constexpr qint64 kCallsTimeoutMs = 20'000;
constexpr qint64 kConsentTimeoutMs = 30'000;

void callsNote(const QString &line) { log::devLog(QStringLiteral("phone-calls"), line); }

} // namespace

QString PhoneCallsModel::e164(const QString &typed) {
    QString number = typed;
    number.remove(QRegularExpression(QStringLiteral(R"([\s\-()])")));
    return number;
}

bool PhoneCallsModel::isValidNumber(const QString &typed) {
    static const QRegularExpression kNumber(QStringLiteral(R"(^\+[1-9]\d{7,14}$)"));
    return kNumber.match(e164(typed)).hasMatch();
}

QString PhoneCallsModel::detail(const QByteArray &body) {
    const QString fallback = QStringLiteral("Something went wrong. Please try again.");
    const std::optional<QVariantMap> map = json::decodeMap(body);
    if (!map)
        return fallback;
    QVariant found;
    const QVariant inner = map->value(QStringLiteral("data")).toMap().value(QStringLiteral("detail"));
    for (const QVariant &candidate :
         {inner, map->value(QStringLiteral("statusMessage")), map->value(QStringLiteral("message"))}) {
        if (candidate.isValid() && !candidate.isNull()) {
            found = candidate;
            break;
        }
    }
    const QString words = found.typeId() == QMetaType::QString ? found.toString() : QString();
    return words.isEmpty() ? fallback : words;
}

QString PhoneCallsModel::recordText(const char *key) const {
    return m_record ? m_record->value(QLatin1String(key)).toString() : QString();
}

QString PhoneCallsModel::text(const char *key) const {
    if (!m_record)
        return QString();
    return m_record->value(QStringLiteral("texts")).toMap().value(QLatin1String(key)).toString();
}

QString PhoneCallsModel::shown(const QString &scope) const {
    return text(scope.toUtf8().constData()) + QLatin1Char(' ') + text("notice");
}

QString PhoneCallsModel::card() const {
    const bool hasNumber = m_record && m_record->value(QStringLiteral("has_number")) == QVariant(true);
    return !hasNumber || m_editing ? QStringLiteral("setup") : QStringLiteral("number");
}

void PhoneCallsModel::setEditing(bool on) {
    m_editing = on;
    Q_EMIT changed();
}
void PhoneCallsModel::setServiceBox(bool on) {
    m_serviceBox = on;
    Q_EMIT changed();
}
void PhoneCallsModel::setPromoBox(bool on) {
    m_promoBox = on;
    Q_EMIT changed();
}
void PhoneCallsModel::setUseSignInNumber(bool on) {
    m_useSignIn = on;
    Q_EMIT changed();
}
void PhoneCallsModel::setNumberInput(const QString &text) {
    m_number = text;
    Q_EMIT changed();
}
void PhoneCallsModel::setCodeInput(const QString &text) {
    m_code = text.left(kCodeLength);
    Q_EMIT changed();
}

void PhoneCallsModel::load() { spawn(loadTask()); }

QCoro::Task<void> PhoneCallsModel::loadTask() {
    QPointer<PhoneCallsModel> self(this);
    m_loading = true;
    m_error.clear();
    Q_EMIT changed();
    std::optional<QVariantMap> record;
    int status = 0;
    try {
        auto asking = ApiClient::getFrom(ServerAddresses::Server::Website, kCallsMe, HeaderMap(), kCallsTimeoutMs);
        const ApiResponse answer = co_await std::move(asking);
        status = answer.statusCode;
        if (answer.statusCode == 200)
            record = json::decodeMap(answer.body);
        else
            callsNote(QStringLiteral("could not load: HTTP ") + QString::number(answer.statusCode));
    } catch (const std::exception &error) {
        callsNote(QStringLiteral("could not load: ") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    if (record) {
        m_record = record;
        m_useSignIn = !signInMasked().isEmpty();
    } else if (status == 404 || status == 501) {
        // Nothing serves the calls where the program asks (the backend on this computer
        // places no calls): trying again would change nothing.
        m_error = QStringLiteral("Phone calls are not available on this computer: no call service answers here.");
    } else {
        m_error = QStringLiteral("Your call settings could not be loaded. Check your connection, then try again.");
    }
    m_loading = false;
    Q_EMIT changed();
}

void PhoneCallsModel::submitNumber() {
    if (!m_serviceBox && !m_promoBox) {
        m_status = QStringLiteral("Tick at least one box first.");
        Q_EMIT changed();
        return;
    }
    if (m_verificationId)
        spawn(checkCodeTask());
    else
        spawn(sendCodeTask());
}

namespace {

QString sendFailureWords(const QString &code) {
    if (code == QLatin1String("invalid-phone-number"))
        return QStringLiteral("That number does not look right. Check it and try again.");
    if (code == QLatin1String("too-many-requests"))
        return QStringLiteral("Too many tries. Please wait a few minutes and try again.");
    if (code == QLatin1String("quota-exceeded"))
        return QStringLiteral("We cannot send texts right now. Please try again later.");
    return QStringLiteral("We could not send the code. Please try again.");
}

} // namespace

QCoro::Task<void> PhoneCallsModel::sendCodeTask() {
    if (!isValidNumber(m_number)) {
        m_status = QStringLiteral("Enter your number with the country code, like +91 98765 43210.");
        Q_EMIT changed();
        co_return;
    }
    QPointer<PhoneCallsModel> self(this);
    const QString number = e164(m_number);
    m_busy = true;
    m_status.clear();
    Q_EMIT changed();
    std::optional<QString> verificationId;
    QString failure;
    try {
        platform::AuthService &phone = platform::namedAuth(QString::fromLatin1(kPhoneAuthName));
        auto sending = phone.verifyPhoneNumber(number);
        verificationId = co_await std::move(sending);
    } catch (const platform::AuthError &error) {
        callsNote(QStringLiteral("no code sent: ") + QString::fromUtf8(error.what()));
        failure = error.code();
    } catch (const std::exception &error) {
        // Not a refusal of the number: said in the same words as any other failure.
        callsNote(QStringLiteral("no code sent: ") + QString::fromUtf8(error.what()));
        failure = QStringLiteral("internal-error");
    }
    if (!self)
        co_return;
    m_busy = false;
    if (verificationId) {
        m_verificationId = verificationId;
        m_status = QStringLiteral("We sent a code to ") + number + QLatin1Char('.');
    } else {
        m_status = sendFailureWords(failure);
    }
    Q_EMIT changed();
}

QCoro::Task<void> PhoneCallsModel::checkCodeTask() {
    const QString code = m_code.trimmed();
    if (!m_verificationId || code.size() < kCodeLength) {
        m_status = QStringLiteral("Enter the 6-digit code from the text.");
        Q_EMIT changed();
        co_return;
    }
    QPointer<PhoneCallsModel> self(this);
    const QString verificationId = *m_verificationId;
    m_busy = true;
    Q_EMIT changed();
    QString failure;
    try {
        platform::AuthService &phone = platform::namedAuth(QString::fromLatin1(kPhoneAuthName));
        auto signingIn = phone.signInWithPhoneCredential(verificationId, code);
        co_await std::move(signingIn);
        if (!self)
            co_return;
        auto saving = saveWithPhoneUser(phone);
        co_await std::move(saving);
        co_return;
    } catch (const platform::AuthError &error) {
        callsNote(QStringLiteral("the code did not check: ") + QString::fromUtf8(error.what()));
        failure = error.code();
    } catch (const std::exception &error) {
        callsNote(QStringLiteral("the code did not check: ") + QString::fromUtf8(error.what()));
        failure = QStringLiteral("internal-error");
    }
    if (!self)
        co_return;
    m_busy = false;
    m_status = failure == QLatin1String("invalid-verification-code")
                   ? QStringLiteral("That code is not right. Check the text and try again.")
                   : QStringLiteral("That code did not work. Send a new one.");
    Q_EMIT changed();
}

QCoro::Task<void> PhoneCallsModel::saveWithPhoneUser(platform::AuthService &phoneAuth) {
    std::exception_ptr failure;
    try {
        std::optional<QString> token;
        if (phoneAuth.currentUser()) {
            auto reading = phoneAuth.idToken();
            token = co_await std::move(reading);
        }
        auto saving = saveConsentTask(token);
        co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        auto leaving = phoneAuth.signOut();
        co_await std::move(leaving);
    } catch (const std::exception &error) {
        callsNote(QStringLiteral("the number's sign-in did not end: ") + QString::fromUtf8(error.what()));
    }
    if (failure)
        std::rethrow_exception(failure);
}

void PhoneCallsModel::saveWithSignInNumber() { spawn(saveConsentTask(std::nullopt)); }

QVariantMap PhoneCallsModel::consentBody(const std::optional<QString> &phoneToken) const {
    QVariantMap shownTexts;
    if (m_serviceBox)
        shownTexts.insert(QStringLiteral("service"), shown(QStringLiteral("service")));
    if (m_promoBox)
        shownTexts.insert(QStringLiteral("promo"), shown(QStringLiteral("promo")));
    QVariantMap body{{QStringLiteral("service"), m_serviceBox},
                     {QStringLiteral("promo"), m_promoBox},
                     {QStringLiteral("text_version"), text("version")},
                     {QStringLiteral("texts_shown"), shownTexts},
                     {QStringLiteral("page"), EnvConfig::publicWebsiteUrl() + QStringLiteral("/settings/calls")},
                     {QStringLiteral("source"), QStringLiteral("app_settings")}};
    if (phoneToken)
        body.insert(QStringLiteral("phone_token"), *phoneToken);
    return body;
}

QCoro::Task<void> PhoneCallsModel::saveConsentTask(std::optional<QString> phoneToken) {
    if (!m_serviceBox && !m_promoBox) {
        m_status = QStringLiteral("Tick at least one box first.");
        Q_EMIT changed();
        co_return;
    }
    QPointer<PhoneCallsModel> self(this);
    m_busy = true;
    Q_EMIT changed();
    const QVariantMap body = consentBody(phoneToken);
    bool saved = false;
    try {
        auto posting =
            ApiClient::postTo(ServerAddresses::Server::Website, kCallsConsent, body, HeaderMap(), kConsentTimeoutMs);
        const ApiResponse answer = co_await std::move(posting);
        if (!self)
            co_return;
        if (answer.statusCode == 200)
            saved = true;
        else
            m_status = detail(answer.body);
    } catch (const std::exception &error) {
        callsNote(QStringLiteral("could not save: ") + QString::fromUtf8(error.what()));
        if (!self)
            co_return;
        m_status = QStringLiteral("Could not save. Please try again.");
    }
    if (saved) {
        screens::showInfoToast(QStringLiteral("Saved. You can change this anytime."));
        m_editing = false;
        m_verificationId.reset();
        m_code.clear();
        m_status.clear();
        co_await loadTask();
        if (!self)
            co_return;
    }
    m_busy = false;
    Q_EMIT changed();
}

void PhoneCallsModel::toggle(const QString &scope, bool on) {
    QVariantMap action{{QStringLiteral("action"), on ? QStringLiteral("grant") : QStringLiteral("withdraw")},
                       {QStringLiteral("scope"), scope}};
    if (on) {
        action.insert(QStringLiteral("text_version"), text("version"));
        action.insert(QStringLiteral("texts_shown"), QVariantMap{{scope, shown(scope)}});
        action.insert(QStringLiteral("page"), QStringLiteral("app:settings/calls"));
    }
    spawn(postMeTask(action));
}

void PhoneCallsModel::removeNumber() { spawn(postMeTask({{QStringLiteral("action"), QStringLiteral("remove")}})); }

QCoro::Task<void> PhoneCallsModel::postMeTask(QVariantMap action) {
    QPointer<PhoneCallsModel> self(this);
    m_busy = true;
    Q_EMIT changed();
    try {
        auto posting =
            ApiClient::postTo(ServerAddresses::Server::Website, kCallsMe, action, HeaderMap(), kCallsTimeoutMs);
        const ApiResponse answer = co_await std::move(posting);
        if (!self)
            co_return;
        if (answer.statusCode == 200) {
            const std::optional<QVariantMap> record = json::decodeMap(answer.body);
            if (!record)
                throw std::runtime_error("the answer is not a calls record");
            m_record = record;
        } else {
            screens::showInfoToast(detail(answer.body));
        }
    } catch (const std::exception &error) {
        callsNote(QStringLiteral("could not save: ") + QString::fromUtf8(error.what()));
        if (!self)
            co_return;
        screens::showInfoToast(QStringLiteral("Could not save. Please try again."));
    }
    m_busy = false;
    Q_EMIT changed();
}

void PhoneCallsModel::startChangingNumber() {
    m_editing = true;
    m_useSignIn = false;
    m_serviceBox = service();
    m_promoBox = promo();
    Q_EMIT changed();
}

void PhoneCallsModel::cancelEditing() {
    m_editing = false;
    m_verificationId.reset();
    m_status.clear();
    Q_EMIT changed();
}

} // namespace qm
