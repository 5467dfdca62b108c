#include "services/local/watch/wearable_ingest_service.h"

#include "foundation/diagnostics.h"
#include "foundation/method_channel.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/journal/journal_text_intake.h"
#include "services/local/media/ffmpeg_wrapper.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"
#include "utils/local_media_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace qm;
using platform::CollectionReference;
using platform::DocumentReference;

namespace {

const QString kId = "0f8fad5b-d9cb-469f-a165-70867728950e";
const QString kOther = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The media tool played by the test: it copies its one input, or joins the inputs its
// concat list names (reading the list as ffmpeg does: "file '<path>'" lines with '\''
// for a quote), into the output. Every run's arguments are kept.
class JoiningRunner : public FFmpegRunner {
public:
    void initialise() override {}
    QCoro::Task<int> run(QStringList arguments) override {
        runs << arguments;
        const QString output = arguments.last();
        const qsizetype input = arguments.indexOf("-i") + 1;
        QByteArray joined;
        if (arguments.contains("concat")) {
            lists << QString::fromUtf8(readAll(arguments[input]));
            static const QRegularExpression line("^file '(.*)'$");
            for (const QString &entry : lists.last().split('\n', Qt::SkipEmptyParts)) {
                const auto match = line.match(entry);
                if (!match.hasMatch())
                    co_return 1;
                joined += readAll(match.captured(1).replace("'\\''", "'"));
            }
        } else {
            joined = readAll(arguments[input]);
        }
        QFile out(output);
        if (!out.open(QIODevice::WriteOnly))
            co_return 1;
        out.write(joined);
        co_return 0;
    }
    QCoro::Task<std::optional<QVariantMap>> mediaInformation(QString) override {
        if (!durationSeconds)
            co_return std::nullopt;
        co_return QVariantMap{{"format", QVariantMap{{"duration", *durationSeconds}}}};
    }
    QList<QStringList> runs;
    QStringList lists;
    std::optional<QString> durationSeconds;
};

// The journal's text intake played by the test.
class RecordingIntake : public JournalTextIntake {
public:
    QStringList entries;
    QCoro::Task<void> createJournalEntryFromText(QString text) override {
        entries << text;
        co_return;
    }
};

class WearableIngestTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 100;
        LocalMediaStore::forgetForTests();
        ingest().resetForTests();
        // An account of the case's own: the recordings stored under the shared session ids are its own.
        uid = signIn(QStringLiteral("watch_%1@example.com").arg(test::currentTestName().toLower()));
        qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
        log::setDebugEnabled(true);
        log::setPrintSink([this](const QString &line) {
            if (line.startsWith("WearableIngest: "))
                notes << line.mid(16);
        });
    }
    void TearDown() override {
        log::setPrintSink({});
        log::setDebugEnabled(false);
        ingest().resetForTests();
        FFmpegWrapper::setRunner(nullptr);
        qunsetenv("QUILLMERE_API_BASE_URL");
        signOutIfSignedIn();
        LocalMediaStore::forgetForTests();
        StoreTest::TearDown();
    }
    static WearableIngestService &ingest() { return WearableIngestService::instance(); }
    std::shared_ptr<JoiningRunner> withRunner() {
        auto runner = std::make_shared<JoiningRunner>();
        FFmpegWrapper::setRunner(runner);
        return runner;
    }
    QString chunk(const QString &id, int seq, const QByteArray &bytes, const QString &name = {}) {
        const QString path = QDir(WearableIngestService::inboxDir())
                                 .filePath(name.isEmpty() ? id + "_" + QString::number(seq) + ".m4a" : name);
        writeFile(path, bytes);
        return path;
    }
    void send(const QVariantMap &message) {
        run(ingest().handle(message));
        settle();
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            clock.advance(0);
            test::settle();
        }
    }
    // Work that runs on its own (a finalisation, a recovery): the loop turns, virtual
    // time nudged without moving, until done holds.
    bool eventually(const std::function<bool()> &done) {
        return test::waitUntil(
            [&] {
                clock.advance(0);
                return done();
            },
            10000);
    }
    bool noted(const QString &line) {
        return eventually([&] { return notes.contains(line); });
    }
    QVariantMap audio(const QString &id, int seq, const QString &path) {
        return {{"sessionId", id}, {"seq", seq}, {"localPath", path}, {"startTime", 1767225600000LL}};
    }
    QVariantMap complete(const QString &id, int total, QVariantMap more = {}) {
        more.insert({{"kind", "control"},
                     {"type", "session_complete"},
                     {"sessionId", id},
                     {"totalSegments", total},
                     {"durationMs", 4200}});
        return more;
    }
    std::optional<QVariantMap> recording(const QString &id) {
        const auto snapshot = run(
            platform::Platform::instance().documents().get(DocumentReference("users/" + uid + "/recordings/" + id)));
        return snapshot.exists ? std::optional<QVariantMap>(snapshot.data) : std::nullopt;
    }
    QStringList segmentIds(const QString &id) {
        QStringList ids;
        for (const auto &doc : run(platform::Platform::instance().documents().query(
                                       CollectionReference("users/" + uid + "/recordings/" + id + "/segments")))
                                   .documents)
            ids << doc.id;
        return ids;
    }
    QString stitched(const QString &id) const {
        return QDir(WearableIngestService::recordingsDir()).filePath("watch_" + id + ".m4a");
    }

    // The stores of the case's own: the list of journals done (a preference of this
    // computer, not of the account) is not carried to the next case.
    test::FreshPlatform fresh;
    QString uid;
    test::FakeHttpServer backend;
    Messenger messenger;
    QStringList notes;
};

