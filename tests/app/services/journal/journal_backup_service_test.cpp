// Journal backup files and restore into the cloud day documents and the local copy.
#include "services/journal/journal_backup_service.h"

#include "app/common/storage_prefs/journal_test_support.h"
#include "foundation/values.h"

#include <QFile>

using namespace qm;
using namespace qm::test;

namespace {

class JournalBackupTest : public JournalStoreTest {
protected:
    void SetUp() override {
        JournalStoreTest::SetUp();
        auth->signIn(QStringLiteral("u1"), QStringLiteral("u1@example.com"));
    }
    void TearDown() override {
        JournalBackupService::setDialogs({}, {});
        JournalStoreTest::TearDown();
    }
    QVariantList day(const QString &key) {
        return doc(QStringLiteral("users/u1/journal_entries/") + key).value(QStringLiteral("entries")).toList();
    }
    QString refusal(const QVariant &decoded) {
        try {
            JournalBackupService::parseBackupObject(decoded);
        } catch (const JournalBackupError &e) {
            return e.kind() + QStringLiteral(": ") + e.message();
        }
        return QStringLiteral("<accepted>");
    }
};

TEST_F(JournalBackupTest, ExportWritesTheFileWithItsKeysInOrder) {
    run(StoragePrefs::addJournal(
        {journalEntry("A", "2026-03-05T10:00:00Z"), journalEntry("B", "2026-03-06T10:00:00Z")}));
    QByteArray saved;
    QString proposed;
    const QString target = dir.filePath(QStringLiteral("out.json"));
    JournalBackupService::setDialogs(
        [&](const QString &name, const QByteArray &bytes) {
            proposed = name;
            saved = bytes;
            return target;
        },
        {});
    const auto result = run(JournalBackupService::exportJournalJsonDownload());
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.path, std::optional<QString>(target));
    EXPECT_EQ(result.entryCount, 2);
    EXPECT_EQ(proposed, QStringLiteral("quillmere_journal_backup.json"));
    EXPECT_TRUE(saved.startsWith("{\n  \"schemaVersion\": 1,\n  \"exportedAt\": \"2026-03-07T12:00:00.000Z\",\n  "
                                 "\"firebaseUid\": \"u1\",\n  \"entryCount\": 2,\n  \"entries\": [\n    {\n      \""))
        << saved.left(200).constData();
    const auto decoded = json::decodeMap(saved);
    ASSERT_TRUE(decoded);
    const QVariantList entries = decoded->value(QStringLiteral("entries")).toList();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.first().toMap().value(QStringLiteral("id")).toString(), QStringLiteral("B"));

    JournalBackupService::setDialogs([](const QString &, const QByteArray &) { return QString(); }, {});
    const auto cancelled = run(JournalBackupService::exportJournalJsonDownload());
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(cancelled.entryCount, 2);
}

TEST_F(JournalBackupTest, ParsingAcceptsAndRefusesFiles) {
    const QVariantMap entry{{QStringLiteral("id"), QStringLiteral("A")}};
    EXPECT_EQ(refusal(QVariantList{entry}), QStringLiteral("<accepted>"));
    EXPECT_FALSE(JournalBackupService::parseBackupObject(QVariantList{entry}).firebaseUid.has_value());
    EXPECT_EQ(refusal(QVariantMap{{QStringLiteral("schemaVersion"), QStringLiteral("1")},
                                  {QStringLiteral("entries"), QVariantList{entry}}}),
              QStringLiteral("<accepted>"));
    EXPECT_EQ(refusal(QVariantMap{{QStringLiteral("entries"), QVariantList{}}}), QStringLiteral("<accepted>"));
    EXPECT_EQ(refusal(QVariantMap{{QStringLiteral("schemaVersion"), 2}, {QStringLiteral("entries"), QVariantList{}}}),
              QStringLiteral("format: This backup requires a newer version of the app (schema 2). Please update "
                             "Quillmere and try again."));
    EXPECT_EQ(refusal(QVariantList{entry, 5}),
              QStringLiteral("format: Invalid journal backup: each entry must be a JSON object."));
    EXPECT_EQ(refusal(QVariantMap{{QStringLiteral("entries"), QStringLiteral("x")}}),
              QStringLiteral("format: Invalid journal backup: top-level \"entries\" must be a JSON array."));
    EXPECT_TRUE(
        refusal(QStringLiteral("text")).startsWith(QStringLiteral("format: Journal backup must be a JSON object")));
}

TEST_F(JournalBackupTest, PickedFileIsReadAndParsed) {
    const QString path = dir.filePath(QStringLiteral("pick.json"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"schemaVersion":1,"firebaseUid":"u1","entries":[{"id":"A"}]})");
    f.close();
    JournalBackupService::setDialogs({}, [&](const QString &title) -> std::optional<QString> {
        EXPECT_EQ(title, QStringLiteral("Upload journal backup (JSON)"));
        return path;
    });
    const auto parsed = run(JournalBackupService::pickAndParseBackup());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->firebaseUid, std::optional<QString>(QStringLiteral("u1")));
    EXPECT_EQ(parsed->entries.size(), 1);
    JournalBackupService::setDialogs({}, [](const QString &) -> std::optional<QString> { return std::nullopt; });
    EXPECT_FALSE(run(JournalBackupService::pickAndParseBackup()).has_value());
}

