// A track's new cover: the media keys that name one stored picture, the cleaning of
// the reference pictures, the reading of a job's process document; then the library
// controller over the embedded store and storage: the refusals in their order, the
// start request against a scripted backend and the embedded backend, cancelling, and
// confirming (the bucket, the mirror, the list, the old picture removed only after
// the writes, and nothing lost when the bucket write fails).
#include "features/main/view/music/studio/music_cover_controller.h"

#include "app/features/music/music_library_fixture.h"
#include "core/api_client.h"
#include "features/main/controller/home_controller.h"
#include "features/main/view/music/music_library_controller.h"
#include "features/main/view/music/studio/music_cover_flow.h"
#include "foundation/services.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/backend/social/music_routes.h"
#include "platform/documents/document_store.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "services/requests/review_media.h"
#include "support/forwarding_document_store.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

TEST(MusicCoverRulesTest, MediaKeysNameTheStoredObjectWhateverItsToken) {
    struct Case {
        const char *address;
        const char *key;
    };
    const Case cases[] = {
        {"https://firebasestorage.googleapis.com/v0/b/App.appspot.com/o/avatars%2Fu1%2FFace.png?alt=media&token=1",
         "app.appspot.com/avatars/u1/face.png"},
        {"https://FIREBASESTORAGE.googleapis.com/v0/b/app.appspot.com/o/avatars%2Fu1%2Fface.png?token=2",
         "app.appspot.com/avatars/u1/face.png"},
        {"https://firebasestorage.googleapis.com/elsewhere/x.png", "firebasestorage.googleapis.com/elsewhere/x.png"},
        {"https://storage.googleapis.com/app.appspot.com/covers/a%20b.jpg?x=1", "app.appspot.com/covers/a b.jpg"},
        {"https://img.Example.com/Pics/One%2FTwo.jpg?sig=abc", "img.example.com/pics/one/two.jpg"},
        {"  Not An Address  ", "not an address"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(music_cover::mediaKey(QString::fromUtf8(c.address)), QString::fromUtf8(c.key)) << c.address;
}

TEST(MusicCoverRulesTest, ReferencesDropBlanksRepeatsAndTheAvatarPicture) {
    const QString avatar = "https://firebasestorage.googleapis.com/v0/b/app/o/avatars%2Fme.png?token=1";
    const QStringList cleaned = music_cover::cleanContextImages(
        {" https://firebasestorage.googleapis.com/v0/b/app/o/avatars%2Fme.png?token=2 ", "  ",
         "https://img.example.com/a.jpg?v=1", "https://img.example.com/a.jpg?v=2", " https://img.example.com/b.jpg"},
        avatar);
    EXPECT_EQ(cleaned, (QStringList{"https://img.example.com/a.jpg?v=1", "https://img.example.com/b.jpg"}));
    EXPECT_EQ(music_cover::cleanContextImages({"https://img.example.com/a.jpg"}, QString()),
              QStringList{"https://img.example.com/a.jpg"});
    EXPECT_TRUE(music_cover::cleanContextImages({}, avatar).isEmpty());
}

TEST(MusicCoverRulesTest, AProcessDocumentReadsAsACoverMap) {
    struct Case {
        QVariantMap data;
        bool exists;
        QVariantMap expected;
    };
    const QList<Case> cases = {
        {{},
         false,
         {{"status", "not_found"},
          {"temp_image_url", QVariant()},
          {"error", "Generation process not found"},
          {"track_id", QVariant()}}},
        {{{"status", "completed"},
          {"image_url", "https://a/1.jpg"},
          {"result_url", "https://a/2.jpg"},
          {"track_id", "t1"}},
         true,
         {{"status", "completed"}, {"temp_image_url", "https://a/1.jpg"}, {"error", QVariant()}, {"track_id", "t1"}}},
        {{{"status", "completed"}, {"image_url", ""}, {"result_url", "https://a/2.jpg"}, {"music_id", "m1"}},
         true,
         {{"status", "completed"}, {"temp_image_url", "https://a/2.jpg"}, {"error", QVariant()}, {"track_id", "m1"}}},
        {{{"error", "model down"}},
         true,
         {{"status", "unknown"}, {"temp_image_url", QVariant()}, {"error", "model down"}, {"track_id", QVariant()}}},
    };
    for (const Case &c : cases) {
        platform::DocumentSnapshot snapshot;
        snapshot.exists = c.exists;
        snapshot.data = c.data;
        const QVariantMap read = music_cover::processFrom(snapshot);
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(read.value(it.key()), it.value())
                << it.key().toStdString() << " of " << c.expected.value("status").toString().toStdString();
    }
}

TEST(MusicCoverRulesTest, TheDefaultPromptNamesTitleStyleAndMood) {
    MusicTrack t;
    t.name = "file.mp3";
    EXPECT_EQ(music_cover::defaultPrompt(t), "Album cover for \"file.mp3\", style: modern, mood: artistic");
    t.title = "Harbour";
    t.style = "Folk";
    t.mood = "Calm";
    EXPECT_EQ(music_cover::defaultPrompt(t), "Album cover for \"Harbour\", style: Folk, mood: Calm");
}

namespace {

// The embedded store, with transactions failing while asked.
class CoverStore final : public test::ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    bool failTransactions = false;
    QCoro::Task<void> runTransaction(platform::TransactionFunction fn, platform::TransactionOptions o) override {
        if (failTransactions)
            throw platform::DocumentStoreError(QStringLiteral("unavailable"), QStringLiteral("the store is offline"));
        co_await ForwardingDocumentStore::runTransaction(std::move(fn), o);
    }
};

QByteArray jpegBytes() {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor(200, 80, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

class MusicCoverTest : public test::MusicLibraryFixture {
protected:
    MusicCoverTest() : MusicLibraryFixture(QStringLiteral("cover")) {}
    void SetUp() override {
        store = std::make_shared<CoverStore>(
            std::make_shared<platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("cover-docs"))));
        platform::Platform::instance().setDocuments(store);
        MusicLibraryFixture::SetUp();
        backend.route("GET", "/covers/new.jpg").respond(200, jpegBytes(), {{"Content-Type", "image/jpeg"}});
        backend.route("GET", "/covers/gone.jpg").respond(404, "missing");
    }
    MusicTrack track(const QString &id) {
        MusicTrack t;
        t.name = "Song " + id;
        t.title = "Song " + id;
        t.musicId = id;
        t.url = "music/u/" + id + ".mp3";
        t.path = t.url;
        t.status = "completed";
        t.avatarId = "av1";
        t.style = "Folk";
        t.createdAt = QDateTime(QDate(2026, 4, 30), QTime(10, 0));
        return t;
    }
    static QVariantMap song(const QString &id, const QVariantMap &extra = {}) {
        QVariantMap row{{"music_url", "music/u/" + id + ".mp3"},
                        {"title", "Song " + id},
                        {"music_id", id},
                        {"status", "completed"},
                        {"avatarId", "av1"},
                        {"created_at", "2026-04-30T10:00:00"}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            row.insert(it.key(), it.value());
        return row;
    }
    QVariantMap doc(const QString &path) {
        const auto snapshot = run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(path)));
        return snapshot.exists ? snapshot.data : QVariantMap();
    }
    bool exists(const QString &path) {
        return run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(path))).exists;
    }
    QString storeObject(const QString &path) {
        auto upload = platform::Platform::instance().storage().putData(path, jpegBytes(), "image/jpeg");
        run(upload->result());
        return run(platform::Platform::instance().storage().downloadUrl(path)).toString();
    }
    bool objectExists(const QString &path) {
        try {
            run(platform::Platform::instance().storage().getData(path));
            return true;
        } catch (const std::exception &) {
            return false;
        }
    }
    QString songImage(const QString &day, const QString &id) {
        for (const QVariant &row : doc("users/" + uid + "/music/" + day).value("songs").toList()) {
            if (row.toMap().value("music_id") == id)
                return row.toMap().value("image_url").toString();
        }
        return "<none>";
    }
    std::shared_ptr<MusicLibraryController> start() {
        auto controller = MusicLibraryController::getOrCreate();
        QObject::connect(controller.get(), &MusicLibraryController::notice, controller.get(),
                         [this](const QString &title, const QString &message, const QString &) {
                             notices.append({title, message});
                         });
        EXPECT_TRUE(until([&] { return controller->currentAvatarId() == QString("av1"); }));
        return controller;
    }
    void putJob(const QString &executionId) {
        put("generation_processes/" + executionId,
            {{"status", "completed"}, {"image_url", backend.baseUrl() + "/covers/new.jpg"}});
        put("task_id_mappings/t-" + executionId, {{"execution_id", executionId}});
        put("task_id_mappings/other", {{"execution_id", "someone-else"}});
    }
    QTemporaryDir dir;
    std::shared_ptr<CoverStore> store;
    QList<std::pair<QString, QString>> notices;
};

} // namespace

