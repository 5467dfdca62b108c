// The recordings controller on the embedded store: the live first page and older
// pages (hidden ones out, each id once), refresh keeping the page's own flag, the
// segments followed per recording with their roll-up, transcription answers from a
// scripted backend, renames, deletes, transcripts, durations and playback sources, and
// uploads that end after the screen has closed.

#include "features/recordings/controller/recordings_controller.h"

#include "core/api_client.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "platform/storage/embedded_object_storage.h"
#include "services/local/watch/wearable_ingest_service.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"
#include "utils/local_media_store.h"

#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

using namespace qm;
using namespace std::chrono_literals;

namespace {

// The embedded object storage, except that an upload's answer waits until the test
// lets it go (the bytes are stored at once).
class HeldStorage final : public platform::ObjectStorage {
public:
    explicit HeldStorage(std::shared_ptr<platform::ObjectStorage> inner) : m_inner(std::move(inner)) {}

    std::shared_ptr<platform::UploadTask> putData(QString path, QByteArray data, QString contentType,
                                                  QVariantMap metadata) override {
        return m_inner->putData(path, data, contentType, metadata);
    }
    std::shared_ptr<platform::UploadTask> putFile(QString path, QString localFile, QString contentType,
                                                  QVariantMap metadata) override {
        auto stored = m_inner->putFile(path, localFile, contentType, metadata);
        auto held = std::make_shared<platform::UploadTask>(path, stored->totalBytes());
        m_held.append({stored, held});
        return held;
    }
    QCoro::Task<QUrl> downloadUrl(QString path) override { return m_inner->downloadUrl(path); }
    QCoro::Task<QByteArray> getData(QString path, qint64 maxBytes) override { return m_inner->getData(path, maxBytes); }
    QCoro::Task<platform::ObjectMetadata> metadata(QString path) override { return m_inner->metadata(path); }
    QCoro::Task<void> remove(QString path) override { return m_inner->remove(path); }
    QCoro::Task<platform::ListResult> list(QString prefix) override { return m_inner->list(prefix); }

    qsizetype heldCount() const { return m_held.size(); }
    // Answers every held upload with what the store made of it.
    QCoro::Task<void> release() {
        const auto held = std::exchange(m_held, {});
        for (const auto &[stored, answer] : held) {
            auto storing = stored->result();
            answer->finish(co_await std::move(storing));
        }
    }

private:
    std::shared_ptr<platform::ObjectStorage> m_inner;
    QList<std::pair<std::shared_ptr<platform::UploadTask>, std::shared_ptr<platform::UploadTask>>> m_held;
};

class RecordingsControllerTest : public test::StoreTest {
protected:
    void SetUp() override {
        qunsetenv(ApiClient::kBaseUrlEnvVar); // a test before may have named another backend
        ApiClient::setEmbeddedBaseUrl(server.baseUrl());
        // A person of each test's own: the store lives for the whole test program.
        uid = signIn(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()).toLower() +
                     "@example.com");
    }
    void TearDown() override {
        controller.reset();
        ApiClient::setEmbeddedBaseUrl(QString());
        StoreTest::TearDown();
    }
    bool eventually(const std::function<bool()> &done) {
        return test::waitUntil([&] {
            clock.advance(0);
            return done();
        });
    }
    void putRecording(const QString &id, qint64 minute, bool hidden = false, qint64 durationMs = 60'000) {
        RecordingSession r;
        r.id = id;
        r.title = "Recording " + id;
        r.createdAt = QDateTime(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC).addSecs(minute * 60);
        r.hidden = hidden;
        r.durationMs = durationMs;
        r.audioUrl = "https://storage.example/" + id + ".aac";
        run(repo.upsert(r));
    }
    RecordingsController &start() {
        controller = std::make_unique<RecordingsController>();
        controller->onInit();
        EXPECT_TRUE(eventually([&] { return !controller->loading(); }));
        return *controller;
    }
    QStringList ids() const {
        QStringList out;
        for (const auto &r : controller->sessions())
            out << r.id;
        return out;
    }

    test::FakeHttpServer server;
    QString uid;
    RecordingsRepository repo;
    std::unique_ptr<RecordingsController> controller;
};

