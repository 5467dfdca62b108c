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
#include "platform/documents/firestore/cache/cached_document_store.h"
#include "platform/documents/firestore/firestore_document_store.h"
#include "support/cloud_emulators.h"
#include "support/tcp_relay.h"
#endif

#include <QDeadlineTimer>
#include <QFile>

using namespace qm;

namespace home_journal_engines_test {

// The cloud engine alone, or behind the local cache the program keeps of it (reached
// through a relay the test can cut).
enum class Engine { Embedded, Cloud, Cached };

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
        if (GetParam() != Engine::Embedded) {
#ifdef QM_TEST_CLOUD_ENGINE
            if (!emulators())
                emulators() = std::make_unique<test::CloudEmulators>(test::CloudEmulators::Options{false, {}});
            if (!emulators()->running()) {
                if (test::CloudEmulators::required())
                    FAIL() << emulators()->skipReason().toStdString();
                GTEST_SKIP() << emulators()->skipReason().toStdString();
            }
            const QString project = test::CloudEmulators::freshProjectId(QStringLiteral("demo-journal"));
            const QString host = emulators()->firestoreHost();
            auto options = [project](const QString &at) {
                platform::FirestoreOptions o;
                o.projectId = project;
                o.host = at;
                o.emulator = true;
                o.idToken = [] { return QStringLiteral("owner"); };
                o.reconnectDelayMs = 200;
                o.maxConnectBackoffMs = 1000;
                o.callDeadlineMs = 5000;
                return o;
            };
            elsewhere = std::make_shared<platform::FirestoreDocumentStore>(options(host));
            if (GetParam() == Engine::Cloud) {
                platform::Platform::instance().setDocuments(elsewhere);
            } else {
                relay = std::make_unique<test::TcpRelay>(host.section(QLatin1Char(':'), 0, 0),
                                                         quint16(host.section(QLatin1Char(':'), 1).toUInt()));
                platform::CachedStoreOptions cache;
                cache.folder = dir.filePath(QStringLiteral("firestore-cache"));
                cache.retryDelayMs = 1000;
                cache.maxRetryDelayMs = 8000;
                platform::Platform::instance().setDocuments(std::make_shared<platform::CachedDocumentStore>(
                    std::make_unique<platform::FirestoreDocumentStore>(options(relay->hostPort())), cache));
            }
            // Real calls on the engine: virtual time waits for their answers.
            awaitOptions.idleRealMs = 400;
            awaitOptions.realTimeoutMs = 60000;
#else
            GTEST_SKIP() << "this build has no cloud store";
#endif
        } else {
            // The one store: the platform's, held without being owned here.
            elsewhere = std::shared_ptr<platform::DocumentStore>(std::shared_ptr<void>(),
                                                                 &platform::Platform::instance().documents());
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
        elsewhere.reset();
        platform::Platform::instance().reset();
#ifdef QM_TEST_CLOUD_ENGINE
        relay.reset();
#endif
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
        const auto days =
            run(elsewhere->query(platform::DocumentStore::collection("users/" + uid + "/journal_entries")));
        for (const platform::DocumentSnapshot &day : days.documents)
            for (const QVariant &v : day.data.value("entries").toList())
                ids.insert(StoragePrefs::entryId(v.toMap()));
        return ids;
    }

    // A write of the person's other computer, straight to the engine.
    void putElsewhere(const QString &path, const QVariantMap &data) {
        run(elsewhere->set(platform::DocumentStore::doc(path), data));
    }
    // Waits in real time until pred holds, the virtual clock going ten times as fast: the
    // engine's reconnection runs in real time.
    bool hear(const std::function<bool()> &pred, int realTimeoutMs = 30000) {
        QDeadlineTimer deadline(realTimeoutMs);
        while (!pred()) {
            if (deadline.hasExpired())
                return false;
            test::processEventsFor(10);
            const qint64 next = clock.msUntilNextTimer();
            if (next >= 0)
                clock.advance(std::min<qint64>(next, 100));
        }
        return true;
    }

    QString uid;
    std::shared_ptr<platform::DocumentStore> elsewhere;
#ifdef QM_TEST_CLOUD_ENGINE
    std::unique_ptr<test::TcpRelay> relay;
#endif
    test::FakeHttpServer model;
    std::unique_ptr<platform::EmbeddedBackend> backend;
    std::unique_ptr<HomeController> home;
};

