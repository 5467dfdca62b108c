#include "services/local/quillmere_paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <utime.h>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class QuillmerePathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QuillmerePaths::forgetRoot();
        QDir(QuillmerePaths::root()).removeRecursively();
        QuillmerePaths::forgetRoot();
    }
    void TearDown() override { QuillmerePaths::forgetRoot(); }

    static void setModified(const QString &path, const QDateTime &modified) {
        const utimbuf times{modified.toSecsSinceEpoch(), modified.toSecsSinceEpoch()};
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    }
    static void touch(const QString &path, const QByteArray &bytes, const QDateTime &modified) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        setModified(path, modified);
    }
    static QFile::Permissions groupOrOther(const QString &path) {
        return QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                                QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    }
};

TEST_F(QuillmerePathsTest, SafeNames) {
    EXPECT_EQ(QuillmerePaths::safeSlug("My Trip: Day 1!"), "my-trip-day-1");
    EXPECT_EQ(QuillmerePaths::safeSlug("?!*"), "");
    EXPECT_EQ(QuillmerePaths::safeSlug(QString(100, 'a')).size(), 64);
    EXPECT_EQ(QuillmerePaths::safeUidSegment("Ab/c..d"), "Ab-c-d");
    EXPECT_EQ(QuillmerePaths::renderStamp(QDateTime(QDate(2025, 3, 7), QTime(9, 5), Qt::UTC)), "2025-03-07-0905");
    EXPECT_EQ(QuillmerePaths::browserShotRelative("run1", 3), ".agent-cache/browser/run1/step_03.png");
    EXPECT_EQ(QuillmerePaths::resolve("a/b.txt"), QuillmerePaths::root() + "/a/b.txt");
}

TEST_F(QuillmerePathsTest, UnknownKindCreatesNothing) {
    EXPECT_THROW(QuillmerePaths::projectMediaDir("hologram", "agent", "u1"), std::invalid_argument);
    EXPECT_FALSE(QDir(QuillmerePaths::root() + "/quillmere-projects").exists());
    EXPECT_TRUE(QFileInfo(QuillmerePaths::projectMediaDir("render", "My Film", "u/1")).isDir());
    EXPECT_TRUE(
        QuillmerePaths::projectMediaDir("render", "My Film", "u/1").endsWith("quillmere-projects/u-1/my-film/renders"));
}

TEST_F(QuillmerePathsTest, WorkerSecretIsKeptOwnerOnlyAndReplacedWhenShort) {
    const QString file = QuillmerePaths::root() + "/.agent-cache/browser/.worker-auth";
    touch(file, QByteArray(31, 'x'), QDateTime::currentDateTimeUtc());
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    const QString made = QuillmerePaths::browserWorkerAuthToken();
    EXPECT_EQ(made.size(), 64);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(made).hasMatch());
    EXPECT_EQ(groupOrOther(file), QFile::Permissions());
    EXPECT_EQ(groupOrOther(QFileInfo(file).absolutePath()), QFile::Permissions());
    EXPECT_EQ(QuillmerePaths::browserWorkerAuthToken(), made);

    touch(file, QByteArray(40, 'y'), QDateTime::currentDateTimeUtc());
    EXPECT_EQ(QuillmerePaths::browserWorkerAuthToken(), QString(40, 'y'));
}

TEST_F(QuillmerePathsTest, PruningKeepsTheNewest) {
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
    for (int i = 0; i < 21; ++i)
        touch(QuillmerePaths::browserRun(QString("run%1").arg(i)) + "/step_01.png", "x", base.addSecs(i));
    for (int i = 0; i < 21; ++i)
        setModified(QuillmerePaths::browserRun(QString("run%1").arg(i)), base.addSecs(i));
    QuillmerePaths::browserWorkerLog();
    QuillmerePaths::pruneBrowserRuns();
    EXPECT_FALSE(QDir(QuillmerePaths::root() + "/.agent-cache/browser/run0").exists());
    EXPECT_TRUE(QDir(QuillmerePaths::root() + "/.agent-cache/browser/run1").exists());
    QuillmerePaths::pruneBrowserRuns();
    EXPECT_TRUE(QDir(QuillmerePaths::root() + "/.agent-cache/browser/run1").exists());

    const QString runs = QuillmerePaths::hyperframesRuns();
    for (int i = 0; i < 11; ++i)
        touch(runs + QString("/scratch%1.tmp").arg(i), "x", base.addSecs(i));
    for (int i = 0; i < 3; ++i)
        QDir().mkpath(runs + QString("/keep%1").arg(i));
    QuillmerePaths::pruneHyperframesRuns();
    EXPECT_FALSE(QFile::exists(runs + "/scratch0.tmp"));
    EXPECT_TRUE(QFile::exists(runs + "/scratch1.tmp"));
    EXPECT_TRUE(QDir(runs + "/keep0").exists());
}

TEST_F(QuillmerePathsTest, Blocks) {
    EXPECT_TRUE(QuillmerePaths::blocksDir("user").endsWith("/.hyperframes/blocks/user"));
    EXPECT_TRUE(QuillmerePaths::blocksDir("other").endsWith("/.hyperframes/blocks/starter"));
    EXPECT_TRUE(QDir(QuillmerePaths::root() + "/.hyperframes/.runs").exists());
    EXPECT_TRUE(QuillmerePaths::blockDir("user", "Lower Third!").endsWith("/blocks/user/lower-third"));
    EXPECT_THROW(QuillmerePaths::blockDir("user", "!!"), std::invalid_argument);
}

TEST_F(QuillmerePathsTest, TokenWithALineBreakIsAccepted) {
    const QString token = QDir(QuillmerePaths::root()).filePath(".local-service/token");
    touch(token, QByteArray(32, 'k') + "\n", QDateTime::currentDateTimeUtc());
    QFile::setPermissions(token, QFile::ReadOwner | QFile::WriteOwner);
    qputenv("QUILLMERE_PRIVATE_DIR", (QuillmerePaths::root() + "/nowhere").toUtf8());
    EXPECT_EQ(QuillmerePaths::localServiceToken(), QString(32, 'k'));
}

} // namespace