TEST_F(MusicCoverTest, EditsAreRefusedInOrder) {
    auto controller = start();
    struct Case {
        const char *label;
        std::function<void(MusicTrack &)> change;
        const char *message;
    };
    const QList<Case> cases = {
        {"published and generating",
         [](MusicTrack &t) {
             t.isPublished = true;
             t.status = "generating";
             t.musicId.reset();
         },
         "Cannot edit published tracks"},
        {"generating and failed id",
         [](MusicTrack &t) {
             t.status = "generating";
             t.musicId.reset();
         },
         "Cannot edit while track is generating"},
        {"failed without id",
         [](MusicTrack &t) {
             t.status = "failed";
             t.musicId.reset();
         },
         "Cannot edit failed tracks"},
        {"no id", [](MusicTrack &t) { t.musicId = "  "; }, "Track ID not found"},
    };
    for (const Case &c : cases) {
        notices.clear();
        MusicTrack t = track("m1");
        c.change(t);
        EXPECT_EQ(run(controller->startCoverRegeneration(t, {})), std::nullopt) << c.label;
        ASSERT_EQ(notices.size(), 1) << c.label;
        EXPECT_EQ(notices.first(), std::make_pair(QString("Error"), QString::fromUtf8(c.message))) << c.label;
    }
    EXPECT_TRUE(backend.requestsTo("/api/music/generate-cover").isEmpty());
}

