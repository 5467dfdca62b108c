#include "services/device/tools/library_tools.h"

#include "app/services/device/tools/device_tools_test_support.h"
#include "app/services/local/fake_local_service.h"
#include "foundation/values.h"
#include "platform/storage/object_storage.h"
#include "services/local/local_service.h"
#include "services/local/quillmere_paths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// Written owner-only, as the local service writes its endpoint and token (the client
// trusts nothing else).
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
}

// The local helper service as the library tools reach it: its endpoint file and token,
// the health probe, the RPC methods they call and a thumbnail.
class LibraryToolsTest : public test::DeviceToolsTest {
protected:
    void SetUp() override {
        DeviceToolsTest::SetUp();
        LocalService::instance().reset();
        const QString folder = test::localServiceFolder();
        writeFile(QDir(folder).filePath("endpoint.json"),
                  json::encode(QVariantMap{
                      {"port", service.port()}, {"host", "127.0.0.1"}, {"pid", QCoreApplication::applicationPid()}}));
        writeFile(QDir(folder).filePath("token"), kToken + "\n");
        test::answerHealth(service);
        service.route("GET", "/media/thumb").respond(200, QByteArray(100, 'j'));
        service.route("POST", "/rpc").handle([this](const test::RecordedRequest &request) {
            const QVariantMap call = request.jsonMap();
            const QString method = call.value("method").toString();
            calls << call;
            if (method == "media.search") {
                return test::Response::json(
                    200, QVariantMap{{"ok", true},
                                     {"result", QVariantMap{{"total", 2.0},
                                                            {"vector", QVariantMap{{"active", true}, {"note", "n"}}},
                                                            {"items", hits}}}});
            }
            const QString id = call.value("params").toMap().value("id").toString();
            if (method == "media.resolve" && assets.contains(id)) {
                return test::Response::json(
                    200, QVariantMap{{"ok", true},
                                     {"result", QVariantMap{{"kind", "image"},
                                                            {"name", id + " name"},
                                                            {"path", assets.value(id)},
                                                            {"thumbUrl", "/media/thumb?id=" + id}}}});
            }
            return test::Response::json(
                200, QVariantMap{{"ok", false},
                                 {"error", QVariantMap{{"code", "BAD_REQUEST"}, {"message", "no such item"}}}});
        });
    }
    void TearDown() override {
        LibraryTools::setTrustedHostsForTests({});
        LocalService::instance().reset();
        DeviceToolsTest::TearDown();
    }

    const QByteArray kToken = QByteArray(40, 't');
    test::FakeHttpServer service;
    QVariantList hits;
    QHash<QString, QString> assets;
    QList<QVariantMap> calls;
    QTemporaryDir files;
};

TEST_F(LibraryToolsTest, SearchAsksWithinItsBoundsAndDescribesEachHit) {
    hits = {QVariantMap{{"id", "a1"},
                        {"kind", "video"},
                        {"slug", "beach-walk"},
                        {"bytes", 1'048'576},
                        {"tags", QVariantList{"1", "2", "3", "4", "5", "6", "7"}},
                        {"tech", QVariantMap{{"durationSec", 12.5}, {"width", 1920}, {"height", 1080}}},
                        {"orientation", "landscape"},
                        {"keywordScore", 3}},
            QVariantMap{{"id", "a2"}, {"kind", "image"}, {"name", "Dog"}, {"bytes", 0}, {"vectorScore", 0.75}}};
    const auto outcome = call(
        "library_search", {{"query", "  beach "}, {"limit", 500}, {"offset", -5}, {"tags", QVariantList{" sun ", ""}}});
    ASSERT_TRUE(outcome.result.ok);
    ASSERT_EQ(calls.size(), 1);
    const QVariantMap params = calls.first().value("params").toMap();
    EXPECT_EQ(params, (QVariantMap{{"q", "beach"},
                                   {"kind", "all"},
                                   {"tags", QVariantList{"sun"}},
                                   {"sort", "relevance"},
                                   {"limit", 60},
                                   {"offset", 0}}));
    EXPECT_EQ(service.requestsTo("/rpc").first().header("x-quillmere-auth"), kToken);

    const QVariantMap answer = outcome.result.result;
    EXPECT_EQ(answer.value("total"), 2);
    EXPECT_EQ(answer.value("vector_active"), true);
    EXPECT_EQ(answer.value("note"), "n");
    const QVariantList items = answer.value("items").toList();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].toMap(), (QVariantMap{{"id", "a1"},
                                             {"name", "beach-walk"},
                                             {"kind", "video"},
                                             {"tags", QStringList{"1", "2", "3", "4", "5", "6"}},
                                             {"duration_sec", 12.5},
                                             {"dimensions", "1920x1080"},
                                             {"orientation", "landscape"},
                                             {"size", "1-50MB"},
                                             {"score", 3.0},
                                             {"origin", "device"}}));
    EXPECT_EQ(items[1].toMap().value("size"), "unknown");
    EXPECT_EQ(items[1].toMap().value("score"), 0.75);

    call("library_search", {{"limit", 0}});
    EXPECT_EQ(calls.last().value("params").toMap().value("limit"), 1);
}

