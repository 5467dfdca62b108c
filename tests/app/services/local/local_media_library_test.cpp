#include "services/local/media/media_library.h"

#include "app/services/local/fake_local_service.h"
#include "foundation/values.h"
#include "services/local/local_service.h"
#include "services/local/quillmere_paths.h"
#include "support/case_environment.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// The media library's typed calls and addresses against a fake local service.
class LocalMediaLibraryTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 150;
        QuillmerePaths::forgetRoot();
        LocalService::instance().reset();
        test::setForThisCase("QUILLMERE_PRIVATE_DIR", dir.filePath("private").toUtf8());
        const QString folder = test::localServiceFolder();
        QDir().mkpath(folder);
        write(QDir(folder).filePath("endpoint.json"),
              json::encode(QVariantMap{{"port", service.port()}, {"pid", QCoreApplication::applicationPid()}}));
        write(QDir(folder).filePath("token"), kToken);
        test::answerHealth(service);
        service.route("POST", "/rpc").handle([this](const test::RecordedRequest &request) {
            calls << request.jsonMap();
            bodies << request.body;
            return test::Response::json(200, QVariantMap{{"ok", true}, {"result", reply}});
        });
    }
    void TearDown() override {
        LocalService::instance().reset();
        StoreTest::TearDown();
    }
    static void write(const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    QVariantMap lastParams() const { return calls.last().value("params").toMap(); }
    // The params of the last call as they stand in the request's text.
    QByteArray lastParamsText() const {
        const QByteArray body = bodies.last();
        const qsizetype from = body.indexOf("\"params\":") + 9;
        return body.mid(from, body.lastIndexOf(",\"v\":") - from);
    }

    const QByteArray kToken = "tok/+=" + QByteArray(40, 'z');
    test::FakeHttpServer service;
    QVariantMap reply;
    QList<QVariantMap> calls;
    QList<QByteArray> bodies;
};

