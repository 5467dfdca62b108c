// The asset preview overlay against a fake local service on loopback: a late answer
// for an asset stepped away from never replaces the one on show, a video's proxy is
// asked for every 2 s (202, then 200) and then played, a direct play that is not
// prepared within 12 s falls back to the proxy, the ends of the list, the keys, and
// the texts when the service is down or a file has no preview.

#include "desktop/views/media_library/media_asset_preview.h"

#include "app/services/local/fake_local_service.h"
#include "foundation/async.h"
#include "support/await.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// A player the test prepares: at once, never, or refusing.
class ScriptedPreviewPlayer final : public PreviewPlayer {
public:
    ScriptedPreviewPlayer(QObject *parent, std::function<std::optional<bool>(const QString &)> answer,
                          QStringList *prepared)
        : PreviewPlayer(parent), m_answer(std::move(answer)), m_prepared(prepared) {}
    QCoro::Task<bool> prepare(QString url) override {
        *m_prepared << url;
        const std::optional<bool> now = m_answer(url);
        if (now)
            co_return *now;
        Completer<bool> never;
        const bool ok = co_await never;
        co_return ok;
    }
    void play() override { m_playing = true; }
    void pause() override { m_playing = false; }
    void stop() override {
        m_playing = false;
        m_position = 0;
        if (onStop)
            onStop();
    }
    void seek(qint64 ms) override {
        m_position = ms;
        Q_EMIT stateChanged();
    }
    bool playing() const override { return m_playing; }
    qint64 positionMs() const override { return m_position; }
    qint64 lengthMs() const override { return length; }
    QString failureText() const override { return refusal; }

    qint64 length = 0;
    QString refusal;
    std::function<void()> onStop;

private:
    qint64 m_position = 0;
    std::function<std::optional<bool>(const QString &)> m_answer;
    QStringList *m_prepared;
    bool m_playing = false;
};

LocalAsset previewAsset(const QString &id, const QString &kind = "visual-image") {
    return LocalAsset::fromMap({{"id", id}, {"kind", kind}, {"name", "Asset " + id}, {"bytes", 1536}});
}

class MediaAssetPreviewTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 100;
        test::freshLocalServiceClient(dir.filePath("private"));
        MediaAssetPreviewModel::setPlayerMakerForTests([this](QObject *parent, bool) {
            auto *player = new ScriptedPreviewPlayer(parent, prepareAnswer, &prepared);
            player->length = playerLength;
            player->refusal = playerRefusal;
            player->onStop = [this] { ++stopped; };
            players << player;
            return player;
        });
    }
    void TearDown() override {
        preview.reset();
        MediaAssetPreviewModel::setPlayerMakerForTests({});
        LocalService::instance().reset();
        StoreTest::TearDown();
    }
    void serve() {
        test::publishLocalService(service);
        service.route("POST", "/rpc").handle([this](const test::RecordedRequest &request) {
            const QVariantMap call = request.jsonMap();
            const QString id = call.value("params").toMap().value("id").toString();
            resolved << id;
            test::Response r =
                test::Response::json(200, QVariantMap{{"ok", true}, {"result", infos.value(id).toMap()}});
            r.delayMs = slow.value(id, 0);
            return r;
        });
    }
    void open(const LocalAsset &first, QList<LocalAsset> list = {}) {
        preview = std::make_unique<MediaAssetPreviewModel>(first, [list](const QString &id, int step) {
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (list.at(i).id == id) {
                    const qsizetype next = i + step;
                    if (next >= 0 && next < list.size())
                        return std::optional<LocalAsset>(list.at(next));
                }
            }
            return std::optional<LocalAsset>();
        });
    }

    test::FakeHttpServer service;
    QVariantMap infos;
    QHash<QString, int> slow;
    QStringList resolved;
    QStringList prepared;
    std::function<std::optional<bool>(const QString &)> prepareAnswer = [](const QString &) {
        return std::optional<bool>(true);
    };
    qint64 playerLength = 0;
    QString playerRefusal;
    int stopped = 0;
    QList<QPointer<ScriptedPreviewPlayer>> players;
    std::unique_ptr<MediaAssetPreviewModel> preview;
};

} // namespace

