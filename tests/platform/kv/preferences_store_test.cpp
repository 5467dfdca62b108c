#include "platform/kv/preferences_store.h"

#include "kv_test_util.h"
#include "support/await.h"
#include "support/child_role.h"
#include "support/thread_cpu.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>

using namespace qm::platform;
using qm::test::fileBytes;
using qm::test::LogCapture;
using qm::test::writeBytes;

namespace {

enum class Kind { String, Int, Double, Bool, List };

struct TypedCase {
    const char *name;
    Kind kind;
    QVariant value;
};

void setTyped(PreferencesStore &store, const QString &key, const TypedCase &c) {
    switch (c.kind) {
    case Kind::String:
        store.setString(key, c.value.toString());
        break;
    case Kind::Int:
        store.setInt(key, c.value.toLongLong());
        break;
    case Kind::Double:
        store.setDouble(key, c.value.toDouble());
        break;
    case Kind::Bool:
        store.setBool(key, c.value.toBool());
        break;
    case Kind::List:
        store.setStringList(key, c.value.toStringList());
        break;
    }
}

bool sameDouble(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Checks that key reads back as exactly c, and as nothing through the other readers.
void expectTyped(const PreferencesStore &store, const QString &key, const TypedCase &c) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store.getString(key).has_value(), c.kind == Kind::String);
    EXPECT_EQ(store.getInt(key).has_value(), c.kind == Kind::Int);
    EXPECT_EQ(store.getDouble(key).has_value(), c.kind == Kind::Double);
    EXPECT_EQ(store.getBool(key).has_value(), c.kind == Kind::Bool);
    EXPECT_EQ(store.getStringList(key).has_value(), c.kind == Kind::List);
    switch (c.kind) {
    case Kind::String:
        EXPECT_EQ(store.getString(key).value_or("?"), c.value.toString());
        break;
    case Kind::Int:
        EXPECT_EQ(store.getInt(key).value_or(-7), c.value.toLongLong());
        break;
    case Kind::Double:
        EXPECT_TRUE(sameDouble(store.getDouble(key).value_or(-7.5), c.value.toDouble()));
        break;
    case Kind::Bool:
        EXPECT_EQ(store.getBool(key), std::optional<bool>(c.value.toBool()));
        break;
    case Kind::List:
        EXPECT_EQ(store.getStringList(key), std::optional<QStringList>(c.value.toStringList()));
        break;
    }
}

const std::vector<TypedCase> &typedCases() {
    static const std::vector<TypedCase> cases = {
        {"text", Kind::String, QString("hello, wörld \"quoted\"\n")},
        {"empty text", Kind::String, QString("")},
        {"text that looks like a number", Kind::String, QString("42")},
        {"zero", Kind::Int, qint64(0)},
        {"largest whole number", Kind::Int, std::numeric_limits<qint64>::max()},
        {"smallest whole number", Kind::Int, std::numeric_limits<qint64>::min()},
        {"whole number past double precision", Kind::Int, qint64(9007199254740993LL)},
        {"decimal without fraction", Kind::Double, 1.0},
        {"decimal", Kind::Double, 0.1},
        {"tiny decimal", Kind::Double, 5e-324},
        {"not a number", Kind::Double, std::nan("")},
        {"negative infinity", Kind::Double, -HUGE_VAL},
        {"yes", Kind::Bool, true},
        {"no", Kind::Bool, false},
        {"empty list", Kind::List, QStringList()},
        {"list", Kind::List, QStringList{"a", "", "ü"}},
    };
    return cases;
}

class PreferencesStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder() const { return dir.filePath("prefs"); }
    QString file() const { return dir.filePath("prefs/preferences.json"); }
};

} // namespace

TEST_F(PreferencesStoreTest, EachKindSurvivesAReloadAndReadsAsNothingElse) {
    const auto &cases = typedCases();
    {
        FilePreferencesStore store(folder());
        for (size_t i = 0; i < cases.size(); ++i)
            setTyped(store, QString("k%1").arg(i), cases[i]);
        for (size_t i = 0; i < cases.size(); ++i)
            expectTyped(store, QString("k%1").arg(i), cases[i]);
    }
    FilePreferencesStore reloaded(folder());
    EXPECT_EQ(reloaded.keys().size(), static_cast<qsizetype>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i)
        expectTyped(reloaded, QString("k%1").arg(i), cases[i]);
    EXPECT_FALSE(reloaded.getString("absent").has_value());
    EXPECT_FALSE(reloaded.containsKey("absent"));
}

