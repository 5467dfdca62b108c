// Moving the older one-array journal layout into day documents, and the counters.
#include "services/journal/journal_migration_service.h"

#include "app/common/storage_prefs/journal_test_support.h"

using namespace qm;
using namespace qm::test;

namespace {

class JournalMigrationTest : public JournalStoreTest {
protected:
    void SetUp() override {
        JournalStoreTest::SetUp();
        auth->signIn(QStringLiteral("u1"));
    }
    QVariantMap user() { return doc(QStringLiteral("users/u1")); }
};

TEST_F(JournalMigrationTest, MovesTheArrayIntoDayDocumentsInOneGo) {
    put(QStringLiteral("users/u1/journal_entries/2026-03-05"),
        {{QStringLiteral("entries"), QVariantList{journalEntry("A", "2026-03-05T09:00:00Z", "av1", "already")}}});
    put(QStringLiteral("users/u1"),
        {{QStringLiteral("journal_entry"),
          QVariantList{journalEntry("A", "2026-03-05T10:00:00Z"), journalEntry("B", "2026-03-05T11:00:00Z"),
                       journalEntry("B", "2026-03-05T12:00:00Z"), journalEntry("C", "2026-03-06T23:30:00-02:00")}},
         {QStringLiteral("prompts"), 4}});
    EXPECT_TRUE(run(JournalMigrationService::needsMigration(QStringLiteral("u1"))));
    run(JournalMigrationService::ensureCurrentUserMigrated());

    const QVariantMap day5 = doc(QStringLiteral("users/u1/journal_entries/2026-03-05"));
    const QVariantList entries = day5.value(QStringLiteral("entries")).toList();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).toMap().value(QStringLiteral("analysis")).toString(), QStringLiteral("already"));
    EXPECT_EQ(entries.at(1).toMap().value(QStringLiteral("id")).toString(), QStringLiteral("B"));
    EXPECT_EQ(day5.value(QStringLiteral("entries_count")).toLongLong(), 2);
    EXPECT_TRUE(day5.value(QStringLiteral("migrated_at")).isValid());
    EXPECT_TRUE(exists(QStringLiteral("users/u1/journal_entries/2026-03-07")));
    EXPECT_FALSE(user().contains(QStringLiteral("journal_entry")));
    EXPECT_EQ(user().value(QStringLiteral("journal_entry_total_count")).toLongLong(), 4);
    EXPECT_TRUE(user().value(QStringLiteral("journal_entry_migrated")).toBool());
    EXPECT_FALSE(run(JournalMigrationService::needsMigration(QStringLiteral("u1"))));
    EXPECT_EQ(run(JournalMigrationService::getTotalEntriesCount(QStringLiteral("u1"))), 4);
    // Already migrated: true, nothing written.
    EXPECT_TRUE(run(JournalMigrationService::migrateUserJournalEntries(QStringLiteral("u1"))));
}

TEST_F(JournalMigrationTest, RefusalsWriteNothing) {
    struct Case {
        const char *name;
        QVariantList array;
    };
    const QList<Case> cases = {
        {"date text among maps", {journalEntry("A", "2026-03-05T10:00:00Z"), QStringLiteral("2026-03-05T10:00:00Z")}},
        {"entry without avatar", {QVariantMap{{QStringLiteral("id"), QStringLiteral("A")}}}},
        {"unreadable date", {journalEntry("A", "someday")}},
        {"missing id",
         {QVariantMap{{QStringLiteral("avatar_id"), QStringLiteral("av")},
                      {QStringLiteral("date"), QStringLiteral("2026-03-05T10:00:00Z")}}}},
    };
    for (const Case &c : cases) {
        put(QStringLiteral("users/u1"), {{QStringLiteral("journal_entry"), c.array}});
        EXPECT_FALSE(run(JournalMigrationService::migrateUserJournalEntries(QStringLiteral("u1")))) << c.name;
        EXPECT_EQ(user().value(QStringLiteral("journal_entry")).toList().size(), c.array.size()) << c.name;
        EXPECT_FALSE(exists(QStringLiteral("users/u1/journal_entries/2026-03-05"))) << c.name;
    }
}

TEST_F(JournalMigrationTest, AtMost499DaysMoveAtOnce) {
    for (int days : {500, 499}) {
        QVariantList array;
        const QDateTime first(QDate(2020, 1, 1), QTime(10, 0), Qt::UTC);
        for (int i = 0; i < days; ++i)
            array.append(journalEntry(QStringLiteral("e%1").arg(i), StoragePrefs::isoDateText(first.addDays(i))));
        put(QStringLiteral("users/u1"), {{QStringLiteral("journal_entry"), array}});
        EXPECT_EQ(run(JournalMigrationService::migrateUserJournalEntries(QStringLiteral("u1"))), days == 499) << days;
        EXPECT_EQ(exists(QStringLiteral("users/u1/journal_entries/2020-01-01")), days == 499) << days;
    }
}

TEST_F(JournalMigrationTest, EmptyArrayMarksMigratedAndCountingMovesTheStage) {
    put(QStringLiteral("users/u1"), {{QStringLiteral("prompts"), 106}, {QStringLiteral("Stage"), 1}});
    EXPECT_FALSE(run(JournalMigrationService::needsMigration(QStringLiteral("u1"))));
    EXPECT_FALSE(run(JournalMigrationService::addJournalEntry(QStringLiteral("u1"))));
    EXPECT_TRUE(run(JournalMigrationService::migrateUserJournalEntries(QStringLiteral("u1"))));
    EXPECT_EQ(user().value(QStringLiteral("journal_entry_total_count")).toLongLong(), 0);

    EXPECT_TRUE(run(JournalMigrationService::addJournalEntry(QStringLiteral("u1"))));
    EXPECT_EQ(user().value(QStringLiteral("prompts")).toLongLong(), 107);
    EXPECT_EQ(user().value(QStringLiteral("Stage")).toLongLong(), 1);
    EXPECT_TRUE(run(JournalMigrationService::addJournalEntry(QStringLiteral("u1"))));
    EXPECT_EQ(user().value(QStringLiteral("prompts")).toLongLong(), 0);
    EXPECT_EQ(user().value(QStringLiteral("Stage")).toLongLong(), 2);
    EXPECT_EQ(user().value(QStringLiteral("journal_entry_total_count")).toLongLong(), 2);
    EXPECT_TRUE(user().value(QStringLiteral("last_journal_entry")).isValid());
}

} // namespace