TEST_F(MusicCoverTest, TheStartRequestCarriesTheTrackAndOnlyCleanedReferences) {
    backend.route("POST", "/api/music/generate-cover")
        .json(200, QVariantMap{{"execution_id", "ex1"}})
        .json(200, QVariantMap{{"execution_id", ""}})
        .json(422, QVariantMap{{"detail", "prompt too long"}})
        .json(500, QVariantMap{});
    auto controller = start();
    // The avatar "Nova" has no picture: asking to include it sends an empty address.
    EXPECT_EQ(run(controller->startCoverRegeneration(track("m1"), {"  ", " "}, std::nullopt, true)), QString("ex1"));
    auto sent = backend.requestsTo("/api/music/generate-cover");
    ASSERT_EQ(sent.size(), 1);
    const QVariantMap body = sent.first().jsonMap();
    EXPECT_EQ(body.value("prompt"), "Album cover for \"Song m1\", style: Folk, mood: artistic");
    EXPECT_EQ(body.value("music_id"), "m1");
    EXPECT_EQ(body.value("user_id"), uid);
    EXPECT_EQ(body.value("track_title"), "Song m1");
    EXPECT_EQ(body.value("track_style"), "Folk");
    EXPECT_EQ(body.value("track_mood"), "Artistic");
    EXPECT_EQ(body.value("avatar_image_url"), "");
    EXPECT_EQ(body.value("avatar_name"), "Nova");
    EXPECT_FALSE(body.contains("context_images"));
    EXPECT_TRUE(sent.first().header("authorization").startsWith("Bearer "));

    struct Case {
        const char *message;
    };
    for (const Case &c : {Case{"Failed to start cover generation: No execution ID returned"},
                          Case{"Failed to start cover generation: prompt too long"},
                          Case{"Failed to start cover generation: Failed to start cover generation"}}) {
        notices.clear();
        EXPECT_EQ(run(controller->startCoverRegeneration(track("m1"), {"https://img.example.com/a.jpg"}, "  moody ")),
                  std::nullopt);
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices.first().second, QString::fromUtf8(c.message));
    }
    sent = backend.requestsTo("/api/music/generate-cover");
    EXPECT_EQ(sent.at(1).jsonMap().value("prompt"), "  moody ");
    EXPECT_EQ(sent.at(1).jsonMap().value("context_images"), QVariantList{"https://img.example.com/a.jpg"});
}

