#include "repositories/recordings_repository.h"

#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "support/store_test.h"
#include "utils/local_media_store.h"

#include <QDir>
#include <QFile>

#include <functional>

#include <gtest/gtest.h>

using namespace qm;
using platform::CollectionReference;
using platform::DocumentReference;

namespace {

class RecordingsRepositoryTest : public test::StoreTest {
protected:
    // The store delivers snapshots on the process clock's next turn: virtual time is
    // nudged (without moving) while the loop turns.
    bool eventually(const std::function<bool()> &done) {
        return test::waitUntil([&] {
            clock.advance(0);
            return done();
        });
    }
    void SetUp() override { uid = signIn("recordings@example.com"); }

    platform::DocumentStore &store() { return platform::Platform::instance().documents(); }
    QString recordings() const { return "users/" + uid + "/recordings"; }
    QString segmentsOf(const QString &recording) const { return recordings() + "/" + recording + "/segments"; }

    void putRecording(const QString &id, qint64 createdMinute, bool hidden = false, qint64 durationMs = 1000) {
        RecordingSession r;
        r.id = id;
        r.createdAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(createdMinute * 60);
        r.hidden = hidden;
        r.durationMs = durationMs;
        run(repo.upsert(r));
    }
    QList<RecordingSegment> segments(const QString &recording) {
        QList<RecordingSegment> out;
        const auto snapshot = run(store().query(CollectionReference(segmentsOf(recording)).orderBy("index")));
        for (const auto &doc : snapshot.documents)
            out << RecordingSegment::fromFirestore(doc.id, doc.data);
        return out;
    }
    int countIn(const QString &collection) { return run(store().query(CollectionReference(collection))).size(); }
    void putSegment(const QString &recording, const QString &id, qint64 index, qint64 start, qint64 end) {
        RecordingSegment s;
        s.id = id;
        s.recordingId = recording;
        s.index = index;
        s.startMs = start;
        s.endMs = end;
        s.language = "de";
        run(repo.upsertSegment(s));
    }
    void putTranscript(const QString &recording, const QString &segment, const QString &id) {
        run(store().set(DocumentReference(segmentsOf(recording) + "/" + segment + "/transcripts/" + id),
                        {{"transcript", "hello there"}}));
    }

