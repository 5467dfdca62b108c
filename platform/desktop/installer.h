#pragma once
// The program's own updates on this platform: whether it can install them, and
// starting a downloaded, verified installer. The installer format the update feed
// offers is a Windows setup program; this Linux build cannot run it, and the
// program comes from the system's package manager, which updates it. So the
// platform says it cannot install updates, and the hand-off reports that
// installing is not available here.

#include <QString>
#include <QStringList>

#include <optional>

namespace qm::platform {

// Whether this platform installs the program's own updates (fetching the update
// feed, downloading its installer and starting it). False on this Linux build.
bool canInstallUpdates();

// Serves another answer to canInstallUpdates() for a scope (tests of the path that
// installs), restoring the previous one at its end.
class ScopedUpdateInstalls {
public:
    explicit ScopedUpdateInstalls(bool canInstall);
    ~ScopedUpdateInstalls();
    ScopedUpdateInstalls(const ScopedUpdateInstalls &) = delete;
    ScopedUpdateInstalls &operator=(const ScopedUpdateInstalls &) = delete;

private:
    std::optional<bool> m_previous;
};

struct InstallerLaunch {
    bool started = false;
    QString message; // why it did not start
};

// Hands the verified installer at path, with its arguments, to the platform.
InstallerLaunch launchInstaller(const QString &path, const QStringList &arguments);

} // namespace qm::platform