TEST_F(JournalBackupTest, RestoreRefusesOtherAccounts) {
    for (const QString &other : {QStringLiteral("u2"), QString()}) {
        try {
            run(StoragePrefs::restoreJournalFromBackup(false, other, {journalEntry("A", "2026-03-05T10:00:00Z")}));
            FAIL() << other.toStdString();
        } catch (const JournalBackupError &e) {
            EXPECT_EQ(e.kind(), QStringLiteral("state"));
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("This backup was created for a different account.")));
        }
    }
}

TEST_F(JournalBackupTest, RestoreMergesDaysAndCachesEveryFileEntry) {
    put(QStringLiteral("users/u1/journal_entries/2026-03-05"),
        {{QStringLiteral("entries"), QVariantList{journalEntry("keep", "2026-03-05T08:00:00Z"),
                                                  journalEntry("A", "2026-03-05T09:00:00Z", "av1", "old")}}});
    QVariantMap extra = journalEntry("A", "2026-03-05T10:00:00Z", "av1", "restored");
    extra.insert(QStringLiteral("affirmations"), QVariantList{QStringLiteral("I am calm")});
    QVariantMap device = journalEntry("D", "2026-03-04T10:00:00", "av1");
    device.insert(QStringLiteral("source"), QStringLiteral("DEVICE"));
    const QVariantList entries{extra, device, journalEntry("bad", "not a date"),
                               QVariantMap{{QStringLiteral("id"), QStringLiteral("nodate")}}};
    const auto summary = run(StoragePrefs::restoreJournalFromBackup(false, std::nullopt, entries));
    EXPECT_EQ(summary.imported, 2);
    EXPECT_EQ(summary.skipped, 2);
    EXPECT_EQ(summary.days, 2);
    const QVariantList merged = day(QStringLiteral("2026-03-05"));
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ(merged.at(0).toMap().value(QStringLiteral("id")).toString(), QStringLiteral("A"));
    EXPECT_EQ(merged.at(0).toMap().value(QStringLiteral("analysis")).toString(), QStringLiteral("restored"));
    EXPECT_EQ(merged.at(0).toMap().value(QStringLiteral("affirmations")).toList().size(), 1);
    EXPECT_EQ(merged.at(1).toMap().value(QStringLiteral("id")).toString(), QStringLiteral("keep"));
    EXPECT_EQ(day(QStringLiteral("2026-03-04")).size(), 1);
    // Every entry of the file reaches the local copy, also those the cloud refused.
    const QVariantList local = run(StoragePrefs::readJournalCacheOnly());
    QStringList ids;
    for (const QVariant &v : local)
        ids.append(v.toMap().value(QStringLiteral("id")).toString());
    EXPECT_EQ(ids, (QStringList{"A", "D", "bad", "nodate"}));
    EXPECT_TRUE(prefs().getString(QStringLiteral("last_sync_journal")).has_value());
}

