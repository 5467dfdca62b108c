#include "features/auth/auth_action_links.h"

#include "features/auth/sign_in_routing.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/app_links/app_link_service.h"
#include "services/app_links/link_routing.h"
#include "widgets/toast/qm_toast.h"

#include <QUrlQuery>

namespace qm {

namespace {

const bool kInterceptorInstalled = [] {
    AppLinkService::setInterceptor([](const QUrl &link) { return AuthActionLinks::handle(link); });
    return true;
}();

QCoro::Task<void> verifyShown(QUrl link) { co_await AuthActionLinks::verify(link); }

} // namespace

std::optional<QString> AuthActionLinks::actionMode(const QUrl &link) {
    if (link.scheme().toLower() != QLatin1String(kAppLinkScheme) || link.host().toLower() != QLatin1String("auth") ||
        link.path() != QLatin1String("/action"))
        return std::nullopt;
    const QString mode = QUrlQuery(link).queryItemValue(QStringLiteral("mode"));
    if (mode != QLatin1String(kVerifyEmail) && mode != QLatin1String(kResetPassword))
        return std::nullopt;
    return mode;
}

QString AuthActionLinks::actionCode(const QUrl &link) {
    return QUrlQuery(link).queryItemValue(QStringLiteral("oobCode"), QUrl::FullyDecoded);
}

QCoro::Task<bool> AuthActionLinks::verify(QUrl link, bool quiet) {
    auto &auth = platform::Platform::instance().auth();
    QString failure;
    try {
        co_await auth.applyActionCode(actionCode(link));
        if (auth.currentUser())
            co_await auth.reload();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        log::print(QStringLiteral("[auth-link] verification failed: ") + failure);
        if (!quiet)
            QmToast::instance().showErrorToast(
                QStringLiteral("This verification link is no longer valid. Ask for a new one."));
        co_return false;
    }
    log::print(QStringLiteral("[auth-link] e-mail address verified"));
    if (!quiet)
        QmToast::instance().showSuccessToast(QStringLiteral("Your email address is verified. You can sign in now."));
    co_return true;
}

bool AuthActionLinks::handle(const QUrl &link) {
    const auto mode = actionMode(link);
    if (!mode)
        return false;
    if (*mode == QLatin1String(kVerifyEmail)) {
        spawn(verifyShown(link));
        return true;
    }
    SignInRouting::push(QStringLiteral("ResetPasswordView"), QVariantMap{{QStringLiteral("code"), actionCode(link)}});
    return true;
}

std::optional<QUrl> AuthActionLinks::newestMail(const QString &recipient, const QString &kind) {
    const auto link = platform::Platform::instance().auth().locallyDeliveredLink(recipient, kind);
    if (!link)
        return std::nullopt;
    return QUrl(*link);
}

} // namespace qm
