#include "core/account_scope.h"

#include "platform/auth/auth_service.h"
#include "platform/platform.h"

#include <QHash>

namespace qm {

namespace {

QHash<QString, std::function<void()>> &clearers() {
    static QHash<QString, std::function<void()>> all;
    return all;
}

} // namespace

QString currentAccountId() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

void clearAtSignOut(const QString &key, std::function<void()> clear) {
    clearers().insert(key, std::move(clear));
    static platform::AuthStateFollower follower;
    follower.follow(platform::Platform::instance().auth(), nullptr, [](const std::optional<platform::AuthUser> &user) {
        if (user)
            return;
        const auto all = clearers();
        for (const auto &clear : all)
            clear();
    });
}

} // namespace qm
