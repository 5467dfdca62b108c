// The desktop media library page against a fake local service on loopback: the
// service-down and empty states, searching 280 ms after typing with 80 a page, stale
// answers dropped, further pages without repeats, neighbours for the preview, the
// index job followed on its event stream, and sounds played; the formats as tables.

#include "desktop/views/media_library/media_library_page.h"

#include "app/services/local/fake_local_service.h"
#include "core/api_client.h"
#include "core/screen_requests.h"
#include "foundation/values.h"
#include "services/local/local_service.h"
#include "services/theme/app_theme_service.h"
#include "support/await.h"
#include "support/case_environment.h"
#include "support/store_test.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace qm;

namespace {

QVariantMap libraryAsset(const QString &id, const QString &kind = "visual-image", qint64 bytes = 2048) {
    return {{"id", id}, {"kind", kind}, {"name", "Asset " + id}, {"bytes", bytes}};
}

QVariantList libraryAssets(int from, int count, const QString &prefix = "a") {
    QVariantList out;
    for (int i = from; i < from + count; ++i)
        out << libraryAsset(prefix + QString::number(i));
    return out;
}

class MediaLibraryPageTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 100;
        test::freshLocalServiceClient(dir.filePath("private"));
        library = dir.filePath("library");
        QDir().mkpath(library + "/_index");
        QFile catalog(library + "/_index/catalog.jsonl");
        ASSERT_TRUE(catalog.open(QIODevice::WriteOnly));
        catalog.write("{\"id\":\"a0\",\"bytes\":2048}\n");
        catalog.close();
        qputenv(LibraryLocationService::kEnvVar, library.toUtf8());
        MediaLibraryPage::Player player;
        player.play = [this](const QString &url) { played << url; };
        player.stop = [this] { ++stops; };
        MediaLibraryPage::setPlayerForTests(player);
    }
    void TearDown() override {
        page.reset();
        MediaLibraryPage::setPlayerForTests(std::nullopt);
        qunsetenv(LibraryLocationService::kEnvVar);
        LocalService::instance().reset();
        StoreTest::TearDown();
    }
    // The service's "/rpc": each method answers from `answers`, searches from `search`.
    void serve() {
        test::publishLocalService(service);
        service.route("POST", "/rpc").handle([this](const test::RecordedRequest &request) {
            const QVariantMap call = request.jsonMap();
            const QString method = call.value("method").toString();
            const QVariantMap params = call.value("params").toMap();
            calls << method;
            if (method == "media.search") {
                searches << params;
                test::Response r = test::Response::json(200, QVariantMap{{"ok", true}, {"result", search(params)}});
                r.delayMs = searchDelayMs ? searchDelayMs(params) : 0;
                return r;
            }
            return test::Response::json(200, QVariantMap{{"ok", true}, {"result", answers.value(method).toMap()}});
        });
    }
    void open() {
        page = std::make_unique<MediaLibraryPage>();
        run(page->bootNow());
    }
    // Lets the answers on their way arrive, without moving the clock.
    void arrive(int realMs = 300) {
        test::waitUntil([] { return false; }, realMs);
    }
    static QVariantMap pageOf(const QVariantList &items, qint64 total, bool vector = false) {
        return {{"items", items}, {"total", total}, {"vector", QVariantMap{{"active", vector}}}};
    }

    test::FakeHttpServer service;
    QString library;
    QVariantMap answers{{"library.stats", QVariantMap{{"total", 1234567}, {"bytes", 1536}}}};
    std::function<QVariantMap(const QVariantMap &)> search = [](const QVariantMap &) { return pageOf({}, 0); };
    std::function<int(const QVariantMap &)> searchDelayMs;
    QStringList calls;
    QList<QVariantMap> searches;
    QStringList played;
    int stops = 0;
    std::unique_ptr<MediaLibraryPage> page;
};

} // namespace

