#include "utils/media_download.h"

#include "foundation/clock.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using qm::MediaDownloadException;
using qm::MediaDownloadService;
using qm::mediaFileName;
using qm::test::FakeHttpServer;

TEST(MediaFileNameTest, NamesFromTitleContentTypeKindAndAddress) {
    struct Case {
        QString title, contentType, kind, url, expected;
    };
    const QList<Case> cases = {
        {QStringLiteral("Don\u2019t Stop \u2014 Me Now!"), "audio/mpeg", "music", "https://x/a",
         "dont-stop-me-now.mp3"},
        {"", "application/octet-stream", "video", "https://x/media/clip.MOV?token=1", "quillmere-video.mov"},
        {"", "", "audio", "https://x/a", "quillmere-song.mp3"},
        {"", "", "music", "https://x/a.bin", "quillmere-song.mp3"},
        {"", "", "video", "https://x/a", "quillmere-video.mp4"},
        {"", "", "image", "https://x/a", "quillmere-picture.png"},
        {"", "", "sticker", "https://x/a", "quillmere-picture.png"},
        {"Sunset", "image/JPEG; charset=binary", "image", "https://x/a.png", "sunset.jpg"},
        {"Sunset", "", "image", "https://x/photo.jpeg", "sunset.jpg"},
        {"Sunset", "", "image", "https://x/my%20photo.webp", "sunset.webp"},
        {"Sunset", "", "image", "https://x/.png", "sunset.png"}, // no name before the dot
        {"Sunset", "", "video", "https://x/.webm", "sunset.mp4"},
        {"It's   a \u2018test\u2019", "audio/x-m4a", "audio", "", "its-a-test.m4a"},
        {"   ***   ", "video/webm", "video", "", "quillmere-video.webm"},
        // Words are added while the stem stays within 40 characters.
        {"one two three four five six seven eight nine ten", "audio/ogg", "music", "",
         "one-two-three-four-five-six-seven-eight.ogg"},
        {"abcdefghijabcdefghijabcdefghijabcdefghijXYZ short", "audio/flac", "music", "", "quillmere-song.flac"},
        {"Caf\u00e9 au lait", "audio/wav", "audio", "", "caf-au-lait.wav"},
        {"x", "video/quicktime", "video", "", "x.mov"},
        {"x", "image/gif", "image", "", "x.gif"},
        {"x", "audio/aac", "audio", "", "x.aac"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mediaFileName(c.title, c.contentType, c.kind, c.url), c.expected) << c.title.toStdString();

    EXPECT_THROW(mediaFileName("", "", "image", "https://x/bad%zzname.png"), std::invalid_argument);
}

class MediaDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        downloads = dir.filePath("Downloads"); // created by the first download
        MediaDownloadService::instance().setDownloadsFolderFinder([this] { return downloads; });
    }
    void TearDown() override {
        MediaDownloadService::instance().resetDownloadsFolderFinder();
        MediaDownloadService::instance().setOwnFileFinder(nullptr);
    }

    QString save(const QString &kind, const QString &title, const QString &url) {
        return qm::test::await(MediaDownloadService::instance().saveToDownloads(kind, title, url), &clock,
                               qm::test::AwaitOptions{10000, 3600000, 300});
    }
    QString failure(const QString &kind, const QString &title, const QString &url) {
        try {
            save(kind, title, url);
        } catch (const MediaDownloadException &e) {
            return e.message();
        }
        return QStringLiteral("<none>");
    }

    qm::test::VirtualClock clock;
    qm::ScopedClock useClock{&clock};
    FakeHttpServer server;
    QTemporaryDir dir;
    QString downloads;
};

TEST_F(MediaDownloadTest, SavesUnderAReadableNameAndNeverOverwrites) {
    server.route("GET", "/songs/1").respond(200, "ID3-song-bytes", {{"Content-Type", "audio/mpeg"}});
    const QString url = server.baseUrl() + "/songs/1";
    const QString first = save("music", QStringLiteral("Don\u2019t Stop \u2014 Me Now!"), url);
    const QString second = save("music", QStringLiteral("Don\u2019t Stop \u2014 Me Now!"), url);
    const QString third = save("music", QStringLiteral("Don\u2019t Stop \u2014 Me Now!"), url);
    EXPECT_EQ(first, QDir(downloads).filePath("dont-stop-me-now.mp3"));
    EXPECT_EQ(second, QDir(downloads).filePath("dont-stop-me-now (2).mp3"));
    EXPECT_EQ(third, QDir(downloads).filePath("dont-stop-me-now (3).mp3"));
    QFile file(first);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("ID3-song-bytes"));
}

TEST_F(MediaDownloadTest, TwoDownloadsOfTheSameNameAtOnceGetTwoFiles) {
    server.route("GET", "/clip.mp4").respond(200, "first").respond(200, "second");
    const QString url = server.baseUrl() + "/clip.mp4";
    auto both = [](QString address) -> QCoro::Task<QStringList> {
        auto a = MediaDownloadService::instance().saveToDownloads("video", "", address);
        auto b = MediaDownloadService::instance().saveToDownloads("video", "", address);
        const QString one = co_await std::move(a);
        const QString two = co_await std::move(b);
        co_return QStringList{one, two};
    };
    const QStringList paths = qm::test::await(both(url), &clock, qm::test::AwaitOptions{10000, 3600000, 300});
    ASSERT_EQ(paths.size(), 2);
    EXPECT_NE(paths[0], paths[1]);
    QStringList contents;
    for (const QString &p : paths) {
        QFile f(p);
        f.open(QIODevice::ReadOnly);
        contents << QString::fromUtf8(f.readAll());
    }
    contents.sort();
    EXPECT_EQ(contents, (QStringList{"first", "second"}));
}

