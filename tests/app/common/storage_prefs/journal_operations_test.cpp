// Adding, updating, deleting and reading journal entries against the embedded
// document store, the preferences store and a fake backend.
#include "common/storage_prefs/storage_prefs.h"

#include "core/api_client.h"
#include "foundation/values.h"
#include "journal_test_support.h"
#include "models/journal/journal_analysis.h"
#include "support/await.h"
#include "support/fake_http_server.h"

using namespace qm;
using namespace qm::test;

namespace {

class JournalOperationsTest : public JournalStoreTest {
protected:
    void SetUp() override {
        JournalStoreTest::SetUp();
        auth->signIn(QStringLiteral("u1"), QStringLiteral("u1@example.com"));
        put(QStringLiteral("users/u1"),
            {{QStringLiteral("currentAvatar"), QVariantMap{{QStringLiteral("id"), QStringLiteral("av1")},
                                                           {QStringLiteral("name"), QStringLiteral("Nova")}}}});
    }

    QVariantList local() { return run(StoragePrefs::readJournalCacheOnly()); }
    QVariantList dayEntries(const QString &day) {
        return doc(QStringLiteral("users/u1/journal_entries/") + day).value(QStringLiteral("entries")).toList();
    }
    static QStringList ids(const QVariantList &list) {
        QStringList out;
        for (const QVariant &v : list)
            out.append(v.toMap().value(QStringLiteral("id")).toString());
        return out;
    }
};

TEST_F(JournalOperationsTest, AddSyncsTheNewestEntryAndMergesTheWholeList) {
    const QVariantList entries{journalEntry("A", "2026-03-05T10:00:00.000Z"),
                               journalEntry("B", "2026-03-06T23:30:00.000-02:00"),
                               journalEntry("C", "2026-03-06T01:30:00.000Z")};
    run(StoragePrefs::addJournal(entries, QStringLiteral("Nova")));
    // B is the newest; its UTC day is the 7th.
    const QVariantList day = dayEntries(QStringLiteral("2026-03-07"));
    ASSERT_EQ(day.size(), 1);
    const QVariantMap cloud = day.first().toMap();
    EXPECT_EQ(cloud.value(QStringLiteral("id")).toString(), QStringLiteral("B"));
    EXPECT_EQ(cloud.value(QStringLiteral("date")).toString(), QStringLiteral("2026-03-07T01:30:00.000Z"));
    EXPECT_EQ(cloud.value(QStringLiteral("avatar_name")).toString(), QStringLiteral("Nova"));
    EXPECT_EQ(cloud.value(QStringLiteral("encrypted")), QVariant(false));
    EXPECT_TRUE(
        doc(QStringLiteral("users/u1/journal_entries/2026-03-07")).value(QStringLiteral("last_updated")).isValid());
    EXPECT_FALSE(exists(QStringLiteral("users/u1/journal_entries/2026-03-05")));
    EXPECT_EQ(ids(local()), (QStringList{"A", "B", "C"}));
    EXPECT_TRUE(prefs().getString(QStringLiteral("last_sync_journal")).has_value());
}

TEST_F(JournalOperationsTest, AddAtAnEqualDateSyncsTheEarlierElement) {
    run(StoragePrefs::addJournal(
        {journalEntry("first", "2026-03-06T10:00:00Z"), journalEntry("second", "2026-03-06T10:00:00Z")}));
    EXPECT_EQ(ids(dayEntries(QStringLiteral("2026-03-06"))), QStringList{"first"});
}

TEST_F(JournalOperationsTest, PendingEntryIsSavedLocallyOnly) {
    QVariantMap pending = journalEntry("P", "2026-03-06T10:00:00Z");
    pending.insert(QStringLiteral("title"), StoragePrefs::kPendingTitle);
    run(StoragePrefs::addJournal({pending}));
    EXPECT_FALSE(exists(QStringLiteral("users/u1/journal_entries/2026-03-06")));
    EXPECT_EQ(ids(local()), QStringList{"P"});
}

TEST_F(JournalOperationsTest, AddWithoutAvatarIdFailsBeforeWritingAnything) {
    run(StoragePrefs::addJournal({journalEntry("A", "2026-03-05T10:00:00Z")}));
    QVariantMap orphan = journalEntry("X", "2026-03-06T10:00:00Z");
    orphan.remove(QStringLiteral("avatar_id"));
    try {
        run(StoragePrefs::addJournal({orphan}));
        FAIL() << "no failure";
    } catch (const StoragePrefsError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Failed to add journal entries: This entry has no avatar ID. Refresh the "
                                              "journal before saving."));
    }
    EXPECT_FALSE(exists(QStringLiteral("users/u1/journal_entries/2026-03-06")));
    EXPECT_EQ(ids(local()), QStringList{"A"});
}