TEST(MediaPreviewFormats, ClockAndFacts) {
    const QList<std::pair<qint64, QString>> clocks = {
        {5'000, "0:05"}, {187'000, "3:07"}, {3'725'000, "62:05"}, {4'500'000, "75:00"}, {0, "0:00"}};
    for (const auto &[ms, text] : clocks)
        EXPECT_EQ(MediaAssetPreviewModel::clockText(ms), text) << ms;
    LocalAsset a = LocalAsset::fromMap({{"id", "v"},
                                        {"kind", "visual-video"},
                                        {"bytes", 1536},
                                        {"tech", QVariantMap{{"width", 1920}, {"height", 1080}, {"durationSec", 75}}}});
    EXPECT_EQ(MediaAssetPreviewModel::factsOf(a), "visual-video  ·  1920×1080  ·  1:15  ·  1.5 KB");
    a = LocalAsset::fromMap(
        {{"id", "w"}, {"kind", "visual-image"}, {"bytes", 10}, {"tech", QVariantMap{{"width", 640}}}});
    EXPECT_EQ(MediaAssetPreviewModel::factsOf(a), "visual-image  ·  10 B") << "a width alone is left out";
}

TEST_F(MediaAssetPreviewTest, ALateAnswerForAnAssetSteppedAwayFromNeverReplacesTheOneShown) {
    infos["a"] = QVariantMap{
        {"kind", "visual-image"}, {"name", "Asset a"}, {"preview", "image"}, {"fileUrl", "/media/file?id=a"}};
    infos["b"] = QVariantMap{
        {"kind", "visual-image"}, {"name", "Asset b"}, {"preview", "image"}, {"fileUrl", "/media/file?id=b"}};
    slow["a"] = 600;
    serve();
    open(previewAsset("a"), {previewAsset("a"), previewAsset("b")});
    preview->start();
    ASSERT_TRUE(test::waitUntil([&] { return resolved.contains("a"); }));
    preview->go(1);
    ASSERT_TRUE(test::waitUntil([&] { return !preview->loading(); }));
    EXPECT_EQ(preview->assetId(), "b");
    EXPECT_TRUE(preview->fileUrl().contains("id=b"));
    test::waitUntil([] { return false; }, 900); // the answer for "a" arrives meanwhile
    EXPECT_EQ(preview->name(), "Asset b");
    EXPECT_TRUE(preview->fileUrl().contains("id=b")) << "the late answer changed nothing";
    EXPECT_EQ(preview->stage(), "image");

    // Past the last nothing happens.
    run(preview->goNow(1));
    EXPECT_EQ(preview->assetId(), "b");
}

TEST_F(MediaAssetPreviewTest, AVideosProxyIsAskedForEveryTwoSecondsThenPlayed) {
    infos["v"] = QVariantMap{{"kind", "visual-video"},          {"name", "Clip"},      {"preview", "video"},
                             {"proxyUrl", "/media/proxy?id=v"}, {"proxyReady", false}, {"directPlayable", false}};
    service.route("GET", "/media/proxy").respond(202).respond(202).respond(206, "x");
    serve();
    open(previewAsset("v", "visual-video"));
    preview->start();
    ASSERT_TRUE(test::waitUntil([&] { return preview->preparing(); }));
    EXPECT_EQ(preview->stage(), "video");
    ASSERT_TRUE(test::waitUntil([&] { return service.requestsTo("/media/proxy").size() == 1; }));
    test::waitUntil([] { return false; }, 150);
    clock.advance(LocalMediaLibrary::kProxyPollMs);
    ASSERT_TRUE(test::waitUntil([&] { return service.requestsTo("/media/proxy").size() == 2; }));
    test::waitUntil([] { return false; }, 150);
    EXPECT_TRUE(preview->preparing());
    clock.advance(LocalMediaLibrary::kProxyPollMs);
    ASSERT_TRUE(test::waitUntil([&] { return preview->videoReady(); }));
    EXPECT_FALSE(preview->preparing());
    EXPECT_TRUE(preview->playingUrl().startsWith(service.baseUrl() + "/media/proxy?id=v"));
    EXPECT_EQ(service.requestsTo("/media/proxy")[0].header("range"), "bytes=0-0");
    EXPECT_TRUE(preview->playing());
    EXPECT_TRUE(preview->key(Qt::Key_Space, false));
    EXPECT_FALSE(preview->playing());
}

