// The journal's deletions made elsewhere that its listener alone does not see, on the
// embedded store and on the cloud engine (the Cloud Firestore emulator, where the build
// has the cloud store): an entry another computer deleted while this program was closed
// leaves the journal at the next start and is never sent back, an entry this computer
// wrote and never sent stays; a deletion in a day older than the ten followed.

#include "features/main/controller/home_controller.h"

#include "app/features/main/chat_controller_fixture.h"
#include "common/storage_prefs/storage_prefs.h"
#include "foundation/values.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/kv/preferences_store.h"
#include "support/fake_http_server.h"

#ifdef QM_TEST_CLOUD_ENGINE
#include "platform/documents/firestore/firestore_document_store.h"
#include "support/cloud_emulators.h"
#endif

#include <QFile>

using namespace qm;

namespace home_journal_engines_test {

enum class Engine { Embedded, Cloud };

QVariantMap analysedEntry(const QString &id, const QDateTime &date, const QString &title = "Old entry") {
    return {{"id", id},
            {"date", StoragePrefs::isoDateText(date)},
            {"title", title},
            {"entry", "text of " + id},
            {"analysis", "An analysis"},
            {"avatar_id", "av1"}};
}

QVariantMap modelAnswer(const QString &title) {
    QVariantList chakras;
    for (int i = 0; i < 7; ++i)
        chakras << QVariantMap{
            {"name", QString("C%1").arg(i)}, {"score", 0.5}, {"engaged", true}, {"explanation", "x"}};
    const QVariantMap analysis{{"title", title},
                               {"analysis", "Calm."},
                               {"chakras", chakras},
                               {"next_moves", QVariantList{}},
                               {"keywords", QVariantList{"rain"}},
                               {"emotions", QVariantList{"calm"}}};
    return {{"choices", QVariantList{QVariantMap{
                            {"message", QVariantMap{{"role", "assistant"},
                                                    {"content", QString::fromUtf8(json::encode(analysis))}}}}}}};
}

QStringList shownIds(const HomeController &home) {
    QStringList ids;
    for (const Analysis &e : home.entries())
        ids << e.id.value_or(QString());
    return ids;
}

class HomeJournalEnginesTest : public test::ChatStoreHelpers, public ::testing::WithParamInterface<Engine> {
protected:
    static void TearDownTestSuite() {
#ifdef QM_TEST_CLOUD_ENGINE
        emulators().reset();
#endif
    }
#ifdef QM_TEST_CLOUD_ENGINE
    static std::unique_ptr<test::CloudEmulators> &emulators() {
        static std::unique_ptr<test::CloudEmulators> shared;
        return shared;
    }
#endif