// Chunks out of order and one twice, then the completion: one file in seq order, the
// recording with its audio, biometrics and default segment, the chunk files gone.
TEST_F(WearableIngestTest, ACompleteSessionIsStitchedInOrderAndStored) {
    auto runner = withRunner();
    const QString c0 = chunk(kId, 0, "AA");
    const QString c2 = chunk(kId, 2, "CC");
    const QString c1 = chunk(kId, 1, "BB", "it's_" + kId + "_1.m4a");
    send(audio(kId, 0, c0));
    send(audio(kId, 2, c2));
    send(audio(kId, 2, chunk(kId, 9, "XX")));
    send({{"sessionId", kId}, {"seq", 1}}); // no path: no chunk
    send(audio(kId, 1, c1));
    EXPECT_EQ(ingest().openSessions(), 1);
    send(complete(kId, 3,
                  {{"avgHeartRate", "71.5"}, {"hrSampleCount", 12}, {"hrTimeline", QVariantList{0, 70, 1000, 73}}}));
    ASSERT_TRUE(noted("ingested watch recording " + kId + " (3 segs)"));

    ASSERT_EQ(runner->runs.size(), 1);
    EXPECT_EQ(runner->runs[0].mid(0, 5), (QStringList{"-y", "-f", "concat", "-safe", "0"}));
    EXPECT_EQ(runner->lists[0],
              "file '" + c0 + "'\nfile '" + QString(c1).replace("'", "'\\''") + "'\nfile '" + c2 + "'\n");
    EXPECT_FALSE(QFileInfo::exists(runner->runs[0][6])); // the list file is gone
    EXPECT_EQ(readAll(stitched(kId)), "AABBCC");
    for (const QString &path : {c0, c1, c2})
        EXPECT_FALSE(QFileInfo::exists(path));

    const auto stored = recording(kId);
    ASSERT_TRUE(stored);
    const RecordingSession session = RecordingSession::fromFirestore(kId, *stored);
    EXPECT_EQ(session.title, "Watch recording");
    EXPECT_EQ(session.source, RecordingSource::appleWatch);
    EXPECT_EQ(session.durationMs, 4200); // the probe knew nothing
    EXPECT_EQ(session.sizeBytes, 6);
    EXPECT_EQ(session.createdAt.toMSecsSinceEpoch(), 1767225600000LL);
    ASSERT_TRUE(session.biometrics);
    EXPECT_EQ(session.biometrics->avgHeartRate, 71.5);
    EXPECT_EQ(session.biometrics->sampleCount, 12);
    EXPECT_TRUE(session.audioUrl.has_value());
    EXPECT_EQ(segmentIds(kId).size(), 1);
    EXPECT_TRUE(ingest().isClaimed(kId));
    EXPECT_EQ(ingest().openSessions(), 0);

    // A late chunk of a stored session is dropped.
    send(audio(kId, 3, chunk(kId, 3, "DD")));
    EXPECT_EQ(ingest().openSessions(), 0);
}

