// The companion log: lines in call order, the roll-over past 1 MiB keeping three files,
// and a folder that cannot be used switching the log off without failing.
#include "services/companion/companion_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class CompanionLogTest : public ::testing::Test {
protected:
    void SetUp() override { CompanionLog::resetForTests(dir.filePath("logs/companion.log")); }
    void TearDown() override { CompanionLog::resetForTests(); }
    QString path(const QString &name = "companion.log") const { return dir.filePath("logs/" + name); }
    QByteArray read(const QString &name = "companion.log") const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Pads the log at its front to the given size, keeping its lines at the end.
    void fill(qint64 bytes) {
        const QByteArray kept = read();
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(std::max<qint64>(0, bytes - kept.size()), 'x') + kept);
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(CompanionLogTest, LinesArriveInOrderInTheLogsFolder) {
    CompanionLog::write("lease HELD — this machine is the companion");
    CompanionLog::write("sense: reply — hi");
    const QList<QByteArray> lines = read().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(" lease HELD — this machine is the companion"));
    EXPECT_TRUE(lines[1].endsWith(" sense: reply — hi"));
    EXPECT_EQ(QFileInfo(dir.filePath("logs")).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST_F(CompanionLogTest, ItRollsOverPastOneMebibyteKeepingThreeFiles) {
    CompanionLog::write("start");
    fill(CompanionLog::kLimitBytes);
    CompanionLog::write("at the limit");
    EXPECT_FALSE(QFileInfo::exists(path("companion.1.log"))) << "exactly 1 MiB is kept";
    fill(CompanionLog::kLimitBytes + 1);
    CompanionLog::write("one");
    EXPECT_TRUE(read("companion.1.log").endsWith(" at the limit\n"));
    EXPECT_TRUE(read().endsWith(" one\n"));
    EXPECT_LT(read().size(), 100);
    fill(CompanionLog::kLimitBytes + 1);
    CompanionLog::write("two");
    EXPECT_TRUE(read("companion.1.log").endsWith(" one\n"));
    fill(CompanionLog::kLimitBytes + 1);
    CompanionLog::write("three");
    EXPECT_TRUE(read("companion.2.log").endsWith(" one\n")) << "generation 1 became generation 2";
    EXPECT_TRUE(read("companion.1.log").endsWith(" two\n"));
    EXPECT_TRUE(read().endsWith(" three\n"));
    EXPECT_FALSE(QFileInfo::exists(path("companion.3.log")));
}

TEST_F(CompanionLogTest, AnUnusableFolderSwitchesTheLogOff) {
    QFile blocker(dir.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CompanionLog::resetForTests(dir.filePath("blocked/logs/companion.log"));
    CompanionLog::write("never");
    EXPECT_TRUE(CompanionLog::isOff());
    CompanionLog::write("still never");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("blocked/logs/companion.log")));
}