TEST(MediaLibraryFormats, BytesDurationsCountsIconsAndMetaLines) {
    const QList<std::pair<qint64, QString>> bytes = {{0, "0 B"},
                                                     {-5, "0 B"},
                                                     {1023, "1023 B"},
                                                     {1536, "1.5 KB"},
                                                     {10240, "10 KB"},
                                                     {5 * 1048576, "5.0 MB"},
                                                     {1LL << 50, "1024 TB"}};
    for (const auto &[n, text] : bytes)
        EXPECT_EQ(MediaLibraryPage::fmtBytes(n), text) << n;
    const QList<std::pair<double, QString>> durations = {{0.25, "250 ms"}, {7.5, "7.5s"},   {42.4, "42s"},
                                                         {75, "1:15"},     {119.6, "2:00"}, {3600, "60:00"}};
    for (const auto &[s, text] : durations)
        EXPECT_EQ(MediaLibraryPage::fmtDuration(s), text) << s;
    EXPECT_EQ(MediaLibraryPage::fmtCount(999), "999");
    EXPECT_EQ(MediaLibraryPage::fmtCount(1234567), "1,234,567");
    const QList<std::pair<QString, QString>> icons = {
        {"audio-sfx", "\uf080"},    {"visual-image", "\uf03e"}, {"visual-vector", "\uf03e"},
        {"visual-video", "\uf008"}, {"visual-vfx", "\ue2ca"},   {"visual-hdri", "\uf185"},
        {"visual-raw", "\uf030"},   {"template", "\uf009"},     {"font", "\uf031"},
        {"look-lut", "\uf1de"},     {"3d", "\uf1b2"},           {"document", "\uf15b"}};
    for (const auto &[kind, icon] : icons)
        EXPECT_EQ(MediaLibraryPage::iconFor(kind), icon) << kind.toStdString();
    LocalAsset a = LocalAsset::fromMap(
        {{"id", "x"}, {"kind", "audio-music"}, {"bytes", 2048}, {"tech", QVariantMap{{"durationSec", 75}}}});
    EXPECT_EQ(MediaLibraryPage::metaLine(a), "music · 1:15 · 2.0 KB");
    a = LocalAsset::fromMap({{"id", "y"}, {"kind", "visual-video"}, {"bytes", 10}});
    EXPECT_EQ(MediaLibraryPage::metaLine(a), "video · 10 B");
}

TEST_F(MediaLibraryPageTest, WithTheServiceDownThePageSaysSoEvenWithoutALibraryFolder) {
    qunsetenv(LibraryLocationService::kEnvVar);
    test::setForThisCase("HOME", dir.filePath("nohome").toUtf8());
    open();
    EXPECT_EQ(page->state(), "serviceDown");
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(MediaLibraryPageTest, AnEmptyLibraryWithAnEmptyQuerySaysNothingHereYet) {
    serve();
    open();
    EXPECT_EQ(page->state(), "ready");
    EXPECT_EQ(page->libraryPath(), library);
    EXPECT_EQ(calls, (QStringList{"library.stats", "media.search"}));
    EXPECT_EQ(page->totalsLine(), "1,234,567 assets  ·  1.5 KB  ·  ");
    EXPECT_TRUE(page->indexButton().isEmpty()) << "nothing pending, no index button";
    ASSERT_EQ(searches.size(), 1);
    EXPECT_EQ(searches[0],
              (QVariantMap{{"q", ""}, {"kind", "all"}, {"sort", "relevance"}, {"limit", 80}, {"offset", 0}}));
    EXPECT_TRUE(page->answered());
    EXPECT_EQ(page->count(), 0);
    EXPECT_EQ(page->emptyTitle(), "Nothing here yet");
    EXPECT_EQ(page->emptyText(), "Add media to your library to get started.");
}

TEST_F(MediaLibraryPageTest, TwoKeystrokesWithin280msRunOneSearchAndAnOlderAnswerIsNotShown) {
    search = [](const QVariantMap &p) {
        const QString q = p.value("q").toString();
        const QString prefix = p.value("kind") == "audio" ? "snd" : q.isEmpty() ? "all" : q.left(4);
        return pageOf(libraryAssets(0, 3, prefix), 3, q == "rain");
    };
    serve();
    open();
    searches.clear();
    page->setQuery("r");
    clock.advance(200);
    page->setQuery("rai");
    clock.advance(279);
    arrive(100);
    EXPECT_TRUE(searches.isEmpty()) << "still typing";
    clock.advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return searches.size() == 1 && !page->loading(); }));
    EXPECT_EQ(searches[0].value("q"), "rai");

    // The slow answer of an older search arrives after the newer one: it is dropped.
    searchDelayMs = [](const QVariantMap &p) { return p.value("kind") == "all" ? 600 : 0; };
    page->setQuery(" rain ");
    page->searchNow();
    page->setKind("audio");
    ASSERT_TRUE(test::waitUntil([&] { return searches.size() == 3 && !page->loading(); }));
    EXPECT_EQ(page->items().first().id, "snd0");
    arrive(900);
    EXPECT_EQ(page->items().first().id, "snd0") << "the older search's late answer changed nothing";
    EXPECT_EQ(page->count(), 3);
    for (const QVariantMap &p : searches.mid(1))
        EXPECT_EQ(p.value("q"), "rain") << "the query goes trimmed";
    EXPECT_EQ(page->modePill(), "by description");
    EXPECT_EQ(page->foundLine(), "3 found");
    EXPECT_EQ(page->footerLine(), "All 3 shown");
}

