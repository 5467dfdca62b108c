// The short-video cache against a loopback server: what becomes a cached file (a whole
// 200 answer only), shared downloads, freshness to the second, the size limit with
// least-recently-used eviction, and the private folder that a sign-out empties.

#include "services/reels/video_cache_service.h"

#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace video_cache_service_test {
namespace {

using qm::VideoCacheService;
using qm::test::FakeHttpServer;
using qm::test::Response;

constexpr qint64 kMiB = 1024 * 1024;

class VideoCacheTest : public qm::test::StoreTest {
protected:
    void SetUp() override { cache().clear(); }
    void TearDown() override {
        cache().clear();
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    static VideoCacheService &cache() { return VideoCacheService::instance(); }
    QString url(const QString &path) const { return server.baseUrl() + path; }

    // A cached file of size bytes (sparse), last used secondsAgo before now.
    QString plant(const QString &address, qint64 size, qint64 secondsAgo) {
        const QString path = cache().fileFor(address);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_TRUE(file.resize(size));
        EXPECT_TRUE(file.setFileTime(clock.now().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
        return path;
    }
    QStringList entries() const { return QDir(cache().cacheDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    FakeHttpServer server;
};

TEST_F(VideoCacheTest, AWholeAnswerIsCachedUnderTheDigestOfItsAddressAndPlaysFromThere) {
    const QByteArray clip(64 * 1024, 'v');
    server.route("GET", "/clips/a.mp4").respond(200, clip, {{"Content-Type", "video/mp4"}});
    const QString address = url("/clips/a.mp4");
    EXPECT_FALSE(cache().pathIfFresh(address));
    const std::optional<QString> file = run(cache().download(address));
    ASSERT_TRUE(file);
    EXPECT_EQ(QFileInfo(*file).fileName().size(), 40 + 4);
    EXPECT_TRUE(file->endsWith(".mp4"));
    QFile read(*file);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), clip);
    EXPECT_EQ(QFileInfo(*file).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_EQ(cache().pathIfFresh(address), file);
    EXPECT_EQ(run(cache().download(address)), file) << "a fresh copy is not fetched again";
    EXPECT_EQ(server.requestsTo("/clips/a.mp4").size(), 1);
    EXPECT_EQ(entries(), QStringList{QFileInfo(*file).fileName()}) << "no partial file is left";
}

TEST_F(VideoCacheTest, ErrorPagesEmptyAndCutOffAnswersLeaveNothing) {
    const struct {
        const char *path;
        Response response;
    } cases[] = {
        {"/e/404.mp4", Response::text(404, "<html>Not found</html>")},
        {"/e/500.mp4", Response::text(500, "{\"error\":\"boom\"}")},
        {"/e/empty.mp4", Response::text(200, "")},
        {"/e/cut.mp4",
         [] {
             Response r = Response::text(200, QByteArray(1000, 'x'), {{"Content-Length", "50000"}});
             r.closeAfter = true;
             return r;
         }()},
    };
    for (const auto &c : cases) {
        server.route("GET", c.path).reply(c.response);
        EXPECT_FALSE(run(cache().download(url(c.path)))) << c.path;
        EXPECT_FALSE(cache().pathIfFresh(url(c.path))) << c.path;
    }
    EXPECT_TRUE(entries().isEmpty()) << entries().join(", ").toStdString();
}

TEST_F(VideoCacheTest, TwoCallersOfOneAddressShareOneDownload) {
    server.route("GET", "/clips/b.mp4").respond(200, QByteArray(4096, 'b')).delayed(80);
    auto both = [this]() -> QCoro::Task<QList<std::optional<QString>>> {
        auto first = cache().download(url("/clips/b.mp4"));
        auto second = cache().download(url("/clips/b.mp4"));
        EXPECT_TRUE(cache().downloading(url("/clips/b.mp4")));
        QList<std::optional<QString>> got;
        got << co_await std::move(first);
        got << co_await std::move(second);
        co_return got;
    };
    const QList<std::optional<QString>> got = run(both());
    ASSERT_TRUE(got[0]);
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(server.requestsTo("/clips/b.mp4").size(), 1);
    EXPECT_FALSE(cache().downloading(url("/clips/b.mp4")));
}

TEST_F(VideoCacheTest, AFileIsFreshForSevenDaysFromItsLastUse) {
    const qint64 week = VideoCacheService::kMaxAgeSeconds;
    const QString kept = plant("https://cdn.example.com/kept.mp4", 10, week);
    const QString stale = plant("https://cdn.example.com/stale.mp4", 10, week + 1);
    plant("https://cdn.example.com/empty.mp4", 0, 0);
    EXPECT_EQ(cache().pathIfFresh("https://cdn.example.com/kept.mp4"), kept);
    EXPECT_FALSE(cache().pathIfFresh("https://cdn.example.com/stale.mp4"));
    EXPECT_FALSE(QFileInfo::exists(stale)) << "a stale file goes when it is asked for";
    EXPECT_FALSE(cache().pathIfFresh("https://cdn.example.com/empty.mp4"));
    // The hit renewed the file: a week later it is still exactly fresh.
    clock.advance(week * 1000);
    EXPECT_EQ(cache().pathIfFresh("https://cdn.example.com/kept.mp4"), kept);
    clock.advance((week + 1) * 1000);
    EXPECT_FALSE(cache().pathIfFresh("https://cdn.example.com/kept.mp4"));
}

TEST_F(VideoCacheTest, EvictionDropsStaleFilesThenTheLeastRecentlyUsedDownTo600MiB) {
    const struct {
        int files;
        QList<int> expectedGone;
    } cases[] = {{6, {}}, {7, {0}}};
    for (const auto &c : cases) {
        cache().clear();
        QStringList paths;
        // File i was last used (files - i) minutes ago: file 0 is the oldest.
        for (int i = 0; i < c.files; ++i)
            paths << plant(QString("https://cdn.example.com/%1.mp4").arg(i), 100 * kMiB, 60LL * (c.files - i));
        const QString stale = plant("https://cdn.example.com/stale.mp4", 1, VideoCacheService::kMaxAgeSeconds + 1);
        const QString partial = cache().fileFor("https://cdn.example.com/busy.mp4") + ".part";
        QFile(partial).open(QIODevice::WriteOnly);
        run(cache().evict());
        EXPECT_FALSE(QFileInfo::exists(stale));
        EXPECT_TRUE(QFileInfo::exists(partial)) << "a download under way is not touched";
        for (int i = 0; i < c.files; ++i)
            EXPECT_EQ(QFileInfo::exists(paths[i]), !c.expectedGone.contains(i)) << c.files << " files, file " << i;
    }
}

TEST_F(VideoCacheTest, AHitMovesAFileToTheEndOfTheEvictionOrder) {
    QStringList paths;
    for (int i = 0; i < 7; ++i)
        paths << plant(QString("https://cdn.example.com/%1.mp4").arg(i), 100 * kMiB, 60LL * (7 - i));
    EXPECT_TRUE(cache().pathIfFresh("https://cdn.example.com/0.mp4"));
    run(cache().evict());
    EXPECT_TRUE(QFileInfo::exists(paths[0]));
    EXPECT_FALSE(QFileInfo::exists(paths[1]));
}

TEST_F(VideoCacheTest, TheFolderIsThePersonsOwnAndASignOutEmptiesIt) {
    signIn("ada@example.com");
    const QString folder = cache().cacheDir();
    EXPECT_TRUE(folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)))
        << folder.toStdString();
    EXPECT_NE(QDir(folder).canonicalPath(), QDir(QDir::tempPath() + "/video_cache").canonicalPath());
    EXPECT_EQ(QFileInfo(folder).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::Permissions());
    server.route("GET", "/clips/c.mp4").respond(200, QByteArray(2048, 'c'));
    ASSERT_TRUE(run(cache().download(url("/clips/c.mp4"))));
    ASSERT_FALSE(entries().isEmpty());
    signOutIfSignedIn();
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_FALSE(cache().pathIfFresh(url("/clips/c.mp4")));
}

TEST_F(VideoCacheTest, AnEmptyAddressGivesNothingAndFetchesNothing) {
    EXPECT_FALSE(run(cache().download(QString())));
    cache().prefetch(QString());
    EXPECT_FALSE(cache().downloading(QString()));
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
} // namespace video_cache_service_test
