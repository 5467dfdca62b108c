#include "features/auth/sign_in_routing.h"

#include "core/screen_requests.h"
#include "features/onboarding/first_time_flow_controller.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "services/app_links/app_link_service.h"
#include "services/app_links/link_navigator.h"
#include "services/avatar/avatar_pointer_healing.h"

namespace qm {

namespace {
bool navigate(const NavigationRequest &request) {
    LinkNavigator *navigator = AppLinkService::instance().navigator();
    if (!navigator) {
        log::debug(QStringLiteral("[sign-in]"), QStringLiteral("no navigator to open ") + request.target);
        return false;
    }
    return navigator->navigate(request);
}

bool completeWithPointer(const std::optional<QVariantMap> &data, bool needId) {
    if (!data)
        return false;
    const QVariant complete = data->value(QStringLiteral("onboardingComplete"));
    if (complete.typeId() != QMetaType::Bool || !complete.toBool())
        return false;
    const QVariant pointer = data->value(QStringLiteral("currentAvatar"));
    if (!isMap(pointer))
        return false;
    return !needId || !isNull(pointer.toMap().value(QStringLiteral("id")));
}
} // namespace

bool SignInRouting::replaceAll(const QString &screen, bool animate, const QVariantMap &arguments) {
    NavigationRequest request;
    request.target = screen;
    request.arguments = arguments;
    request.mode = NavigationRequest::Mode::ReplaceAll;
    request.transition = animate ? NavigationRequest::Transition::Fade190 : NavigationRequest::Transition::None;
    return navigate(request);
}

void SignInRouting::prepare(const QString &screen) {
    if (LinkNavigator *navigator = AppLinkService::instance().navigator())
        navigator->prepare(screen);
}

bool SignInRouting::push(const QString &screen, const QVariantMap &arguments) {
    NavigationRequest request;
    request.target = screen;
    request.arguments = arguments;
    request.mode = NavigationRequest::Mode::Push;
    request.transition = NavigationRequest::Transition::Fade190;
    return navigate(request);
}

QCoro::Task<bool> SignInRouting::resolveExistingUser(QString uid, std::optional<QVariantMap> data) {
    if (completeWithPointer(data, true))
        co_return true;
    bool owns = false;
    bool failed = false;
    try {
        owns = co_await AvatarPointerHealing::hasAvatarHealingPointer(uid, data);
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[sign-in]"), QStringLiteral("avatar lookup failed: ") + QString::fromUtf8(e.what()));
        failed = true;
    }
    if (failed)
        co_return completeWithPointer(data, false);
    co_return owns;
}

void SignInRouting::goToAppHome() { replaceAll(screens::homeScreen()); }

void SignInRouting::navigateToFirstTimeUserFlow() {
    FirstTimeFlowController::registered();
    replaceAll(QStringLiteral("FirstTimeUserFlow"));
}

} // namespace qm
