#include "platform/documents/document_store.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/paths.h"
#include "platform/report/data_report.h"
#include "shell/startup_log.h"
#include "support/await.h"

#include "support/scoped_home.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

void writeSparse(const QString &path, qint64 bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(bytes)); // sparse: nothing is written
}

QStringList logLines() {
    QFile f(qm::StartupLog::path());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// "<local ISO time with fractional seconds>  <message>".
QString messageOf(const QString &line) {
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d+  (.*)$"));
    const auto m = form.match(line);
    return m.hasMatch() ? m.captured(1) : QStringLiteral("<bad line: ") + line + QLatin1Char('>');
}

// The stand-in stores these cases write are no database: they live in a home of the
// case's own, never where the next case opens the program's document store. The
// platform's services go before the home does.
class StartupLogTest : public ::testing::Test {
protected:
    qm::test::ScopedHome caseHome;
    qm::test::PlatformTeardown teardown;
};

} // namespace

TEST_F(StartupLogTest, ARemoteStoresCacheOf700MiBIsDeletedAndNoted) {
    const QString folder = qm::platform::DocumentStore::defaultFolder();
    writeSparse(folder + "/a/store.sqlite", 400LL * 1048576);
    writeSparse(folder + "/b.sqlite", 300LL * 1048576);
    qm::test::await(qm::StartupLog::boundDocumentStoreOnDesktop(folder, qm::StartupLog::StoreRole::RemoteCache));
    EXPECT_FALSE(QFileInfo::exists(folder));
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    static const QRegularExpression over(QStringLiteral(
        "^firestore store exceeded 600 MB \\((\\d+)\\+ MB\\) — CLEARED; it is a cache and the SDK LRU does not "
        "collect it on this platform$"));
    const auto m = over.match(messageOf(lines.first()));
    ASSERT_TRUE(m.hasMatch()) << lines.first().toStdString();
    EXPECT_GE(m.captured(1).toInt(), 600);
    EXPECT_LE(m.captured(1).toInt(), 700);
}

TEST_F(StartupLogTest, RemoteStoresCachesAtOrUnderTheCeilingStay) {
    struct Case {
        qint64 bytes;
        const char *message;
    };
    const Case cases[] = {
        {10LL * 1048576, "firestore store 10 MB — under the 600 MB ceiling, kept"},
        {629145600, "firestore store 600 MB — under the 600 MB ceiling, kept"},
        {1048576 / 2, "firestore store 1 MB — under the 600 MB ceiling, kept"}, // halves round up
    };
    const QString folder = qm::platform::DocumentStore::defaultFolder();
    for (const Case &c : cases) {
        QFile::remove(qm::StartupLog::path());
        qm::platform::DocumentStore::deleteFolder(folder);
        writeSparse(folder + "/store.sqlite", c.bytes);
        qm::test::await(qm::StartupLog::boundDocumentStoreOnDesktop(folder, qm::StartupLog::StoreRole::RemoteCache));
        EXPECT_TRUE(QFileInfo::exists(folder + "/store.sqlite")) << c.bytes;
        const QStringList lines = logLines();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(messageOf(lines.first()), QString::fromUtf8(c.message));
    }
}

TEST_F(StartupLogTest, TheEmbeddedStoreIsNeverDeletedForItsSizeAndItsSizeIsReported) {
    // A small ceiling stands in for 600 MiB.
    constexpr qint64 kCeiling = 4LL * 1048576;
    const QString folder = qm::platform::DocumentStore::defaultFolder();
    struct Case {
        qint64 bytes;
        bool over;
        const char *message;
    };
    const Case cases[] = {
        {3LL * 1048576, false, "document store 3 MB — under the 4 MB mark, kept"},
        {kCeiling, false, "document store 4 MB — under the 4 MB mark, kept"},
        {9LL * 1048576, true,
         "document store 9 MB — over the 4 MB mark; kept (it holds the only copy), the storage card tells it"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        QFile::remove(qm::StartupLog::path());
        qm::platform::DocumentStore::deleteFolder(folder);
        writeSparse(folder + "/documents.sqlite", c.bytes / 3);
        writeSparse(folder + "/documents.sqlite-wal", c.bytes - c.bytes / 3);
        const QByteArray head = "kept bytes";
        {
            QFile f(folder + "/documents.sqlite");
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.write(head);
        }
        qm::test::await(
            qm::StartupLog::boundDocumentStoreOnDesktop(folder, qm::StartupLog::StoreRole::Embedded, kCeiling));
        EXPECT_EQ(QFileInfo(folder + "/documents.sqlite").size(), c.bytes / 3);
        EXPECT_EQ(QFileInfo(folder + "/documents.sqlite-wal").size(), c.bytes - c.bytes / 3);
        QFile f(folder + "/documents.sqlite");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.read(head.size()), head);
        const auto &report = qm::platform::DataReport::instance();
        EXPECT_EQ(report.storeBytes(), c.bytes);
        EXPECT_EQ(report.storeLimitBytes(), kCeiling);
        EXPECT_EQ(report.storeOverLimit(), c.over);
        const QStringList lines = logLines();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(messageOf(lines.first()), QString::fromUtf8(c.message));
    }
}

TEST_F(StartupLogTest, NoStoreFolderMeansNoNote) {
    qm::test::await(qm::StartupLog::boundDocumentStoreOnDesktop(qm::platform::DocumentStore::defaultFolder()));
    EXPECT_FALSE(QFileInfo::exists(qm::StartupLog::path()));
}

TEST_F(StartupLogTest, WithoutHomeTheCheckIsSkippedAndTheLogGoesToTheCurrentFolder) {
    const QString folder = qm::platform::DocumentStore::defaultFolder();
    writeSparse(folder + "/store.sqlite", 700LL * 1048576);
    QTemporaryDir cwd;
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(cwd.path());
    const QByteArray home = qgetenv("HOME");
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    qunsetenv("HOME");
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_STATE_HOME");
    qm::test::await(qm::StartupLog::boundDocumentStoreOnDesktop(folder));
    qm::StartupLog::note(QStringLiteral("hello"));
    const QString logPath = qm::StartupLog::path();
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", data);
    qputenv("XDG_STATE_HOME", state);
    QDir::setCurrent(oldCwd);
    EXPECT_TRUE(QFileInfo::exists(folder + "/store.sqlite"));
    EXPECT_EQ(QFileInfo(logPath).absoluteFilePath(), QDir(cwd.path()).absoluteFilePath("Quillmere/logs/startup.log"));
    QFile f(logPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1); // the note, and nothing from the skipped check
    EXPECT_EQ(messageOf(lines.first()), "hello");
}

TEST_F(StartupLogTest, TheCacheBoundIsSetAndNoted) {
    QTemporaryDir dir;
    qm::platform::SqliteDocumentStore store(dir.path());
    store.setCacheSizeBytes(qm::platform::DocumentStore::kCacheSizeUnlimited);
    qm::StartupLog::boundDocumentCache(store);
    EXPECT_EQ(store.cacheSizeBytes(), 104857600);
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(messageOf(lines.first()), "firestore cache ceiling = 104857600 bytes (persistence true)");
}