TEST_F(PreferencesStoreTest, ASetReplacesAValueOfAnotherKind) {
    FilePreferencesStore store(folder());
    store.setInt("volume", 3);
    store.setDouble("volume", 0.5);
    EXPECT_FALSE(store.getInt("volume"));
    EXPECT_EQ(store.getDouble("volume"), 0.5);
    store.flush();
    FilePreferencesStore reloaded(folder());
    EXPECT_FALSE(reloaded.getInt("volume"));
    EXPECT_EQ(reloaded.getDouble("volume"), 0.5);
}

TEST_F(PreferencesStoreTest, ChangesAreWrittenOnTheNextTurnWithoutDestroyingTheStore) {
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    FilePreferencesStore store(folder());
    store.setString("last_screen", "home");
    store.setBool("session_active", true);
    EXPECT_FALSE(QFile::exists(file())); // nothing written until the loop turns
    EXPECT_FALSE(store.isWritten());
    clock.runDue();
    EXPECT_TRUE(store.writeUnderWay());
    ASSERT_TRUE(qm::test::waitUntil([&] { return !store.writeUnderWay(); }));
    EXPECT_TRUE(store.isWritten());
    FilePreferencesStore other(folder());
    EXPECT_EQ(other.getString("last_screen"), QString("home"));
    EXPECT_EQ(other.getBool("session_active"), true);
    // Only the owner can read the file.
    EXPECT_EQ(QFileInfo(file()).permissions() & 0x0077, 0);
}

TEST_F(PreferencesStoreTest, RemoveWithSuffixDropsOnlyThatAccountsKeys) {
    {
        FilePreferencesStore store(folder());
        store.setString("currentAvatarData_u1", "{}");
        store.setInt("ar_pending_cache_u1", 1);
        store.setString("currentAvatarData_u12", "{}");
        store.setBool("u1", true);
        store.setBool("onboardingComplete", true);
        EXPECT_EQ(store.removeWithSuffix("_u1"), 2);
        EXPECT_EQ(store.removeWithSuffix("_u1"), 0);
        EXPECT_THROW(store.removeWithSuffix(""), std::invalid_argument);
    }
    FilePreferencesStore reloaded(folder());
    EXPECT_EQ(reloaded.keys(), (QStringList{"currentAvatarData_u12", "onboardingComplete", "u1"}));
}

TEST_F(PreferencesStoreTest, ChangedIsSignalledOnlyForRealChanges) {
    FilePreferencesStore store(folder());
    QStringList seen;
    QObject::connect(&store, &PreferencesStore::changed, [&](const QString &key) { seen << key; });

    store.setString("a", "1");
    store.setString("a", "1"); // same value: no signal
    store.setInt("b", 1);
    store.setDouble("b", 1.0); // same number, other kind: a change
    store.remove("a");
    store.remove("a"); // already gone: no signal
    store.setStringList("c_u1", {"x"});
    store.removeWithSuffix("_u1");
    store.setBool("d", false);
    store.clear();
    store.clear();

    EXPECT_EQ(seen, (QStringList{"a", "b", "b", "a", "c_u1", "c_u1", "d", "b", "d"}));
    EXPECT_TRUE(store.keys().isEmpty());
}

TEST_F(PreferencesStoreTest, ClearIsPersisted) {
    {
        FilePreferencesStore store(folder());
        store.setString("a", "1");
        store.setString("b", "2");
    }
    {
        FilePreferencesStore store(folder());
        ASSERT_EQ(store.keys().size(), 2);
        store.clear();
    }
    FilePreferencesStore reloaded(folder());
    EXPECT_TRUE(reloaded.keys().isEmpty());
}

TEST_F(PreferencesStoreTest, AnEmptyKeyIsRefused) {
    FilePreferencesStore store(folder());
    EXPECT_THROW(store.setString("", "x"), std::invalid_argument);
    EXPECT_TRUE(store.keys().isEmpty());
}