TEST(RecordingsFormatTest, DurationsAndPlaybackSources) {
    struct Case {
        std::chrono::milliseconds duration;
        const char *text;
    };
    for (const Case &c : {Case{0ms, "00:00"}, Case{65'000ms, "01:05"}, Case{3'599'999ms, "59:59"},
                          Case{3'725'000ms, "1:02:05"}, Case{36'000'000ms, "10:00:00"}})
        EXPECT_EQ(RecordingsController::formatDuration(c.duration), c.text);

    struct Source {
        std::optional<QString> audioUrl;
        std::optional<QUrl> expected;
    };
    const QList<Source> sources = {
        {"https://storage.example/a.aac", QUrl("https://storage.example/a.aac")},
        {"http://127.0.0.1:9/a.aac", QUrl("http://127.0.0.1:9/a.aac")},
        {"file:///home/ada/objects/a.aac", QUrl::fromLocalFile("/home/ada/objects/a.aac")},
        {"ftp://example.org/a.aac", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"https://", std::nullopt},
    };
    for (const Source &s : sources) {
        RecordingSession r;
        r.audioUrl = s.audioUrl;
        EXPECT_EQ(RecordingsController::playbackSource(r), s.expected) << s.audioUrl->toStdString();
    }
    RecordingSession none;
    EXPECT_EQ(RecordingsController::playbackSource(none), std::nullopt);
}

TEST_F(RecordingsControllerTest, OpeningResolvesTheLocalFoldersAndStartsTheWatchIngest) {
    WearableIngestService::instance().resetForTests();
    LocalMediaStore::forgetForTests();
    ASSERT_EQ(LocalMediaStore::resolve("a.m4a", LocalMediaStore::kRecordings), "a.m4a");
    ASSERT_FALSE(WearableIngestService::instance().isStarted());
    start();
    const QString resolved = LocalMediaStore::resolve("phone/path/a.m4a", LocalMediaStore::kRecordings);
    EXPECT_NE(resolved, "phone/path/a.m4a");
    EXPECT_TRUE(resolved.endsWith("/recordings/a.m4a")) << resolved.toStdString();
    EXPECT_TRUE(WearableIngestService::instance().isStarted());
    controller.reset();
    WearableIngestService::instance().resetForTests();
}

TEST_F(RecordingsControllerTest, PagesFollowTheLivePageAndRefreshKeepsItsOwnFlag) {
    for (int i = 0; i < 45; ++i)
        putRecording(QString("r%1").arg(i, 2, 10, QChar('0')), i, /*hidden=*/i >= 40 && i < 43);
    auto &c = start();
    // The newest 20 documents hold three hidden ones: 17 shown, older ones still there.
    EXPECT_EQ(c.sessions().size(), 17);
    EXPECT_EQ(ids().first(), "r44");
    EXPECT_TRUE(c.hasMore());
    run(c.loadMore());
    EXPECT_EQ(c.sessions().size(), 37);
    run(c.loadMore());
    EXPECT_EQ(c.sessions().size(), 42);
    EXPECT_FALSE(c.hasMore());
    EXPECT_EQ(ids().last(), "r00");
    const QStringList all = ids();
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), 42) << "each id once";
    c.refreshAll();
    EXPECT_EQ(c.sessions().size(), 17);
    EXPECT_TRUE(c.hasMore()) << "the page's flag, not the 17 shown";
    run(c.loadMore());
    EXPECT_EQ(c.sessions().size(), 37);

    // A new recording reaches the live page; the older pages stay as they were fetched.
    putRecording("r99", 99);
    EXPECT_TRUE(eventually([&] { return ids().first() == "r99"; }));
    EXPECT_EQ(c.sessions().size(), 37);
}

