#include "features/approvals/sheets/social_post/social_post_account_setup.h"

#include "core/account_scope.h"
#include "core/api_client.h"
#include "features/loops/model/board/post_review.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"

#include <QHash>
#include <QJsonDocument>
#include <QPointer>

namespace qm {

std::optional<AccountSetupSpec> SocialPostAccountSetup::specFor(const QString &platform) {
    static const QHash<QString, AccountSetupSpec> specs = {
        {QStringLiteral("x"),
         {QStringLiteral("X username"), QStringLiteral("avatarnell"),
          QStringLiteral("The name after https://x.com/ on the profile.")}},
        {QStringLiteral("instagram"),
         {QStringLiteral("Instagram username"), QStringLiteral("avatar.nell"),
          QStringLiteral("The name after https://www.instagram.com/ on the profile.")}},
        {QStringLiteral("youtube"),
         {QStringLiteral("YouTube channel"), QStringLiteral("Channel name, @handle or UC… id"),
          QStringLiteral("YouTube Studio → Settings → Channel → Advanced shows the channel id.")}},
        {QStringLiteral("linkedin"),
         {QStringLiteral("LinkedIn"), QStringLiteral("me"),
          QStringLiteral("Type \"me\" to post as yourself, or paste the company page's admin link "
                         "(https://www.linkedin.com/company/12345678/admin).")}},
        {QStringLiteral("reddit"),
         {QStringLiteral("Reddit username"), QStringLiteral("avatar_nell"),
          QStringLiteral("The name after https://www.reddit.com/user/. Add the subreddit it usually posts to.")}},
        {QStringLiteral("facebook"),
         {QStringLiteral("Facebook page"), QStringLiteral("Paste the Meta Business Suite link"),
          QStringLiteral("Open the page in Meta Business Suite and copy the address bar: it has asset_id=… and "
                         "business_id=….")}},
    };
    const auto found = specs.constFind(platform);
    if (found == specs.constEnd())
        return std::nullopt;
    return *found;
}

SocialPostAccountSetup::SocialPostAccountSetup(QString platform, QString avatarId, QString avatarName,
                                               const QVariant &entry, QObject *parent)
    : QObject(parent), m_platform(std::move(platform)), m_avatarId(std::move(avatarId)),
      m_avatarName(std::move(avatarName)), m_spec(specFor(m_platform).value_or(AccountSetupSpec{})) {
    const bool isMap = entry.typeId() == QMetaType::QVariantMap;
    const QVariantMap map = entry.toMap();
    // A Facebook page's link is pasted anew each time.
    if (m_platform != QLatin1String("facebook"))
        m_account = isMap ? map.value(QStringLiteral("account")).toString() : entry.toString();
    if (isMap) {
        m_name = map.value(QStringLiteral("name")).toString();
        m_subreddit = map.value(QStringLiteral("subreddit")).toString();
    }
}

QString SocialPostAccountSetup::title() const {
    return PostReview::platformName(m_platform) + QStringLiteral(" for ") + m_avatarName;
}

bool SocialPostAccountSetup::showName() const {
    return m_platform == QLatin1String("youtube") || m_platform == QLatin1String("facebook") ||
           m_platform == QLatin1String("linkedin");
}

QString SocialPostAccountSetup::nameLabel() const {
    return (m_platform == QLatin1String("youtube") ? QStringLiteral("Channel") : QStringLiteral("Page")) +
           QStringLiteral(" name (optional)");
}

QString SocialPostAccountSetup::helpLine() const {
    return m_spec.help + QStringLiteral(" Accounts are saved on the avatar. You can also ask the agent: "
                                        "\"set Nell's Facebook page\".");
}

void SocialPostAccountSetup::setAccount(const QString &text) {
    if (text == m_account)
        return;
    m_account = text;
    Q_EMIT changed();
}

void SocialPostAccountSetup::setSubreddit(const QString &text) {
    if (text == m_subreddit)
        return;
    m_subreddit = text;
    Q_EMIT changed();
}

void SocialPostAccountSetup::setName(const QString &text) {
    if (text == m_name)
        return;
    m_name = text;
    Q_EMIT changed();
}

QVariantMap SocialPostAccountSetup::fields() const {
    QVariantMap out;
    out.insert(m_platform == QLatin1String("facebook") ? QStringLiteral("url") : QStringLiteral("account"),
               m_account.trimmed());
    if (showSubreddit() && !m_subreddit.trimmed().isEmpty())
        out.insert(QStringLiteral("subreddit"), m_subreddit.trimmed());
    if (showName() && !m_name.trimmed().isEmpty())
        out.insert(QStringLiteral("name"), m_name.trimmed());
    return out;
}

void SocialPostAccountSetup::save() { spawn(saveNow()); }

void SocialPostAccountSetup::cancel() {
    if (m_saving || m_done)
        return;
    m_done = true;
    Q_EMIT finished(false, {}, false);
}

QCoro::Task<void> SocialPostAccountSetup::saveNow() {
    if (m_saving || m_done)
        co_return;
    QPointer<SocialPostAccountSetup> self(this);
    m_saving = true;
    m_error.clear();
    Q_EMIT changed();
    auto saving = saveAccount(m_avatarId, m_platform, fields());
    const AccountSaveResult result = co_await std::move(saving);
    if (!self || self->m_done)
        co_return;
    if (result.error) {
        self->m_saving = false;
        self->m_error = *result.error;
        Q_EMIT self->changed();
        co_return;
    }
    self->m_done = true;
    Q_EMIT self->finished(true, result.accounts.value_or(QVariantMap()), result.accounts.has_value());
}

QCoro::Task<AccountSaveResult> SocialPostAccountSetup::saveAccount(QString avatarId, QString platform,
                                                                   QVariantMap fields) {
    // The website takes the account only from a signed-in person with a fresh token.
    QString token;
    auto &auth = platform::Platform::instance().auth();
    if (auth.currentUser()) {
        try {
            auto pending = auth.idToken(false);
            token = co_await std::move(pending);
        } catch (const std::exception &error) {
            log::debug(QStringLiteral("ApprovalSheet"),
                       QStringLiteral("[ApprovalSheet] no token for the account save: ") +
                           QString::fromUtf8(error.what()));
        }
    }
    if (currentAccountId().isEmpty() || token.isEmpty())
        co_return AccountSaveResult{QStringLiteral("Sign in again, then try once more."), std::nullopt};
    const QVariantMap body{{QStringLiteral("avatar_id"), avatarId},
                           {QStringLiteral("accounts"), QVariantMap{{platform, fields}}}};
    ApiResponse response;
    try {
        auto posting =
            ApiClient::postTo(ServerAddresses::Server::Website, QString::fromLatin1(kPath), body, {}, kTimeoutMs);
        response = co_await std::move(posting);
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("ApprovalSheet"),
                   QStringLiteral("[ApprovalSheet] account save failed: ") + QString::fromUtf8(error.what()));
        co_return AccountSaveResult{QStringLiteral("Could not save. Check your connection and try again."),
                                    std::nullopt};
    }
    const QByteArray raw = response.body.trimmed().isEmpty() ? QByteArray("{}") : response.body;
    QJsonParseError parseError{};
    const QJsonDocument decoded = QJsonDocument::fromJson(raw, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        co_return AccountSaveResult{QStringLiteral("Could not save. Check your connection and try again."),
                                    std::nullopt};
    const QVariantMap answer = decoded.isObject() ? decoded.object().toVariantMap() : QVariantMap();
    if (response.statusCode == 200) {
        const QVariant accounts = answer.value(QStringLiteral("accounts"));
        if (accounts.typeId() == QMetaType::QVariantMap)
            co_return AccountSaveResult{std::nullopt, accounts.toMap()};
        co_return AccountSaveResult{std::nullopt, std::nullopt};
    }
    QString words = answer.value(QStringLiteral("statusMessage")).toString().trimmed();
    if (words.isEmpty())
        words = answer.value(QStringLiteral("message")).toString().trimmed();
    if (words.isEmpty())
        words = QStringLiteral("Could not save. Try again.");
    co_return AccountSaveResult{words, std::nullopt};
}

} // namespace qm