    QString uid;
    RecordingsRepository repo;
};

TEST_F(RecordingsRepositoryTest, FirstPageLeavesHiddenOnesOutButCountsThemAndOlderPagesFollowTheCursor) {
    for (int i = 0; i < 25; ++i)
        putRecording(QString("rec-%1").arg(i, 2, 10, QChar('0')), i, i >= 20 && i % 2 == 0);
    // Newest first: rec-24 … rec-05 on the first page, of which rec-24, 22 and 20 are hidden.
    std::optional<RecordingPage> first;
    StreamSubscription sub = repo.streamFirstPage([&](const RecordingPage &page) { first = page; });
    ASSERT_TRUE(eventually([&] { return first.has_value(); }));
    EXPECT_EQ(first->sessions.size(), 17);
    EXPECT_EQ(first->sessions.first().id, "rec-23");
    EXPECT_TRUE(first->hasMore);
    ASSERT_TRUE(first->cursor);
    EXPECT_EQ(first->cursor->id, "rec-05");

    const RecordingPage older = run(repo.fetchOlder(*first->cursor));
    ASSERT_EQ(older.sessions.size(), 5);
    EXPECT_EQ(older.sessions.first().id, "rec-04");
    EXPECT_EQ(older.sessions.last().id, "rec-00");
    EXPECT_FALSE(older.hasMore);

    // The stream is live: a new recording shows on the first page.
    first.reset();
    putRecording("rec-new", 100);
    ASSERT_TRUE(eventually([&] { return first && first->sessions.first().id == "rec-new"; }));
}

TEST_F(RecordingsRepositoryTest, SignedOutReadsGiveEmptyValuesAndWritesFailBeforeTouchingTheStore) {
    putRecording("rec-1", 1);
    signOutIfSignedIn();

    int pages = 0;
    StreamSubscription sub = repo.streamFirstPage([&](const RecordingPage &page) {
        ++pages;
        EXPECT_TRUE(page.sessions.isEmpty());
        EXPECT_FALSE(page.cursor);
    });
    std::optional<QList<RecordingSegment>> segs;
    StreamSubscription segSub = repo.streamSegments("rec-1", [&](const QList<RecordingSegment> &s) { segs = s; });
    ASSERT_TRUE(eventually([&] { return pages == 1 && segs.has_value(); }));
    EXPECT_TRUE(segs->isEmpty());
    EXPECT_FALSE(run(repo.recordingExists("rec-1")));
    EXPECT_FALSE(run(repo.getTranscript("rec-1", "s", "t")));
    EXPECT_TRUE(run(repo.fetchOlder(platform::DocumentSnapshot())).sessions.isEmpty());
    run(repo.ensureDefaultSegment(RecordingSession()));
    run(repo.deleteTranscript("rec-1", "t"));

    QFile audio(dir.filePath("a.aac"));
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
    audio.write("aac");
    audio.close();
    const auto failsSignedOut = [&](QCoro::Task<void> task) {
        try {
            run(std::move(task));
            ADD_FAILURE() << "a write went through while signed out";
        } catch (const RecordingStateError &e) {
            EXPECT_EQ(e.message(), "Not signed in");
        }
    };
    RecordingSession r;
    r.id = "rec-1";
    failsSignedOut(repo.upsert(r));
    failsSignedOut(repo.patch("rec-1", {{"title", "x"}}));
    failsSignedOut(repo.remove(r));
    failsSignedOut(repo.upsertSegment(RecordingSegment()));
    failsSignedOut(repo.patchSegment("rec-1", "s", {}));
    failsSignedOut(repo.deleteSegment("rec-1"));
    failsSignedOut(repo.saveEditedTranscript("rec-1", "s", "t", "x"));
    EXPECT_THROW(run(repo.uploadAudio("rec-1", audio.fileName())), RecordingStateError);
    EXPECT_THROW(run(platform::Platform::instance().storage().metadata("users/anonymous/recordings/rec-1/audio.aac")),
                 std::exception);
}

TEST_F(RecordingsRepositoryTest, DefaultSegmentsCutLongRecordingsIntoFiveMinuteStretches) {
    struct Case {
        qint64 durationMs;
        QList<QPair<qint64, qint64>> stretches;
    };
    const QList<Case> cases{
        {750'000, {{0, 300'000}, {300'000, 600'000}, {600'000, 750'000}}},
        {300'000, {{0, 300'000}}},
        {0, {{0, 0}}},
        {600'001, {{0, 300'000}, {300'000, 600'000}, {600'000, 600'001}}},
    };
    for (const Case &c : cases) {
        RecordingSession r;
        r.id = QString("rec-%1").arg(c.durationMs);
        r.durationMs = c.durationMs;
        r.audioUrl = "https://audio/" + r.id;
        run(repo.ensureDefaultSegment(r));
        const QList<RecordingSegment> made = segments(r.id);
        ASSERT_EQ(made.size(), c.stretches.size()) << c.durationMs;
        for (int i = 0; i < made.size(); ++i) {
            EXPECT_EQ(made[i].index, i);
            EXPECT_EQ(made[i].startMs, c.stretches[i].first);
            EXPECT_EQ(made[i].endMs, c.stretches[i].second);
            EXPECT_EQ(made[i].language, "auto");
            EXPECT_EQ(made[i].recordingId, r.id);
            EXPECT_EQ(made[i].audioUrl, made.size() == 1 ? std::optional<QString>(*r.audioUrl) : std::nullopt);
        }
        // A recording that has segments gets no more.
        run(repo.ensureDefaultSegment(r));
        EXPECT_EQ(segments(r.id).size(), c.stretches.size());
    }
}

TEST_F(RecordingsRepositoryTest, SplitMovesLaterSegmentsUpAndTakesTheCutSegmentsTranscriptsAlong) {
    for (int i = 0; i < 4; ++i)
        putSegment("rec-1", QString("s%1").arg(i), i, i * 1000, (i + 1) * 1000);
    putTranscript("rec-1", "s1", "t1");
    putTranscript("rec-1", "s2", "t2");
    RecordingSegment cut = segments("rec-1")[1];

    for (qint64 outside : {qint64(1000), qint64(2000), qint64(2500)}) {
        try {
            run(repo.splitSegment(cut, outside));
            ADD_FAILURE() << outside;
        } catch (const std::invalid_argument &e) {
            EXPECT_STREQ(e.what(), "Split point must be inside the segment");
        }
    }
    run(repo.splitSegment(cut, 1400));
    const QList<RecordingSegment> after = segments("rec-1");
    ASSERT_EQ(after.size(), 5);
    EXPECT_EQ(after[0].id, "s0");
    EXPECT_EQ(after[1].startMs, 1000);
    EXPECT_EQ(after[1].endMs, 1400);
    EXPECT_EQ(after[1].language, "de");
    EXPECT_EQ(after[2].index, 2);
    EXPECT_EQ(after[2].startMs, 1400);
    EXPECT_EQ(after[2].endMs, 2000);
    EXPECT_EQ(after[3].id, "s2");
    EXPECT_EQ(after[3].index, 3);
    EXPECT_EQ(after[4].id, "s3");
    EXPECT_EQ(after[4].index, 4);
    EXPECT_EQ(countIn(segmentsOf("rec-1") + "/s1/transcripts"), 0);
    EXPECT_EQ(countIn(segmentsOf("rec-1") + "/s2/transcripts"), 1);
}

