#include "installer.h"

namespace qm::platform {

namespace {
// The answer a test put in place of the platform's own; none outside such a scope.
std::optional<bool> &installsOverride() {
    static std::optional<bool> value;
    return value;
}
} // namespace

bool canInstallUpdates() { return installsOverride().value_or(false); }

ScopedUpdateInstalls::ScopedUpdateInstalls(bool canInstall) : m_previous(installsOverride()) {
    installsOverride() = canInstall;
}

ScopedUpdateInstalls::~ScopedUpdateInstalls() { installsOverride() = m_previous; }

InstallerLaunch launchInstaller(const QString &path, const QStringList &arguments) {
    Q_UNUSED(path);
    Q_UNUSED(arguments);
    return {false, QStringLiteral("Installing updates is not available on Linux; install the new version "
                                  "with your package manager.")};
}

} // namespace qm::platform