TEST_F(MusicCoverTest, TheEmbeddedBackendRefusesAtOnceWithItsReason) {
    platform::EmbeddedBackend embedded(platform::EmbeddedBackendOptions{});
    qputenv(ApiClient::kBaseUrlEnvVar, embedded.baseUrl().toUtf8());
    auto controller = start();
    EXPECT_EQ(run(controller->startCoverRegeneration(track("m1"), {}), 200), std::nullopt);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first(),
              std::make_pair(QString("Error"), QString("Failed to start cover generation: ") +
                                                   QString::fromUtf8(platform::MusicRoutes::kCoverNotServed)));
}

TEST_F(MusicCoverTest, CancellingRemovesTheJobsMappingsAndProcess) {
    putJob("ex1");
    auto controller = start();
    run(controller->cancelCoverRegeneration("ex1"));
    EXPECT_FALSE(exists("generation_processes/ex1"));
    EXPECT_FALSE(exists("task_id_mappings/t-ex1"));
    EXPECT_TRUE(exists("task_id_mappings/other"));
}

TEST_F(MusicCoverTest, FollowingAndReadingTheProcess) {
    auto controller = start();
    QList<QVariantMap> updates;
    auto registration =
        controller->listenToCoverGeneration("ex2", [&](const QVariantMap &update) { updates.append(update); });
    ASSERT_TRUE(until([&] { return updates.size() == 1; }));
    EXPECT_EQ(updates.first().value("status"), "not_found");
    put("generation_processes/ex2", {{"status", "processing"}});
    ASSERT_TRUE(until([&] { return updates.size() == 2; }));
    EXPECT_EQ(updates.last().value("status"), "processing");
    put("generation_processes/ex2", {{"status", "completed"}, {"result_url", "https://a/r.jpg"}});
    ASSERT_TRUE(until([&] { return updates.size() == 3; }));
    EXPECT_EQ(updates.last().value("temp_image_url"), "https://a/r.jpg");
    const auto once = run(controller->fetchCoverGenerationOnce("ex2"));
    ASSERT_TRUE(once);
    EXPECT_EQ(once->value("status"), "completed");
}

TEST_F(MusicCoverTest, ConfirmingStoresTheCoverThenRemovesTheOldPicture) {
    const QString oldPath = "music_cover_images/" + uid + "/old.jpg";
    const QString oldAddress = storeObject(oldPath);
    ASSERT_TRUE(isOurStorageUrl(oldAddress)) << oldAddress.toStdString();
    put("users/" + uid + "/music/2026-04-30",
        {{"songs", QVariantList{song("m0"), song("m1", {{"image_url", oldAddress}})}}});
    put("users/" + uid + "/music_tracks/m1", {{"title", "Song m1"}});
    putJob("ex1");
    auto controller = start();
    ASSERT_TRUE(until([&] { return controller->avatarTracks().size() == 2; }));

    notices.clear();
    ASSERT_TRUE(run(controller->confirmCoverImage(track("m1"), backend.baseUrl() + "/covers/new.jpg", "ex1")));
    const QString newPath = "music_cover_images/" + uid + "/music_cover_image_ex1.jpg";
    EXPECT_TRUE(objectExists(newPath));
    const QString stored = songImage("2026-04-30", "m1");
    EXPECT_EQ(ourStoragePath(stored), newPath);
    EXPECT_EQ(songImage("2026-04-30", "m0"), "");
    EXPECT_EQ(doc("users/" + uid + "/music_tracks/m1").value("image_url"), stored);
    EXPECT_EQ(doc("users/" + uid + "/music_tracks/m1").value("title"), "Song m1");
    EXPECT_FALSE(objectExists(oldPath));
    EXPECT_FALSE(exists("generation_processes/ex1"));
    EXPECT_FALSE(exists("task_id_mappings/t-ex1"));
    bool shownWithNewArt = false;
    for (const MusicTrack &t : controller->avatarTracks())
        shownWithNewArt |= t.musicId == QString("m1") && t.artworkUrl == stored;
    EXPECT_TRUE(shownWithNewArt);
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.last(), std::make_pair(QString("Success"), QString("Cover art updated!")));
}