TEST_F(JournalOperationsTest, AddWithoutAccountFails) {
    auth->signOutNow();
    try {
        run(StoragePrefs::addJournal({journalEntry("A", "2026-03-05T10:00:00Z")}));
        FAIL();
    } catch (const StoragePrefsError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("No user is logged in"));
    }
}

TEST_F(JournalOperationsTest, UpdateCollapsesCopiesAndMovesAnEntryBetweenDays) {
    // Two adds of a changed entry leave two copies in its day.
    run(StoragePrefs::addJournal({journalEntry("A", "2026-03-05T10:00:00Z", "av1", "first")}));
    run(StoragePrefs::addJournal({journalEntry("A", "2026-03-05T10:00:00Z", "av1", "second")}));
    ASSERT_EQ(dayEntries(QStringLiteral("2026-03-05")).size(), 2);

    Analysis entry = Analysis::fromJson(journalEntry("A", "2026-03-05T10:00:00Z", "av1", "third"));
    run(StoragePrefs::updateJournalEntry(entry));
    ASSERT_EQ(dayEntries(QStringLiteral("2026-03-05")).size(), 1);
    EXPECT_EQ(dayEntries(QStringLiteral("2026-03-05")).first().toMap().value(QStringLiteral("analysis")).toString(),
              QStringLiteral("third"));
    EXPECT_EQ(entry.avatarName, std::optional<QString>(QStringLiteral("Nova")));

    // The date moves to the next day: the old day keeps no stale copy.
    entry.date = StoragePrefs::parseIsoDate(QStringLiteral("2026-03-06T08:00:00Z"));
    run(StoragePrefs::updateJournalEntry(entry));
    EXPECT_TRUE(dayEntries(QStringLiteral("2026-03-05")).isEmpty());
    EXPECT_EQ(ids(dayEntries(QStringLiteral("2026-03-06"))), QStringList{"A"});
    EXPECT_EQ(local().first().toMap().value(QStringLiteral("date")).toString(),
              QStringLiteral("2026-03-06T08:00:00.000Z"));
}

TEST_F(JournalOperationsTest, UpdateOfAnUnknownEntryGoesFirstAndCreatesItsDay) {
    run(StoragePrefs::addJournal({journalEntry("A", "2026-03-05T10:00:00Z")}));
    QVariantMap raw = journalEntry("N", "2026-03-01T10:00:00Z");
    raw.remove(QStringLiteral("avatar_id"));
    Analysis entry = Analysis::fromJson(raw);
    run(StoragePrefs::updateJournalEntry(entry));
    EXPECT_EQ(entry.avatarId, std::optional<QString>(QStringLiteral("av1")));
    EXPECT_EQ(ids(local()), (QStringList{"N", "A"}));
    EXPECT_EQ(ids(dayEntries(QStringLiteral("2026-03-01"))), QStringList{"N"});
}

TEST_F(JournalOperationsTest, UpdateThatFailsInTheCloudLeavesTheLocalCopyAlone) {
    run(StoragePrefs::addJournal({journalEntry("A", "2026-03-05T10:00:00Z", "av1", "old")}));
    // An entry without a date fails before anything changes.
    Analysis entry = Analysis::fromJson(journalEntry("A", "2026-03-05T10:00:00Z", "av1", "new"));
    entry.date.reset();
    EXPECT_THROW(run(StoragePrefs::updateJournalEntry(entry)), StoragePrefsError);
    EXPECT_EQ(local().first().toMap().value(QStringLiteral("analysis")).toString(), QStringLiteral("old"));
    // The cloud goes away: the cloud step comes first, so the local copy stays as
    // it was and the two copies never drift apart.
    run(docs->terminate());
    entry.date = StoragePrefs::parseIsoDate(QStringLiteral("2026-03-05T10:00:00Z"));
    EXPECT_THROW(run(StoragePrefs::updateJournalEntry(entry)), StoragePrefsError);
    EXPECT_EQ(local().first().toMap().value(QStringLiteral("analysis")).toString(), QStringLiteral("old"));
}

