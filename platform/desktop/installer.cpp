#include "installer.h"

namespace qm::platform {

InstallerLaunch launchInstaller(const QString &path, const QStringList &arguments) {
    Q_UNUSED(path);
    Q_UNUSED(arguments);
    return {false, QStringLiteral("Installing updates is not available on Linux; install the new version "
                                  "with your package manager.")};
}

} // namespace qm::platform