TEST_F(MediaDownloadTest, FailuresCarryTextsForThePerson) {
    server.route("GET", "/missing").respond(404, "nope");
    server.route("GET", "/empty").respond(200, "");
    EXPECT_EQ(failure("image", "", server.baseUrl() + "/missing"),
              QStringLiteral("Couldn't download the file (the server answered 404)."));
    EXPECT_EQ(failure("image", "", server.baseUrl() + "/empty"), QStringLiteral("The download came back empty."));
    const QString noLink = QStringLiteral("This file has no download link yet. Try again once it has finished.");
    EXPECT_EQ(failure("image", "", ""), noLink);
    EXPECT_EQ(failure("image", "", "file:///etc/passwd"), noLink);
    EXPECT_EQ(failure("image", "", "gs://bucket/object.png"), noLink);

    // A closed port (nothing listens on port 1, and no other test can take it).
    EXPECT_EQ(failure("image", "", "http://127.0.0.1:1/x.png"),
              QStringLiteral("Couldn't download the file. Check your connection and try again."));
    EXPECT_FALSE(QFileInfo::exists(downloads)); // nothing left behind

    MediaDownloadService::instance().setDownloadsFolderFinder([] { return QString(); });
    EXPECT_EQ(failure("image", "", server.baseUrl() + "/empty"),
              QStringLiteral("Couldn't find your Downloads folder."));
    MediaDownloadService::instance().setDownloadsFolderFinder([]() -> QString { throw std::runtime_error("no"); });
    EXPECT_EQ(failure("image", "", server.baseUrl() + "/empty"),
              QStringLiteral("Couldn't find your Downloads folder."));
}

TEST_F(MediaDownloadTest, ASilentServerTimesOutAfter120Seconds) {
    server.route("GET", "/slow").silent();
    const qint64 before = clock.elapsedMs();
    EXPECT_EQ(failure("video", "", server.baseUrl() + "/slow"),
              QStringLiteral("The download took too long. Check your connection and try again."));
    EXPECT_EQ(clock.elapsedMs() - before, MediaDownloadService::kTimeoutMs);
}

TEST_F(MediaDownloadTest, AFolderThatCannotBeWrittenFailsTheSave) {
    server.route("GET", "/a.png").respond(200, "png");
    QFile blocker(dir.filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    downloads = blocker.fileName() + "/Downloads";
    EXPECT_EQ(failure("image", "", server.baseUrl() + "/a.png"),
              QStringLiteral("Couldn't save the file to your Downloads folder."));
}

TEST_F(MediaDownloadTest, TheDefaultFolderIsThePlatformsDownloads) {
    MediaDownloadService::instance().resetDownloadsFolderFinder();
    server.route("GET", "/pic").respond(200, "GIF89a", {{"Content-Type", "image/gif"}});
    const QString path = save("image", "Party", server.baseUrl() + "/pic");
    EXPECT_EQ(path, QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).filePath("party.gif"));
    QFile::remove(path);
}

// A file of own storage (as the installed finder names it) is copied from the disk
// under the same naming rules; a missing finder, an empty or unreadable file and an
// unwritable folder each say why, and nothing is left behind.
TEST_F(MediaDownloadTest, AFileOfOwnStorageIsCopied) {
    const QString stored = dir.filePath("objects/clip");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("objects")));
    const auto put = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    put(stored, "stored-bytes");
    put(dir.filePath("objects/empty.mp4"), "");
    const QString own = "file://" + stored;
    const QString noLink = QStringLiteral("This file has no download link yet. Try again once it has finished.");
    EXPECT_EQ(failure("video", "", own), noLink); // no finder installed: not own storage

    MediaDownloadService::instance().setOwnFileFinder([&](const QString &address) -> QString {
        if (address == own)
            return stored;
        if (address == "file:///empty")
            return dir.filePath("objects/empty.mp4");
        if (address == "file:///vanished")
            return dir.filePath("objects/gone.mp4");
        return {};
    });
    EXPECT_EQ(save("video", "Night swim", own), QDir(downloads).filePath("night-swim.mp4"));
    EXPECT_EQ(save("video", "Night swim", own), QDir(downloads).filePath("night-swim (2).mp4"));
    QFile copy(QDir(downloads).filePath("night-swim (2).mp4"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("stored-bytes"));
    EXPECT_EQ(failure("video", "", "file:///empty"), QStringLiteral("The file is empty."));
    EXPECT_EQ(failure("video", "", "file:///vanished"), QStringLiteral("Couldn't read the file. Please try again."));
    EXPECT_EQ(failure("image", "", "file:///etc/passwd"), noLink);
    EXPECT_EQ(QDir(downloads).entryList(QDir::Files), (QStringList{"night-swim (2).mp4", "night-swim.mp4"}));

    QFile blocker(dir.filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    downloads = blocker.fileName() + "/Downloads";
    EXPECT_EQ(failure("video", "", own), QStringLiteral("Couldn't save the file to your Downloads folder."));
    MediaDownloadService::instance().setOwnFileFinder(nullptr);
}