TEST_F(LocalMediaLibraryTest, AddressesCarryTheEncodedToken) {
    const QString encodedToken = QUrl::toPercentEncoding(kToken);
    const std::optional<QString> prefix = run(LocalMediaLibrary::mediaUrlPrefix());
    ASSERT_TRUE(prefix);
    EXPECT_EQ(*prefix, service.baseUrl() + "|" + encodedToken);
    EXPECT_EQ(LocalMediaLibrary::mediaUrl(*prefix, "a b"),
              service.baseUrl() + "/media/thumb?id=a%20b&w=360&t=" + encodedToken);
    EXPECT_EQ(LocalMediaLibrary::mediaUrl("x|y|z", "a"), std::nullopt);
    EXPECT_EQ(run(LocalMediaLibrary::fileUrl("id/1")), service.baseUrl() + "/media/file?id=id%2F1&t=" + encodedToken);

    reply = {{"kind", "video"}, {"fileUrl", "/media/file?id=1"}, {"thumbUrl", "/thumbs/1.jpg"}, {"proxyReady", true}};
    const std::optional<PreviewInfo> info = run(LocalMediaLibrary::preview("1"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->fileUrl, service.baseUrl() + "/media/file?id=1&t=" + encodedToken);
    EXPECT_EQ(info->thumbUrl, service.baseUrl() + "/thumbs/1.jpg?t=" + encodedToken);
    EXPECT_EQ(info->proxyUrl, std::nullopt);
    EXPECT_TRUE(info->proxyReady);
}

TEST_F(LocalMediaLibraryTest, ProxyIsAwaitedWhileItIsBeingMade) {
    service.route("GET", "/media/proxy").respond(202).respond(202).respond(202).respond(206, "x");
    const qint64 before = clock.elapsedMs();
    EXPECT_TRUE(run(LocalMediaLibrary::waitForProxy("v1")));
    EXPECT_EQ(clock.elapsedMs() - before, 6'000);
    const auto asks = service.requestsTo("/media/proxy");
    ASSERT_EQ(asks.size(), 4);
    EXPECT_EQ(asks[0].header("range"), "bytes=0-0");
    EXPECT_EQ(asks[0].queryValue("id"), "v1");

    service.clearRoutes();
    test::answerHealth(service);
    service.route("GET", "/media/proxy").respond(404);
    const qint64 start = clock.elapsedMs();
    EXPECT_FALSE(run(LocalMediaLibrary::waitForProxy("v2")));
    EXPECT_EQ(clock.elapsedMs(), start);
}

TEST_F(LocalMediaLibraryTest, CallsSendOnlyTheParamsThatAreGiven) {
    LocalSearch search;
    search.kind = "video";
    search.query = "beach";
    search.sort = "newest";
    run(LocalMediaLibrary::search(search));
    EXPECT_EQ(lastParams(),
              (QVariantMap{{"q", "beach"}, {"kind", "video"}, {"sort", "newest"}, {"limit", 24}, {"offset", 0}}));

    reply = {{"id", 77}};
    LocalImport import;
    import.path = "/media/in";
    import.collection = "";
    EXPECT_EQ(run(LocalMediaLibrary::startImport(import)), "77");
    EXPECT_EQ(calls.last().value("method"), "library.import");
    EXPECT_EQ(lastParams(), (QVariantMap{{"path", "/media/in"},
                                         {"move", false},
                                         {"includeSequences", false},
                                         {"include3d", false},
                                         {"dryRun", false}}));

    run(LocalMediaLibrary::updateAsset("a1", {"sun"}, {}));
    EXPECT_EQ(lastParams(), (QVariantMap{{"id", "a1"}, {"addTags", QVariantList{"sun"}}}));
    run(LocalMediaLibrary::remove({"a1", "a2"}, true));
    EXPECT_EQ(lastParams(), (QVariantMap{{"ids", QVariantList{"a1", "a2"}}, {"deleteFiles", true}, {"confirm", true}}));
    run(LocalMediaLibrary::shareAsset("a1", "id-token"));
    EXPECT_EQ(lastParams(), (QVariantMap{{"assetId", "a1"}, {"token", "id-token"}, {"confirmPersonal", false}}));
}

TEST_F(LocalMediaLibraryTest, ParamsAreSentInTheirOwnOrder) {
    LocalSearch search;
    search.kind = "video";
    search.query = "beach";
    search.sort = "newest";
    search.tags = {"sun", "sea"};
    search.durationBand = "short";
    run(LocalMediaLibrary::search(search));
    EXPECT_EQ(lastParamsText(), R"({"q":"beach","kind":"video","tags":["sun","sea"],"durationBand":"short",)"
                                R"("sort":"newest","limit":24,"offset":0})");

    reply = {{"id", 1}};
    LocalImport import;
    import.path = "/media/in";
    import.only = {"video"};
    import.collection = "trip";
    import.extraTags = {"x"};
    import.move = true;
    run(LocalMediaLibrary::startImport(import));
    EXPECT_EQ(lastParamsText(), R"({"path":"/media/in","only":["video"],"collection":"trip","extraTags":["x"],)"
                                R"("move":true,"includeSequences":false,"include3d":false,"dryRun":false})");

    run(LocalMediaLibrary::updateAsset("a1", {"sun"}, {"rain"}));
    EXPECT_EQ(lastParamsText(), R"({"id":"a1","addTags":["sun"],"removeTags":["rain"]})");
    run(LocalMediaLibrary::remove({"a1"}, false));
    EXPECT_EQ(lastParamsText(), R"({"ids":["a1"],"deleteFiles":false,"confirm":true})");
    run(LocalMediaLibrary::startScan("/p", true));
    EXPECT_EQ(lastParamsText(), R"({"path":"/p","includeSequences":true})");
    run(LocalMediaLibrary::shareAsset("a1", "id-token"));
    EXPECT_EQ(lastParamsText(), R"({"assetId":"a1","token":"id-token","confirmPersonal":false})");
}

TEST_F(LocalMediaLibraryTest, RepliesAreReadIntoRecords) {
    reply = {
        {"total", 12.7},
        {"bytes", 2048},
        {"searchable", QVariantMap{{"percent", 50}, {"unreadableReasons", QVariantList{QVariantMap{{"count", 2}}}}}},
        {"modalities", QVariantList{QVariantMap{{"modality", "audio"}, {"modelCached", true}, {"total", 4}},
                                    QVariantMap{{"modality", "image"}}}}};
    const LibraryStats stats = run(LocalMediaLibrary::stats());
    EXPECT_EQ(stats.total, 12);
    EXPECT_EQ(stats.percent, 50);
    ASSERT_EQ(stats.unreadableReasons.size(), 1);
    EXPECT_EQ(stats.unreadableReasons[0].first, 2);
    ASSERT_EQ(stats.modalities.size(), 2);
    EXPECT_EQ(stats.modalities[0].label(), "Sound");
    EXPECT_TRUE(stats.modalities[0].modelCached);
    EXPECT_EQ(stats.modalities[1].label(), "Visuals");

    reply = {{"types", QVariantList{QVariantMap{{"group", "Audio"}, {"kinds", QVariantList{"wav", 3}}}}}};
    const QList<ImportType> types = run(LocalMediaLibrary::importTypes());
    ASSERT_EQ(types.size(), 1);
    EXPECT_EQ(types[0].status, "ready");
    EXPECT_EQ(types[0].kinds, (QStringList{"wav", "3"}));
    EXPECT_TRUE(types[0].ready());
    EXPECT_FALSE(types[0].searchableByMeaning()) << "found by name unless told otherwise";
    // Only the exact words count: "Ready" or "soon" is not ready, "Meaning" not by meaning.
    reply = {{"types", QVariantList{QVariantMap{{"group", "3d"}, {"status", "soon"}, {"searchable", "meaning"}},
                                    QVariantMap{{"group", "Video"}, {"status", "Ready"}, {"searchable", "Meaning"}}}}};
    const QList<ImportType> marked = run(LocalMediaLibrary::importTypes());
    ASSERT_EQ(marked.size(), 2);
    EXPECT_FALSE(marked[0].ready());
    EXPECT_TRUE(marked[0].searchableByMeaning());
    EXPECT_FALSE(marked[1].ready());
    EXPECT_FALSE(marked[1].searchableByMeaning());
    reply = {{"types", QVariantList{QVariantMap{{"kinds", "wav"}}}}};
    EXPECT_THROW(run(LocalMediaLibrary::importTypes()), std::invalid_argument);
}

} // namespace
