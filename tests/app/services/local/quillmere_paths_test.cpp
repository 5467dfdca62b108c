#include "foundation/clock.h"
#include "services/local/quillmere_paths.h"

#include "platform/paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <unistd.h>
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
    const QString file = QuillmerePaths::privateRoot() + "/browser-worker/.worker-auth";
    EXPECT_EQ(QuillmerePaths::privateRoot(), platform::productLocalDir());
    touch(file, QByteArray(31, 'x'), qm::Clock::instance().now());
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    const QString made = QuillmerePaths::browserWorkerAuthToken();
    EXPECT_EQ(made.size(), 64);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(made).hasMatch());
    EXPECT_EQ(groupOrOther(file), QFile::Permissions());
    EXPECT_EQ(groupOrOther(QFileInfo(file).absolutePath()), QFile::Permissions());
    EXPECT_EQ(QuillmerePaths::browserWorkerAuthToken(), made);

    touch(file, QByteArray(40, 'y'), qm::Clock::instance().now());
    EXPECT_EQ(QuillmerePaths::browserWorkerAuthToken(), QString(40, 'y'));
}

TEST_F(QuillmerePathsTest, PruningKeepsTheNewest) {
    const QDateTime base = qm::Clock::instance().now().addDays(-1);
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
    qputenv("QUILLMERE_PRIVATE_DIR", (QuillmerePaths::root() + "/../private-service").toUtf8());
    const QString token = QDir(QuillmerePaths::localServicePrivateDir()).filePath("token");
    touch(token, QByteArray(32, 'k') + "\n", qm::Clock::instance().now());
    QFile::setPermissions(token, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(QuillmerePaths::localServiceToken(), QString(32, 'k'));
    qunsetenv("QUILLMERE_PRIVATE_DIR");
}

TEST_F(QuillmerePathsTest, TheServicesFilesAreInThePrivateDataFolder) {
    qunsetenv("QUILLMERE_PRIVATE_DIR");
    const QString service = platform::productLocalDir() + "/local-service";
    EXPECT_EQ(QuillmerePaths::localServicePrivateDir(), service);
    EXPECT_EQ(QuillmerePaths::localServiceEndpoint(), service + "/endpoint.json");
    EXPECT_EQ(QuillmerePaths::localServiceLog(), service + "/service.log");
    EXPECT_EQ(QuillmerePaths::localServiceKeyFile(), service + "/service.key");
    EXPECT_EQ(groupOrOther(service), QFile::Permissions());
    EXPECT_EQ(QuillmerePaths::helperHome("export"), platform::productLocalDir() + "/homes/export");
    EXPECT_EQ(groupOrOther(QuillmerePaths::helperHome("export")), QFile::Permissions());
    EXPECT_FALSE(QuillmerePaths::privateRoot().startsWith(QuillmerePaths::root()));
}

// What an older version kept in the workspace moves into the private data folder once;
// what cannot move stays where it was, with the reason, and nothing is deleted.
TEST_F(QuillmerePathsTest, TrustedFilesMoveOutOfTheWorkspaceOnceAndNothingIsLost) {
    qunsetenv("QUILLMERE_PRIVATE_DIR");
    const QString hidden = platform::productLocalDir();
    QDir(hidden).removeRecursively();
    const QString work = QuillmerePaths::root();
    struct Place {
        const char *old;
        const char *now;
    };
    const QList<Place> places = {
        {".browser/agent-chrome/DevToolsActivePort", "browser/agent-chrome/DevToolsActivePort"},
        {".browser/browseros-editor-tabs.json", "browser/browseros-editor-tabs.json"},
        {".local-service/endpoint.json", "local-service/endpoint.json"},
        {".local-service/token", "local-service/token"},
        {".local-service/service.log", "local-service/service.log"},
        {".agent-cache/browser/.worker-auth", "browser-worker/.worker-auth"},
        {".agent-cache/browser/worker.log", "browser-worker/worker.log"},
        {"account-sessions/eDphbm4.bin", "account-sessions/eDphbm4.bin"},
        {"social-post/posted-ledger.json", "social-post/posted-ledger.json"},
        {"editor-windows.json", "editor-windows.json"},
        {".export/.npmrc", "homes/export/.npmrc"},
        {".video-driver/.cache/x", "homes/video-driver/.cache/x"},
    };
    // What the program wrote there: a JSON file holds an object.
    const auto contentOf = [](const char *old) {
        const QByteArray name(old);
        return name.endsWith(".json") ? "{\"was\": \"" + name + "\"}" : name;
    };
    for (const Place &p : places)
        touch(QDir(work).filePath(p.old), contentOf(p.old), qm::Clock::instance().now());
    // A step shot of the worker stays in the workspace, where the chat shows it from.
    touch(work + "/.agent-cache/browser/run1/step_01.png", "png", qm::Clock::instance().now());

    const QList<QuillmerePaths::Moved> moved = QuillmerePaths::moveTrustedFilesOutOfWorkspace();
    for (const auto &m : moved)
        EXPECT_TRUE(m.done) << m.from.toStdString() << ": " << m.why.toStdString();
    for (const Place &p : places) {
        QFile now(QDir(hidden).filePath(p.now));
        ASSERT_TRUE(now.open(QIODevice::ReadOnly)) << p.now;
        EXPECT_EQ(now.readAll(), contentOf(p.old)) << p.now;
        EXPECT_FALSE(QFileInfo::exists(QDir(work).filePath(p.old))) << p.old;
    }
    EXPECT_TRUE(QFileInfo::exists(work + "/.agent-cache/browser/run1/step_01.png"));
    EXPECT_EQ(groupOrOther(hidden + "/browser"), QFile::Permissions());
    EXPECT_EQ(groupOrOther(hidden + "/social-post"), QFile::Permissions());
    // Once moved, a second start has nothing to move, and what the agent puts in the
    // workspace afterwards is never taken in.
    EXPECT_TRUE(QFileInfo::exists(QuillmerePaths::workspaceMoveMarker()));
    EXPECT_TRUE(QuillmerePaths::moveTrustedFilesOutOfWorkspace().isEmpty());
    touch(work + "/.local-service/endpoint.json", R"({"port": 1, "planted": true})", qm::Clock::instance().now());
    QFile::remove(hidden + "/account-sessions/eDphbm4.bin");
    touch(work + "/account-sessions/eDphbm4.bin", "planted session", qm::Clock::instance().now());
    EXPECT_TRUE(QuillmerePaths::moveTrustedFilesOutOfWorkspace().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(work + "/.local-service/endpoint.json"));
    EXPECT_TRUE(QFileInfo::exists(work + "/account-sessions/eDphbm4.bin"));
    EXPECT_FALSE(QFileInfo::exists(hidden + "/account-sessions/eDphbm4.bin"));
    QFile endpoint(hidden + "/local-service/endpoint.json");
    ASSERT_TRUE(endpoint.open(QIODevice::ReadOnly));
    EXPECT_EQ(endpoint.readAll(), contentOf(".local-service/endpoint.json"));
    QFile::remove(work + "/.local-service/endpoint.json");
    QDir(work + "/account-sessions").removeRecursively();

    // At a first start (no note yet): a new place that holds one already keeps it, and
    // the old one stays too; a link is not followed into the private folder; what is not
    // plainly this account's, or does not hold what the program writes, stays; a move
    // that fails leaves the old one.
    ASSERT_TRUE(QFile::remove(QuillmerePaths::workspaceMoveMarker()));
    touch(work + "/.local-service/token", "older-token-0123456789", qm::Clock::instance().now());
    ASSERT_TRUE(QFile::link(work + "/quillmere-projects", work + "/account-sessions"));
    touch(work + "/editor-windows.json", "{\"windows\": []}", qm::Clock::instance().now());
    QFile::remove(hidden + "/editor-windows.json");
    touch(work + "/.export/.npmrc", "npmrc", qm::Clock::instance().now());
    QDir(hidden + "/homes").removeRecursively();
    touch(hidden + "/homes", "a file where the folder goes", qm::Clock::instance().now());
    touch(work + "/.local-service/endpoint.json", "not json", qm::Clock::instance().now());
    QFile::remove(hidden + "/local-service/endpoint.json");
    touch(work + "/.agent-cache/browser/worker.log", "log", qm::Clock::instance().now());
    QFile::remove(hidden + "/browser-worker/worker.log");
    ASSERT_EQ(::link(QFile::encodeName(work + "/.agent-cache/browser/worker.log").constData(),
                     QFile::encodeName(work + "/hard-name").constData()),
              0);
    touch(work + "/social-post/a.json", "{}", qm::Clock::instance().now());
    ASSERT_TRUE(QFile::link(platform::homeDir() + "/.ssh", work + "/social-post/keys"));
    QDir(hidden + "/social-post").removeRecursively();
    touch(work + "/.agent-cache/browser/.worker-auth", "secret-of-the-worker", qm::Clock::instance().now());
    QFile::setPermissions(work + "/.agent-cache/browser/.worker-auth",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::WriteOther);
    QFile::remove(hidden + "/browser-worker/.worker-auth");
    QHash<QString, QString> why;
    for (const auto &m : QuillmerePaths::moveTrustedFilesOutOfWorkspace())
        why.insert(QDir(work).relativeFilePath(m.from), m.done ? QStringLiteral("moved") : m.why);
    EXPECT_EQ(why.value(".local-service/token"), "the new place holds one already");
    EXPECT_EQ(why.value("account-sessions"), "it is a link, which could lead anywhere");
    EXPECT_EQ(why.value("editor-windows.json"), "moved");
    EXPECT_EQ(why.value(".export"), "the new place's folder could not be made");
    EXPECT_EQ(why.value(".local-service/endpoint.json"), "it does not hold what Quillmere writes there");
    EXPECT_EQ(why.value(".agent-cache/browser/worker.log"), "it has other names");
    EXPECT_EQ(why.value("social-post"), "it holds a link, which could lead anywhere");
    EXPECT_EQ(why.value(".agent-cache/browser/.worker-auth"), "other accounts may change it");
    EXPECT_EQ(why.size(), 8);
    EXPECT_FALSE(QFileInfo::exists(hidden + "/local-service/endpoint.json"));
    EXPECT_FALSE(QFileInfo::exists(hidden + "/social-post"));
    QFile kept(work + "/.local-service/token");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "older-token-0123456789");
    QFile newer(hidden + "/local-service/token");
    ASSERT_TRUE(newer.open(QIODevice::ReadOnly));
    EXPECT_EQ(newer.readAll(), ".local-service/token");
    EXPECT_TRUE(QFileInfo(work + "/account-sessions").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(work + "/.export/.npmrc"));
    QFile::remove(hidden + "/homes");
}