TEST_F(MediaLibraryPageTest, FurtherPagesAppendOnlyNewAssetsAndAnEmptyPageEndsPaging) {
    search = [](const QVariantMap &p) {
        const int offset = p.value("offset").toInt();
        if (offset == 0)
            return pageOf(libraryAssets(0, 80), 200);
        if (offset == 80) // repeats the last two of the first page
            return pageOf(libraryAssets(78, 80), 200);
        return pageOf({}, 200);
    };
    serve();
    {
        // Scrolling before the first page arrived asks for nothing.
        MediaLibraryPage early;
        run(early.loadMoreNow());
        EXPECT_TRUE(searches.isEmpty());
    }
    open();
    EXPECT_EQ(page->footerLine(), "Showing 80 of 200");
    page->scrolled(0, 500, 5000); // far from the end
    arrive(100);
    EXPECT_EQ(searches.size(), 1);
    page->scrolled(3950, 500, 5000);
    ASSERT_TRUE(test::waitUntil([&] { return searches.size() == 2 && !page->loadingMore(); }));
    EXPECT_EQ(searches[1].value("offset"), 80);
    EXPECT_EQ(page->count(), 158) << "two repeats left out";
    EXPECT_EQ(page->footerLine(), "Showing 158 of 200");
    run(page->loadMoreNow());
    EXPECT_EQ(searches[2].value("offset"), 158);
    EXPECT_TRUE(page->allShown()) << "an empty page ends paging";
    run(page->loadMoreNow());
    EXPECT_EQ(searches.size(), 3);
}

// The grid's table: rows of as many tiles as there are columns, the last row filled up
// with empty cells; a further page fills that row first and adds whole rows after it.
TEST_F(MediaLibraryPageTest, TheGridHoldsRowsOfColumnsAndAFurtherPageFillsTheLastRowFirst) {
    search = [](const QVariantMap &p) { return pageOf(libraryAssets(p.value("offset").toInt(), 80), 200); };
    serve();
    open();
    auto *cells = qobject_cast<QAbstractItemModel *>(page->assetsModel());
    ASSERT_NE(cells, nullptr);
    cells->setProperty("columns", 7);
    const auto role = [&](const char *name) { return cells->roleNames().key(name, -1); };
    const auto at = [&](int row, int column, const char *name) { return cells->index(row, column).data(role(name)); };
    EXPECT_EQ(cells->rowCount(), 12);
    EXPECT_EQ(cells->columnCount(), 7);
    EXPECT_EQ(at(0, 0, "assetId").toString(), "a0");
    EXPECT_EQ(at(0, 0, "meta").toString(), "image · 2.0 KB");
    EXPECT_EQ(at(11, 2, "assetId").toString(), "a79");
    EXPECT_TRUE(at(11, 2, "present").toBool());
    EXPECT_FALSE(at(11, 3, "present").toBool()) << "an empty cell after the last asset";
    EXPECT_EQ(at(11, 3, "assetId").toString(), "");

    QList<std::pair<int, int>> inserted;
    QList<int> changedRows;
    QObject::connect(cells, &QAbstractItemModel::rowsInserted, cells, [&](const QModelIndex &, int first, int last) {
        inserted << std::pair{first, last};
    });
    QObject::connect(cells, &QAbstractItemModel::dataChanged, cells,
                     [&](const QModelIndex &from, const QModelIndex &to) {
                         for (int r = from.row(); r <= to.row(); ++r)
                             changedRows << r;
                     });
    run(page->loadMoreNow());
    ASSERT_EQ(page->count(), 160);
    EXPECT_EQ(cells->rowCount(), 23);
    EXPECT_EQ(inserted, (QList<std::pair<int, int>>{{12, 22}}));
    EXPECT_EQ(changedRows, QList<int>{11}) << "the part-filled row gets its new assets";
    EXPECT_EQ(at(11, 3, "assetId").toString(), "a80");
    EXPECT_TRUE(at(11, 3, "present").toBool());
    EXPECT_EQ(at(22, 5, "assetId").toString(), "a159");
    EXPECT_FALSE(at(22, 6, "present").toBool());

    // A wider grid: eight to a row.
    cells->setProperty("columns", 8);
    EXPECT_EQ(cells->rowCount(), 20);
    EXPECT_EQ(at(1, 0, "assetId").toString(), "a8");
    EXPECT_TRUE(at(19, 7, "present").toBool());
}

TEST_F(MediaLibraryPageTest, AFurtherPageAnsweredAfterANewSearchLeavesTheNewListAlone) {
    search = [](const QVariantMap &p) {
        const QString q = p.value("q").toString();
        return pageOf(libraryAssets(p.value("offset").toInt(), 80, q.isEmpty() ? "old" : "new"), 400);
    };
    searchDelayMs = [](const QVariantMap &p) { return p.value("offset").toInt() > 0 ? 500 : 0; };
    serve();
    open();
    page->loadMore();
    ASSERT_TRUE(test::waitUntil([&] { return searches.size() == 2; }));
    page->setQuery("new");
    page->searchNow();
    ASSERT_TRUE(test::waitUntil([&] { return !page->loadingMore() && !page->loading(); }, 3000));
    EXPECT_EQ(page->count(), 80);
    EXPECT_EQ(page->items().first().id, "new0");
    // The grid can page again.
    run(page->loadMoreNow());
    EXPECT_EQ(page->count(), 160);
    EXPECT_EQ(page->items().last().id, "new159");
}

