#include "platform/desktop/installer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace qm::platform;

TEST(InstallerTest, LinuxReportsThatInstallingIsNotAvailableAndRunsNothing) {
    QTemporaryDir dir;
    // An "installer" that would leave a mark if it were ever run.
    const QString marker = dir.filePath("ran");
    const QString script = dir.filePath("QuillmereSetup-9.9.9.exe");
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QString("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const auto launch = launchInstaller(script, {"/SILENT", "/NORESTART", "/RESTARTAPPLICATIONS"});
    EXPECT_FALSE(launch.started);
    EXPECT_TRUE(launch.message.contains("not available on Linux"));
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(InstallerTest, ThisLinuxBuildDoesNotInstallUpdatesUnlessATestSaysSo) {
    EXPECT_FALSE(canInstallUpdates());
    {
        ScopedUpdateInstalls installs(true);
        EXPECT_TRUE(canInstallUpdates());
        {
            ScopedUpdateInstalls inner(false);
            EXPECT_FALSE(canInstallUpdates());
        }
        EXPECT_TRUE(canInstallUpdates());
    }
    EXPECT_FALSE(canInstallUpdates());
}