TEST_F(JournalOperationsTest, OverlappingWritersKeepEachOthersChanges) {
    run(StoragePrefs::addJournal({journalEntry("A", "2026-03-05T10:00:00Z", "av1", "a0")}));
    Analysis update = Analysis::fromJson(journalEntry("A", "2026-03-05T10:00:00Z", "av1", "a1"));
    auto both = [&]() -> QCoro::Task<void> {
        auto u = StoragePrefs::updateJournalEntry(update);
        auto a = StoragePrefs::addJournal({journalEntry("B", "2026-03-06T10:00:00Z")});
        co_await u;
        co_await a;
    };
    run(both());
    const QVariantList all = local();
    EXPECT_EQ(ids(all).size(), 2);
    EXPECT_TRUE(ids(all).contains(QStringLiteral("B")));
    for (const QVariant &v : all) {
        if (v.toMap().value(QStringLiteral("id")) == QStringLiteral("A")) {
            EXPECT_EQ(v.toMap().value(QStringLiteral("analysis")).toString(), QStringLiteral("a1"));
        }
    }
}

TEST_F(JournalOperationsTest, DeleteRemovesEntryPublishedCopyCountersAndEmbedding) {
    FakeHttpServer server;
    qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
    server.routePrefix(QStringLiteral("DELETE"), QStringLiteral("/journal/embedding/")).respond(500, "down");
    QVariantMap published = journalEntry("A", "2026-03-05T10:00:00Z");
    published.insert(QStringLiteral("publicId"), QStringLiteral("pub9"));
    run(StoragePrefs::addJournal({published, journalEntry("B", "2026-03-04T10:00:00Z")}));
    put(QStringLiteral("journals/pub9"), {{QStringLiteral("title"), QStringLiteral("shared")}});
    put(QStringLiteral("users/u1"), {{QStringLiteral("journal_entry_migrated"), true},
                                     {QStringLiteral("journal_entry_total_count"), 0},
                                     {QStringLiteral("prompts"), 3}});

    // The delete waits for the backend's answer: virtual time may only jump once the
    // wire has been quiet for a while, or the request's time-out would fire first.
    const bool ok = qm::test::await(
        StoragePrefs::deleteJournalEntry(
            QStringLiteral("A"), *StoragePrefs::parseIsoDate(QStringLiteral("2026-03-05T10:00:00Z")), std::nullopt),
        &clock, qm::test::AwaitOptions{20000, 24LL * 3600 * 1000, 500});
    EXPECT_TRUE(ok);
    EXPECT_TRUE(dayEntries(QStringLiteral("2026-03-05")).isEmpty());
    EXPECT_FALSE(exists(QStringLiteral("journals/pub9")));
    EXPECT_EQ(doc(QStringLiteral("users/u1")).value(QStringLiteral("journal_entry_total_count")).toLongLong(), 0);
    EXPECT_EQ(doc(QStringLiteral("users/u1")).value(QStringLiteral("prompts")).toLongLong(), 2);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path, QStringLiteral("/journal/embedding/u1/pub9"));
    EXPECT_EQ(server.requests().first().header("Authorization"), QByteArray("Bearer token-u1"));
    EXPECT_EQ(ids(local()), QStringList{"B"});
}

TEST_F(JournalOperationsTest, DeleteOfAnUnmigratedAccountDropsTheDateText) {
    FakeHttpServer server;
    qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
    server.routePrefix(QStringLiteral("DELETE"), QStringLiteral("/journal/embedding/")).respond(200);
    const QDateTime date = *StoragePrefs::parseIsoDate(QStringLiteral("2026-03-05T10:00:00Z"));
    put(QStringLiteral("users/u1"),
        {{QStringLiteral("journal_entry"), QVariantList{StoragePrefs::isoDateText(date), QStringLiteral("other")}},
         {QStringLiteral("prompts"), 0}});
    EXPECT_TRUE(run(StoragePrefs::deleteJournalEntry(QStringLiteral("A"), date, QStringLiteral("p1"))));
    const QVariantMap user = doc(QStringLiteral("users/u1"));
    EXPECT_EQ(user.value(QStringLiteral("journal_entry")).toList(), QVariantList{QStringLiteral("other")});
    EXPECT_EQ(user.value(QStringLiteral("prompts")).toLongLong(), 0);
}