TEST_F(WearableIngestTest, OneChunkIsCopiedWithoutAListAndTheProbedLengthWins) {
    auto runner = withRunner();
    runner->durationSeconds = "2.5";
    const QString c0 = chunk(kId, 0, "solo");
    send(audio(kId, 0, c0));
    send(complete(kId, 0));
    ASSERT_TRUE(noted("ingested watch recording " + kId + " (1 segs)")) << notes.join("\n").toStdString();
    ASSERT_EQ(runner->runs.size(), 1);
    EXPECT_EQ(runner->runs[0], (QStringList{"-y", "-i", c0, "-c", "copy", stitched(kId)}));
    EXPECT_EQ(RecordingSession::fromFirestore(kId, *recording(kId)).durationMs, 2500);
}

// This desktop build: no media tool, so chunk files stay for a later start.
TEST_F(WearableIngestTest, WithoutTheMediaToolTheChunksAreKept) {
    const QString c0 = chunk(kId, 0, "AA");
    send(audio(kId, 0, c0));
    send(complete(kId, 1));
    ASSERT_TRUE(noted("concat failed for " + kId + QString::fromUtf8(" — keeping chunks to retry")));
    EXPECT_TRUE(QFileInfo::exists(c0));
    EXPECT_FALSE(recording(kId));
    EXPECT_FALSE(ingest().isClaimed(kId));
}

TEST_F(WearableIngestTest, TimersEndSessionsWhoseChunksOrCompletionNeverCome) {
    auto runner = withRunner();
    // A completion of three with no chunk: after 12 s the session ends with nothing.
    send(complete(kOther, 3));
    EXPECT_EQ(ingest().openSessions(), 1);
    clock.advance(WearableIngestService::kGraceMs);
    settle();
    EXPECT_EQ(ingest().openSessions(), 0);
    EXPECT_FALSE(recording(kOther));

    // Chunks without a completion are stored 30 s after the last one.
    send(audio(kId, 0, chunk(kId, 0, "AA")));
    clock.advance(WearableIngestService::kIdleMs - 1000);
    send(audio(kId, 1, chunk(kId, 1, "BB")));
    clock.advance(WearableIngestService::kIdleMs - 1000);
    settle();
    EXPECT_FALSE(recording(kId));
    clock.advance(1000);
    ASSERT_TRUE(noted("ingested watch recording " + kId + " (2 segs)"));
    EXPECT_EQ(readAll(stitched(kId)), "AABB");
}

