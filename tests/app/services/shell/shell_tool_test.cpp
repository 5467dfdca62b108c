// The shell tool's remembered working folder.

#include "services/shell/shell_tool.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

TEST(ShellToolFolder, GivenFolderThenRememberedThenFallbackAndAMissingOneIsForgotten) {
    QTemporaryDir dir;
    ShellTool &tool = ShellTool::instance();
    tool.forgetFolder();
    EXPECT_EQ(tool.cwdFor(QString(), "/fallback"), "/fallback");
    tool.rememberFolder(dir.path());
    EXPECT_EQ(tool.cwdFor("  ", "/fallback"), dir.path());
    EXPECT_EQ(tool.cwdFor(" /given ", "/fallback"), "/given");

    const QString gone = dir.filePath("gone");
    QDir().mkdir(gone);
    tool.rememberFolder(gone);
    QDir().rmdir(gone);
    EXPECT_EQ(tool.cwdFor(QString(), "/fallback"), "/fallback");
    EXPECT_TRUE(tool.persistedFolder().isEmpty());
    EXPECT_TRUE(QFileInfo(ShellTool::workspace()).isDir());
}