TEST_F(JournalOperationsTest, ReadByAvatarKeepsTheBestCopyAndMergesLocally) {
    QVariantMap failed = journalEntry("A", "2026-03-05T10:00:00Z", "av1", "x");
    failed.insert(QStringLiteral("isError"), true);
    QVariantMap good = journalEntry("A", "2026-03-04T10:00:00Z", "av1", "good");
    QVariantMap other = journalEntry("O", "2026-03-05T11:00:00Z", "av2");
    put(QStringLiteral("users/u1/journal_entries/2026-03-05"),
        {{QStringLiteral("entries"), QVariantList{failed, good, other}},
         {QStringLiteral("last_updated"), clock.now()}});
    put(QStringLiteral("users/u1/journal_entries/2026-03-03"),
        {{QStringLiteral("entries"), QVariantList{journalEntry("Z", "2026-03-03T10:00:00Z")}}});
    // An entry still being analysed lives only in the local copy.
    QVariantMap localOnly = journalEntry("L", "2026-03-01T10:00:00Z");
    localOnly.insert(QStringLiteral("title"), StoragePrefs::kPendingTitle);
    run(StoragePrefs::addJournal({localOnly}));

    const QVariantList result = run(StoragePrefs::readJournalByAvatar());
    ASSERT_EQ(ids(result), QStringList{"A"});
    EXPECT_EQ(result.first().toMap().value(QStringLiteral("analysis")).toString(), QStringLiteral("good"));
    EXPECT_EQ(ids(local()), (QStringList{"A", "L"}));
    EXPECT_EQ(ids(run(StoragePrefs::readJournalByAvatarCacheOnly(QStringLiteral("av1")))), (QStringList{"A", "L"}));
    EXPECT_TRUE(run(StoragePrefs::readJournalByAvatar(QStringLiteral("nobody"))).isEmpty());
}

