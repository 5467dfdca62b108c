// The journal at rest: what the person wrote is nowhere readable in the files of
// this computer (the preferences file, the document store's file), reads back after
// a restart, an older plain local copy still reads and is sealed on the next write,
// and a sealed copy that does not open fails the operation and is kept as it is.
#include "common/storage_prefs/storage_prefs.h"

#include "foundation/values.h"
#include "journal_test_support.h"
#include "models/journal/journal_analysis.h"
#include "platform/kv/sealed_value.h"
#include "support/plain_text_scan.h"

#include <QFile>

using namespace qm;
using namespace qm::test;

namespace {

const QString kWritten = QStringLiteral("I keep replaying the argument with Dana");
const QString kAnalysis = QStringLiteral("You felt unheard and that is fair");
const QString kDeviceWords = QStringLiteral("Breathing on the balcony before work");

class JournalAtRestTest : public JournalStoreTest {
protected:
    void SetUp() override {
        JournalStoreTest::SetUp();
        installation = std::make_shared<MemorySecureStore>();
        openStores();
        auth->signIn(QStringLiteral("u1"), QStringLiteral("u1@example.com"));
        put(QStringLiteral("users/u1"),
            {{QStringLiteral("currentAvatar"), QVariantMap{{QStringLiteral("id"), QStringLiteral("av1")},
                                                           {QStringLiteral("name"), QStringLiteral("Nova")}}}});
    }

    // New store objects on the same files and the same secure stores: a restart.
    void openStores() {
        auto &p = platform::Platform::instance();
        // What the last run wrote is on disk before the new stores read the files.
        EXPECT_TRUE(p.preferences().flush());
        std::shared_ptr<MemorySecureStore> keys = installation;
        sqlite = std::make_shared<platform::SqliteDocumentStore>(
            dir.filePath(QStringLiteral("sealed-docs")), nullptr,
            [keys]() { return platform::sealing::loadOrCreateKey(*keys, QStringLiteral("qm_documents_key_v1")); });
        docs = std::make_shared<FlakyDocumentStore>(sqlite);
        p.setDocuments(docs);
        p.setPreferences(std::make_shared<platform::FilePreferencesStore>(dir.filePath(QStringLiteral("prefs"))));
        EncryptionService::resetForTests();
    }

    QVariantMap written(const QString &id, const QString &date) {
        QVariantMap m = journalEntry(id, date, QStringLiteral("av1"), kAnalysis);
        m.insert(QStringLiteral("entry"), kWritten);
        m.insert(QStringLiteral("keywords"), QVariantList{QStringLiteral("Dana")});
        return m;
    }

    QStringList onDisk(const QString &words) {
        EXPECT_TRUE(prefs().flush());
        return plainTextFound(dir.path(), words);
    }

    static QStringList ids(const QVariantList &list) {
        QStringList out;
        for (const QVariant &v : list)
            out.append(v.toMap().value(QStringLiteral("id")).toString());
        return out;
    }

