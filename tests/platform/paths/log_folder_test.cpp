// The log folder: the XDG state folder, and the logs an earlier version kept in the data
// folder moved there once, none overwritten.
#include "platform/log_folder.h"
#include "platform/paths.h"

#include "support/scoped_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qm::platform;

namespace {

void write(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray read(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LogFolderTest, TheLogsLiveInTheStateFolder) {
    qm::test::ScopedHome home;
    const QString root = qEnvironmentVariable("HOME");
    qputenv("XDG_STATE_HOME", (root + "/state").toUtf8());
    EXPECT_EQ(productLogDir(), root + "/state/quillmere");
    qputenv("XDG_STATE_HOME", "relative/state"); // not absolute: not used
    EXPECT_EQ(productLogDir(), root + "/.local/state/quillmere");
    qunsetenv("XDG_STATE_HOME");
    EXPECT_EQ(productLogDir(), root + "/.local/state/quillmere");
    EXPECT_EQ(productLogPath("startup.log"), root + "/.local/state/quillmere/startup.log");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(productLogDir()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(LogFolderTest, TheDataFoldersLogsMoveOnceAndNoneIsOverwritten) {
    qm::test::ScopedHome home;
    const QString data = productLocalDir();
    const QString logs = productLogDir();
    write(data + "/startup.log", "old start\n");
    write(data + "/startup.log.1", "older start\n");
    write(data + "/notifications.log", "old taps\n");
    write(data + "/logs/companion.log", "old companion\n");
    write(data + "/logs/window.log", "old window\n");
    write(data + "/store.sqlite", "the person's data");
    write(data + "/startup.logbook", "not a log of ours");
    // Already in the log folder: kept, and the old one left where it was.
    write(logs + "/window.log", "new window\n");

    EXPECT_EQ(moveLogsFromDataFolder(), 4);
    EXPECT_EQ(read(logs + "/startup.log"), "old start\n");
    EXPECT_EQ(read(logs + "/startup.log.1"), "older start\n");
    EXPECT_EQ(read(logs + "/notifications.log"), "old taps\n");
    EXPECT_EQ(read(logs + "/companion.log"), "old companion\n");
    EXPECT_EQ(read(logs + "/window.log"), "new window\n");
    EXPECT_EQ(read(data + "/logs/window.log"), "old window\n");
    EXPECT_FALSE(QFileInfo::exists(data + "/startup.log"));
    EXPECT_FALSE(QFileInfo::exists(data + "/logs/companion.log"));
    EXPECT_EQ(read(data + "/store.sqlite"), "the person's data");
    EXPECT_EQ(read(data + "/startup.logbook"), "not a log of ours");

    // Once: the next start finds nothing more to move.
    EXPECT_EQ(moveLogsFromDataFolder(), 0);
    EXPECT_EQ(read(logs + "/startup.log"), "old start\n");
}

} // namespace