TEST_F(RecordingsControllerTest, SegmentsAreFollowedAndRolledUp) {
    // A recording with audio and no segment gets its five-minute segments when bound.
    putRecording("long", 1, false, 720'000);
    auto &c = start();
    const RecordingSession r = c.sessions().first();
    ASSERT_TRUE(eventually([&] { return c.segmentsOf("long").size() == 3; }));
    EXPECT_EQ(c.segmentsOf("long")[2].endMs, 720'000);
    EXPECT_EQ(c.rollupStatus(r), TranscriptStatus::none);
    const auto segs = c.segmentsOf("long");
    run(repo.patchSegment("long", segs[1].id, {{"transcriptStatus", "processing"}}));
    EXPECT_TRUE(eventually([&] { return c.rollupStatus(r) == TranscriptStatus::processing; }));
    run(repo.patchSegment("long", segs[0].id, {{"transcriptStatus", "failed"}}));
    EXPECT_TRUE(eventually([&] { return c.rollupStatus(r) == TranscriptStatus::failed; }));
}

TEST_F(RecordingsControllerTest, TranscriptionAnswersInThePersonsWords) {
    putRecording("t", 1);
    auto &c = start();
    RecordingSession r = c.sessions().first();
    RecordingSegment s;
    s.id = "s1";
    s.recordingId = "t";
    s.endMs = 60'000;
    s.language = "auto";
    const QString path = "/api/v1/recordings/t/segments/s1/transcribe";
    struct Case {
        int status;
        QVariantMap body;
        bool force;
        QString message;
    };
    const QList<Case> cases = {
        {202, {}, false, "Transcription started — this can take a few minutes."},
        {202, {}, true, "Re-transcribing — this can take a few minutes."},
        {200, {}, false, "This segment is already transcribed."},
        {404, {}, false, "Audio is not ready yet — try again in a moment."},
        {409, {}, false, "This segment is already being transcribed."},
        {503,
         {{"message", "Transcription is not available on this computer."}},
         false,
         "Transcription is not available on this computer."},
    };
    for (const Case &k : cases) {
        server.route("POST", path).json(k.status, k.body);
        EXPECT_EQ(run(c.transcribeSegment(r, s, k.force)), k.message) << k.status;
    }
    RecordingSession uploading = r;
    uploading.audioUrl.reset();
    EXPECT_EQ(run(c.transcribeSegment(uploading, s)), "Still uploading — try again in a moment.");
    RecordingSegment done = s;
    done.transcriptStatus = TranscriptStatus::done;
    const int before = server.requestsTo(path).size();
    EXPECT_EQ(run(c.transcribeSegment(r, done)), "This segment is already transcribed or in progress.");
    EXPECT_EQ(server.requestsTo(path).size(), before);
    const QString elsewhere = QString::fromUtf8(
        "Recording isn't available in the desktop app yet — record on your phone and it will sync here.");
    EXPECT_EQ(c.startRecording().value_or(QString()), elsewhere);
    // Every toggle answers the same, and nothing starts: no capture, no level, no time.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(run(c.toggleRecording()).value_or(QString()), elsewhere);
    EXPECT_FALSE(c.isRecording());
    EXPECT_EQ(c.level(), 0);
    EXPECT_EQ(c.elapsed().count(), 0);
    run(c.stopRecording());
    EXPECT_FALSE(c.isRecording()) << "stopping without a capture does nothing";
}

TEST_F(RecordingsControllerTest, RenamesDeletesAndEditedTranscripts) {
    putRecording("a", 1);
    putRecording("b", 2);
    auto &c = start();
    run(c.rename(c.sessions().first(), "   "));
    run(c.rename(c.sessions().first(), "  Morning walk "));
    EXPECT_TRUE(eventually([&] { return c.sessions().first().title == "Morning walk"; }));
    run(c.deleteRecording(c.sessions().first()));
    EXPECT_TRUE(eventually([&] { return ids() == QStringList{"a"}; }));

    RecordingSegment seg;
    seg.id = "s1";
    seg.recordingId = "a";
    run(repo.upsertSegment(seg));
    EXPECT_EQ(run(c.loadTranscript(seg)), std::nullopt) << "no transcript id";
    seg.transcriptId = "tr1";
    run(platform::Platform::instance().documents().set(
        platform::DocumentStore::doc("users/" + uid + "/recordings/a/segments/s1/transcripts/tr1"),
        {{"transcript", "hello"}}));
    run(c.saveEditedTranscript(seg, "  Hello there, " + QString(300, 'x') + "  "));
    const auto transcript = run(c.loadTranscript(seg));
    ASSERT_TRUE(transcript);
    EXPECT_TRUE(transcript->value("editedTranscript").toString().startsWith("Hello there,"));
    EXPECT_TRUE(transcript->contains("editedAt"));
    EXPECT_TRUE(eventually([&] {
        for (const RecordingSegment &listed : c.segmentsOf("a")) {
            if (listed.id == "s1")
                return listed.transcriptPreview && listed.transcriptPreview->size() == 200;
        }
        return false;
    }));
}

TEST_F(RecordingsControllerTest, ALocalRecordingIsUploadedOnceWhenFortyFiveSecondsOld) {
    const QString folder = LocalMediaStore::dir(LocalMediaStore::kRecordings);
    {
        QFile file(folder + "/here.aac");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'a'));
    }
    RecordingSession r;
    r.id = "here";
    r.createdAt = clock.now().addSecs(-10);
    r.durationMs = 30'000;
    r.storedLocalPath = "/phone/files/recordings/here.aac";
    run(repo.upsert(r));
    auto &c = start();
    ASSERT_EQ(ids(), QStringList{"here"});
    EXPECT_TRUE(c.uploadingIds().isEmpty()) << "too young";
    clock.advance(34'000);
    c.refreshAll();
    EXPECT_TRUE(c.uploadingIds().isEmpty()) << "44 s old";
    clock.advance(1'000);
    c.refreshAll();
    EXPECT_TRUE(c.uploadingIds().contains("here"));
    ASSERT_TRUE(eventually([&] {
        return c.uploadingIds().isEmpty() && c.sessions().first().audioUrl && !c.sessions().first().audioUrl->isEmpty();
    }));
    // Its one default segment carries the new address.
    ASSERT_TRUE(eventually([&] { return c.segmentsOf("here").size() == 1; }));
    EXPECT_EQ(c.segmentsOf("here").first().audioUrl, c.sessions().first().audioUrl);
    // Never a second upload by this controller, whatever comes.
    run(repo.patch("here", {{"audioUrl", ""}}));
    EXPECT_TRUE(eventually([&] { return c.sessions().first().audioUrl.value_or("x").isEmpty(); }));
    c.refreshAll();
    EXPECT_TRUE(c.uploadingIds().isEmpty());
}

TEST_F(RecordingsControllerTest, AnUploadUnderWayWhenTheScreenClosesStillWritesItsAddressAndSegment) {
    platform::EmbeddedObjectStorageOptions options;
    options.folder = dir.filePath("storage");
    auto storage = std::make_shared<HeldStorage>(std::make_shared<platform::EmbeddedObjectStorage>(options));
    platform::Platform::instance().setStorage(storage);
    // An id of this run's own: the store outlives a repeated test.
    const QString id = "late-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QFile file(LocalMediaStore::dir(LocalMediaStore::kRecordings) + "/" + id + ".aac");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'l'));
    }
    RecordingSession r;
    r.id = id;
    r.createdAt = clock.now().addSecs(-60);
    r.durationMs = 30'000;
    r.storedLocalPath = "/phone/files/recordings/" + id + ".aac";
    run(repo.upsert(r));

    std::optional<QString> storedAddress;
    QList<RecordingSegment> storedSegments;
    RecordingsRepository watcher;
    StreamSubscription page = watcher.streamFirstPage([&](const RecordingPage &p) {
        for (const RecordingSession &listed : p.sessions)
            if (listed.id == id)
                storedAddress = listed.audioUrl;
    });
    StreamSubscription segments =
        watcher.streamSegments(id, [&](const QList<RecordingSegment> &list) { storedSegments = list; });

    auto &c = start();
    ASSERT_TRUE(eventually([&] { return storage->heldCount() == 1; }));
    EXPECT_TRUE(c.uploadingIds().contains(id));
    controller.reset(); // the screen closes while the storage still holds its answer
    run(storage->release());

    ASSERT_TRUE(eventually([&] { return storedAddress && !storedAddress->isEmpty() && storedSegments.size() == 1; }));
    EXPECT_EQ(run(storage->downloadUrl("users/" + uid + "/recordings/" + id + "/audio.aac")).toString(),
              *storedAddress);
    EXPECT_EQ(storedSegments.first().audioUrl, storedAddress);
    EXPECT_EQ(storedSegments.first().endMs, 30'000);

    // One that ends after someone else has signed in writes nothing, to either account.
    const QString second = id + "-2";
    {
        QFile file(LocalMediaStore::dir(LocalMediaStore::kRecordings) + "/" + second + ".aac");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'm'));
    }
    r.id = second;
    r.storedLocalPath = "/phone/files/recordings/" + second + ".aac";
    run(repo.upsert(r));
    start();
    ASSERT_TRUE(eventually([&] { return storage->heldCount() == 1; }));
    controller.reset();
    const QString other = signIn("someone.else." + id + "@example.com");
    run(storage->release());
    test::settle();
    auto &documents = platform::Platform::instance().documents();
    const auto own = run(documents.get(platform::DocumentReference("users/" + uid + "/recordings/" + second)));
    EXPECT_TRUE(own.data.value("audioUrl").toString().isEmpty()) << json::encode(own.data).constData();
    const auto theirs = run(documents.get(platform::DocumentReference("users/" + other + "/recordings/" + second)));
    EXPECT_FALSE(theirs.exists);
}

} // namespace