TEST_F(MediaLibraryPageTest, NeighboursStepThroughTheListAndPageOnNearItsEnd) {
    search = [](const QVariantMap &p) {
        return pageOf(libraryAssets(p.value("offset").toInt(), p.value("offset").toInt() == 0 ? 80 : 15), 95);
    };
    serve();
    open();
    ASSERT_EQ(page->count(), 80);
    EXPECT_TRUE(page->neighbour("a0", -1).isEmpty()) << "before the first";
    EXPECT_EQ(page->neighbour("a0", 1).value("id"), "a1");
    EXPECT_TRUE(page->neighbour("zz", 1).isEmpty());
    arrive(100);
    EXPECT_EQ(searches.size(), 1);
    EXPECT_EQ(page->neighbour("a74", 1).value("id"), "a75");
    arrive(100);
    EXPECT_EQ(searches.size(), 1);
    EXPECT_EQ(page->neighbour("a75", 1).value("id"), "a76") << "the fourth-last";
    ASSERT_TRUE(test::waitUntil([&] { return searches.size() == 2 && !page->loadingMore(); }));
    EXPECT_EQ(page->count(), 95);
    EXPECT_TRUE(page->neighbour("a94", 1).isEmpty()) << "past the last";
}

TEST_F(MediaLibraryPageTest, AnIndexJobIsFollowedUntilItEndsThenStatsAndResultsAreReadAgain) {
    answers["library.stats"] = QVariantMap{
        {"total", 40},
        {"bytes", 4096},
        {"searchable",
         QVariantMap{{"percent", 25},
                     {"pending", 30},
                     {"unreadable", 2},
                     {"unreadableReasons", QVariantList{QVariantMap{{"count", 2}, {"reason", "corrupt"}}}}}},
        {"modalities", QVariantList{QVariantMap{{"modality", "audio"}, {"total", 40}, {"embedded", 10}}}}};
    answers["media.index"] = QVariantMap{{"id", "job-7"}};
    service.route("GET", "/events")
        .sse(test::ScriptedStream()
                 .data(R"({"state":"running","progress":{"phase":"loading model"}})")
                 .pause(150)
                 .data(R"({"state":"running","progress":{"done":12,"total":30,"phase":"embedding"}})")
                 .pause(300)
                 .data(R"({"state":"done","progress":{"done":30}})"));
    serve();
    open();
    EXPECT_EQ(page->indexButton(), "Index 30 items");
    EXPECT_EQ(page->unreadableLine(), "2 unreadable");
    EXPECT_EQ(page->unreadableTip(), "2 × corrupt");
    ASSERT_EQ(page->modalities().size(), 1);
    EXPECT_EQ(page->modalities()[0].toMap().value("line"), "10 of 40 indexed · model will download first");
    calls.clear();
    page->startIndexing("audio");
    ASSERT_TRUE(test::waitUntil([&] { return page->indexing(); }));
    EXPECT_TRUE(page->indexButton().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return page->indexLine() == "Indexing 12 of 30 · embedding"; }));
    EXPECT_DOUBLE_EQ(page->indexProgress(), 0.4);
    ASSERT_TRUE(test::waitUntil([&] { return !page->indexing() && calls.size() >= 3; }, 5000));
    EXPECT_EQ(calls, (QStringList{"media.index", "library.stats", "media.search"}));
    EXPECT_EQ(service.requestsTo("/events").first().query, "job=job-7");
}

TEST_F(MediaLibraryPageTest, ASoundPlaysFromItsFileAddressAndStopsOnTheSecondPress) {
    search = [](const QVariantMap &) { return pageOf({libraryAsset("s1", "audio-sfx")}, 1); };
    serve();
    open();
    run(page->togglePlayNow("s1"));
    ASSERT_EQ(played.size(), 1);
    EXPECT_TRUE(played[0].startsWith(service.baseUrl() + "/media/file?id=s1&t="));
    EXPECT_EQ(page->playingId(), "s1");
    run(page->togglePlayNow("s1"));
    EXPECT_EQ(page->playingId(), "");
    EXPECT_EQ(played.size(), 1);
    run(page->togglePlayNow("s1"));
    page->playbackCompleted();
    EXPECT_EQ(page->playingId(), "") << "a finished sound clears its mark";
}

// The page's own player, given a file that holds no sound: the failure shows in the
// error bar without the file's address (it carries the access token), and the sound
// is no longer marked as playing.
TEST_F(MediaLibraryPageTest, AFileThePlayerCannotReadIsToldAndItsMarkGoes) {
    MediaLibraryPage::setPlayerForTests(std::nullopt);
    search = [](const QVariantMap &) { return pageOf({libraryAsset("s1", "audio-sfx")}, 1); };
    service.route("GET", "/media/file").respond(200, "this is no sound at all", {{"Content-Type", "audio/mpeg"}});
    serve();
    open();
    run(page->togglePlayNow("s1"));
    ASSERT_EQ(page->playingId(), "s1");
    ASSERT_TRUE(test::waitUntil([&] { return !page->errorText().isEmpty(); }, 20000));
    EXPECT_TRUE(page->errorText().startsWith("Could not play that file: ")) << page->errorText().toStdString();
    EXPECT_FALSE(page->errorText().contains("127.0.0.1")) << page->errorText().toStdString();
    EXPECT_FALSE(page->errorText().contains("t=")) << page->errorText().toStdString();
    EXPECT_EQ(page->playingId(), "");
    EXPECT_GE(service.requestsTo("/media/file").size(), 1);
}