TEST_F(MusicCoverTest, AFailedBucketWriteKeepsTheOldPictureAndTheJob) {
    const QString oldPath = "music_cover_images/" + uid + "/old.jpg";
    const QString oldAddress = storeObject(oldPath);
    put("users/" + uid + "/music/2026-04-30", {{"songs", QVariantList{song("m1", {{"image_url", oldAddress}})}}});
    putJob("ex1");
    auto controller = start();
    store->failTransactions = true;
    notices.clear();
    EXPECT_FALSE(run(controller->confirmCoverImage(track("m1"), backend.baseUrl() + "/covers/new.jpg", "ex1")));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().second.startsWith("Failed to save cover art: "))
        << notices.first().second.toStdString();
    EXPECT_EQ(songImage("2026-04-30", "m1"), oldAddress);
    EXPECT_TRUE(objectExists(oldPath));
    EXPECT_TRUE(exists("generation_processes/ex1"));
}

TEST_F(MusicCoverTest, ConfirmingFindsAMovedTrackAndFailsClearlyOtherwise) {
    // The recorded day no longer holds the track: every bucket is searched.
    put("users/" + uid + "/music/2026-04-30", {{"songs", QVariantList{song("m0")}}});
    put("users/" + uid + "/music/2026-05-01",
        {{"songs", QVariantList{song("m1", {{"image_url", "https://img.example.com/x.jpg"}})}}});
    auto controller = start();
    EXPECT_EQ(run(MusicLibraryController::locateSongBucket(uid, "2026-04-30", " m1 ")), QString("2026-05-01"));
    EXPECT_EQ(run(MusicLibraryController::locateSongBucket(uid, "", "m0")), QString("2026-04-30"));
    EXPECT_EQ(run(MusicLibraryController::locateSongBucket(uid, "2026-04-30", "nope")), std::nullopt);
    EXPECT_EQ(run(MusicLibraryController::locateSongBucket(QString(), "2026-04-30", "m0")), std::nullopt);

    ASSERT_TRUE(run(controller->confirmCoverImage(track("m1"), backend.baseUrl() + "/covers/new.jpg", "ex3")));
    EXPECT_EQ(ourStoragePath(songImage("2026-05-01", "m1")),
              "music_cover_images/" + uid + "/music_cover_image_ex3.jpg");

    struct Case {
        MusicTrack track;
        QString url;
        QString message;
    };
    MusicTrack lost = track("m9");
    MusicTrack undated = track("m9");
    undated.createdAt.reset();
    const QList<Case> cases = {
        {lost, backend.baseUrl() + "/covers/new.jpg", "Failed to save cover art: Track document not found: 2026-04-30"},
        {undated, backend.baseUrl() + "/covers/new.jpg", "Failed to save cover art: Track creation date not found"},
        // The picture's address answered 404: the reason in words, the status in the log.
        {lost, backend.baseUrl() + "/covers/gone.jpg", "Failed to save cover art: The server does not offer this."},
        {lost, "file:///etc/passwd", "Failed to save cover art: Unsupported image address"},
    };
    for (const Case &c : cases) {
        notices.clear();
        EXPECT_FALSE(run(controller->confirmCoverImage(c.track, c.url, "ex4"))) << c.message.toStdString();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices.first().second, c.message);
    }
}