TEST_F(MediaAssetPreviewTest, ADirectPlayNotPreparedWithinTwelveSecondsFallsBackToTheReadyProxy) {
    infos["v"] = QVariantMap{{"kind", "visual-video"},          {"preview", "video"}, {"fileUrl", "/media/file?id=v"},
                             {"proxyUrl", "/media/proxy?id=v"}, {"proxyReady", true}, {"directPlayable", true}};
    prepareAnswer = [](const QString &url) -> std::optional<bool> {
        if (url.contains("/media/file"))
            return std::nullopt; // never prepared
        return true;
    };
    serve();
    open(previewAsset("v", "visual-video"));
    preview->start();
    ASSERT_TRUE(test::waitUntil([&] { return prepared.size() == 1; }));
    clock.advance(MediaAssetPreviewModel::kPrepareMs - 1);
    test::waitUntil([] { return false; }, 100);
    EXPECT_FALSE(preview->videoReady());
    clock.advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return preview->videoReady(); }));
    EXPECT_TRUE(prepared[1].contains("/media/proxy?id=v"));
    EXPECT_FALSE(preview->preparing()) << "a ready proxy shows no preparing view";
    EXPECT_TRUE(service.requestsTo("/media/proxy").isEmpty());
}

TEST_F(MediaAssetPreviewTest, WithoutAPlayableFormOrAServiceThePreviewSaysSo) {
    infos["v"] = QVariantMap{{"kind", "visual-video"}, {"preview", "video"}};
    infos["p"] = QVariantMap{{"kind", "visual-image"}, {"name", "Pic"}, {"preview", "image"}};
    serve();
    open(previewAsset("v", "visual-video"), {previewAsset("v", "visual-video"), previewAsset("p")});
    run(preview->load());
    EXPECT_EQ(preview->error(), "This file has no playable form.");
    run(preview->goNow(1));
    EXPECT_EQ(preview->stage(), "file") << "a picture without a file address";
    EXPECT_TRUE(preview->isImage());
}

TEST_F(MediaAssetPreviewTest, WithoutTheServiceThePreviewSaysItIsNotRunning) {
    open(previewAsset("x"));
    run(preview->load());
    EXPECT_EQ(preview->stage(), "error");
    EXPECT_EQ(preview->error(), "The local library service is not running.");
}

TEST_F(MediaAssetPreviewTest, HeldArrowsMoveOncePerPressAndEscapeCloses) {
    infos["a"] = QVariantMap{{"kind", "font"}};
    infos["b"] = QVariantMap{{"kind", "font"}};
    infos["c"] = QVariantMap{{"kind", "font"}};
    serve();
    open(previewAsset("a", "font"), {previewAsset("a", "font"), previewAsset("b", "font"), previewAsset("c", "font")});
    bool closed = false;
    QObject::connect(preview.get(), &MediaAssetPreviewModel::closed, [&] { closed = true; });
    EXPECT_TRUE(preview->key(Qt::Key_Right, false));
    EXPECT_TRUE(preview->key(Qt::Key_Right, true));
    EXPECT_EQ(preview->assetId(), "b") << "a repeat does not move";
    EXPECT_FALSE(preview->key(Qt::Key_A, false));
    EXPECT_TRUE(preview->key(Qt::Key_Left, false));
    EXPECT_EQ(preview->assetId(), "a");
    EXPECT_TRUE(preview->key(Qt::Key_Escape, false));
    EXPECT_TRUE(closed);
}

TEST_F(MediaAssetPreviewTest, AnAudioPlayerThatRefusesTheAddressShowsWhy) {
    // The player's own words when they are fit to show; an address (with its token)
    // never is.
    const QList<std::pair<QString, QString>> cases = {
        {"", "This sound could not be played."},
        {"The file format is not supported.", "The file format is not supported."},
        {"Could not open http://127.0.0.1:1/media/file?id=s&token=t", "Something went wrong. Try again."}};
    infos["s"] =
        QVariantMap{{"kind", "audio-sfx"}, {"name", "Rain"}, {"preview", "audio"}, {"fileUrl", "/media/file?id=s"}};
    prepareAnswer = [](const QString &) { return std::optional<bool>(false); };
    serve();
    for (const auto &[refusal, shown] : cases) {
        SCOPED_TRACE(refusal.toStdString());
        playerRefusal = refusal;
        open(previewAsset("s", "audio-sfx"));
        run(preview->load());
        EXPECT_EQ(preview->stage(), "error");
        EXPECT_EQ(preview->error(), shown);
        EXPECT_FALSE(preview->playing());
    }
}