TEST_F(MediaLibraryPageTest, AServiceRefusalShowsItsMessageInTheErrorBar) {
    test::publishLocalService(service);
    service.route("POST", "/rpc")
        .json(200,
              QVariantMap{{"ok", false},
                          {"error", QVariantMap{{"code", "no_library"}, {"message", "No library is set up here."}}}});
    open();
    EXPECT_EQ(page->state(), "ready");
    EXPECT_EQ(page->errorText(), "No library is set up here.");
    page->dismissError();
    EXPECT_EQ(page->errorText(), "");
}

namespace {

// The detail pane: the selected asset's tags, cloud actions and removal.
class MediaLibraryDetailTest : public MediaLibraryPageTest {
protected:
    void SetUp() override {
        MediaLibraryPageTest::SetUp();
        MediaLibraryPage::PaneHooks hooks;
        hooks.idToken = [this]() -> QCoro::Task<QString> {
            const QString t = idToken;
            co_return t;
        };
        hooks.say = [this](const QString &text, bool error) { said << (error ? "! " : "") + text; };
        hooks.toast = [this](const QString &text) { toasts << text; };
        hooks.copy = [this](const QString &text) { copied << text; };
        MediaLibraryPage::setPaneHooksForTests(hooks);
        search = [](const QVariantMap &) {
            QVariantMap a = libraryAsset("x1", "visual-image", 4096);
            a["tags"] = QVariantList{"beach"};
            a["dateForSort"] = "2024-06-01T10:00:00";
            a["vectorScore"] = 0.913;
            return pageOf({a, libraryAsset("x2")}, 2);
        };
    }
    void TearDown() override {
        MediaLibraryPage::setPaneHooksForTests(std::nullopt);
        MediaLibraryPageTest::TearDown();
    }
    QVariantMap lastParams(const QString &method) const {
        for (qsizetype i = params.size() - 1; i >= 0; --i) {
            if (params[i].first == method)
                return params[i].second;
        }
        return {};
    }
    void serveRecording() {
        test::publishLocalService(service);
        service.route("POST", "/rpc").handle([this](const test::RecordedRequest &request) {
            const QVariantMap call = request.jsonMap();
            const QString method = call.value("method").toString();
            params << std::pair{method, call.value("params").toMap()};
            calls << method;
            if (method == "media.search")
                return test::Response::json(200, QVariantMap{{"ok", true}, {"result", search({})}});
            if (refusals.contains(method)) {
                const QString text = refusals.take(method);
                return test::Response::json(
                    200, QVariantMap{{"ok", false}, {"error", QVariantMap{{"code", "internal"}, {"message", text}}}});
            }
            return test::Response::json(200, QVariantMap{{"ok", true}, {"result", answers.value(method).toMap()}});
        });
    }

    QString idToken = "id-token-1";
    QStringList said;
    QStringList toasts;
    QStringList copied;
    QHash<QString, QString> refusals;
    QList<std::pair<QString, QVariantMap>> params;
    bool shareAnyway = false;
};

QString factValue(const QVariantMap &detail, const QString &label) {
    for (const QVariant &f : detail.value("facts").toList()) {
        if (f.toMap().value("label") == label)
            return f.toMap().value("value").toString();
    }
    return {};
}

} // namespace

TEST(MediaLibraryErrors, TheReadableTextOfAFailure) {
    const QList<std::pair<QString, QString>> cases = {
        {R"(LocalServiceException: {"statusMessage": "Quota exceeded"})", "Quota exceeded"},
        {R"(error {"message":"This looks personal. Share anyway?"})", "This looks personal. Share anyway?"},
        {"Exception: plain words ", "plain words"},
        {"{'message': 'Quota'}", "{'message': 'Quota'}"},
        {"nothing special", "nothing special"}};
    for (const auto &[text, readable] : cases)
        EXPECT_EQ(MediaLibraryPage::humanError(text), readable) << text.toStdString();
}