// ---- the prompt and preview dialogs' state

TEST_F(MusicCoverTest, ThePromptSeedsTheAvatarPortraitOnceAndSendsWhetherItWasKept) {
    const QString portrait = "https://img.example.com/nova.png";
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Nova"}, {"imageUrl", portrait}}}});
    backend.route("POST", "/api/music/generate-cover").json(422, QVariantMap{{"detail", "busy"}});
    auto controller = start();
    auto home = Services::instance().tryFind<HomeController>();
    ASSERT_TRUE(until([&] {
        auto avatar = run(home->getCurrentAvatar(true));
        return avatar && avatar->value("imageUrl") == portrait;
    }));
    struct Case {
        bool removePortrait;
        QString prompt;
        QString sentAvatar;
        QString sentPrompt;
    };
    const QList<Case> cases = {{false, "   ", portrait, "Album cover for \"Song m1\", style: Folk, mood: artistic"},
                               {true, " dusk ", "", "dusk"}};
    int sent = 0;
    for (const Case &c : cases) {
        MusicCoverFlow flow;
        flow.openTrack(track("m1"));
        EXPECT_EQ(flow.stage(), "prompt");
        EXPECT_EQ(flow.uploadScope(), "m1");
        ASSERT_TRUE(until([&] { return !flow.avatarPortrait().isEmpty(); }));
        flow.setReferences(QStringList{"https://img.example.com/ref.jpg"} + flow.references());
        EXPECT_EQ(flow.references(), (QStringList{"https://img.example.com/ref.jpg", portrait}));
        EXPECT_EQ(flow.infoLine(),
                  "Your avatar is added by default \u2014 remove it above if you don't want it in the art.");
        if (c.removePortrait)
            flow.removeReference(1);
        EXPECT_EQ(flow.infoLine(),
                  "Your avatar is added by default \u2014 remove it above if you don't want it in the art.");
        flow.setProperty("promptText", c.prompt);
        notices.clear();
        flow.generate();
        EXPECT_EQ(flow.stage(), "starting");
        ASSERT_TRUE(until([&] { return flow.stage() == "closed"; }));
        ++sent;
        const auto requests = backend.requestsTo("/api/music/generate-cover");
        ASSERT_EQ(requests.size(), sent);
        EXPECT_EQ(requests.last().jsonMap().value("avatar_image_url"), c.sentAvatar);
        EXPECT_EQ(requests.last().jsonMap().value("prompt"), c.sentPrompt);
        EXPECT_EQ(requests.last().jsonMap().value("context_images"), QVariantList{"https://img.example.com/ref.jpg"});
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices.first().second, "Failed to start cover generation: busy");
    }
}

TEST_F(MusicCoverTest, ThePromptWithoutAPortraitStartsEmpty) {
    MusicCoverFlow flow;
    MusicTrack local = track("m1");
    local.musicId.reset();
    flow.openTrack(local);
    EXPECT_EQ(flow.uploadScope(), "track");
    EXPECT_TRUE(flow.references().isEmpty());
    EXPECT_EQ(flow.infoLine(), "Added images steer the look of the cover.");
    flow.dismissPrompt();
    EXPECT_EQ(flow.stage(), "closed");
}