TEST_F(LibraryToolsTest, AServiceThatIsNotRunningFailsTheCallWithItsSentence) {
    service.clearRoutes();
    const auto outcome = call("library_search", {});
    EXPECT_FALSE(outcome.result.ok);
    EXPECT_EQ(outcome.result.error, "The Quillmere local service is not running on this computer.");
}

TEST_F(LibraryToolsTest, ThumbnailsComeFromTheServiceWithinTheirSize) {
    assets.insert("p1", files.filePath("p1.png"));
    auto outcome = call("library_thumb", {{"id", " p1 "}});
    EXPECT_EQ(outcome.result.result.value("thumb"),
              "data:image/jpeg;base64," + QString::fromLatin1(QByteArray(100, 'j').toBase64()));
    EXPECT_EQ(outcome.result.result.value("kind"), "image");
    EXPECT_EQ(service.requestsTo("/media/thumb").first().queryValue("t"), kToken);

    service.route("GET", "/media/thumb").respond(200, QByteArray(70'000, 'j'));
    outcome = call("library_thumb", {{"id", "p1"}});
    EXPECT_TRUE(outcome.result.result.value("thumb").isNull());
    EXPECT_EQ(outcome.result.result.value("note"), "thumbnail too large");

    EXPECT_EQ(call("library_thumb", {}).result.result, (QVariantMap{{"error", "id is required"}}));
}

TEST_F(LibraryToolsTest, PromotingUploadsEachContentOnceAndRecordsItInTheCloudLibrary) {
    const QByteArray bytes("a picture's bytes");
    writeFile(files.filePath("one.PNG"), bytes);
    assets.insert("p1", files.filePath("one.PNG"));
    assets.insert("gone", files.filePath("missing.png"));
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());

    const auto first = call("library_promote", {{"ids", QVariantList{"p1", " unknown ", "gone"}}});
    ASSERT_TRUE(first.result.ok);
    const QVariantList promoted = first.result.result.value("promoted").toList();
    ASSERT_EQ(promoted.size(), 1);
    EXPECT_EQ(promoted[0].toMap().value("cloud_id"), "gm:" + digest);
    EXPECT_EQ(promoted[0].toMap().value("kind"), "image");
    EXPECT_EQ(first.result.result.value("failed").toList(),
              (QVariantList{QVariantMap{{"id", "unknown"}, {"error", "no such item"}},
                            QVariantMap{{"id", "gone"}, {"error", "the file has moved or been deleted"}}}));
    EXPECT_EQ(first.result.result.value("note"),
              "1 asset now in the cloud library \u2014 searchable and usable in any editor.");

    const QString object = "users/" + uid() + "/library/" + digest + ".png";
    EXPECT_EQ(run(platform::Platform::instance().storage().getData(object)), bytes);
    const QVariantMap document =
        run(otherDevice().get(platform::DocumentReference("users/" + uid() + "/generated_media/" + digest))).data;
    EXPECT_EQ(document.value("workflow_type"), "library_promote");
    EXPECT_EQ(document.value("source_device_asset_id"), "p1");
    EXPECT_EQ(document.value("type"), "image");
    EXPECT_EQ(document.value("sha256"), digest);

    // The same content again: the same place, no second upload.
    const qint64 before = run(platform::Platform::instance().storage().metadata(object)).updated.toMSecsSinceEpoch();
    clock.advance(5'000);
    const auto second = call("library_promote", {{"ids", QVariantList{"p1"}}});
    EXPECT_EQ(second.result.result.value("promoted").toList()[0].toMap().value("cloud_id"), "gm:" + digest);
    EXPECT_EQ(run(platform::Platform::instance().storage().metadata(object)).updated.toMSecsSinceEpoch(), before);

    QVariantList eleven;
    for (int i = 0; i < 11; ++i)
        eleven << QString("id%1").arg(i);
    EXPECT_EQ(call("library_promote", {{"ids", eleven}}).result.result.value("error"),
              "Too many at once (11). Promote up to 10 per call.");
}

class FetchToLibraryTest : public LibraryToolsTest {
protected:
    void SetUp() override {
        LibraryToolsTest::SetUp();
        LibraryTools::setTrustedHostsForTests({"127.0.0.1:" + QString::number(web.port())});
    }
    QString at(const QString &path) const { return web.baseUrl() + path; }

    test::FakeHttpServer web;
    test::FakeHttpServer elsewhere;
};

TEST_F(FetchToLibraryTest, AFetchedFileIsFiledIntoTheAgentsProjectByItsKind) {
    web.route("GET", "/sounds/door_knock-2.wav").respond(200, QByteArray(1000, 'w'), {{"Content-Type", "audio/wav"}});
    web.route("GET", "/picture").respond(200, QByteArray(300, 'p'), {{"Content-Type", "image/jpeg; charset=x"}});

    const auto sound = call("fetch_to_library", {{"url", at("/sounds/door_knock-2.wav")}, {"kind", "Narration"}});
    ASSERT_TRUE(sound.result.ok) << sound.result.error.toStdString();
    const QVariantMap filed = sound.result.result;
    EXPECT_EQ(filed.value("kind"), "narration");
    EXPECT_EQ(filed.value("title"), "door knock 2");
    EXPECT_EQ(filed.value("bytes"), 1000);
    EXPECT_TRUE(
        filed.value("library_path").toString().startsWith("quillmere-projects/" + uid() + "/agent/narrations/"));
    EXPECT_TRUE(QFileInfo(filed.value("path").toString()).isFile());
    EXPECT_EQ(sound.progress.first().value("detail"), "door knock 2");
    EXPECT_EQ(sound.progress.last().value("summary"), "Saved to your library");
    // The 1000 bytes arrived with their length announced: the last report before the
    // end says 100 %.
    QStringList percents;
    for (const QVariantMap &p : sound.progress)
        if (p.value("detail").toString().endsWith('%'))
            percents << p.value("detail").toString();
    EXPECT_FALSE(percents.isEmpty());
    EXPECT_EQ(percents.last(), "100%");
    EXPECT_TRUE(QDir::temp().entryList({"qm-fetch-*"}).isEmpty());

    const auto picture = call("fetch_to_library", {{"url", at("/picture")}});
    ASSERT_TRUE(picture.result.ok) << picture.result.error.toStdString();
    EXPECT_EQ(picture.result.result.value("kind"), "image");
    EXPECT_TRUE(picture.result.result.value("path").toString().endsWith("-picture.jpg"));
    const QString manifest = QDir(QuillmerePaths::agentProjectRoot(uid())).filePath("manifest.json");
    QFile file(manifest);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(json::decodeMap(file.readAll())->value("entries").toList().size(), 2);
}

TEST_F(FetchToLibraryTest, FailuresSayWhatWentWrongAndLeaveNothingBehind) {
    web.route("GET", "/gone.mp4").respond(404, "no");
    web.route("GET", "/notes.txt").respond(200, "text", {{"Content-Type", "text/plain"}});
    web.route("GET", "/empty.mp3").respond(200, "");
    struct Case {
        QString url;
        QString error;
    };
    const QList<Case> cases{
        {"ftp://example.com/a.mp3", "fetch_to_library needs an http(s) URL."},
        {"not a link", "fetch_to_library needs an http(s) URL."},
        {at("/gone.mp4"), "The download failed: HTTP 404. The link may have expired"},
        {at("/notes.txt"), "Quillmere does not file that kind of file into the library. It handles video"},
        {at("/empty.mp3"), "The download produced an empty file."},
    };
    for (const Case &c : cases) {
        const auto outcome = call("fetch_to_library", {{"url", c.url}});
        EXPECT_FALSE(outcome.result.ok);
        EXPECT_TRUE(outcome.result.error.startsWith(c.error)) << outcome.result.error.toStdString();
    }
    EXPECT_TRUE(QDir::temp().entryList({"qm-fetch-*"}).isEmpty());
    signOut();
    EXPECT_EQ(call("fetch_to_library", {{"url", at("/gone.mp4")}}).result.error,
              "not signed in \u2014 there is no library to file this into");
}

TEST_F(FetchToLibraryTest, AddressesOnThisComputerOrAPrivateNetworkAreNeverFetched) {
    elsewhere.route("GET", "/secret.mp3").respond(200, QByteArray(10, 's'));
    web.route("GET", "/hop.mp3").respond(302, "", {{"Location", elsewhere.baseUrl().toUtf8() + "/secret.mp3"}});
    web.route("GET", "/hop-local.mp3").respond(302, "", {{"Location", "http://169.254.169.254/latest.mp3"}});
    const QString port = QString::number(elsewhere.port());
    for (const QString &url :
         QStringList{elsewhere.baseUrl() + "/secret.mp3", "http://localhost:" + port + "/secret.mp3",
                     "http://[::1]:" + port + "/secret.mp3", "http://10.0.0.7/a.mp3", "http://169.254.169.254/a.mp3",
                     "http://[::ffff:127.0.0.1]:" + port + "/a.mp3", at("/hop.mp3"), at("/hop-local.mp3")}) {
        const auto outcome = call("fetch_to_library", {{"url", url}});
        EXPECT_FALSE(outcome.result.ok) << url.toStdString();
        EXPECT_TRUE(outcome.result.error.startsWith("fetch_to_library only fetches from public addresses"))
            << url.toStdString() << ": " << outcome.result.error.toStdString();
    }
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    EXPECT_EQ(web.requestsTo("/hop.mp3").size(), 1);
}

TEST(LibraryToolsRules, PublicAddressesSizeBandsAndNames) {
    for (const char *address : {"8.8.8.8", "2606:4700:4700::1111", "93.184.216.34"})
        EXPECT_TRUE(LibraryTools::isPublicAddress(QHostAddress(QString::fromLatin1(address)))) << address;
    for (const char *address : {"127.0.0.1", "127.9.9.9", "::1", "10.1.2.3", "172.16.0.1", "172.31.255.255",
                                "192.168.1.1", "169.254.169.254", "fe80::1", "fc00::1", "fd12::1", "0.0.0.0", "::",
                                "100.64.0.1", "224.0.0.1", "255.255.255.255", "::ffff:10.0.0.1", "::ffff:127.0.0.1"})
        EXPECT_FALSE(LibraryTools::isPublicAddress(QHostAddress(QString::fromLatin1(address)))) << address;
    EXPECT_TRUE(LibraryTools::isPublicAddress(QHostAddress("172.32.0.1")));

    EXPECT_EQ(LibraryTools::sizeBand(1'048'575), "<1MB");
    EXPECT_EQ(LibraryTools::sizeBand(1'048'576), "1-50MB");
    EXPECT_EQ(LibraryTools::sizeBand(5'368'709'120LL), ">5GB");
    EXPECT_EQ(LibraryTools::cloudType(" Vid-clip "), "video");
    EXPECT_EQ(LibraryTools::cloudType("sfx"), "audio");
    EXPECT_EQ(LibraryTools::cloudType(""), "image");
    EXPECT_EQ(LibraryTools::cloudType("Model"), "model");
    EXPECT_EQ(LibraryTools::nameFromUrl("https://x.test/a/My%20Song__final-.mp3?x=1"), "My Song final");
    EXPECT_EQ(LibraryTools::extensionFromUrl("https://x.test/a/.hidden"), "");
    EXPECT_EQ(LibraryTools::extensionFromUrl("https://x.test/a/clip.M-P4"), "mp4");
}

} // namespace
