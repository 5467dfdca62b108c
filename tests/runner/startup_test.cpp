// Preparing the process: the media engine's folders and the application's arguments.
#include "startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

class MpvFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        qunsetenv("MPV_HOME");
        qunsetenv("XDG_CACHE_HOME");
    }
    QString mpv() const { return temp.path() + QStringLiteral("/data/Quillmere/mpv"); }
    QTemporaryDir temp;
};

TEST_F(MpvFoldersTest, CreatesTheFoldersWithParentsAndPointsTheEnginesVariableAtTheMpvFolder) {
    qputenv("XDG_DATA_HOME", QFile::encodeName(temp.path() + QStringLiteral("/data")));
    EXPECT_EQ(qm::configureMpvFolders(), mpv());
    EXPECT_TRUE(QFileInfo(mpv()).isDir());
    EXPECT_TRUE(QFileInfo(mpv() + QStringLiteral("/cache")).isDir());
    EXPECT_EQ(qEnvironmentVariable("MPV_HOME"), mpv()) << "the mpv folder itself, not cache";
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_CACHE_HOME")) << "the caches of the program stay where they are";

    // A second run over existing folders gives the same result.
    EXPECT_EQ(qm::configureMpvFolders(), mpv());
}

TEST_F(MpvFoldersTest, FallsBackToTheHomeFoldersLocalShare) {
    qunsetenv("XDG_DATA_HOME");
    qputenv("HOME", QFile::encodeName(temp.path()));
    const QString expected = temp.path() + QStringLiteral("/.local/share/Quillmere/mpv");
    EXPECT_EQ(qm::configureMpvFolders(), expected);
    EXPECT_EQ(qEnvironmentVariable("MPV_HOME"), expected);
}

TEST_F(MpvFoldersTest, WithoutALocalApplicationDataFolderNothingIsCreatedOrSet) {
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("HOME");
    EXPECT_TRUE(qm::configureMpvFolders().isEmpty());
    EXPECT_FALSE(qEnvironmentVariableIsSet("MPV_HOME"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_CACHE_HOME"));
}

TEST_F(MpvFoldersTest, ThePersonsOwnCacheFolderIsKept) {
    qputenv("XDG_DATA_HOME", QFile::encodeName(temp.path() + QStringLiteral("/data")));
    const QString cache = temp.path() + QStringLiteral("/my-cache");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    EXPECT_EQ(qm::configureMpvFolders(), mpv());
    EXPECT_EQ(qEnvironmentVariable("XDG_CACHE_HOME"), cache);
}

TEST_F(MpvFoldersTest, WhenCacheCannotBeCreatedTheVariableIsStillSet) {
    qputenv("XDG_DATA_HOME", QFile::encodeName(temp.path() + QStringLiteral("/data")));
    ASSERT_TRUE(QDir().mkpath(mpv()));
    QFile blocker(mpv() + QStringLiteral("/cache"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_EQ(qm::configureMpvFolders(), mpv());
    EXPECT_TRUE(QFileInfo(mpv() + QStringLiteral("/cache")).isFile());
    EXPECT_EQ(qEnvironmentVariable("MPV_HOME"), mpv());
}

TEST_F(MpvFoldersTest, WhenTheMpvFolderCannotBeCreatedNothingIsSet) {
    qputenv("XDG_DATA_HOME", QFile::encodeName(temp.path() + QStringLiteral("/data")));
    ASSERT_TRUE(QDir().mkpath(temp.path() + QStringLiteral("/data/Quillmere")));
    QFile blocker(mpv()); // a file where the folder belongs
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_TRUE(qm::configureMpvFolders().isEmpty());
    EXPECT_FALSE(qEnvironmentVariableIsSet("MPV_HOME"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_CACHE_HOME"));
}

struct ArgumentsRow {
    const char *name;
    std::vector<const char *> argv;
    QStringList expected;
};

void PrintTo(const ArgumentsRow &row, std::ostream *os) { *os << row.name; }

class EngineArgumentsTable : public ::testing::TestWithParam<ArgumentsRow> {};

TEST_P(EngineArgumentsTable, AreTheArgumentsAfterTheProgramNameInOrder) {
    const ArgumentsRow &row = GetParam();
    EXPECT_EQ(qm::collectEngineArguments(static_cast<int>(row.argv.size()), row.argv.data()), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EngineArgumentsTable,
    ::testing::Values(ArgumentsRow{"ProgramOnly", {"/opt/quillmere/quillmere"}, {}},
                      ArgumentsRow{"InOrder", {"quillmere", "b", "a", "c"}, {"b", "a", "c"}},
                      ArgumentsRow{"QtOptionsAreKept",
                                   {"quillmere", "-platform", "offscreen", "--flag=1"},
                                   {"-platform", "offscreen", "--flag=1"}},
                      ArgumentsRow{"EmptyAndSpaces", {"quillmere", "", "two words"}, {"", "two words"}},
                      ArgumentsRow{"Utf8",
                                   {"quillmere", "quillmere://open?x=\xC3\xA9t\xC3\xA9", "\xE2\x9C\x93"},
                                   {QStringLiteral("quillmere://open?x=\u00E9t\u00E9"), QStringLiteral("\u2713")}},
                      ArgumentsRow{"NoVector", {}, {}}),
    [](const ::testing::TestParamInfo<ArgumentsRow> &info) { return std::string(info.param.name); });

} // namespace