TEST_F(PreferencesStoreTest, ACorruptFileIsKeptAsideAndTheStoreStartsEmpty) {
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"truncated JSON", QByteArray(R"({"version":1,"entries":{"a":{"string":"x"})")},
        {"binary junk", QByteArray("\x00\xff\x10garbage", 10)},
        {"JSON of another shape", QByteArray(R"(["a","b"])")},
        {"unknown version", QByteArray(R"({"version":7,"entries":{}})")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        ASSERT_TRUE(writeBytes(file(), c.bytes));
        LogCapture log;
        {
            FilePreferencesStore store(folder());
            EXPECT_TRUE(store.keys().isEmpty());
            EXPECT_EQ(log.lines.size(), 1);
            EXPECT_TRUE(log.lines.value(0).startsWith("[prefs] preferences.json")) << log.lines.value(0).toStdString();
            EXPECT_EQ(fileBytes(file() + ".corrupt"), c.bytes);
            store.setString("after", "yes");
        }
        FilePreferencesStore reloaded(folder());
        EXPECT_EQ(reloaded.getString("after"), QString("yes"));
        EXPECT_EQ(fileBytes(file() + ".corrupt"), c.bytes); // the bad copy is not overwritten
        EXPECT_EQ(log.lines.size(), 1);
    }
}

TEST_F(PreferencesStoreTest, UnusableEntriesAreSkippedAndTheRestLoads) {
    QDir().mkpath(folder());
    const QByteArray bytes = R"({"version":1,"entries":{
        "good":{"int":5},
        "wrong kind":{"colour":"red"},
        "int with fraction":{"int":1.5},
        "list of numbers":{"strings":[1,2]},
        "also good":{"strings":["a"]}}})";
    ASSERT_TRUE(writeBytes(file(), bytes));
    LogCapture log;
    FilePreferencesStore store(folder());
    EXPECT_EQ(store.keys(), (QStringList{"also good", "good"}));
    EXPECT_EQ(store.getInt("good"), 5);
    EXPECT_EQ(log.lines.size(), 1);
    EXPECT_EQ(fileBytes(file() + ".corrupt"), bytes);
}

TEST_F(PreferencesStoreTest, TheDefaultFolderIsUnderTheProductFolder) {
    FilePreferencesStore store;
    EXPECT_EQ(store.filePath(),
              QDir::cleanPath(qEnvironmentVariable("XDG_DATA_HOME") + "/Quillmere/prefs/preferences.json"));
}

// ---- background writes ---------------------------------------------------------------

namespace {

// About the size of three hundred stored chats of a hundred messages each, as one JSON
// text (whose quotes the file escapes once more).
QString largeChatMap(const QString &marker) {
    QString text;
    text.reserve(3'400'000);
    text += QLatin1Char('{');
    for (int c = 0; c < 300; ++c) {
        if (c)
            text += QLatin1Char(',');
        text += QString(R"("chat%1":{"messages":[)").arg(c);
        for (int m = 0; m < 100; ++m) {
            if (m)
                text += QLatin1Char(',');
            text += QString(R"({"id":"m%1","text":"%2: message %1 of chat %3, with \"quotes\" and ünïcode",)"
                            R"("createdAt":"2026-12-28T03:00:00Z"})")
                        .arg(m)
                        .arg(marker)
                        .arg(c);
        }
        text += QStringLiteral("]}");
    }
    text += QLatin1Char('}');
    return text;
}

const char *const kCrashFolderVariable = "QM_TEST_PREFS_CRASH_FOLDER";
constexpr rlim_t kChildFileLimit = 256 * 1024;

} // namespace