TEST(MediaLibraryErrors, AFailedCallIsToldInWordsWithoutAddressStatusOrBody) {
    const LocalServiceError internal = LocalServiceError::internal;
    struct Case {
        std::exception_ptr error;
        QString shown;
    };
    const QList<Case> cases = {
        {std::make_exception_ptr(LocalServiceException(internal, "This looks personal (a face).")),
         "This looks personal (a face)."},
        {std::make_exception_ptr(
             LocalServiceException(internal, "The local service returned a malformed response (HTTP 502).")),
         "The server had a problem. Try again in a moment."},
        {std::make_exception_ptr(LocalServiceException(internal, R"({"message": "Traceback at /srv/app.py"})")),
         "Something went wrong. Try again."},
        {std::make_exception_ptr(std::runtime_error("POST https://api.example.test/v1/cloud answered 403")),
         "Sign in again, then try once more."},
        {std::make_exception_ptr(ApiError(ApiError::Kind::Network, "Connection refused to http://127.0.0.1:9/x")),
         "Quillmere could not be reached. Check your connection and try again."},
    };
    for (const Case &c : cases) {
        try {
            std::rethrow_exception(c.error);
        } catch (const std::exception &e) {
            EXPECT_EQ(MediaLibraryPage::failureText(e), c.shown) << e.what();
        }
    }
}

TEST_F(MediaLibraryDetailTest, ARefusedShareShowsItsReasonNotTheServiceAnswer) {
    answers["cloud.plan"] = QVariantMap{{"toUpload", QVariantList{"x1"}}};
    answers["cloud.push"] = QVariantMap{{"synced", QVariantList{"x1"}}};
    serveRecording();
    open();
    page->select("x1");
    QObject::connect(page.get(), &MediaLibraryPage::confirmRequested, page.get(),
                     [&](const QString &, const QString &, const QString &) { page->answerConfirm(true); });
    page->addToCloud();
    ASSERT_TRUE(test::waitUntil([&] { return page->inCloud("x1") && page->cloudBusy("x1").isEmpty(); }));
    said.clear();
    refusals["cloud.share"] = "cloud answered 503 at https://media.example.test/share {\"trace\": 1}";
    page->toggleShare();
    ASSERT_TRUE(test::waitUntil([&] { return !said.isEmpty(); }));
    EXPECT_EQ(said, QStringList{"! The server had a problem. Try again in a moment."});
    EXPECT_FALSE(page->shared("x1"));
}