// At start: the native side is asked (none here), then audio left on disk is taken up.
TEST_F(WearableIngestTest, StartDrainsListensAndRecoversAudioLeftOnDisk) {
    auto runner = withRunner();
    writeFile(stitched(kId), "stitched");
    chunk(kOther, 10, "K");
    chunk(kOther, 2, "B");
    chunk(kOther, 7, "G");
    chunk(kOther, 0, "", "notes.m4a");
    run(ingest().start(&messenger));
    settle();
    EXPECT_TRUE(notes.contains("drain failed: no handler"));
    EXPECT_TRUE(messenger.hasHandler(WearableIngestService::kChannel));

    ASSERT_TRUE(noted("recovered " + kId + " (stitched)"));
    ASSERT_TRUE(noted("recovered " + kOther + " (3 segs)"));
    EXPECT_EQ(readAll(stitched(kOther)), "BGK");
    EXPECT_TRUE(QFileInfo::exists(QDir(WearableIngestService::inboxDir()).filePath("notes.m4a")));
    EXPECT_EQ(RecordingSession::fromFirestore(kId, *recording(kId)).title, "Watch recording");

    // Messages now arrive through the channel.
    const QString c0 = chunk("11111111-2222-3333-4444-555555555555", 0, "M");
    messenger.invoke(WearableIngestService::kChannel,
                     MethodCall{"onSegment", audio("11111111-2222-3333-4444-555555555555", 0, c0)});
    settle();
    EXPECT_EQ(ingest().openSessions(), 1);

    // A later start of the program: the stored sessions are read once and left alone,
    // redelivered chunk files of a stored session are deleted.
    ingest().resetForTests();
    const QString again = chunk(kOther, 3, "again");
    run(ingest().start(&messenger));
    ASSERT_TRUE(eventually([&] { return !QFileInfo::exists(again); }));
    EXPECT_TRUE(QFileInfo::exists(stitched(kId)));
    // The open session's chunk was still in the inbox: taken up as a recording now.
    ASSERT_EQ(runner->runs.size(), 2);
    EXPECT_EQ(runner->runs[1].last(), stitched("11111111-2222-3333-4444-555555555555"));
}

TEST_F(WearableIngestTest, WellnessControlsAreOnlyNoted) {
    send({{"kind", "control"}, {"type", "breathing_complete"}, {"breaths", "12"}, {"startHr", 80}, {"endHr", "71.5"}});
    send({{"kind", "control"}, {"type", "start_meditation"}, {"origin", "watch"}});
    EXPECT_EQ(notes,
              (QStringList{"breathing_complete breaths=12 hr 80->71.5", "start_meditation requested (origin=watch)"}));
    EXPECT_EQ(ingest().openSessions(), 0);
}

// ---- the watch journal capture ----

class WatchJournalTest : public WearableIngestTest {
protected:
    void SetUp() override {
        WearableIngestTest::SetUp();
        withRunner();
        path = QDir(WearableIngestService::inboxDir()).filePath("journal-audio.m4a");
        writeFile(path, "spoken words");
    }
    // The backend takes the transcription and, as the real one does later, writes the
    // segment's state (and the transcript) into the document store.
    void backendTranscribes(int status, const QString &segmentState, QVariantMap transcript = {}) {
        backend.route("POST", "/api/v1/recordings/" + kId + "/segments/journal/transcribe")
            .handle([=, this](const test::RecordedRequest &request) {
                requests << request.jsonMap();
                writes = {segmentState, transcript};
                return test::Response::json(status, QVariantMap{});
            });
    }
    // Writes what the backend would write once the wait has begun.
    void deliverTranscript() {
        if (writes.first.isEmpty())
            return;
        auto &store = platform::Platform::instance().documents();
        const QString segment = "users/" + uid + "/recordings/" + kId + "/segments/journal";
        if (!writes.second.isEmpty())
            run(store.set(DocumentReference(segment + "/transcripts/t1"), writes.second));
        run(store.update(DocumentReference(segment), {{"transcriptStatus", writes.first}, {"transcriptId", "t1"}}));
    }
    void capture(qint64 durationMs = 9000) {
        auto task = ingest().journalFromAudio(kId, path, durationMs);
        ASSERT_TRUE(eventually([&] { return !requests.isEmpty() || !notes.isEmpty(); }));
        settle();
        deliverTranscript();
        run(std::move(task));
    }
    QStringList doneIds() {
        return platform::Platform::instance()
            .preferences()
            .getStringList(WearableIngestService::kJournalDoneKey)
            .value_or(QStringList());
    }

    std::shared_ptr<RecordingIntake> intake = std::make_shared<RecordingIntake>();
    ScopedService<JournalTextIntake> useIntake{intake};
    QList<QVariantMap> requests;
    std::pair<QString, QVariantMap> writes;
    QString path;
};