TEST_F(PreferencesStoreTest, ALargeSaveLeavesTheUiThreadFreeAndReadsSeeItAtOnce) {
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    FilePreferencesStore store(folder());
    const QString chats = largeChatMap("first");

    // Weighed in this thread's processor time: on a busy machine the wall clock also
    // counts the time the thread waited for a core.
    const qint64 uiStartUs = qm::test::threadCpuUs();
    store.setString("local_chats_u1", chats);
    clock.runDue(); // the turn on which the write starts
    const qint64 uiUs = qm::test::threadCpuUs() - uiStartUs;
    EXPECT_TRUE(store.writeUnderWay());
    EXPECT_EQ(store.getString("local_chats_u1"), chats);
    EXPECT_LT(uiUs, 20'000);

    ASSERT_TRUE(qm::test::waitUntil([&] { return !store.writeUnderWay(); }, 30000));
    EXPECT_TRUE(store.isWritten());
    EXPECT_EQ(FilePreferencesStore(folder()).getString("local_chats_u1"), chats);

    // For scale, the same work done on the calling thread.
    store.setString("local_chats_u1", largeChatMap("second"));
    const qint64 flushStartUs = qm::test::threadCpuUs();
    ASSERT_TRUE(store.flush());
    const qint64 flushUs = qm::test::threadCpuUs() - flushStartUs;
    std::printf("large save: %.1f ms of the UI thread's time in the background, %.1f ms written in place\n",
                uiUs / 1000.0, flushUs / 1000.0);
    EXPECT_LT(uiUs * 3, std::max<qint64>(flushUs, 1));
}

TEST_F(PreferencesStoreTest, TwoQuickSavesEndWithTheSecond) {
    struct Case {
        const char *name;
        bool flushAfterTheSecond;
    };
    for (const Case c : {Case{"the background writer goes again", false}, Case{"a flush overtakes it", true}}) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        qm::test::VirtualClock clock;
        qm::ScopedClock use(&clock);
        FilePreferencesStore store(folder());
        store.setString("local_chats_u1", largeChatMap("first"));
        clock.runDue();
        ASSERT_TRUE(store.writeUnderWay()); // the first is on its way
        const QString second = largeChatMap("second");
        store.setString("local_chats_u1", second);
        store.setBool("after", true);
        if (c.flushAfterTheSecond) {
            ASSERT_TRUE(store.flush());
            EXPECT_EQ(FilePreferencesStore(folder()).getString("local_chats_u1"), second);
        } else {
            clock.runDue();
        }
        // The first write, whenever it ends, never lands over the second.
        ASSERT_TRUE(qm::test::waitUntil([&] { return !store.writeUnderWay(); }, 30000));
        EXPECT_TRUE(store.isWritten());
        FilePreferencesStore reloaded(folder());
        EXPECT_EQ(reloaded.getString("local_chats_u1"), second);
        EXPECT_EQ(reloaded.getBool("after"), true);
    }
}

// The child of the test below: may write files of at most kChildFileLimit bytes, so
// the background write of a large value kills it (SIGXFSZ) halfway through the file.
QM_TEST_CHILD_ROLE(WritesLargePreferencesPastItsFileLimit) {
    const QString folder = qEnvironmentVariable(kCrashFolderVariable);
    if (folder.isEmpty())
        return 2;
    const rlimit limit{kChildFileLimit, kChildFileLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 3;
    FilePreferencesStore store(folder);
    if (store.getString("kept") != QString("old"))
        return 4;
    store.setString("local_chats_u1", largeChatMap("new"));
    qm::test::waitUntil([&] { return !store.writeUnderWay(); }, 30000);
    std::_Exit(5); // the write ended and the process lives: not what the test is after
}

TEST_F(PreferencesStoreTest, AProcessKilledMidWriteLeavesTheEarlierFileWhole) {
    {
        FilePreferencesStore store(folder());
        store.setString("kept", "old");
        store.setString("local_chats_u1", "{}");
        ASSERT_TRUE(store.flush());
    }
    const QByteArray before = fileBytes(file());
    ASSERT_LT(before.size(), static_cast<qsizetype>(kChildFileLimit));

    QProcessEnvironment environment =
        qm::test::childRoleEnvironment(QStringLiteral("WritesLargePreferencesPastItsFileLimit"));
    environment.insert(QString::fromLatin1(kCrashFolderVariable), folder());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(qm::test::waitUntil([&] { return child.state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "exit code " << child.exitCode();
    EXPECT_EQ(child.exitCode(), SIGXFSZ);

    EXPECT_EQ(fileBytes(file()), before);
    FilePreferencesStore reloaded(folder());
    EXPECT_EQ(reloaded.getString("kept"), QString("old"));
    EXPECT_EQ(reloaded.getString("local_chats_u1"), QString("{}"));
    EXPECT_FALSE(QFile::exists(file() + ".corrupt"));
}