TEST_F(JournalOperationsTest, AWriteWhileTheCloudReadMergesTheLocalCopyIsKept) {
    put(QStringLiteral("users/u1/journal_entries/2026-03-05"),
        {{QStringLiteral("entries"), QVariantList{journalEntry("C", "2026-03-05T10:00:00Z", "av1", "from the cloud")}},
         {QStringLiteral("last_updated"), clock.now()}});
    // A copy long enough that its merge on the worker is still under way when the
    // other writer comes.
    QVariantList many;
    for (int i = 0; i < 3000; ++i)
        many << journalEntry(QStringLiteral("M%1").arg(i), "2026-02-01T10:00:00Z", "av1", "a long enough analysis");
    run(StoragePrefs::unlockLocalCopy());
    StoragePrefs::writeJsonListKey(StoragePrefs::kEntriesKey, many);

    auto reading = StoragePrefs::readJournalByAvatar();
    ASSERT_TRUE(waitUntil([] { return workerJobsRunning() > 0; }, 20'000));
    // The other writer reads and writes the copy with no wait in between, as every
    // writer does.
    QVariantList withW = *StoragePrefs::readJsonListKey(StoragePrefs::kEntriesKey);
    withW.prepend(journalEntry("W", "2026-03-07T10:00:00Z", "av1", "written meanwhile"));
    StoragePrefs::writeJsonListKey(StoragePrefs::kEntriesKey, withW);

    const QVariantList result = run(std::move(reading));
    EXPECT_EQ(ids(result), QStringList{"C"});
    const QStringList kept = ids(local());
    EXPECT_EQ(kept.size(), 3002);
    EXPECT_EQ(kept.mid(0, 2), (QStringList{"W", "C"}));
    EXPECT_TRUE(StoragePrefs::jsonListKeptSealed(StoragePrefs::kEntriesKey));
}

TEST_F(JournalOperationsTest, TheCompactReadHoldsWhatTheFullReadGivesInEveryStoredForm) {
    QVariantMap tricky = journalEntry("T", "2026-03-05T10:00:00Z");
    tricky.insert("entry", QString::fromUtf8("a \"quote\", a back\\slash\\\", brackets ] } [ { and \xf0\x9f\x8c\x8a"));
    tricky.insert("chakras", QVariantList{QVariantMap{{"name", "Crown ]"}, {"score", -0.25}, {"engaged", true}}});
    tricky.insert("keywords", QVariantList{"a,b", "]", QVariantList{}});
    tricky.insert("publicId", QVariant());
    QVariantMap unowned = journalEntry("N", "2026-03-04T10:00:00Z");
    unowned.insert("avatar_id", QVariant());
    const QVariantList list{tricky, journalEntry("O", "2026-03-05T11:00:00Z", "av2"), QString("not an entry"), unowned,
                            journalEntry("B", "2026-03-03T10:00:00Z")};
    run(StoragePrefs::unlockLocalCopy());
    struct Form {
        const char *name;
        std::function<void()> store;
        QStringList ids;
    };
    const QList<Form> forms{
        {"sealed", [&] { StoragePrefs::writeJsonListKey(StoragePrefs::kEntriesKey, list); }, {"T", "B"}},
        {"plain and indented",
         [&] { prefs().setString(StoragePrefs::kEntriesKey, QString::fromUtf8(json::encode(list, true))); },
         {"T", "B"}},
        {"plain and compact",
         [&] { prefs().setString(StoragePrefs::kEntriesKey, QString::fromUtf8(json::encode(list))); },
         {"T", "B"}},
        {"empty", [&] { prefs().setString(StoragePrefs::kEntriesKey, "  "); }, {}},
        {"broken",
         [&] { prefs().setString(StoragePrefs::kEntriesKey, R"([{"id":"T","avatar_id":"av1"},{"id":)"); },
         {}},
        {"not a list", [&] { prefs().setString(StoragePrefs::kEntriesKey, R"({"id":"T","avatar_id":"av1"})"); }, {}},
    };
    for (const Form &form : forms) {
        SCOPED_TRACE(form.name);
        form.store();
        const QVariantList full = run(StoragePrefs::readJournalByAvatarCacheOnly(QStringLiteral("av1")));
        const StoredJournal held = run(StoragePrefs::readStoredJournalByAvatar(QStringLiteral("av1")));
        EXPECT_EQ(ids(full), form.ids);
        ASSERT_EQ(held.size(), full.size());
        for (qsizetype i = 0; i < held.size(); ++i) {
            EXPECT_EQ(held.at(i), full.at(i).toMap());
            EXPECT_EQ(held.idAt(i), full.at(i).toMap().value("id").toString());
        }
        // Held as the compact text of each entry.
        EXPECT_LE(held.textBytes(), json::encode(full).size());
    }
}

TEST_F(JournalOperationsTest, ReadsWithoutAccountOrAvatarAreEmpty) {
    put(QStringLiteral("users/u1"), {{QStringLiteral("name"), QStringLiteral("no avatar")}});
    EXPECT_TRUE(run(StoragePrefs::readJournalByAvatar()).isEmpty());
    auth->signOutNow();
    EXPECT_TRUE(run(StoragePrefs::readJournalByAvatar(QStringLiteral("av1"))).isEmpty());
    EXPECT_FALSE(run(StoragePrefs::deleteJournalEntry(QStringLiteral("A"), clock.now(), std::nullopt)));
}

TEST_F(JournalOperationsTest, LookupByPublicId) {
    QVariantMap published = journalEntry("A", "2026-03-05T10:00:00Z");
    published.insert(QStringLiteral("publicId"), QStringLiteral("pub1"));
    run(StoragePrefs::addJournal({published}));
    const auto found = run(StoragePrefs::getEntryByPublicId(QStringLiteral("pub1")));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->id, std::optional<QString>(QStringLiteral("A")));
    EXPECT_FALSE(run(StoragePrefs::getEntryByPublicId(QStringLiteral("nope"))).has_value());
}

} // namespace