    QByteArray prefsFile() {
        EXPECT_TRUE(prefs().flush());
        QFile f(dir.filePath(QStringLiteral("prefs/preferences.json")));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    std::shared_ptr<MemorySecureStore> installation;
};

TEST_F(JournalAtRestTest, WhatThePersonWroteIsNowhereOnDiskAndReadsBackAfterARestart) {
    run(StoragePrefs::addJournal({written("A", "2026-03-07T09:00:00.000Z")}, QStringLiteral("Nova")));
    Analysis edited = Analysis::fromJson(written("A", "2026-03-07T09:00:00.000Z"));
    edited.nextMove = QStringLiteral("Dana and I can talk on Sunday");
    run(StoragePrefs::updateJournalEntry(edited));
    QVariantMap device{
        {"id", "D1"}, {"date", "2026-03-07T06:00:00.000Z"}, {"source", "DEVICE"}, {"entry", kDeviceWords}};
    run(StoragePrefs::processDeviceEntries({device}, QStringLiteral("u1")));

    for (const QString &words : {kWritten, kAnalysis, kDeviceWords, QStringLiteral("Dana and I can talk on Sunday")})
        EXPECT_EQ(onDisk(words), QStringList()) << qPrintable(words);
    EXPECT_TRUE(prefs().getString(StoragePrefs::kEntriesKey)->startsWith(StoragePrefs::kSealedPrefix));
    EXPECT_TRUE(secure->values.contains(StoragePrefs::localCopyKeyName(QStringLiteral("u1"))));
    // Peers still read the cloud form as they always did.
    const QVariantMap cloud = doc(QStringLiteral("users/u1/journal_entries/2026-03-07"))
                                  .value(QStringLiteral("entries"))
                                  .toList()
                                  .first()
                                  .toMap();
    EXPECT_EQ(cloud.value(QStringLiteral("entry")).toString(), kWritten);
    EXPECT_EQ(cloud.value(QStringLiteral("encrypted")), QVariant(false));

    openStores();
    const QVariantList local = run(StoragePrefs::readJournalCacheOnly());
    ASSERT_EQ(ids(local), QStringList{"A"});
    EXPECT_EQ(local.first().toMap().value(QStringLiteral("entry")).toString(), kWritten);
    EXPECT_EQ(Analysis::fromJson(local.first().toMap()).nextMove, QStringLiteral("Dana and I can talk on Sunday"));
    const QVariantList fromCloud = run(StoragePrefs::readJournalByAvatar(QStringLiteral("av1")));
    ASSERT_EQ(ids(fromCloud), QStringList{"A"});
    EXPECT_EQ(fromCloud.first().toMap().value(QStringLiteral("analysis")).toString(), kAnalysis);
    const QVariantList deviceCopy = run(StoragePrefs::readDeviceEntriesCacheOnly());
    ASSERT_EQ(ids(deviceCopy), QStringList{"D1"});
    EXPECT_EQ(deviceCopy.first().toMap().value(QStringLiteral("entry")).toString(), kDeviceWords);
}

TEST_F(JournalAtRestTest, AnOlderPlainCopyStillReadsAndIsSealedOnTheNextWrite) {
    prefs().setString(StoragePrefs::kEntriesKey,
                      QString::fromUtf8(json::encode(QVariantList{written("old", "2026-03-01T09:00:00.000Z")})));
    EXPECT_FALSE(onDisk(kWritten).isEmpty()) << "the scan sees the plain copy";
    EXPECT_EQ(ids(run(StoragePrefs::readJournalCacheOnly())), QStringList{"old"});

    QVariantMap fresh = journalEntry("new", "2026-03-07T09:00:00.000Z");
    run(StoragePrefs::addJournal({fresh}));
    EXPECT_TRUE(prefs().getString(StoragePrefs::kEntriesKey)->startsWith(StoragePrefs::kSealedPrefix));
    EXPECT_EQ(onDisk(kWritten), QStringList());
    EXPECT_EQ(ids(run(StoragePrefs::readJournalCacheOnly())), (QStringList{"old", "new"}));
}

TEST_F(JournalAtRestTest, ASealedCopyThatDoesNotOpenFailsTheJournalAndIsKept) {
    run(StoragePrefs::addJournal({written("A", "2026-03-07T09:00:00.000Z")}));
    const QString sealed = *prefs().getString(StoragePrefs::kEntriesKey);

    struct Case {
        const char *name;
        std::function<void()> spoil;
    };
    const std::vector<Case> cases = {
        {"a character changed",
         [&] {
             QString changed = sealed;
             const qsizetype at = changed.size() / 2;
             changed[at] = changed[at] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
             prefs().setString(StoragePrefs::kEntriesKey, changed);
         }},
        {"the account's key replaced",
         [&] {
             prefs().setString(StoragePrefs::kEntriesKey, sealed);
             secure->values.insert(StoragePrefs::localCopyKeyName(QStringLiteral("u1")),
                                   QString::fromLatin1(QByteArray(32, '\x42').toBase64()));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        const QByteArray before = prefsFile();
        try {
            run(StoragePrefs::addJournal({journalEntry("B", "2026-03-08T09:00:00.000Z")}));
            ADD_FAILURE() << "the add went through";
        } catch (const StoragePrefsError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("does not open"))) << qPrintable(e.message());
        }
        EXPECT_FALSE(run(StoragePrefs::deleteJournalEntry(
            QStringLiteral("A"), QDateTime(QDate(2026, 3, 7), QTime(9, 0), Qt::UTC), std::nullopt)));
        EXPECT_EQ(prefsFile(), before) << "the stored copy is kept as it was";
    }
}

TEST_F(JournalAtRestTest, AnotherAccountsCopyIsNotReadAndIsKeptAsideByTheNextWrite) {
    run(StoragePrefs::addJournal({written("A", "2026-03-07T09:00:00.000Z")}));
    const QString firstCopy = *prefs().getString(StoragePrefs::kEntriesKey);

    auth->signIn(QStringLiteral("u2"), QStringLiteral("u2@example.com"));
    put(QStringLiteral("users/u2"), {{QStringLiteral("currentAvatar"), QVariantMap{{QStringLiteral("id"), "av1"}}}});
    EXPECT_EQ(ids(run(StoragePrefs::readJournalCacheOnly())), QStringList());
    run(StoragePrefs::addJournal({journalEntry("B", "2026-03-08T09:00:00.000Z")}));
    EXPECT_EQ(ids(run(StoragePrefs::readJournalCacheOnly())), QStringList{"B"});
    EXPECT_EQ(prefs().getString(StoragePrefs::kEntriesKey + QStringLiteral("_u1")), firstCopy);
    EXPECT_EQ(onDisk(kWritten), QStringList());

    // The aside copy goes with the first account's keys.
    EXPECT_EQ(prefs().removeWithSuffix(QStringLiteral("_u1")), 1);
}

TEST_F(JournalAtRestTest, WithoutItsKeyNothingIsWrittenAndAForgottenKeyLeavesTheCopyUnreadable) {
    secure->broken = true;
    try {
        run(StoragePrefs::addJournal({written("A", "2026-03-07T09:00:00.000Z")}));
        ADD_FAILURE() << "the add went through";
    } catch (const StoragePrefsError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("key could not be read"))) << qPrintable(e.message());
    }
    EXPECT_FALSE(prefs().containsKey(StoragePrefs::kEntriesKey));
    EXPECT_EQ(onDisk(kWritten), QStringList());

    secure->broken = false;
    run(StoragePrefs::addJournal({written("A", "2026-03-07T09:00:00.000Z")}));
    ASSERT_EQ(ids(run(StoragePrefs::readJournalCacheOnly())), QStringList{"A"});
    run(StoragePrefs::forgetLocalCopyKey(QStringLiteral("u1")));
    EXPECT_FALSE(secure->values.contains(StoragePrefs::localCopyKeyName(QStringLiteral("u1"))));
    run(StoragePrefs::unlockLocalCopy(QStringLiteral("u1")));
    EXPECT_THROW(StoragePrefs::readJsonListKey(StoragePrefs::kEntriesKey), LocalCopyError);
}

} // namespace