TEST_F(WatchJournalTest, ATranscriptBecomesAnEntryAndTheRecordingGoes) {
    backendTranscribes(202, "done", {{"transcript", "raw words"}, {"editedTranscript", "  Edited words.  "}});
    capture(0);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].value("endMs").toLongLong(), WearableIngestService::kJournalFallbackMs);
    EXPECT_EQ(requests[0].value("language"), "auto");
    EXPECT_FALSE(requests[0].contains("force"));
    EXPECT_EQ(intake->entries, QStringList{"Edited words."});
    EXPECT_FALSE(recording(kId));
    EXPECT_TRUE(segmentIds(kId).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(doneIds(), QStringList{kId});

    // A redelivery of the same session: its file goes, no second entry.
    writeFile(path, "spoken words");
    run(ingest().journalFromAudio(kId, path, 9000));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(intake->entries.size(), 1);
    EXPECT_TRUE(notes.contains("journal " + kId + " already done; dropped redelivery"));
}

// The backend could not take it; the on-device fallback has no handler here: the
// recording stays, visible.
TEST_F(WatchJournalTest, WithoutATranscriptTheRecordingIsKeptAndShown) {
    backendTranscribes(404, "");
    run(ingest().start(&messenger));
    capture();
    EXPECT_TRUE(
        notes.contains("journal transcribe not queued (TranscribeOutcome.notReady); falling back to on-device STT"));
    EXPECT_TRUE(notes.contains("on-device journal STT failed: no handler"));
    const auto stored = recording(kId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value("hidden"), false);
    EXPECT_EQ(stored->value("title"), "Watch journal (not yet transcribed)");
    EXPECT_EQ(segmentIds(kId), QStringList{"journal"});
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(intake->entries.isEmpty());
    EXPECT_TRUE(doneIds().isEmpty());
}

TEST_F(WatchJournalTest, AFailedSegmentEndsTheWaitAndAProcessingOneTimesOut) {
    backendTranscribes(409, "failed");
    capture();
    EXPECT_TRUE(notes.contains("journal Sarvam transcript empty/failed; on-device fallback"));
    EXPECT_EQ(recording(kId)->value("hidden"), false);

    notes.clear();
    requests.clear();
    backend.route("POST", "/api/v1/recordings/" + kId + "/segments/journal/transcribe").json(200, QVariantMap{});
    const qint64 before = clock.elapsedMs();
    // The store's listener polls on the clock: time moves as soon as all is quiet.
    run(ingest().journalFromAudio(kId, path, 9000), 0);
    EXPECT_GE(clock.elapsedMs() - before, WearableIngestService::kTranscriptWaitMs);
    EXPECT_TRUE(intake->entries.isEmpty());
}

TEST_F(WatchJournalTest, ATranscriptWithNoIntakeRegisteredMakesNoEntry) {
    ScopedService<JournalTextIntake> none(std::shared_ptr<JournalTextIntake>{});
    backendTranscribes(202, "done", {{"transcript", "hello"}});
    capture();
    EXPECT_TRUE(intake->entries.isEmpty());
    EXPECT_EQ(recording(kId)->value("title"), "Watch journal (not yet transcribed)");
}

TEST_F(WatchJournalTest, TheDoneListKeepsTheLast200) {
    QStringList ids;
    for (int i = 0; i < 200; ++i)
        ids << QString::number(i);
    platform::Platform::instance().preferences().setStringList(WearableIngestService::kJournalDoneKey, ids);
    ingest().markJournalDone("199");
    EXPECT_EQ(doneIds().size(), 200);
    EXPECT_EQ(doneIds().first(), "0");
    ingest().markJournalDone("new");
    EXPECT_EQ(doneIds().size(), 200);
    EXPECT_EQ(doneIds().first(), "1");
    EXPECT_EQ(doneIds().last(), "new");
    EXPECT_TRUE(ingest().journalAlreadyDone("new"));
    EXPECT_FALSE(ingest().journalAlreadyDone("0"));
}

} // namespace