// A browser running from the old profile at the first start keeps it in the workspace:
// its open files stay where they are.
TEST_F(QuillmerePathsTest, TheOldBrowserFolderStaysWhileABrowserRunsFromIt) {
    qunsetenv("QUILLMERE_PRIVATE_DIR");
    const QString hidden = platform::productLocalDir();
    QDir(hidden).removeRecursively();
    const QString work = QuillmerePaths::root();
    touch(work + "/.browser/agent-chrome/Cookies", "cookies", qm::Clock::instance().now());
    const QString lock = work + "/.browser/agent-chrome/SingletonLock";
    ASSERT_TRUE(QFile::link(QStringLiteral("thishost-%1").arg(QCoreApplication::applicationPid()), lock));
    QHash<QString, QString> why;
    for (const auto &m : QuillmerePaths::moveTrustedFilesOutOfWorkspace())
        why.insert(QDir(work).relativeFilePath(m.from), m.done ? QStringLiteral("moved") : m.why);
    EXPECT_EQ(why.value(".browser"), "the agent browser is running from it");
    EXPECT_TRUE(QFileInfo::exists(work + "/.browser/agent-chrome/Cookies"));

    // The move ran once: when that browser has ended, the folder stays in the workspace
    // (the program starts a profile of its own in the private folder).
    QFile::remove(lock);
    EXPECT_TRUE(QuillmerePaths::moveTrustedFilesOutOfWorkspace().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(work + "/.browser/agent-chrome/Cookies"));
    EXPECT_FALSE(QFileInfo::exists(hidden + "/browser/agent-chrome/Cookies"));

    // At a first start with no browser running from it, a profile holding only its own
    // files moves.
    ASSERT_TRUE(QFile::remove(QuillmerePaths::workspaceMoveMarker()));
    why.clear();
    for (const auto &m : QuillmerePaths::moveTrustedFilesOutOfWorkspace())
        why.insert(QDir(work).relativeFilePath(m.from), m.done ? QStringLiteral("moved") : m.why);
    EXPECT_EQ(why.value(".browser"), "moved");
    EXPECT_TRUE(QFileInfo::exists(hidden + "/browser/agent-chrome/Cookies"));
}

} // namespace