TEST_F(MediaLibraryDetailTest, TheDetailShowsFactsAndTagsAreAddedTrimmedInLowerCase) {
    answers["library.updateAsset"] = QVariantMap{{"tags", QVariantList{"beach", "sunset"}}};
    serveRecording();
    open();
    page->select("x1");
    QVariantMap d = page->detail();
    EXPECT_EQ(factValue(d, "Size"), "4.0 KB");
    EXPECT_EQ(factValue(d, "Date"), "2024-06-01 (approximate)");
    EXPECT_EQ(factValue(d, "Taken"), "");
    EXPECT_EQ(factValue(d, "Match"), "91% by description");
    EXPECT_EQ(d.value("openLabel"), "View full size");
    EXPECT_EQ(d.value("cloudLabel"), "Add to cloud");

    page->toggleTagEditing();
    page->setTagField("  Sunset ");
    page->addTag();
    EXPECT_EQ(page->tagField(), "");
    ASSERT_TRUE(test::waitUntil([&] { return !page->savingTags() && calls.contains("library.updateAsset"); }));
    EXPECT_EQ(lastParams("library.updateAsset"), (QVariantMap{{"id", "x1"}, {"addTags", QVariantList{"sunset"}}}));
    EXPECT_EQ(page->detail().value("tags").toStringList(), (QStringList{"beach", "sunset"}));
    EXPECT_EQ(page->items().first().tags, (QStringList{"beach", "sunset"})) << "the grid's copy follows";

    // A tag it already has sends nothing and empties the field.
    calls.clear();
    page->setTagField("BEACH");
    page->addTag();
    arrive(150);
    EXPECT_EQ(page->tagField(), "");
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(MediaLibraryDetailTest, AddingToTheCloudAsksFirstAndSaysHowItWent) {
    answers["cloud.plan"] = QVariantMap{{"toUpload", QVariantList{"x1"}}, {"logicalBytes", 1536.0}};
    answers["cloud.push"] = QVariantMap{{"synced", QVariantList{"x1"}}};
    serveRecording();
    open();
    page->select("x1");
    QStringList asked;
    QObject::connect(
        page.get(), &MediaLibraryPage::confirmRequested,
        [&](const QString &title, const QString &body, const QString &label) { asked << title << body << label; });
    page->addToCloud();
    ASSERT_TRUE(test::waitUntil([&] { return !asked.isEmpty(); }));
    EXPECT_EQ(asked,
              (QStringList{"Add to cloud?",
                           "This uploads 1.5 KB and counts towards your storage. Your local file is not changed.",
                           "Upload"}));
    EXPECT_EQ(page->detail().value("cloudLabel"), "Uploading...");
    EXPECT_FALSE(page->detail().value("cloudEnabled").toBool());
    EXPECT_EQ(lastParams("cloud.plan"), (QVariantMap{{"assetIds", QVariantList{"x1"}}, {"token", "id-token-1"}}));
    page->answerConfirm(true);
    ASSERT_TRUE(test::waitUntil([&] { return page->cloudBusy("x1").isEmpty(); }));
    EXPECT_EQ(said, QStringList{"Added to your cloud library."});
    EXPECT_EQ(page->detail().value("cloudLabel"), "In your cloud");
    EXPECT_EQ(page->detail().value("shareLabel"), "Share with creators");

    // Declining sends nothing further; nothing to upload and nothing skipped is "already there".
    page->select("x2");
    asked.clear();
    page->addToCloud();
    ASSERT_TRUE(test::waitUntil([&] { return !asked.isEmpty(); }));
    calls.clear();
    page->answerConfirm(false);
    ASSERT_TRUE(test::waitUntil([&] { return page->cloudBusy("x2").isEmpty(); }));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(page->inCloud("x2"));
    answers["cloud.plan"] = QVariantMap{{"toUpload", QVariantList{}}};
    page->addToCloud();
    ASSERT_TRUE(test::waitUntil([&] { return page->inCloud("x2"); }));
    EXPECT_EQ(said.last(), "Already in your cloud library.");

    // Without a signed-in person the cloud actions stop at once.
    idToken.clear();
    page->select("x1");
    page->toggleShare();
    ASSERT_TRUE(test::waitUntil([&] { return said.last() == "! Sign in to share."; }));
}

TEST_F(MediaLibraryDetailTest, ASharePersonalContentIsConfirmedAndAnEmptyPushFails) {
    answers["cloud.plan"] = QVariantMap{{"toUpload", QVariantList{"x1"}}};
    answers["cloud.push"] = QVariantMap{{"synced", QVariantList{}}, {"failed", QVariantList{}}};
    serveRecording();
    open();
    page->select("x1");
    QObject::connect(page.get(), &MediaLibraryPage::confirmRequested, page.get(),
                     [&](const QString &title, const QString &, const QString &) {
                         page->answerConfirm(title != "Share this publicly?" || shareAnyway);
                     });
    page->addToCloud();
    ASSERT_TRUE(test::waitUntil([&] { return !said.isEmpty(); }));
    EXPECT_EQ(said, QStringList{"! Upload failed."});
    EXPECT_FALSE(page->inCloud("x1"));

    answers["cloud.push"] =
        QVariantMap{{"synced", QVariantList{"x1"}}, {"vectorsRejected", QVariantList{QVariantMap{}}}};
    page->addToCloud();
    ASSERT_TRUE(test::waitUntil([&] { return page->inCloud("x1") && page->cloudBusy("x1").isEmpty(); }));
    EXPECT_EQ(said.last(), "Uploaded, but not searchable by description: the embedding was refused");

    // Refused as personal: asked; "Cancel" ends with no notice.
    refusals["cloud.share"] = "This looks personal (a face).";
    shareAnyway = false;
    said.clear();
    page->toggleShare();
    ASSERT_TRUE(test::waitUntil([&] { return page->cloudBusy("x1").isEmpty() && calls.count("cloud.share") == 1; }));
    arrive(150);
    EXPECT_TRUE(said.isEmpty());
    // "Share anyway" asks again with personal content confirmed.
    refusals["cloud.share"] = "This looks personal (a face).";
    answers["cloud.share"] = QVariantMap{{"embedded", true}};
    shareAnyway = true;
    page->toggleShare();
    ASSERT_TRUE(test::waitUntil([&] { return page->shared("x1"); }));
    EXPECT_EQ(lastParams("cloud.share").value("confirmPersonal"), true);
    EXPECT_EQ(said.last(), "Shared. Other creators can find this by describing it.");
    EXPECT_EQ(page->detail().value("shareLabel"), "Stop sharing");
    page->toggleShare();
    ASSERT_TRUE(test::waitUntil([&] { return !page->shared("x1"); }));
    EXPECT_EQ(said.last(), "No longer shared. Your file and its history are untouched.");
}

TEST_F(MediaLibraryDetailTest, RemovingAsksHowAndSendsDeleteFilesOnlyForTheFile) {
    answers["library.delete"] = QVariantMap{{"note", "Removed 1 asset"}};
    answers["media.resolve"] = QVariantMap{{"path", "/home/me/library/x1.jpg"}};
    serveRecording();
    open();
    page->select("x1");
    QStringList titles;
    QObject::connect(page.get(), &MediaLibraryPage::removeRequested, [&](const QString &t) { titles << t; });
    page->remove();
    ASSERT_EQ(titles, QStringList{"Remove \"Asset x1\"?"});
    page->answerRemove("");
    arrive(150);
    EXPECT_FALSE(calls.contains("library.delete")) << "no answer, nothing sent";
    page->remove();
    page->answerRemove("library");
    ASSERT_TRUE(test::waitUntil([&] { return calls.contains("library.delete"); }));
    EXPECT_EQ(lastParams("library.delete"),
              (QVariantMap{{"ids", QVariantList{"x1"}}, {"deleteFiles", false}, {"confirm", true}}));
    ASSERT_TRUE(test::waitUntil([&] { return toasts.contains("Removed 1 asset") && !page->loading(); }));
    EXPECT_EQ(page->selectedId(), "");
    page->select("x2");
    page->remove();
    page->answerRemove("disk");
    ASSERT_TRUE(test::waitUntil([&] { return calls.count("library.delete") == 2; }));
    EXPECT_EQ(lastParams("library.delete").value("deleteFiles"), true);

    page->select("x1");
    run(page->copyPathNow("x1"));
    EXPECT_EQ(copied, QStringList{"/home/me/library/x1.jpg"});
    EXPECT_EQ(toasts.last(), "Path copied");
}

TEST(MediaLibraryNotices, NoticesAreSnackBarsOfFourEightAndTwoSecondsAndErrorsTakeTheThemesColour) {
    struct Shown {
        QString text;
        QColor background;
        int ms;
    };
    QList<Shown> shown;
    screens::NoticeHandlers handlers;
    handlers.timedSnackbar = [&](const QString &text, const QString &, const QColor &background, int ms) {
        shown << Shown{text, background, ms};
    };
    handlers.info = [&](const QString &text) { shown << Shown{"info: " + text, QColor(), 0}; };
    screens::installNotices(std::move(handlers));
    const MediaLibraryPage::PaneHooks hooks = MediaLibraryPage::defaultPaneHooks();
    hooks.say("Added to your cloud library.", false);
    hooks.say("Sign in to share.", true);
    hooks.toast("Path copied");
    screens::installNotices({});
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0].text, "Added to your cloud library.");
    EXPECT_EQ(shown[0].ms, 4000);
    EXPECT_FALSE(shown[0].background.isValid());
    EXPECT_EQ(shown[1].ms, 8000);
    const QColor themeError =
        AppThemeService::instance().themeData().value("colorScheme").toMap().value("error").value<QColor>();
    ASSERT_TRUE(themeError.isValid());
    EXPECT_EQ(shown[1].background, themeError);
    EXPECT_EQ(shown[2].text, "Path copied") << "a plain snack bar, not a toast";
    EXPECT_EQ(shown[2].ms, 2000);
}

