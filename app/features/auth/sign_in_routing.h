#pragma once
// Where every sign-in road ends, and the navigation the sign-in screens' controllers
// ask for. The screens are opened through the root's link navigator
// (services/app_links/link_navigator.h): a screen that replaces every page gets the
// start-up bindings first.

#include <QString>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class SignInRouting {
public:
    // Replaces every page with screen; animate false opens it at once. False when
    // there is no navigator or the screen cannot be shown.
    static bool replaceAll(const QString &screen, bool animate = true, const QVariantMap &arguments = {});
    // Makes screen's page ahead of a replaceAll(screen, false) that will show it.
    static void prepare(const QString &screen);
    // Opens screen on top of the current page.
    static bool push(const QString &screen, const QVariantMap &arguments = {});

    // Whether the account already has an avatar to go home with: a document whose
    // onboardingComplete is true and whose currentAvatar is a map with an id goes home
    // without further reads; otherwise the avatar lookup decides (and repairs a
    // missing pointer). When the lookup fails: onboarding complete and a currentAvatar
    // map. data is nullopt for a missing document.
    static QCoro::Task<bool> resolveExistingUser(QString uid, std::optional<QVariantMap> data);
    // The desktop workspace, replacing every page (fade-in).
    static void goToAppHome();
    // The first-run frame, replacing every page (fade-in); registers the first-run
    // controller when none is registered.
    static void navigateToFirstTimeUserFlow();
};

} // namespace qm