TEST_F(MusicCoverTest, ThePreviewFollowsTheJobUntilAPictureOrTheTimeOut) {
    backend.route("POST", "/api/music/generate-cover").json(200, QVariantMap{{"execution_id", "ex7"}});
    put("users/" + uid + "/music/2026-04-30", {{"songs", QVariantList{song("m1")}}});
    auto controller = start();
    MusicCoverFlow flow;
    flow.openTrack(track("m1"));
    flow.generate();
    ASSERT_TRUE(until([&] { return flow.stage() == "preview"; }));
    EXPECT_EQ(flow.headerTitle(), "Creating Cover...");
    EXPECT_TRUE(flow.showsWait());
    EXPECT_EQ(flow.statusLine(), "This may take up to 2 minutes...");
    EXPECT_EQ(flow.buttons(), "cancel");
    EXPECT_EQ(flow.previewContent(), "progress");
    // No process document yet: "not_found" changes nothing.
    flow.apply({{"status", "not_found"}});
    EXPECT_EQ(flow.status(), "generating");

    put("generation_processes/ex7", {{"status", "processing"}});
    ASSERT_TRUE(until([&] { return flow.status() == "processing"; }));
    EXPECT_EQ(flow.statusLine(), "Processing...");
    EXPECT_TRUE(flow.polling());
    put("generation_processes/ex7", {{"status", "completed"}});
    ASSERT_TRUE(until([&] { return flow.status() == "completed"; }));
    EXPECT_EQ(flow.headerTitle(), "Preview Ready");
    EXPECT_EQ(flow.buttons(), "cancel") << "no picture yet";
    EXPECT_EQ(flow.previewContent(), "progress");
    EXPECT_FALSE(flow.polling());

    // The time-out turns an unfinished job into a failure that a later picture still mends.
    flow.apply({{"status", "processing"}});
    clock.advance(MusicCoverFlow::kTimeoutMs);
    EXPECT_EQ(flow.status(), "processing") << "the time-out was stopped by the completed update";
    MusicCoverFlow late;
    put("generation_processes/ex7", {{"status", "processing"}});
    late.openTrack(track("m1"));
    late.generate();
    ASSERT_TRUE(until([&] { return late.stage() == "preview" && late.status() == "processing"; }));
    clock.advance(MusicCoverFlow::kTimeoutMs - 1);
    EXPECT_EQ(late.status(), "processing");
    clock.advance(1);
    ASSERT_TRUE(until([&] { return late.status() == "failed"; }));
    EXPECT_EQ(late.headerTitle(), "Generation Failed");
    EXPECT_EQ(late.statusLine(), MusicCoverFlow::kTimeoutText);
    EXPECT_EQ(late.previewError(), MusicCoverFlow::kTimeoutText);
    EXPECT_EQ(late.buttons(), "close");
    put("generation_processes/ex7", {{"status", "completed"}, {"image_url", backend.baseUrl() + "/covers/new.jpg"}});
    ASSERT_TRUE(until([&] { return late.status() == "completed" && flow.buttons() == "keep"; }));
    EXPECT_EQ(late.buttons(), "keep");
    EXPECT_EQ(late.previewContent(), "image");
    late.closePreview();
    EXPECT_FALSE(late.following());

    // Keep This stores the picture and closes; nothing reaches the dialog meanwhile.
    notices.clear();
    flow.keep();
    EXPECT_TRUE(flow.busy());
    flow.apply({{"status", "failed"}, {"error", "late"}});
    EXPECT_EQ(flow.status(), "completed");
    ASSERT_TRUE(until([&] { return flow.stage() == "closed"; }));
    EXPECT_FALSE(flow.following());
    EXPECT_EQ(ourStoragePath(songImage("2026-04-30", "m1")),
              "music_cover_images/" + uid + "/music_cover_image_ex7.jpg");
    EXPECT_FALSE(exists("generation_processes/ex7"));
}

TEST_F(MusicCoverTest, DiscardingCancelsTheJobAndAFailureWithoutTextSaysSo) {
    backend.route("POST", "/api/music/generate-cover").json(200, QVariantMap{{"execution_id", "ex8"}});
    putJob("ex8");
    put("generation_processes/ex8", {{"status", "generating"}});
    auto controller = start();
    MusicCoverFlow flow;
    flow.openTrack(track("m1"));
    flow.generate();
    ASSERT_TRUE(until([&] { return flow.stage() == "preview"; }));
    flow.apply({{"status", "failed"}});
    EXPECT_EQ(flow.statusLine(), "Failed to generate cover. Please try again.");
    EXPECT_EQ(flow.previewError(), "An error occurred");
    flow.discard();
    ASSERT_TRUE(until([&] { return flow.stage() == "closed"; }));
    EXPECT_FALSE(exists("generation_processes/ex8"));
    EXPECT_FALSE(exists("task_id_mappings/t-ex8"));
}