TEST(MediaLibraryAssets, ACopyWithOtherTagsKeepsEveryOtherField) {
    const LocalAsset a = LocalAsset::fromMap({{"id", "x"},
                                              {"kind", "visual-image"},
                                              {"name", "Pier.jpg"},
                                              {"bytes", 4096},
                                              {"tags", QVariantList{"old"}},
                                              {"capturedAt", "2024-05-01T09:00:00"},
                                              {"vectorScore", 0.5},
                                              {"tech", QVariantMap{{"width", 640}, {"height", 480}}}});
    const LocalAsset b = a.copyWithTags({"pier", "sea"});
    EXPECT_EQ(b.tags, (QStringList{"pier", "sea"}));
    EXPECT_EQ(a.tags, QStringList{"old"});
    EXPECT_EQ(b.id, a.id);
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.kind, a.kind);
    EXPECT_EQ(b.bytes, a.bytes);
    EXPECT_EQ(b.capturedAt, a.capturedAt);
    EXPECT_EQ(b.vectorScore, a.vectorScore);
    EXPECT_EQ(b.width, a.width);
    EXPECT_EQ(b.height, a.height);
}

TEST_F(MediaLibraryDetailTest, ThePlannedSizeIsTakenAsAWholeNumberAndAPersonalRefusalIsAskedEvenInTechnicalWords) {
    answers["cloud.plan"] = QVariantMap{{"toUpload", QVariantList{"x1"}}, {"logicalBytes", 1023.9}};
    answers["cloud.push"] = QVariantMap{{"synced", QVariantList{"x1"}}};
    serveRecording();
    open();
    page->select("x1");
    QStringList asked;
    QObject::connect(page.get(), &MediaLibraryPage::confirmRequested, page.get(),
                     [&](const QString &title, const QString &body, const QString &) {
                         asked << title << body;
                         page->answerConfirm(title == "Add to cloud?");
                     });
    page->addToCloud();
    ASSERT_TRUE(test::waitUntil([&] { return page->inCloud("x1") && page->cloudBusy("x1").isEmpty(); }));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1], "This uploads 1023 B and counts towards your storage. Your local file is not changed.");

    // The refusal names a path, so it is not shown as it is, but it is still asked about.
    asked.clear();
    said.clear();
    refusals["cloud.share"] = "This looks personal: faces found by /srv/faces_model";
    page->toggleShare();
    ASSERT_TRUE(test::waitUntil([&] { return page->cloudBusy("x1").isEmpty() && !asked.isEmpty(); }));
    EXPECT_EQ(asked, (QStringList{"Share this publicly?", "Something went wrong. Try again."}));
    arrive(150);
    EXPECT_TRUE(said.isEmpty()) << "declined: no notice";
    EXPECT_EQ(calls.count("cloud.share"), 1);
}
