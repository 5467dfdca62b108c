// Preparing the process: the media engine's folders and the application's arguments.
#include "startup.h"

#include "support/small_filesystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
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

class ShaderCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        for (const char *name : {"MESA_SHADER_CACHE_DIR", "MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DIR",
                                 "MESA_GLSL_CACHE_DISABLE", "MESA_SHADER_CACHE_MAX_SIZE", "MESA_GLSL_CACHE_MAX_SIZE"})
            qunsetenv(name);
    }
    void TearDown() override { SetUp(); }
    QTemporaryDir temp;
};

TEST_F(ShaderCacheTest, IsKeptUnderTheProgramsCacheFolder) {
    qputenv("XDG_CACHE_HOME", QFile::encodeName(temp.path()));
    const qm::ShaderCache cache = qm::configureShaderCache(0);
    const QString expected = temp.path() + QStringLiteral("/Quillmere/mesa_shader_cache");
    EXPECT_EQ(cache.folder, expected);
    EXPECT_FALSE(cache.disabled);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(qEnvironmentVariable("MESA_SHADER_CACHE_DIR"), expected);
    EXPECT_FALSE(qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DISABLE"));
}

TEST_F(ShaderCacheTest, IsTurnedOffForTheRunWhenItsDiskIsNearlyFull) {
    qputenv("XDG_CACHE_HOME", QFile::encodeName(temp.path()));
    // More free space asked than any disk has: the nearly-full case on any machine.
    const qm::ShaderCache cache = qm::configureShaderCache(std::numeric_limits<qint64>::max());
    EXPECT_TRUE(cache.disabled);
    EXPECT_GE(cache.freeBytes, 0);
    EXPECT_TRUE(cache.reason.contains(QStringLiteral("is full"))) << cache.reason.toStdString();
    EXPECT_EQ(qEnvironmentVariable("MESA_SHADER_CACHE_DISABLE"), QStringLiteral("true"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DIR"));
}

TEST_F(ShaderCacheTest, IsTurnedOffWhenTheCacheFolderIsOnAFullDisk) {
    qm::test::SmallFilesystem disk;
    if (!disk.usable())
        GTEST_SKIP() << disk.reason().toStdString();
    qputenv("XDG_CACHE_HOME", QFile::encodeName(disk.path()));
    disk.fill();
    const qm::ShaderCache cache = qm::configureShaderCache();
    EXPECT_TRUE(cache.disabled) << cache.reason.toStdString();
    EXPECT_EQ(qEnvironmentVariable("MESA_SHADER_CACHE_DISABLE"), QStringLiteral("true"));
}

TEST_F(ShaderCacheTest, ACacheThePersonTurnedOffStaysOffAndTheirFolderIsKept) {
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    EXPECT_TRUE(qm::configureShaderCache(0).disabled);
    EXPECT_FALSE(qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DIR"));
    qunsetenv("MESA_SHADER_CACHE_DISABLE");

    const QString theirs = temp.path() + QStringLiteral("/their-cache");
    qputenv("MESA_SHADER_CACHE_DIR", QFile::encodeName(theirs));
    const qm::ShaderCache cache = qm::configureShaderCache(0);
    EXPECT_EQ(cache.folder, theirs);
    EXPECT_FALSE(cache.disabled);
    EXPECT_EQ(qEnvironmentVariable("MESA_SHADER_CACHE_DIR"), theirs);
}

struct CacheBoundRow {
    const char *name;
    const char *variable; // the size the person set, under this name (none when null)
    const char *value;
    bool theirFolder;  // the person named the cache's folder
    const char *bound; // the bound set or kept ("": the driver's own)
};

void PrintTo(const CacheBoundRow &row, std::ostream *os) { *os << row.name; }

class ShaderCacheBoundTable : public ShaderCacheTest, public ::testing::WithParamInterface<CacheBoundRow> {};

TEST_P(ShaderCacheBoundTable, TheProgramsFolderIsBoundedAndWhatThePersonSetIsKept) {
    const CacheBoundRow &row = GetParam();
    qputenv("XDG_CACHE_HOME", QFile::encodeName(temp.path()));
    if (row.theirFolder)
        qputenv("MESA_SHADER_CACHE_DIR", QFile::encodeName(temp.path() + QStringLiteral("/shared-cache")));
    if (row.variable)
        qputenv(row.variable, row.value);
    const qm::ShaderCache cache = qm::configureShaderCache(0);
    ASSERT_FALSE(cache.disabled) << cache.reason.toStdString();
    EXPECT_EQ(cache.maxSize, QString::fromLatin1(row.bound));
    // The driver reads the newer name first; the older one it reads only alone.
    if (row.variable && QByteArray(row.variable) == "MESA_GLSL_CACHE_MAX_SIZE")
        EXPECT_FALSE(qEnvironmentVariableIsSet("MESA_SHADER_CACHE_MAX_SIZE"));
    else
        EXPECT_EQ(qEnvironmentVariable("MESA_SHADER_CACHE_MAX_SIZE"), QString::fromLatin1(row.bound));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ShaderCacheBoundTable,
                         ::testing::Values(CacheBoundRow{"none set", nullptr, nullptr, false, qm::kShaderCacheMaxSize},
                                           CacheBoundRow{"the person's", "MESA_SHADER_CACHE_MAX_SIZE", "2G", false,
                                                         "2G"},
                                           CacheBoundRow{"the person's under the older name",
                                                         "MESA_GLSL_CACHE_MAX_SIZE", "300M", false, "300M"},
                                           CacheBoundRow{"a folder of the person's", nullptr, nullptr, true, ""},
                                           CacheBoundRow{"a folder and a size of the person's",
                                                         "MESA_SHADER_CACHE_MAX_SIZE", "1G", true, "1G"}),
                         [](const ::testing::TestParamInfo<CacheBoundRow> &info) {
                             QString name = QString::fromLatin1(info.param.name);
                             name.replace(QLatin1Char(' '), QLatin1Char('_')).remove(QLatin1Char('\''));
                             return name.toStdString();
                         });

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