    void SetUp() override {
        awaitOptions.idleRealMs = 150;
        uid = signIn(QStringLiteral("engines_%1@example.com").arg(test::currentTestName().toLower()));
        if (GetParam() == Engine::Cloud) {
#ifdef QM_TEST_CLOUD_ENGINE
            if (!emulators())
                emulators() = std::make_unique<test::CloudEmulators>(test::CloudEmulators::Options{false, {}});
            if (!emulators()->running()) {
                if (test::CloudEmulators::required())
                    FAIL() << emulators()->skipReason().toStdString();
                GTEST_SKIP() << emulators()->skipReason().toStdString();
            }
            platform::FirestoreOptions options;
            options.projectId = test::CloudEmulators::freshProjectId(QStringLiteral("demo-journal"));
            options.host = emulators()->firestoreHost();
            options.emulator = true;
            options.idToken = [] { return QStringLiteral("owner"); };
            platform::Platform::instance().setDocuments(std::make_shared<platform::FirestoreDocumentStore>(options));
            // Real calls on the engine: virtual time waits for their answers.
            awaitOptions.idleRealMs = 400;
            awaitOptions.realTimeoutMs = 60000;
#else
            GTEST_SKIP() << "this build has no cloud store";
#endif
        }
        put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Ada"}}}});
        platform::EmbeddedBackendOptions options;
        options.modelFile = dir.filePath("model.json");
        options.contextFile = dir.filePath("context.md");
        options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        backend = std::make_unique<platform::EmbeddedBackend>(options);
        qputenv("QUILLMERE_API_BASE_URL", backend->baseUrl().toUtf8());
        QFile file(dir.filePath("model.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json::encode(QVariantMap{{"base_url", model.baseUrl() + "/v1"}, {"model", "m"}}));
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        model.route("POST", "/v1/chat/completions").json(200, modelAnswer("Rain"));
    }
    void TearDown() override {
        home.reset();
        backend.reset();
        qunsetenv("QUILLMERE_API_BASE_URL");
        ChatStoreHelpers::TearDown();
    }
    // The program starts: a controller of its own, its first load run.
    HomeController &start() {
        home.reset();
        home = std::make_unique<HomeController>();
        EXPECT_TRUE(until([&] { return home->hasCurrentAvatar(); }));
        run(home->refreshEntries());
        pass(2000);
        return *home;
    }
    QStringList localIds() {
        QStringList ids;
        for (const QVariant &v : run(StoragePrefs::readJournalByAvatarCacheOnly(QStringLiteral("av1"))))
            ids << StoragePrefs::entryId(v.toMap());
        return ids;
    }
    QSet<QString> cloudIds() {
        QSet<QString> ids;
        const auto days = run(platform::Platform::instance().documents().query(
            platform::DocumentStore::collection("users/" + uid + "/journal_entries")));
        for (const platform::DocumentSnapshot &day : days.documents)
            for (const QVariant &v : day.data.value("entries").toList())
                ids.insert(StoragePrefs::entryId(v.toMap()));
        return ids;
    }

    QString uid;
    test::FakeHttpServer model;
    std::unique_ptr<platform::EmbeddedBackend> backend;
    std::unique_ptr<HomeController> home;
};

TEST_P(HomeJournalEnginesTest, AnEntryDeletedElsewhereWhileClosedIsGoneAfterTheStartAndOneNeverSentStays) {
    const QDateTime at = clock.now().toUTC();
    const QString dayPath = StoragePrefs::journalDayPath(uid, StoragePrefs::dayKeyFor(at.addSecs(-3600)));
    const QVariantMap kept = analysedEntry("KEPT0001", at.addSecs(-7200));
    put(dayPath, {{"entries", QVariantList{kept, analysedEntry("GONE0001", at.addSecs(-3600))}},
                  {"last_updated", at.addSecs(-3600)}});
    // Written here by an earlier run while the cloud could not be reached: only in the
    // local copy.
    platform::Platform::instance().preferences().setString(
        StoragePrefs::kEntriesKey,
        QString::fromUtf8(json::encode(QVariantList{analysedEntry("HEREONLY", at.addSecs(-600), "Kept only here")})));
    ASSERT_EQ(shownIds(start()), (QStringList{"HEREONLY", "GONE0001", "KEPT0001"}));
    home.reset();

    // While the program is closed, the other computer deletes an entry of the day.
    put(dayPath, {{"entries", QVariantList{kept}}, {"last_updated", at.addSecs(-60)}});
    clock.advance(60'000);

    HomeController &h = start();
    EXPECT_EQ(shownIds(h), (QStringList{"HEREONLY", "KEPT0001"}));
    EXPECT_EQ(localIds(), (QStringList{"HEREONLY", "KEPT0001"}));
    // A save here, and the start after it, send it nowhere and bring it back nowhere.
    run(h.processPromptAsync("Rain on the window"));
    pass(2000);
    HomeController &again = start();
    EXPECT_FALSE(cloudIds().contains("GONE0001"));
    EXPECT_FALSE(shownIds(again).contains("GONE0001")) << shownIds(again).join(",").toStdString();
    EXPECT_TRUE(shownIds(again).contains("HEREONLY"));
    EXPECT_EQ(shownIds(again).size(), 3);
    EXPECT_EQ(localIds().size(), 3);
}

// A deletion elsewhere in a day older than the ten the open journal follows: that day's
// write brings it among the ten, and the version this computer read at the start tells
// what left it.
TEST_P(HomeJournalEnginesTest, ADeletionElsewhereInADayPastTheTenFollowedLeavesTheOpenJournal) {
    const QDateTime at = clock.now().toUTC();
    const int days = 12; // two more than the journal follows
    for (int i = 0; i < days; ++i) {
        const QDateTime date = at.addDays(-i);
        put(StoragePrefs::journalDayPath(uid, StoragePrefs::dayKeyFor(date)),
            {{"entries", QVariantList{analysedEntry(QString("DAY%1").arg(i, 5, 10, QChar('0')), date)}},
             {"last_updated", date}});
    }
    HomeController &h = start();
    ASSERT_EQ(localIds().size(), days);
    const QString oldest = QString("DAY%1").arg(days - 1, 5, 10, QChar('0'));
    put(StoragePrefs::journalDayPath(uid, StoragePrefs::dayKeyFor(at.addDays(-(days - 1)))),
        {{"entries", QVariantList{}}, {"last_updated", at.addSecs(1)}});
    pass(2000);
    EXPECT_FALSE(localIds().contains(oldest)) << localIds().join(",").toStdString();
    EXPECT_EQ(localIds().size(), days - 1);
    EXPECT_EQ(h.storedEntryCount(), days - 1);
}

std::string engineName(const ::testing::TestParamInfo<Engine> &info) {
    return info.param == Engine::Embedded ? "Embedded" : "Cloud";
}

INSTANTIATE_TEST_SUITE_P(Engines, HomeJournalEnginesTest, ::testing::Values(Engine::Embedded, Engine::Cloud),
                         engineName);

} // namespace home_journal_engines_test
