#pragma once
// Starting a downloaded, verified installer of the program. The installer format
// the update feed offers is a Windows setup program; this platform cannot run it,
// so the hand-off reports that installing is not available here.

#include <QString>
#include <QStringList>

namespace qm::platform {

struct InstallerLaunch {
    bool started = false;
    QString message; // why it did not start
};

// Hands the verified installer at path, with its arguments, to the platform.
InstallerLaunch launchInstaller(const QString &path, const QStringList &arguments);

} // namespace qm::platform