TEST_F(JournalBackupTest, RestoreCachesEveryFileEntryThatHasAnId) {
    auto entry = [](const char *id, const char *date, const char *analysis = "You were calm.") {
        return journalEntry(QString::fromUtf8(id), QString::fromUtf8(date), QStringLiteral("av1"),
                            QString::fromUtf8(analysis));
    };
    QVariantMap noDate = entry("noDate", "2026-03-05T10:00:00Z");
    noDate.remove(QStringLiteral("date"));
    QVariantMap noId = entry("", "2026-03-05T10:00:00Z");
    noId.remove(QStringLiteral("id"));
    QVariantMap device = entry("dev", "2026-03-02T10:00:00");
    device.insert(QStringLiteral("source"), QStringLiteral("DEVICE"));
    struct Row {
        const char *name;
        QVariantList local;
        QVariantList file;
        int imported;
        QStringList cached;
        // The analysis each of these ids holds in the local copy afterwards.
        QVariantMap analyses;
    };
    const Row rows[] = {
        {"an unreadable date is cached, not sent",
         {},
         {entry("ok", "2026-03-05T10:00:00Z"), entry("bad", "soon")},
         1,
         {"ok", "bad"},
         {}},
        {"a missing date is cached", {}, {entry("ok", "2026-03-05T10:00:00Z"), noDate}, 1, {"ok", "noDate"}, {}},
        {"an entry without an id is not",
         {},
         {entry("ok", "2026-03-05T10:00:00Z"), noId, entry("", "2026-03-04")},
         1,
         {"ok"},
         {}},
        {"a file entry replaces a local one with its id",
         {entry("same", "2026-03-01T10:00:00Z", "local words"), entry("mine", "2026-03-03T10:00:00Z")},
         {entry("same", "2026-03-04T10:00:00Z", "file words"), entry("bad", "x", "late words")},
         1,
         {"same", "mine", "bad"},
         {{"same", "file words"}, {"mine", "You were calm."}, {"bad", "late words"}}},
        {"device entries are cached as they are", {}, {device}, 1, {"dev"}, {}},
        {"nothing valid changes nothing",
         {entry("mine", "2026-03-03T10:00:00Z")},
         {entry("bad", "soon"), noDate},
         0,
         {"mine"},
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StoragePrefs::writeJsonListKey(StoragePrefs::kEntriesKey, row.local);
        const auto summary = run(StoragePrefs::restoreJournalFromBackup(false, std::nullopt, row.file));
        EXPECT_EQ(summary.imported, row.imported);
        EXPECT_EQ(summary.skipped, row.file.size() - row.imported);
        QStringList cached;
        QVariantMap analyses;
        for (const QVariant &v : run(StoragePrefs::readJournalCacheOnly())) {
            const QVariantMap m = v.toMap();
            cached.append(m.value(QStringLiteral("id")).toString());
            if (row.analyses.contains(m.value(QStringLiteral("id")).toString()))
                analyses.insert(m.value(QStringLiteral("id")).toString(), m.value(QStringLiteral("analysis")));
        }
        std::sort(cached.begin(), cached.end());
        QStringList expected = row.cached;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(cached, expected);
        EXPECT_EQ(analyses, row.analyses);
    }
}

TEST_F(JournalBackupTest, RestoreWithEraseReplacesTheJournal) {
    put(QStringLiteral("users/u1/journal_entries/2026-01-01"),
        {{QStringLiteral("entries"), QVariantList{journalEntry("gone", "2026-01-01T10:00:00Z")}}});
    put(QStringLiteral("users/u1/journal_entries/2026-03-05"),
        {{QStringLiteral("entries"), QVariantList{journalEntry("old", "2026-03-05T08:00:00Z")}}});
    const auto summary = run(StoragePrefs::restoreJournalFromBackup(
        true, QStringLiteral("u1"),
        {journalEntry("A", "2026-03-05T10:00:00Z"), journalEntry("A", "2026-03-05T11:00:00Z")}));
    EXPECT_EQ(summary.days, 1);
    EXPECT_FALSE(exists(QStringLiteral("users/u1/journal_entries/2026-01-01")));
    // Both copies of one id in one day are written; the old day content is replaced.
    EXPECT_EQ(day(QStringLiteral("2026-03-05")).size(), 2);
    for (const QVariant &v : day(QStringLiteral("2026-03-05")))
        EXPECT_EQ(v.toMap().value(QStringLiteral("id")).toString(), QStringLiteral("A"));

    // No valid entry: nothing is erased.
    put(QStringLiteral("users/u1/journal_entries/2026-02-02"), {{QStringLiteral("entries"), QVariantList{}}});
    const auto none = run(StoragePrefs::restoreJournalFromBackup(true, std::nullopt, {journalEntry("x", "bad")}));
    EXPECT_EQ(none.imported, 0);
    EXPECT_EQ(none.skipped, 1);
    EXPECT_TRUE(exists(QStringLiteral("users/u1/journal_entries/2026-02-02")));
}

TEST_F(JournalBackupTest, EraseRestoreThatFailsMidwayLosesNothing) {
    // 401 days of entries go in two batches; the second commit fails.
    put(QStringLiteral("users/u1/journal_entries/2020-01-01"),
        {{QStringLiteral("entries"), QVariantList{journalEntry("precious", "2020-01-01T10:00:00Z")}}});
    run(StoragePrefs::addJournal({journalEntry("localOnly", "2019-01-01T10:00:00Z")}));
    QVariantList entries;
    const QDateTime first(QDate(2024, 1, 1), QTime(10, 0), Qt::UTC);
    for (int i = 0; i < 401; ++i)
        entries.append(journalEntry(QStringLiteral("e%1").arg(i), StoragePrefs::isoDateText(first.addDays(i))));
    docs->commits = 0;
    docs->failCommitAt = 2;
    EXPECT_THROW(run(StoragePrefs::restoreJournalFromBackup(true, QStringLiteral("u1"), entries)), std::exception);
    EXPECT_EQ(docs->commits, 2);
    EXPECT_TRUE(exists(QStringLiteral("users/u1/journal_entries/2020-01-01")));
    EXPECT_EQ(day(QStringLiteral("2020-01-01")).size(), 1);
    const QVariantList local = run(StoragePrefs::readJournalCacheOnly());
    ASSERT_EQ(local.size(), 1);
    EXPECT_EQ(local.first().toMap().value(QStringLiteral("id")).toString(), QStringLiteral("localOnly"));

    // The same restore once the cloud is back: 400 + 1 days, then the old day goes.
    docs->failCommitAt = 0;
    docs->commits = 0;
    const auto summary = run(StoragePrefs::restoreJournalFromBackup(true, QStringLiteral("u1"), entries));
    EXPECT_EQ(summary.days, 401);
    EXPECT_EQ(docs->commits, 3);
    EXPECT_FALSE(exists(QStringLiteral("users/u1/journal_entries/2020-01-01")));
}

} // namespace