TEST_F(MediaAssetPreviewTest, TheKeyboardIsClaimedOnOpeningOnceTheInfoIsInOnceAVideoPlaysAndAfterMovingOn) {
    infos["v"] = QVariantMap{
        {"kind", "visual-video"}, {"preview", "video"}, {"fileUrl", "/media/file?id=v"}, {"directPlayable", true}};
    infos["f"] = QVariantMap{{"kind", "font"}, {"name", "Serif"}};
    serve();
    open(previewAsset("v", "visual-video"), {previewAsset("v", "visual-video"), previewAsset("f", "font")});
    QStringList claims;
    QObject::connect(preview.get(), &MediaAssetPreviewModel::claimKeyboard, [&] {
        claims << (preview->loading() ? "loading" : preview->videoReady() ? "playing" : "shown");
    });
    preview->start();
    ASSERT_TRUE(test::waitUntil([&] { return preview->videoReady(); }));
    EXPECT_EQ(claims, QStringList({"loading", "shown", "playing"}));
    claims.clear();
    run(preview->goNow(1));
    EXPECT_EQ(preview->assetId(), "f");
    EXPECT_EQ(claims, QStringList({"playing", "shown"})) << "on moving on, then once the info is in";
    claims.clear();
    run(preview->goNow(1));
    EXPECT_TRUE(claims.isEmpty()) << "past the end nothing moves";
}

TEST_F(MediaAssetPreviewTest, TheVideoShowsHowMuchHasPlayedAndSeeksWhereThePersonPoints) {
    infos["v"] = QVariantMap{
        {"kind", "visual-video"}, {"preview", "video"}, {"fileUrl", "/media/file?id=v"}, {"directPlayable", true}};
    playerLength = 80'000;
    serve();
    open(previewAsset("v", "visual-video"));
    run(preview->load());
    ASSERT_TRUE(preview->videoReady());
    EXPECT_EQ(preview->videoProgress(), 0.0);
    preview->seekVideo(0.25);
    EXPECT_EQ(players.last()->positionMs(), 20'000);
    EXPECT_DOUBLE_EQ(preview->videoProgress(), 0.25);
    preview->seekVideo(1.7);
    EXPECT_EQ(players.last()->positionMs(), 80'000) << "a point past the end seeks to the end";
    preview->seekVideo(-0.2);
    EXPECT_EQ(players.last()->positionMs(), 0);
    preview->seek(5'000);
    EXPECT_EQ(players.last()->positionMs(), 0) << "the sound's slider does not move the video";
}

TEST_F(MediaAssetPreviewTest, MovingOnStopsTheSoundBeforeTheNextLoads) {
    infos["s"] = QVariantMap{{"kind", "audio-sfx"}, {"preview", "audio"}, {"fileUrl", "/media/file?id=s"}};
    infos["f"] = QVariantMap{{"kind", "font"}};
    playerLength = 9'000;
    serve();
    open(previewAsset("s", "audio-sfx"), {previewAsset("s", "audio-sfx"), previewAsset("f", "font")});
    run(preview->load());
    ASSERT_TRUE(preview->hasAudioPlayer());
    preview->seek(4'000);
    EXPECT_TRUE(preview->playing());
    EXPECT_EQ(preview->clock(), "0:04 / 0:09");
    EXPECT_EQ(stopped, 0);
    run(preview->goNow(1));
    EXPECT_EQ(stopped, 1) << "stopped, not only paused";
    EXPECT_FALSE(preview->hasAudioPlayer());
    EXPECT_EQ(preview->stage(), "file");
}

// The copy is asked for only while the video it is for is on show: closing the overlay
// or moving on to the next asset stops the asking at once, not after 300 s.
TEST_F(MediaAssetPreviewTest, TheCopyIsNoLongerAskedForOnceItsVideoIsNotOnShow) {
    infos["v"] = QVariantMap{{"kind", "visual-video"},          {"name", "Clip"},      {"preview", "video"},
                             {"proxyUrl", "/media/proxy?id=v"}, {"proxyReady", false}, {"directPlayable", false}};
    infos["p"] = QVariantMap{{"kind", "visual-image"}, {"name", "Photo"}, {"preview", "image"}};
    service.route("GET", "/media/proxy").respond(202);
    serve();
    for (const bool closing : {true, false}) {
        SCOPED_TRACE(closing ? "closed" : "moved on");
        service.clearRequests();
        open(previewAsset("v", "visual-video"), {previewAsset("v", "visual-video"), previewAsset("p")});
        preview->start();
        ASSERT_TRUE(test::waitUntil([&] { return service.requestsTo("/media/proxy").size() == 1; }));
        EXPECT_TRUE(preview->preparing());
        if (closing) {
            preview->close();
        } else {
            preview->go(1);
            ASSERT_TRUE(test::waitUntil([&] { return preview->stage() == "file"; }));
        }
        for (int i = 0; i < 3; ++i) {
            test::waitUntil([] { return false; }, 100);
            clock.advance(LocalMediaLibrary::kProxyPollMs);
        }
        test::waitUntil([] { return false; }, 150);
        EXPECT_EQ(service.requestsTo("/media/proxy").size(), 1);
        preview.reset();
    }
}