TEST_P(HomeJournalEnginesTest, AnEntryDeletedElsewhereWhileClosedIsGoneAfterTheStartAndOneNeverSentStays) {
    const QDateTime at = clock.now().toUTC();
    const QString dayPath = StoragePrefs::journalDayPath(uid, StoragePrefs::dayKeyFor(at.addSecs(-3600)));
    const QVariantMap kept = analysedEntry("KEPT0001", at.addSecs(-7200));
    putElsewhere(dayPath, {{"entries", QVariantList{kept, analysedEntry("GONE0001", at.addSecs(-3600))}},
                           {"last_updated", at.addSecs(-3600)}});
    // Written here by an earlier run while the cloud could not be reached: only in the
    // local copy.
    platform::Platform::instance().preferences().setString(
        StoragePrefs::kEntriesKey,
        QString::fromUtf8(json::encode(QVariantList{analysedEntry("HEREONLY", at.addSecs(-600), "Kept only here")})));
    ASSERT_EQ(shownIds(start()), (QStringList{"HEREONLY", "GONE0001", "KEPT0001"}));
    home.reset();

    // While the program is closed, the other computer deletes an entry of the day.
    putElsewhere(dayPath, {{"entries", QVariantList{kept}}, {"last_updated", at.addSecs(-60)}});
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
        putElsewhere(StoragePrefs::journalDayPath(uid, StoragePrefs::dayKeyFor(date)),
                     {{"entries", QVariantList{analysedEntry(QString("DAY%1").arg(i, 5, 10, QChar('0')), date)}},
                      {"last_updated", date}});
    }
    HomeController &h = start();
    ASSERT_EQ(localIds().size(), days);
    const QString oldest = QString("DAY%1").arg(days - 1, 5, 10, QChar('0'));
    putElsewhere(StoragePrefs::journalDayPath(uid, StoragePrefs::dayKeyFor(at.addDays(-(days - 1)))),
                 {{"entries", QVariantList{}}, {"last_updated", at.addSecs(1)}});
    pass(2000);
    EXPECT_FALSE(localIds().contains(oldest)) << localIds().join(",").toStdString();
    EXPECT_EQ(localIds().size(), days - 1);
    EXPECT_EQ(h.storedEntryCount(), days - 1);
}

#ifdef QM_TEST_CLOUD_ENGINE
// On the cached engine: an entry written while the engine cannot be reached, and the
// program closed before it was sent; meanwhile the other computer deletes an entry of
// that day. At the next start the written entry reaches the engine and stays, the deleted
// one leaves once the day's confirmed version lacks it, and neither copy holds it again.
using HomeJournalOfflineTest = HomeJournalEnginesTest;

TEST_P(HomeJournalOfflineTest, AnEntryWrittenOfflineSurvivesTheStartThatTakesOutOneDeletedElsewhere) {
    const QDateTime at = clock.now().toUTC();
    const QString dayPath = StoragePrefs::journalDayPath(uid, StoragePrefs::dayKeyFor(at));
    const QVariantMap kept = analysedEntry("KEPT0001", at.addSecs(-120));
    putElsewhere(dayPath, {{"entries", QVariantList{kept, analysedEntry("GONE0001", at.addSecs(-60))}},
                           {"last_updated", at.addSecs(-60)}});
    ASSERT_EQ(shownIds(start()), (QStringList{"GONE0001", "KEPT0001"}));
    relay->refuse(true);
    relay->cutAll();
    run(home->processPromptAsync("Written while away"));
    pass(2000);
    ASSERT_EQ(home->entries().size(), 3);
    const QString away = shownIds(*home).first();
    ASSERT_FALSE(cloudIds().contains(away));
    home.reset();

    putElsewhere(dayPath, {{"entries", QVariantList{kept}}, {"last_updated", at.addSecs(1)}});
    relay->refuse(false);
    HomeController &h = start();
    EXPECT_TRUE(hear([&] { return cloudIds().contains(away) && !shownIds(h).contains("GONE0001"); }))
        << shownIds(h).join(",").toStdString();
    EXPECT_EQ(shownIds(h), (QStringList{away, "KEPT0001"}));
    EXPECT_EQ(localIds(), (QStringList{away, "KEPT0001"}));
    EXPECT_FALSE(cloudIds().contains("GONE0001"));
}

INSTANTIATE_TEST_SUITE_P(CachedEngine, HomeJournalOfflineTest, ::testing::Values(Engine::Cached),
                         [](const ::testing::TestParamInfo<Engine> &) { return std::string("Cached"); });
#endif

std::string engineName(const ::testing::TestParamInfo<Engine> &info) {
    switch (info.param) {
    case Engine::Embedded:
        return "Embedded";
    case Engine::Cloud:
        return "Cloud";
    case Engine::Cached:
        break;
    }
    return "Cached";
}

INSTANTIATE_TEST_SUITE_P(Engines, HomeJournalEnginesTest,
                         ::testing::Values(Engine::Embedded, Engine::Cloud, Engine::Cached), engineName);

} // namespace home_journal_engines_test