TEST_F(RecordingsRepositoryTest, EditedTranscriptIsTrimmedAndPreviewed) {
    putSegment("rec-1", "s0", 0, 0, 1000);
    putTranscript("rec-1", "s0", "t1");
    const QString text = "  " + QString(250, QChar('a')) + "\n";
    const QVariantList turns{QVariantMap{{"speaker", "A"}, {"start", 0}}};
    run(repo.saveEditedTranscript("rec-1", "s0", "t1", text, turns));
    const std::optional<QVariantMap> stored = run(repo.getTranscript("rec-1", "s0", "t1"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value("editedTranscript"), QString(250, QChar('a')));
    EXPECT_EQ(stored->value("transcript"), "hello there");
    EXPECT_EQ(stored->value("speakerTurns"), turns);
    EXPECT_TRUE(stored->value("editedAt").canConvert<QDateTime>());
    EXPECT_EQ(segments("rec-1")[0].transcriptPreview, QString(200, QChar('a')));

    run(repo.saveEditedTranscript("rec-1", "s0", "t1", "short"));
    EXPECT_EQ(run(repo.getTranscript("rec-1", "s0", "t1"))->value("speakerTurns"), turns);
    EXPECT_FALSE(run(repo.getTranscript("rec-1", "s0", "missing")));
}

TEST_F(RecordingsRepositoryTest, UploadStoresAudioAacWhateverTheTypeAndDeleteTakesEverythingAlong) {
    putRecording("rec-1", 1);
    putSegment("rec-1", "journal", 0, 0, 1000);
    putSegment("rec-1", "s1", 1, 1000, 2000);
    putTranscript("rec-1", "journal", "t1");
    putTranscript("rec-1", "s1", "t2");
    EXPECT_TRUE(run(repo.recordingExists("rec-1")));

    QFile audio(dir.filePath("watch.m4a"));
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
    audio.write(QByteArray(1000, 'm'));
    audio.close();
    const QString address = run(repo.uploadAudio("rec-1", audio.fileName(), "audio/mp4"));
    EXPECT_FALSE(address.isEmpty());
    const QString object = recordings() + "/rec-1/audio.aac";
    EXPECT_EQ(run(platform::Platform::instance().storage().metadata(object)).contentType, "audio/mp4");

    LocalMediaStore::warmUp();
    const QString local = LocalMediaStore::dir("recordings") + "/rec-1.aac";
    QFile localFile(local);
    ASSERT_TRUE(localFile.open(QIODevice::WriteOnly));
    localFile.close();
    RecordingSession r = RecordingSession::fromFirestore("rec-1", {});
    r.storedLocalPath = "/old/place/rec-1.aac";
    run(repo.remove(r));

    EXPECT_FALSE(run(repo.recordingExists("rec-1")));
    EXPECT_EQ(countIn(segmentsOf("rec-1")), 0);
    EXPECT_EQ(countIn(segmentsOf("rec-1") + "/journal/transcripts"), 0);
    EXPECT_EQ(countIn(segmentsOf("rec-1") + "/s1/transcripts"), 0);
    EXPECT_THROW(run(platform::Platform::instance().storage().metadata(object)), std::exception);
    EXPECT_FALSE(QFile::exists(local));

    // A recording whose audio was never uploaded: the storage deletion is skipped.
    putRecording("rec-2", 2);
    RecordingSession second = RecordingSession::fromFirestore("rec-2", {});
    run(repo.remove(second));
    EXPECT_FALSE(run(repo.recordingExists("rec-2")));
    LocalMediaStore::forgetForTests();
}

TEST_F(RecordingsRepositoryTest, JournalSegmentAndItsTranscriptsAreDeletedAlone) {
    putSegment("rec-1", "journal", 0, 0, 1000);
    putSegment("rec-1", "s1", 1, 1000, 2000);
    putTranscript("rec-1", "journal", "t1");
    putTranscript("rec-1", "journal", "t2");
    run(repo.deleteTranscript("rec-1", "t1"));
    EXPECT_EQ(countIn(segmentsOf("rec-1") + "/journal/transcripts"), 1);
    run(repo.deleteSegment("rec-1"));
    EXPECT_EQ(countIn(segmentsOf("rec-1") + "/journal/transcripts"), 0);
    const QList<RecordingSegment> left = segments("rec-1");
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].id, "s1");
}

TEST_F(RecordingsRepositoryTest, SegmentsStreamLiveInIndexOrderAndPatchesStampThem) {
    // A recording of its own: the store lives for the whole test program.
    putSegment("rec-live", "b", 1, 1000, 2000);
    putSegment("rec-live", "a", 0, 0, 1000);
    QList<RecordingSegment> seen;
    StreamSubscription sub = repo.streamSegments("rec-live", [&](const QList<RecordingSegment> &s) { seen = s; });
    ASSERT_TRUE(eventually([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[0].id, "a");
    run(repo.patchSegment("rec-live", "a", {{"language", "fr"}}));
    ASSERT_TRUE(eventually([&] { return !seen.isEmpty() && seen[0].language == "fr"; }));
    const auto doc = run(store().get(DocumentReference(segmentsOf("rec-live") + "/a")));
    EXPECT_TRUE(doc.data.value("updatedAt").canConvert<QDateTime>());
    EXPECT_EQ(doc.data.value("startMs"), 0);
}

} // namespace
