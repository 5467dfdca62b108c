// The home controller's journal on the embedded stores and the embedded backend with a
// scripted model provider: an entry shown pending at once, analysed and saved; the
// duplicate guard; the 90 s time-out on the virtual clock; a retry under the same id;
// the sweep after a restart; no model; pages and loads that a newer state stops.

#include "features/journal/entry_detail_controller.h"
#include "features/main/controller/home_controller.h"

#include "app/features/main/chat_controller_fixture.h"
#include "common/storage_prefs/storage_prefs.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/kv/preferences_store.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/forwarding_document_store.h"

#include <QElapsedTimer>
#include <QFile>

using namespace qm;

namespace home_journal_test {

const QString kModelPath = QStringLiteral("/v1/chat/completions");

QVariantMap modelAnalysis(const QString &title) {
    QVariantList chakras;
    for (int i = 0; i < 7; ++i)
        chakras << QVariantMap{
            {"name", QString("C%1").arg(i)}, {"score", 0.5}, {"engaged", true}, {"explanation", "x"}};
    return {{"title", title},
            {"analysis", "Calm with a worry underneath."},
            {"chakras", chakras},
            {"next_moves", QVariantList{QVariantMap{{"text", "Plan Monday"}, {"kind", "reflect"}}}},
            {"keywords", QVariantList{"river", "Monday"}},
            {"emotions", QVariantList{"calm"}}};
}

QVariantMap completion(const QVariantMap &analysis) {
    return {{"choices", QVariantList{QVariantMap{
                            {"message", QVariantMap{{"role", "assistant"},
                                                    {"content", QString::fromUtf8(json::encode(analysis))}}}}}}};
}

class HomeJournalTest : public test::ChatStoreHelpers {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 150;
        uid = signIn(QStringLiteral("journal_%1@example.com").arg(test::currentTestName().toLower()));
        put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Ada"}}}});
        platform::EmbeddedBackendOptions options;
        options.modelFile = dir.filePath("model.json");
        options.contextFile = dir.filePath("context.md");
        options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        backend = std::make_unique<platform::EmbeddedBackend>(options);
        qputenv("QUILLMERE_API_BASE_URL", backend->baseUrl().toUtf8());
    }
    void TearDown() override {
        home.reset();
        backend.reset();
        qunsetenv("QUILLMERE_API_BASE_URL");
        ChatStoreHelpers::TearDown();
    }
    void setModel() {
        QFile file(dir.filePath("model.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json::encode(QVariantMap{{"base_url", model.baseUrl() + "/v1"}, {"model", "m"}}));
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
    HomeController &makeHome() {
        home = std::make_unique<HomeController>();
        until([&] { return home->hasCurrentAvatar(); });
        EXPECT_EQ(home->currentAvatarIdSync(), std::optional<QString>("av1"))
            << doc("users/" + uid).keys().join(",").toStdString();
        return *home;
    }
    QVariantList storedEntries() { return run(StoragePrefs::readJournalByAvatarCacheOnly(QStringLiteral("av1"))); }
    // Stores entries the way an earlier run of the program left them.
    void storeEntries(const QVariantList &maps) {
        platform::Platform::instance().preferences().setString(StoragePrefs::kEntriesKey,
                                                               QString::fromUtf8(json::encode(maps)));
    }
    static QVariantMap storedEntry(const QString &id, const QDateTime &date, const QString &title = "Old entry") {
        return {{"id", id},
                {"date", StoragePrefs::isoDateText(date)},
                {"title", title},
                {"entry", "text of " + id},
                {"analysis", "An analysis"},
                {"avatar_id", "av1"}};
    }

    QString uid;
    test::FakeHttpServer model;
    std::unique_ptr<platform::EmbeddedBackend> backend;
    std::unique_ptr<HomeController> home;
};

} // namespace home_journal_test

using namespace home_journal_test;

TEST_F(HomeJournalTest, AnEntryShowsPendingAtOnceThenItsAnalysisIsShownAndSaved) {
    setModel();
    model.route("POST", kModelPath).json(200, completion(modelAnalysis("River calm")));
    HomeController &h = makeHome();
    auto sending = h.processPromptAsync("Walked by the river, calm but\\ worried about Monday");
    ASSERT_EQ(h.entries().size(), 1);
    const Analysis pending = h.entries().first();
    EXPECT_TRUE(pending.isAnalysisPending());
    EXPECT_EQ(pending.title, "Analyzing your thoughts....");
    EXPECT_EQ(pending.entry, "Walked by the river, calm but worried about Monday");
    EXPECT_EQ(pending.avatarId, "av1");
    ASSERT_TRUE(pending.id);
    EXPECT_TRUE(QRegularExpression("^[A-Z0-9]{8}$").match(*pending.id).hasMatch());
    EXPECT_TRUE(h.isInFlight(*pending.id));
    EXPECT_TRUE(h.entryMaps().first().toMap().value("isPending").toBool());

    run(std::move(sending));
    ASSERT_EQ(h.entries().size(), 1);
    const Analysis done = h.entries().first();
    EXPECT_EQ(done.id, pending.id);
    EXPECT_EQ(done.title, "River calm");
    EXPECT_EQ(done.chakras->size(), 7);
    EXPECT_FALSE(h.isInFlight(*pending.id));
    EXPECT_EQ(h.keywordOccurrences(), (QVariantList{QVariantMap{{"title", "river"}, {"occurrence", 1}},
                                                    QVariantMap{{"title", "Monday"}, {"occurrence", 1}}}));
    // Saved locally under the avatar, and the model was asked with the cleaned text.
    const QVariantList stored = storedEntries();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().toMap().value("title"), "River calm");
    const auto asked = model.requestsTo(kModelPath);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(QString::fromUtf8(asked[0].body).contains("calm but worried"));
    // The new entry is counted as a usage event with its id.
    const auto usage = run(platform::Platform::instance().documents().query(
        platform::DocumentStore::collection("users/" + uid + "/usage")));
    bool counted = false;
    for (const auto &day : usage.documents) {
        const QString stored = QString::fromUtf8(json::encode(day.data));
        counted = counted || (stored.contains("journal_entry_made") && stored.contains(*pending.id));
    }
    EXPECT_TRUE(counted);
}

TEST_F(HomeJournalTest, AnEntryIsStoredWaitingForItsAnalysisSoAnEndBeforeTheAnalysisLosesNothing) {
    setModel();
    // The model takes its time: meanwhile the store already holds the entry, waiting, and
    // a program that ended now would find it (and analyse it) at its next start.
    bool asked = false;
    model.route("POST", kModelPath).handle([&](const test::RecordedRequest &) {
        asked = true;
        test::Response late = test::Response::json(200, completion(modelAnalysis("Kept")));
        // Long enough that the store is read while the answer is still on its way, on a
        // machine whose every core is busy.
        late.delayMs = 6000;
        return late;
    });
    HomeController &h = makeHome();
    auto sending = h.processPromptAsync("Written just before the end");
    // Waited for in real time: virtual time stands still while the server holds its
    // answer, so a wait on it would end only once the answer was in. The store is read
    // at once, seconds before the answer goes out.
    ASSERT_TRUE(test::waitUntil([&] { return asked; }, 60000));
    const QVariantList waiting = storedEntries();
    ASSERT_EQ(waiting.size(), 1);
    EXPECT_EQ(waiting.first().toMap().value("entry"), "Written just before the end");
    EXPECT_EQ(waiting.first().toMap().value("title"), "Analyzing your thoughts....");
    // The analysis then takes the waiting entry's place: one entry, analysed. Virtual
    // time is held while the answer is on its way (however long a busy machine takes to
    // deliver it), so the analysis's own time limit never ends it first.
    runWhileRealWorkGoesOn(std::move(sending));
    const QVariantList stored = storedEntries();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().toMap().value("title"), "Kept");
}

TEST_F(HomeJournalTest, TheSameTextWithinFiveMinutesSendsNothing) {
    setModel();
    model.route("POST", kModelPath).json(200, completion(modelAnalysis("Once")));
    HomeController &h = makeHome();
    run(h.processPromptAsync("Same words"));
    run(h.processPromptAsync("Same words"));
    EXPECT_EQ(h.entries().size(), 1);
    EXPECT_EQ(model.requestsTo(kModelPath).size(), 1);
    clock.advance(HomeController::kDuplicateWindowMs + 1000);
    run(h.processPromptAsync("Same words"));
    EXPECT_EQ(h.entries().size(), 2);
    EXPECT_EQ(model.requestsTo(kModelPath).size(), 2);
    EXPECT_NE(h.entries()[0].id, h.entries()[1].id);
}

// What the listeners are told, in order with the store: the analysed entry, its counts
// and the cleared failure mark are heard of once it is saved; an error item likewise.
TEST_F(HomeJournalTest, TheListenersHearOfTheOutcomeOnceItIsSaved) {
    struct Case {
        bool withModel;
        bool expectError;
    };
    // The failing case first: once a model is set it stays for the rest of the test.
    for (const Case &c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.withModel ? "analysed" : "failed");
        if (c.withModel) {
            setModel();
            model.route("POST", kModelPath).json(200, completion(modelAnalysis("River calm")));
        }
        HomeController &h = makeHome();
        QStringList events;
        QList<QVariantList> countsHeard;
        QList<QStringList> wrongHeard;
        QObject::connect(&platform::Platform::instance().preferences(), &platform::PreferencesStore::changed, &h,
                         [&](const QString &key) {
                             if (key == StoragePrefs::kEntriesKey)
                                 events << "store";
                         });
        QObject::connect(&h, &HomeController::changed, &h, [&] {
            events << "notify";
            countsHeard << h.keywordOccurrences();
            wrongHeard << h.wrongIds();
        });
        QObject::connect(&h, &HomeController::entriesChanged, &h, [&] { events << "shown"; });
        run(h.processPromptAsync("Walked by the river " + QString::number(int(c.withModel))));
        ASSERT_FALSE(h.entries().isEmpty());
        const QString id = *h.entries().first().id;
        EXPECT_EQ(h.entries().first().isError, c.expectError);
        // The pending row is heard of at once; then nothing until the outcome is stored.
        ASSERT_GE(events.size(), 4) << events.join(",").toStdString();
        EXPECT_EQ(events.mid(0, 2), QStringList({"shown", "notify"})) << events.join(",").toStdString();
        EXPECT_EQ(events.mid(events.size() - 3), QStringList({"store", "shown", "notify"}))
            << events.join(",").toStdString();
        EXPECT_EQ(events.count("notify"), 2) << events.join(",").toStdString();
        EXPECT_EQ(events.count("shown"), 2) << events.join(",").toStdString();
        QVariantMap stored;
        for (const QVariant &m : storedEntries()) {
            if (m.toMap().value("id") == id)
                stored = m.toMap();
        }
        if (c.expectError) {
            EXPECT_TRUE(wrongHeard.last().contains(id));
            EXPECT_EQ(stored.value("isError"), true);
        } else {
            EXPECT_FALSE(countsHeard.last().isEmpty());
            EXPECT_FALSE(wrongHeard.last().contains(id));
            EXPECT_EQ(stored.value("title"), "River calm");
        }
        home.reset();
    }
}

// Without a signed-in person the answers cannot be read: nothing is sent and the entry
// becomes an error item with its retry.
TEST_F(HomeJournalTest, WithNoOneSignedInNothingIsSentAndTheEntryFails) {
    setModel();
    model.route("POST", kModelPath).json(200, completion(modelAnalysis("Never")));
    HomeController &h = makeHome();
    signOutIfSignedIn();
    run(h.processPromptAsync("Nobody here"));
    ASSERT_EQ(h.entries().size(), 1);
    EXPECT_TRUE(h.entries().first().isError);
    EXPECT_TRUE(h.wrongIds().contains(*h.entries().first().id));
    EXPECT_TRUE(model.requestsTo(kModelPath).isEmpty());
}

TEST_F(HomeJournalTest, WithoutAModelTheEntryFailsAndARetryAnalysesItUnderTheSameId) {
    HomeController &h = makeHome();
    run(h.processPromptAsync("No model yet"));
    ASSERT_EQ(h.entries().size(), 1);
    const Analysis failed = h.entries().first();
    EXPECT_TRUE(failed.isError);
    EXPECT_EQ(failed.title, "Unable to analyze entry");
    EXPECT_EQ(failed.analysis, "Analysis failed. Tap retry to try again.");
    EXPECT_EQ(failed.entry, "No model yet");
    EXPECT_TRUE(h.wrongIds().contains(*failed.id));
    EXPECT_TRUE(h.entryMaps().first().toMap().value("isWrong").toBool());
    EXPECT_EQ(storedEntries().first().toMap().value("isError"), true);

    setModel();
    model.route("POST", kModelPath).json(200, completion(modelAnalysis("Now analysed")));
    clock.advance(60'000);
    EXPECT_TRUE(run(h.retryPrompt(*failed.id, *failed.entry, *failed.date, std::nullopt)));
    EXPECT_TRUE(h.entries().first().isAnalysisPending());
    until([&] { return !h.isInFlight(*failed.id); });
    ASSERT_EQ(h.entries().size(), 1);
    EXPECT_EQ(h.entries().first().id, failed.id);
    EXPECT_EQ(h.entries().first().date, failed.date);
    EXPECT_EQ(h.entries().first().title, "Now analysed");
    EXPECT_FALSE(h.wrongIds().contains(*failed.id));
    EXPECT_EQ(storedEntries().first().toMap().value("title"), "Now analysed");
    // The shown entry carries the avatar name it was saved with.
    EXPECT_EQ(storedEntries().first().toMap().value("avatar_name"), "Ada");
    EXPECT_EQ(h.entries().first().avatarName, std::optional<QString>("Ada"));
}

TEST_F(HomeJournalTest, AStuckRowTimesOutOnlyWhenNothingAnalysesItAndAnErrorRowTakesItsPictureBack) {
    HomeController &h = makeHome();
    run(h.processPromptAsync("No model yet"));
    ASSERT_EQ(h.entries().size(), 1);
    const Analysis failed = h.entries().first();
    ASSERT_TRUE(failed.isError);
    ASSERT_FALSE(failed.picture);

    // The lost picture comes back in memory only; the rest of the row stays.
    EXPECT_TRUE(h.restoreEntryPicture(*failed.id, "https://x/i.jpg"));
    const Analysis mended = h.entries().first();
    EXPECT_EQ(mended.picture, "https://x/i.jpg");
    EXPECT_EQ(mended.id, failed.id);
    EXPECT_EQ(mended.title, failed.title);
    EXPECT_EQ(mended.analysis, failed.analysis);
    EXPECT_TRUE(mended.isError);
    EXPECT_TRUE(storedEntries().first().toMap().value("picture").toString().isEmpty()) << "never stored";

    // A row whose analysis still runs is left alone.
    EXPECT_TRUE(run(h.retryPrompt(*failed.id, *failed.entry, *failed.date, std::nullopt)));
    ASSERT_TRUE(h.isInFlight(*failed.id));
    EXPECT_FALSE(h.timeOutStuckEntry(*failed.id, "No model yet", std::nullopt));
    EXPECT_TRUE(h.entries().first().isAnalysisPending());
    until([&] { return !h.isInFlight(*failed.id); });

    // The time-out row keeps the stuck row's id, date, readings and picture only.
    Analysis stuck;
    stuck.id = "temp_1_1009";
    stuck.date = QDateTime::fromMSecsSinceEpoch(1, Qt::UTC);
    stuck.chakras = QList<Chakra>{Chakra{QString("Loading"), {}, 0.0, {}, {}}};
    stuck.video = "https://x/v.mp4";
    stuck.avatarId = "av1";
    const Analysis out = HomeController::timeoutItemFor(stuck, "Sent text", QString("https://x/p.jpg"));
    EXPECT_EQ(out.id, stuck.id);
    EXPECT_EQ(out.date, stuck.date);
    EXPECT_EQ(out.title, "Unable to analyze entry");
    EXPECT_EQ(out.analysis, "Analysis timed out. Tap retry to try again.");
    EXPECT_EQ(out.entry, "Sent text");
    EXPECT_EQ(out.source, "MOBILE");
    EXPECT_EQ(out.picture, "https://x/p.jpg");
    EXPECT_EQ(out.chakras->size(), 1);
    EXPECT_TRUE(out.isError);
    EXPECT_FALSE(out.video || out.avatarId || out.transcript);
    stuck.picture = "https://x/own.jpg";
    EXPECT_EQ(HomeController::timeoutItemFor(stuck, "Sent text", QString("https://x/p.jpg")).picture,
              "https://x/own.jpg");
}

TEST_F(HomeJournalTest, ARetryWhileTheAnalysisRunsChangesNothingAndNinetySecondsFailIt) {
    // A backend that takes the entry and never answers.
    test::FakeHttpServer silentBackend;
    silentBackend.route("POST", "/journal").silent();
    qputenv("QUILLMERE_API_BASE_URL", silentBackend.baseUrl().toUtf8());
    HomeController &h = makeHome();
    auto sending = h.processPromptAsync("Slow one");
    const QString id = *h.entries().first().id;
    EXPECT_FALSE(run(h.retryPrompt(id, "Slow one", *h.entries().first().date, std::nullopt)));
    EXPECT_EQ(h.entries().size(), 1);
    const qint64 started = clock.elapsedMs();
    EXPECT_TRUE(test::waitUntil([&] { return silentBackend.requestsTo("/journal").size() == 1; }));
    // The list already holds the entry's own waiting row: it is no past entry of it.
    const QVariantMap sent = silentBackend.requestsTo("/journal").first().jsonMap();
    ASSERT_TRUE(sent.contains("past_entries"));
    EXPECT_TRUE(sent.value("past_entries").toList().isEmpty()) << json::encode(sent).toStdString();
    // Virtual time moves in the steps of the store's own timers: short idle waits.
    run(std::move(sending), 10);
    EXPECT_GE(clock.elapsedMs() - started, 90'000);
    EXPECT_TRUE(h.entries().first().isError);
    EXPECT_EQ(h.entries().first().id, id);
    EXPECT_FALSE(h.isInFlight(id));
    EXPECT_EQ(silentBackend.requestsTo("/journal").size(), 1);
}

TEST_F(HomeJournalTest, AfterARestartThePendingEntriesAreSentAgainOnce) {
    setModel();
    model.route("POST", kModelPath).json(200, completion(modelAnalysis("Swept")));
    const QDateTime at = clock.now().toUTC().addSecs(-3600);
    QVariantMap pending = storedEntry("PEND0001", at, "Analyzing your thoughts....");
    QVariantMap failed = storedEntry("FAIL0001", at.addSecs(-60), "Unable to analyze entry");
    failed.insert("isError", true);
    storeEntries({pending, failed, storedEntry("OKAY0001", at.addSecs(-120))});
    HomeController &h = makeHome();
    run(h.refreshEntries());
    until([&] { return model.requestsTo(kModelPath).size() == 1 && !h.isInFlight("PEND0001"); });
    EXPECT_EQ(h.entries().first().id, "PEND0001");
    EXPECT_EQ(h.entries().first().title, "Swept");
    EXPECT_EQ(h.wrongIds(), QStringList({"FAIL0001"}));
    // A second load of the same controller sweeps no more.
    run(h.refreshEntries());
    pass(200);
    EXPECT_EQ(model.requestsTo(kModelPath).size(), 1);
}

TEST_F(HomeJournalTest, PagesOfTenAndAnUnreadableEntryIsSkipped) {
    QVariantList maps;
    const QDateTime at = clock.now().toUTC();
    for (int i = 0; i < 23; ++i)
        maps << storedEntry(QString("E%1").arg(i, 7, 10, QChar('0')), at.addSecs(-60 * i));
    QVariantMap broken = storedEntry("BROKEN01", at.addSecs(-30));
    broken.insert("date", "the day after");
    maps.insert(1, broken);
    storeEntries(maps);
    HomeController &h = makeHome();
    run(h.refreshEntries());
    EXPECT_EQ(h.entries().size(), 10);
    EXPECT_TRUE(h.hasMoreEntries());
    EXPECT_EQ(h.storedEntryCount(), 23);
    h.loadMoreEntries();
    h.loadMoreEntries(); // while the first waits: one page
    EXPECT_TRUE(h.isLoadingMore());
    clock.advance(HomeController::kMoreDelayMs);
    EXPECT_EQ(h.entries().size(), 20);
    h.loadMoreEntries();
    clock.advance(HomeController::kMoreDelayMs);
    EXPECT_EQ(h.entries().size(), 23);
    EXPECT_FALSE(h.hasMoreEntries());
    h.loadMoreEntries();
    EXPECT_FALSE(h.isLoadingMore());
    // A refresh keeps as many pages as were shown.
    run(h.refreshEntries());
    EXPECT_EQ(h.entries().size(), 23);
}

TEST_F(HomeJournalTest, AStoredEntryThatDoesNotReadIsLoggedAndAnEditReachesAPageNotYetShown) {
    QVariantList maps;
    const QDateTime at = clock.now().toUTC();
    for (int i = 0; i < 15; ++i)
        maps << storedEntry(QString("E%1").arg(i, 7, 10, QChar('0')), at.addSecs(-60 * i));
    QVariantMap broken = maps[2].toMap();
    broken.insert("chakras", "not a list");
    maps[2] = broken;
    storeEntries(maps);
    QStringList lines;
    log::setPrintSink([&lines](const QString &line) { lines << line; });
    HomeController &h = makeHome();
    run(h.refreshEntries());
    log::setPrintSink({});
    EXPECT_EQ(h.storedEntryCount(), 15);
    QStringList ids;
    for (const Analysis &e : h.entries())
        ids << *e.id;
    EXPECT_EQ(ids.size(), 9);
    EXPECT_FALSE(ids.contains("E0000002"));
    EXPECT_FALSE(lines.filter("skipped a stored entry that does not read: \"chakras\" must be a list").isEmpty())
        << lines.join("\n").toStdString();

    // An edit of an entry on the second page, before that page is shown, is what the
    // page shows; its other fields stay as stored.
    Analysis edited;
    edited.id = "E0000011";
    edited.entry = "rewritten text";
    edited.editedAt = at.addSecs(5);
    h.adoptEditedEntry(edited);
    h.loadMoreEntries();
    clock.advance(HomeController::kMoreDelayMs);
    ASSERT_EQ(h.entries().size(), 14);
    const auto found = std::find_if(h.entries().begin(), h.entries().end(),
                                    [](const Analysis &e) { return e.id == QString("E0000011"); });
    ASSERT_NE(found, h.entries().end());
    EXPECT_EQ(found->entry, "rewritten text");
    EXPECT_TRUE(found->isEdited);
    EXPECT_EQ(found->editedAt, at.addSecs(5));
    EXPECT_EQ(found->title, "Old entry");
    EXPECT_EQ(found->analysis, "An analysis");
}

TEST_F(HomeJournalTest, AnEntrySentWhileTheStoreIsReadStaysShownWhenTheReadLands) {
    setModel();
    model.route("POST", kModelPath).silent();
    // Enough entries that their read on the worker is still under way when the entry
    // is sent.
    QVariantList maps;
    const QDateTime at = clock.now().toUTC().addSecs(-3600);
    for (int i = 0; i < 2000; ++i)
        maps << storedEntry(QString("E%1").arg(i, 7, 10, QChar('0')), at.addSecs(-60 * i));
    storeEntries(maps);
    HomeController &h = makeHome();
    run(h.refreshEntries());
    ASSERT_TRUE(test::settle(20'000));

    auto loading = h.getAllEntries();
    ASSERT_TRUE(test::waitUntil([] { return workerJobsRunning() > 0; }, 20'000));
    ASSERT_TRUE(h.submitEntry("Written while the journal was read"));
    run(std::move(loading));
    ASSERT_FALSE(h.entries().isEmpty());
    EXPECT_EQ(h.entries().first().entry, "Written while the journal was read");
    EXPECT_TRUE(h.entries().first().isAnalysisPending());
    EXPECT_EQ(h.entries().at(1).id, "E0000000");
}

TEST_F(HomeJournalTest, ALoadStopsWhenTheAvatarChangesOrThePersonSignsOut) {
    setModel();
    model.route("POST", kModelPath).json(200, completion(modelAnalysis("Swept")));
    storeEntries({storedEntry("PEND0001", clock.now().toUTC(), "Analyzing your thoughts....")});
    HomeController &h = makeHome();
    // The stored entries show at once; the background sync waits for the next turn.
    auto loading = h.getAllEntries();
    run(std::move(loading));
    ASSERT_EQ(h.entries().size(), 1);
    // Another avatar before the sync runs: the old load stops, nothing is swept.
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av2"}, {"name", "Bo"}}}});
    until([&] { return h.currentAvatarIdSync() == std::optional<QString>("av2"); });
    pass(300);
    EXPECT_TRUE(model.requestsTo(kModelPath).isEmpty());
    // The new avatar's own load shows its entries (none).
    EXPECT_TRUE(h.entries().isEmpty());

    // Signed out: a load changes nothing.
    QVariantMap other = storedEntry("AV2ENTRY", clock.now().toUTC());
    other.insert("avatar_id", "av2");
    storeEntries({other});
    signOutIfSignedIn();
    run(h.getAllEntries());
    pass(300);
    EXPECT_TRUE(h.entries().isEmpty());
    EXPECT_TRUE(model.requestsTo(kModelPath).isEmpty());
}

TEST_F(HomeJournalTest, DeviceEntriesOfTheAvatarJoinTheList) {
    const QDateTime at = clock.now().toUTC();
    storeEntries({storedEntry("J0000001", at.addSecs(-600)), storedEntry("SAME0001", at.addSecs(-900))});
    QVariantMap mine = storedEntry("DEV00001", at.addSecs(-60));
    mine.insert("source", "DEVICE");
    QVariantMap other = storedEntry("DEV00002", at);
    other.insert("avatar_id", "someone");
    QVariantMap replacing = storedEntry("SAME0001", at.addSecs(-900), "From the device");
    platform::Platform::instance().preferences().setString(
        StoragePrefs::deviceEntriesKey(uid), QString::fromUtf8(json::encode(QVariantList{mine, other, replacing})));
    HomeController &h = makeHome();
    run(h.refreshEntries());
    QStringList ids;
    for (const Analysis &e : h.entries())
        ids << *e.id;
    EXPECT_EQ(ids, QStringList({"DEV00001", "J0000001", "SAME0001"}));
    EXPECT_EQ(h.entries().last().title, "From the device");
}

// Another computer of the person adds an entry while the journal is open: it shows
// without a load, pushed by the store; this controller's own save comes back through the
// same listener and syncs nothing more.
TEST_F(HomeJournalTest, AnEntryWrittenElsewhereShowsWhileTheJournalIsOpenAndAnOwnSaveSyncsNothing) {
    setModel();
    model.route("POST", kModelPath).json(200, completion(modelAnalysis("River calm")));
    HomeController &h = makeHome();
    run(h.refreshEntries());
    QStringList printed;
    log::setPrintSink([&](const QString &line) { printed << line; });
    run(h.processPromptAsync("Walked by the river"));
    pass(2000);
    EXPECT_FALSE(printed.join('\n').contains("changed elsewhere")) << printed.join('\n').toStdString();
    ASSERT_EQ(h.entries().size(), 1);

    // The other computer's entry lands in the same day's document.
    const auto days = run(platform::Platform::instance().documents().query(
        platform::DocumentStore::collection("users/" + uid + "/journal_entries")));
    ASSERT_EQ(days.size(), 1);
    QVariantMap laptop = modelAnalysis("Written on the laptop");
    laptop.insert("id", "LAPTOP01");
    laptop.insert("entry", "A few lines from the other desk");
    laptop.insert("avatar_id", "av1");
    laptop.insert("encrypted", false);
    laptop.insert("date", Clock::instance().now().toUTC().addSecs(60).toString(Qt::ISODateWithMs));
    QVariantMap day = days.documents.first().data;
    day.insert("entries", day.value("entries").toList() << laptop);
    put(days.documents.first().path, day);
    EXPECT_TRUE(until([&] {
        return std::any_of(h.entries().cbegin(), h.entries().cend(),
                           [](const Analysis &e) { return e.id == QStringLiteral("LAPTOP01"); });
    }));
    EXPECT_EQ(h.entries().size(), 2);
    EXPECT_TRUE(printed.join('\n').contains("changed elsewhere"));
    log::setPrintSink({});
}

// Another computer of the person deletes an entry while the journal is open: it leaves
// the list and the local copy, pushed by the store. An entry kept only here (written
// by an earlier run, its cloud write never made) is no entry of the cloud's days and
// stays.
namespace {

// The ids of the entries the journal shows, in its order.
QStringList idsShownBy(const HomeController &home) {
    QStringList ids;
    for (const Analysis &e : home.entries())
        ids << e.id.value_or(QString());
    return ids;
}

} // namespace

TEST_F(HomeJournalTest, AnEntryDeletedElsewhereLeavesTheOpenJournalAndOneNeverSentStays) {
    setModel();
    model.route("POST", kModelPath).json(200, completion(modelAnalysis("River calm")));
    const QDateTime at = clock.now().toUTC();
    storeEntries({storedEntry("HEREONLY", at.addSecs(-3600), "Kept only here")});
    HomeController &h = makeHome();
    run(h.refreshEntries());
    run(h.processPromptAsync("Walked by the river"));
    run(h.processPromptAsync("Rain on the window"));
    pass(2000);
    const auto shownIds = [&] { return idsShownBy(h); };
    ASSERT_EQ(h.entries().size(), 3) << shownIds().join(",").toStdString();
    const auto days = run(platform::Platform::instance().documents().query(
        platform::DocumentStore::collection("users/" + uid + "/journal_entries")));
    ASSERT_EQ(days.size(), 1);
    QVariantMap day = days.documents.first().data;
    // The day holds each entry as it waited and as it was analysed.
    QVariantList entries = day.value("entries").toList();
    QStringList cloudIds;
    for (const QVariant &v : entries)
        if (!cloudIds.contains(StoragePrefs::entryId(v.toMap())))
            cloudIds << StoragePrefs::entryId(v.toMap());
    ASSERT_EQ(cloudIds.size(), 2);
    const QString gone = cloudIds.first();
    const QString kept = cloudIds.last();

    // The other computer deletes one entry from the day's document.
    entries.removeIf([&](const QVariant &v) { return StoragePrefs::entryId(v.toMap()) == gone; });
    day.insert("entries", entries);
    put(days.documents.first().path, day);
    EXPECT_TRUE(until([&] { return !shownIds().contains(gone); })) << shownIds().join(",").toStdString();
    EXPECT_TRUE(shownIds().contains(kept));
    EXPECT_TRUE(shownIds().contains("HEREONLY"));
    QStringList stored;
    for (const QVariant &v : storedEntries())
        stored << StoragePrefs::entryId(v.toMap());
    EXPECT_FALSE(stored.contains(gone)) << stored.join(",").toStdString();
    EXPECT_TRUE(stored.contains(kept));
    EXPECT_TRUE(stored.contains("HEREONLY"));
    // A load reads the local copy again: the entry does not come back.
    run(h.refreshEntries());
    pass(2000);
    EXPECT_FALSE(shownIds().contains(gone)) << shownIds().join(",").toStdString();
    EXPECT_EQ(shownIds().size(), 2);
}

namespace home_journal_test {

// The journal's listener as the cloud cache shows it while this computer's writes wait
// for the engine: every day's snapshot holds writes not yet confirmed.
class WaitingWrites : public test::ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    platform::ListenerRegistration listen(const platform::Query &q, platform::QuerySnapshotCallback n,
                                          platform::SnapshotErrorCallback e) override {
        return m_inner->listen(
            q,
            [waiting = waiting, n = std::move(n)](const platform::QuerySnapshot &snapshot) {
                platform::QuerySnapshot shown = snapshot;
                for (platform::DocumentSnapshot &d : shown.documents)
                    d.metadata.hasPendingWrites = *waiting;
                n(shown);
            },
            std::move(e));
    }
    std::shared_ptr<bool> waiting = std::make_shared<bool>(false);
};

} // namespace home_journal_test

// While a day holds a write of this computer the engine has not confirmed, its snapshot
// is no word of the engine's: an entry gone from it stays until the day's confirmed
// version lacks it too, and the entry written here and not yet sent is never taken out.
TEST_F(HomeJournalTest, ADeletionElsewhereWaitsForTheDaysConfirmedVersionAndTheUnsentEntryStays) {
    auto store = std::make_shared<WaitingWrites>(std::make_shared<platform::SqliteDocumentStore>(dir.filePath("held")));
    platform::Platform::instance().setDocuments(store);
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Ada"}}}});
    setModel();
    model.route("POST", kModelPath).json(200, completion(modelAnalysis("River calm")));
    HomeController &h = makeHome();
    run(h.refreshEntries());
    run(h.processPromptAsync("Walked by the river"));
    run(h.processPromptAsync("Rain on the window"));
    pass(2000);
    const auto shownIds = [&] { return idsShownBy(h); };
    const QStringList sent = shownIds();
    ASSERT_EQ(sent.size(), 2);

    // This computer writes an entry the engine has not confirmed yet.
    *store->waiting = true;
    run(h.processPromptAsync("Written while away"));
    pass(2000);
    ASSERT_EQ(h.entries().size(), 3);
    QString unsent;
    for (const QString &id : shownIds())
        if (!sent.contains(id))
            unsent = id;
    ASSERT_TRUE(h.unsentIds().contains(unsent)) << QStringList(h.unsentIds().values()).join(",").toStdString();

    // The other computer deletes the first entry; the day still waits for this one's write.
    const QString gone = sent.last();
    const auto days = run(platform::Platform::instance().documents().query(
        platform::DocumentStore::collection("users/" + uid + "/journal_entries")));
    ASSERT_EQ(days.size(), 1);
    QVariantMap day = days.documents.first().data;
    QVariantList entries = day.value("entries").toList();
    entries.removeIf([&](const QVariant &v) { return StoragePrefs::entryId(v.toMap()) == gone; });
    day.insert("entries", entries);
    put(days.documents.first().path, day);
    pass(2000);
    EXPECT_TRUE(shownIds().contains(gone)) << shownIds().join(",").toStdString();
    EXPECT_TRUE(shownIds().contains(unsent));

    // The engine confirms the day: the deleted entry goes, the one written here stays.
    *store->waiting = false;
    day.insert("touched", true);
    put(days.documents.first().path, day);
    EXPECT_TRUE(until([&] { return !shownIds().contains(gone); })) << shownIds().join(",").toStdString();
    EXPECT_TRUE(shownIds().contains(unsent));
    QStringList stored;
    for (const QVariant &v : storedEntries())
        stored << StoragePrefs::entryId(v.toMap());
    EXPECT_FALSE(stored.contains(gone)) << stored.join(",").toStdString();
    EXPECT_TRUE(stored.contains(unsent));
    EXPECT_EQ(stored.size(), 2);
}

TEST(HomeJournalContext, LinesOfPastEntries) {
    Analysis a = Analysis::fromJson(
        {{"id", "A"},
         {"date", "2025-03-01T14:05:09.123"},
         {"entry", "Walked"},
         {"analysis", "Calm"},
         {"next_move", "Rest"},
         {"chakras", QVariantList{QVariantMap{{"name", "Loading"}, {"score", 0.0}},
                                  QVariantMap{{"name", "Heart"}, {"score", 0.5}, {"explanation", QString(150, 'e')}},
                                  QVariantMap{{"name", "Root"}}}}});
    EXPECT_EQ(HomeController::contextLine(a), "Walked - 2025-03-01 14:05:09.123 [Past Analysis: Calm] [Next Move: Rest]"
                                              " [Chakras: Heart: 0.50 - " +
                                                  QString(100, 'e') + "... | Root: 0.00]");
    a.analysis = QString();
    EXPECT_EQ(HomeController::contextLine(a), "Walked - 2025-03-01 14:05:09.123");
    a.date.reset();
    EXPECT_FALSE(HomeController::contextLine(a));

    QList<Analysis> many;
    for (int i = 0; i < 80; ++i)
        many << Analysis::fromJson({{"id", QString::number(i)}, {"date", "2025-03-01T10:00:00Z"}, {"entry", "x"}});
    EXPECT_EQ(HomeController::pastEntriesContext(many).size(), 50);
}

TEST(HomeJournalContext, ErrorItemKeepsTheEntrysMedia) {
    Analysis e = Analysis::fromJson({{"id", "A"}, {"picture", "https://x/p.jpg"}, {"avatar_id", "av1"}});
    const Analysis item = HomeController::errorItemFor(e, "typed");
    EXPECT_EQ(item.picture, e.picture);
    EXPECT_EQ(item.avatarId, "av1");
    EXPECT_EQ(item.source, "MOBILE");
    EXPECT_TRUE(item.isError);
    EXPECT_FALSE(item.isAnalysisPending());
    EXPECT_EQ(item.entry, "typed");
    QSet<QString> ids;
    for (int i = 0; i < 200; ++i) {
        const QString id = HomeController::generateId();
        EXPECT_TRUE(QRegularExpression("^[A-Z0-9]{8}$").match(id).hasMatch()) << id.toStdString();
        ids.insert(id);
    }
    EXPECT_GT(ids.size(), 190);
}

TEST_F(HomeJournalTest, AMoveShowsAtOnceIsPutBackOnARefusalAndStoredOnceAccepted) {
    QVariantMap entry = storedEntry("MOVE0001", clock.now().toUTC());
    entry.insert("next_moves", QVariantList{QVariantMap{{"id", "m1"}, {"text", "Walk"}},
                                            QVariantMap{{"id", "m2"}, {"text", "Call Sam"}}});
    storeEntries({entry});
    test::FakeHttpServer refusing;
    refusing.route("POST", "/journal/move/MOVE0001").json(500, QVariantMap{{"detail", "down"}});
    qputenv("QUILLMERE_API_BASE_URL", refusing.baseUrl().toUtf8());
    HomeController &h = makeHome();
    run(h.getAllEntries());
    auto marking = h.setMoveStatus("MOVE0001", "m1", "done");
    EXPECT_TRUE(h.entries().first().nextMoves->at(0).isDone()); // at once
    HomeController::MoveAnswer answer = run(std::move(marking));
    EXPECT_FALSE(answer.accepted);
    EXPECT_FALSE(h.entries().first().nextMoves->at(0).isDone()); // put back
    EXPECT_NE(storedEntries().first().toMap().value("next_moves").toList()[0].toMap().value("status"), "done");
    EXPECT_EQ(refusing.requestsTo("/journal/move/MOVE0001").first().jsonMap(),
              (QVariantMap{{"status", "done"}, {"source", "app"}, {"move_id", "m1"}}));

    // The embedded backend takes it: done, and stored.
    qputenv("QUILLMERE_API_BASE_URL", backend->baseUrl().toUtf8());
    answer = run(h.setMoveStatus("MOVE0001", "m1", "done"));
    EXPECT_TRUE(answer.accepted);
    EXPECT_TRUE(answer.newlyDone);
    EXPECT_TRUE(answer.newlyCompleted);
    EXPECT_TRUE(h.entries().first().nextMoves->at(0).isDone());
    EXPECT_EQ(storedEntries().first().toMap().value("next_moves").toList()[0].toMap().value("status"), "done");
    // After a restart the move is still done.
    home.reset();
    HomeController &again = makeHome();
    run(again.getAllEntries());
    EXPECT_TRUE(again.entries().first().nextMoves->at(0).isDone());
}

TEST_F(HomeJournalTest, TheEntryPageSetsAMoveAsideBringsItBackAndShowsTheLineOfAMadeMove) {
    QVariantMap entry = storedEntry("MOVE0002", clock.now().toUTC());
    entry.insert("next_moves", QVariantList{QVariantMap{{"id", "m1"}, {"text", "Walk"}, {"kind", "ship"}},
                                            QVariantMap{{"id", "m2"}, {"text", "Call Sam"}, {"kind", "other"}}});
    storeEntries({entry});
    qputenv("QUILLMERE_API_BASE_URL", backend->baseUrl().toUtf8());
    HomeController &h = makeHome();
    run(h.getAllEntries());
    EntryDetailController detail;
    detail.attach(std::shared_ptr<HomeController>(&h, [](HomeController *) {}));
    detail.setEntryId("MOVE0002");
    auto move = [&](int i) { return detail.moves().at(i).toMap(); };
    ASSERT_EQ(detail.moves().size(), 2);
    EXPECT_EQ(move(0).value("label"), "SHIP IT");
    EXPECT_EQ(move(1).value("label"), "REFLECT");
    EXPECT_EQ(detail.doneCaption(), QString());

    // Skip sets it aside; "Bring it back" opens it again.
    detail.setMoveStatus("m2", "dismissed");
    ASSERT_TRUE(until([&] { return !move(1).value("inFlight").toBool(); }));
    EXPECT_EQ(move(1).value("label"), "SET ASIDE");
    EXPECT_TRUE(move(1).value("dismissed").toBool());
    EXPECT_FALSE(move(1).value("offered").toBool());
    detail.setMoveStatus("m2", "open");
    ASSERT_TRUE(until([&] { return !move(1).value("inFlight").toBool() && move(1).value("status") == "open"; }));

    // Made for the first time: the backend's line, and the count of moves made.
    detail.setMoveStatus("m1", "done");
    ASSERT_TRUE(until([&] { return !move(0).value("inFlight").toBool(); }));
    EXPECT_EQ(move(0).value("label"), "MADE");
    EXPECT_EQ(move(0).value("doneLine"), EntryDetailController::kDefaultDoneLine);
    EXPECT_EQ(detail.doneCaption(), "1 of 2 made");
    // Undone and made again: the backend no longer counts it as new, the default line shows.
    detail.setMoveStatus("m1", "open");
    ASSERT_TRUE(until([&] { return !move(0).value("inFlight").toBool() && move(0).value("status") == "open"; }));
    EXPECT_EQ(move(0).value("doneLine"), QString());
    detail.setMoveStatus("m2", "done");
    ASSERT_TRUE(until([&] { return !move(1).value("inFlight").toBool(); }));
    EXPECT_EQ(move(1).value("doneLine").toString().isEmpty(), false);
    detail.setMoveStatus("m2", "later");
    EXPECT_FALSE(move(1).value("inFlight").toBool());
}

TEST_F(HomeJournalTest, AMoveOnTheListMakesACardDueThen) {
    QVariantMap entry = storedEntry("LIST0001", clock.now().toUTC());
    entry.insert("next_moves", QVariantList{QVariantMap{{"id", "m1"}, {"text", "Call Sam"}, {"when", "tonight"}}});
    storeEntries({entry});
    // The backend finds the move's text in the person's stored journal.
    put("users/" + uid + "/journal_entries/2026-12-01", {{"entries", QVariantList{entry}}});
    HomeController &h = makeHome();
    run(h.getAllEntries());
    const QDateTime due = clock.now().toUTC().addDays(1);
    const HomeController::MoveAnswer answer = run(h.addMoveToList("LIST0001", "m1", due, true));
    ASSERT_TRUE(answer.accepted) << answer.detail.toStdString();
    const auto cards = run(platform::Platform::instance().documents().query(
        platform::DocumentStore::collection("users/" + uid + "/loops")));
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards.documents.first().data.value("text"), "Call Sam");
    EXPECT_EQ(cards.documents.first().data.value("due_at"), StoragePrefs::isoDateText(due));
    EXPECT_TRUE(h.entries().first().nextMoves->at(0).listed);
    // The backend's timing hint is the move's own; the due time lives on the card.
    EXPECT_EQ(h.entries().first().nextMoves->at(0).when, "tonight");
    EXPECT_TRUE(storedEntries().first().toMap().value("next_moves").toList()[0].toMap().value("listed").toBool());
}

TEST_F(HomeJournalTest, EveryTwoHundredStatusIsAnAnswerAndTheFirstMoveIsMirrored) {
    QVariantMap entry = storedEntry("MOVE0003", clock.now().toUTC());
    entry.insert("next_move_status", "open");
    entry.insert("next_moves", QVariantList{QVariantMap{{"id", "m1"}, {"text", "Walk"}, {"when", "tonight"}},
                                            QVariantMap{{"id", "m2"}, {"text", "Call Sam"}}});
    storeEntries({entry});
    test::FakeHttpServer backendFake;
    backendFake.route("POST", "/journal/move/MOVE0003")
        .json(201, QVariantMap{{"move_newly_done", true}, {"newly_completed", false}})
        .respond(204)
        .respond(299)
        .json(300, QVariantMap{});
    backendFake.route("POST", "/journal/move/MOVE0003/list").json(202, QVariantMap{});
    qputenv("QUILLMERE_API_BASE_URL", backendFake.baseUrl().toUtf8());
    HomeController &h = makeHome();
    run(h.getAllEntries());
    auto first = [&] { return h.entries().first(); };

    HomeController::MoveAnswer answer = run(h.setMoveStatus("MOVE0003", "m1", "done")); // 201
    EXPECT_TRUE(answer.accepted);
    EXPECT_TRUE(answer.newlyDone);
    EXPECT_FALSE(answer.newlyCompleted);
    EXPECT_EQ(first().nextMoveStatus, "done"); // the first move of the list is mirrored
    EXPECT_EQ(storedEntries().first().toMap().value("next_move_status"), "done");

    answer = run(h.setMoveStatus("MOVE0003", "m2", "dismissed")); // 204
    EXPECT_TRUE(answer.accepted);
    EXPECT_EQ(first().nextMoves->at(1).status, "dismissed");
    EXPECT_EQ(first().nextMoveStatus, "done"); // only the first move is mirrored

    EXPECT_TRUE(run(h.setMoveStatus("MOVE0003", "m1", "open")).accepted); // 299
    EXPECT_EQ(first().nextMoveStatus, "open");
    EXPECT_FALSE(run(h.setMoveStatus("MOVE0003", "m1", "done")).accepted); // 300
    EXPECT_EQ(first().nextMoves->at(0).status, "open");
    EXPECT_EQ(first().nextMoveStatus, "open");

    const QDateTime due = clock.now().toUTC().addDays(1);
    answer = run(h.addMoveToList("MOVE0003", "m1", due, false)); // 202
    EXPECT_TRUE(answer.accepted);
    EXPECT_TRUE(first().nextMoves->at(0).listed);
    EXPECT_EQ(first().nextMoves->at(0).when, "tonight");
    // The list call carries the move and its due time, nothing else.
    EXPECT_EQ(backendFake.requestsTo("/journal/move/MOVE0003/list").first().jsonMap(),
              (QVariantMap{{"move_id", "m1"}, {"due_at", StoragePrefs::isoDateText(due)}, {"has_time", false}}));
}

TEST_F(HomeJournalTest, ARefusalTakesBackOnlyItsOwnMoveAndOnlyWhileThePageIsOpen) {
    QVariantMap entry = storedEntry("MOVE0004", clock.now().toUTC());
    entry.insert("next_move_status", "open");
    entry.insert("next_moves", QVariantList{QVariantMap{{"id", "m1"}, {"text", "Walk"}},
                                            QVariantMap{{"id", "m2"}, {"text", "Call Sam"}}});
    storeEntries({entry});
    test::FakeHttpServer backendFake;
    // The first move's refusal comes late, after the second move was accepted.
    backendFake.route("POST", "/journal/move/MOVE0004").handle([](const test::RecordedRequest &r) {
        if (r.jsonMap().value("move_id") == "m2")
            return test::Response::json(200, QVariantMap{});
        test::Response late = test::Response::json(500, QVariantMap{{"detail", "down"}});
        late.delayMs = 600;
        return late;
    });
    qputenv("QUILLMERE_API_BASE_URL", backendFake.baseUrl().toUtf8());
    HomeController &h = makeHome();
    run(h.getAllEntries());
    auto first = [&] { return h.entries().first(); };

    auto refused = h.setMoveStatus("MOVE0004", "m1", "done");
    auto accepted = h.setMoveStatus("MOVE0004", "m2", "done");
    EXPECT_TRUE(run(std::move(accepted)).accepted);
    EXPECT_FALSE(run(std::move(refused)).accepted);
    EXPECT_EQ(first().nextMoves->at(0).status, "open");
    EXPECT_EQ(first().nextMoveStatus, "open");
    EXPECT_EQ(first().nextMoves->at(1).status, "done"); // not taken back with the other
    // The second move's acceptance stored the first one as it was before its refused change.
    const QVariantMap stored = storedEntries().first().toMap();
    EXPECT_EQ(stored.value("next_moves").toList()[0].toMap().value("status"), "open");
    EXPECT_EQ(stored.value("next_moves").toList()[1].toMap().value("status"), "done");
    EXPECT_EQ(stored.value("next_move_status"), "open");

    // The page that asked has closed: the refusal takes nothing back.
    EXPECT_FALSE(run(h.setMoveStatus("MOVE0004", "m1", "dismissed", [] { return false; })).accepted);
    EXPECT_EQ(first().nextMoves->at(0).status, "dismissed");
    EXPECT_EQ(first().nextMoveStatus, "dismissed");
    // The accepted move was stored.
    EXPECT_EQ(storedEntries().first().toMap().value("next_moves").toList()[1].toMap().value("status"), "done");
    // A later accepted change stores the refused one as it was last stored, not as shown.
    EXPECT_TRUE(run(h.setMoveStatus("MOVE0004", "m2", "open")).accepted);
    const QVariantMap later = storedEntries().first().toMap();
    EXPECT_EQ(later.value("next_moves").toList()[0].toMap().value("status"), "open");
    EXPECT_EQ(later.value("next_moves").toList()[1].toMap().value("status"), "open");
    EXPECT_EQ(later.value("next_move_status"), "open");
    EXPECT_EQ(first().nextMoves->at(0).status, "dismissed");

    // Through the entry page: closed while its request is out, the move stays as marked.
    {
        auto detail = std::make_unique<EntryDetailController>();
        detail->attach(std::shared_ptr<HomeController>(&h, [](HomeController *) {}));
        detail->setEntryId("MOVE0004");
        detail->setMoveStatus("m1", "open");
        EXPECT_EQ(first().nextMoves->at(0).status, "open"); // at once
        ASSERT_TRUE(backendFake.waitForRequests(5));
    }
    ASSERT_TRUE(test::settle()); // the late refusal has come and gone
    EXPECT_EQ(backendFake.requestsTo("/journal/move/MOVE0004").size(), 5);
    EXPECT_EQ(first().nextMoves->at(0).status, "open");
    EXPECT_EQ(first().nextMoveStatus, "open");
    EXPECT_EQ(backendFake.requestsTo("/journal/move/MOVE0004").last().jsonMap().value("source"), "app");

    // The desktop pane says it is the desktop, and its refused change is put back even
    // after the pane has gone.
    {
        auto detail = std::make_unique<EntryDetailController>();
        detail->setProperty("source", "desktop");
        detail->setProperty("rollsBackWhenGone", true);
        detail->attach(std::shared_ptr<HomeController>(&h, [](HomeController *) {}));
        detail->setEntryId("MOVE0004");
        detail->setMoveStatus("m1", "done");
        EXPECT_EQ(first().nextMoves->at(0).status, "done"); // at once
        EXPECT_EQ(first().nextMoveStatus, "done");
        ASSERT_TRUE(backendFake.waitForRequests(6));
    }
    ASSERT_TRUE(until([&] { return first().nextMoves->at(0).status == "open"; }));
    EXPECT_EQ(first().nextMoveStatus, "open");
    EXPECT_EQ(backendFake.requestsTo("/journal/move/MOVE0004").last().jsonMap(),
              (QVariantMap{{"status", "done"}, {"source", "desktop"}, {"move_id", "m1"}}));
}

TEST_F(HomeJournalTest, ALateAnswerForTheEntryShownBeforeLeavesTheNextEntrysMovesAlone) {
    QVariantMap one = storedEntry("MOVE0005", clock.now().toUTC());
    one.insert("next_moves", QVariantList{QVariantMap{{"id", "m1"}, {"text", "Walk"}}});
    QVariantMap two = storedEntry("MOVE0006", clock.now().toUTC().addSecs(-60));
    two.insert("next_moves", QVariantList{QVariantMap{{"id", "m1"}, {"text", "Call Sam"}}});
    storeEntries({one, two});
    test::FakeHttpServer backendFake;
    backendFake.route("POST", "/journal/move/MOVE0005").json(500, QVariantMap{}).delayed(300);
    backendFake.route("POST", "/journal/move/MOVE0006").json(200, QVariantMap{}).delayed(2000);
    qputenv("QUILLMERE_API_BASE_URL", backendFake.baseUrl().toUtf8());
    HomeController &h = makeHome();
    run(h.refreshEntries()); // with the cloud's merge, which reads the entries anew
    EntryDetailController detail;
    detail.setProperty("source", "desktop");
    detail.setProperty("rollsBackWhenGone", true);
    detail.attach(std::shared_ptr<HomeController>(&h, [](HomeController *) {}));
    detail.setEntryId("MOVE0005");
    detail.setMoveStatus("m1", "done");
    // The pane goes on to the next entry and marks its move of the same id.
    detail.setEntryId("MOVE0006");
    detail.setMoveStatus("m1", "done");
    auto entryOf = [&](const QString &id) {
        for (const Analysis &e : h.entries())
            if (e.id == id)
                return e;
        return Analysis();
    };
    EXPECT_EQ(entryOf("MOVE0006").nextMoves->at(0).status, "done"); // at once
    ASSERT_TRUE(backendFake.waitForRequests(2));
    // The first entry's refusal puts its own move back and nothing else (waited for in
    // real time, while the second answer is still held).
    auto answered = [&] { return entryOf("MOVE0005").nextMoves->at(0).status == "open"; };
    QElapsedTimer waited;
    waited.start();
    while (!answered() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    ASSERT_TRUE(answered());
    EXPECT_EQ(entryOf("MOVE0006").nextMoves->at(0).status, "done");
    EXPECT_TRUE(detail.moves().at(0).toMap().value("inFlight").toBool()); // still waiting for its own answer
    ASSERT_TRUE(until([&] { return !detail.moves().at(0).toMap().value("inFlight").toBool(); }));
    EXPECT_EQ(entryOf("MOVE0006").nextMoves->at(0).status, "done");
}

TEST_F(HomeJournalTest, AListingWithoutAnAnswerOrRefusedSaysWhyAndTheSingleMoveStaysOnTheList) {
    QVariantMap entry = storedEntry("LIST0002", clock.now().toUTC());
    entry.insert("next_move", "Walk round the block");
    storeEntries({entry});
    qputenv("QUILLMERE_API_BASE_URL", "http://127.0.0.1:1"); // nothing listens there
    HomeController &h = makeHome();
    run(h.getAllEntries());
    EntryDetailController detail;
    detail.attach(std::shared_ptr<HomeController>(&h, [](HomeController *) {}));
    detail.setEntryId("LIST0002");
    QStringList messages;
    QObject::connect(&detail, &EntryDetailController::listFailed, [&](const QString &m) { messages << m; });
    auto move = [&] { return detail.moves().at(0).toMap(); };
    const QVariantMap pick{{"due_at", StoragePrefs::isoDateText(clock.now().toUTC().addDays(1))}, {"has_time", true}};
    auto listOnce = [&] {
        detail.addMoveToList("m1", pick);
        EXPECT_TRUE(move().value("listed").toBool()); // at once
        EXPECT_TRUE(move().value("inFlight").toBool());
        return until([&] { return !move().value("inFlight").toBool(); });
    };

    ASSERT_TRUE(listOnce());
    ASSERT_EQ(messages, QStringList{"Could not add it to your list. Try again."});
    EXPECT_FALSE(move().value("listed").toBool());

    test::FakeHttpServer backendFake;
    backendFake.route("POST", "/journal/move/LIST0002/list")
        .json(400, QVariantMap{{"detail", "  Too many reminders today  "}})
        .json(400, QVariantMap{{"detail", 5}})
        .json(409, QVariantMap{{"detail", "   "}})
        .respond(500, "not json")
        .json(200, QVariantMap{{"card_id", "c1"}});
    qputenv("QUILLMERE_API_BASE_URL", backendFake.baseUrl().toUtf8());
    const QStringList expected{"Too many reminders today", "Could not add it to your list. Try again.",
                               "Could not add it to your list. Try again.",
                               "Could not add it to your list. Try again."};
    for (const QString &why : expected) {
        messages.clear();
        ASSERT_TRUE(listOnce());
        EXPECT_EQ(messages, QStringList{why});
        EXPECT_FALSE(move().value("listed").toBool());
    }
    messages.clear();
    ASSERT_TRUE(listOnce());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(move().value("listed").toBool()); // "On your list" stays
    EXPECT_EQ(backendFake.requestsTo("/journal/move/LIST0002/list").size(), 5);
}

TEST(HomeJournalMoves, ADueTimeHasPassedWhenItRingsWithinAMinute) {
    const QDateTime now(QDate(2026, 12, 19), QTime(13, 0), Qt::UTC);
    const struct {
        qint64 offsetMs;
        bool passed;
    } cases[] = {{-1000, true}, {0, true}, {60'000, true}, {60'001, false}, {3'600'000, false}};
    for (const auto &c : cases)
        EXPECT_EQ(HomeController::isDueTimePassed(now.addMSecs(c.offsetMs), now), c.passed) << c.offsetMs;
}

TEST_F(HomeJournalTest, TheComposersHandOverSaysWhetherTheEntryWasTaken) {
    setModel();
    model.route("POST", kModelPath).json(200, completion(modelAnalysis("Taken")));
    HomeController &h = makeHome();
    EXPECT_FALSE(h.submitEntry("   "));
    EXPECT_TRUE(h.submitEntry("Once only"));
    EXPECT_EQ(h.entries().size(), 1);
    EXPECT_FALSE(h.submitEntry("Once only")); // the composer keeps its text
    until([&] { return !h.entries().first().isAnalysisPending(); });
    EXPECT_EQ(h.entries().first().title, "Taken");
}

TEST_F(HomeJournalTest, AnotherAvatarLoadsItsOwnEntries) {
    QVariantMap other = storedEntry("AV2ENTRY", clock.now().toUTC());
    other.insert("avatar_id", "av2");
    storeEntries({storedEntry("AV1ENTRY", clock.now().toUTC()), other});
    HomeController &h = makeHome();
    run(h.refreshEntries());
    ASSERT_EQ(h.entries().size(), 1);
    EXPECT_EQ(h.entries().first().id, "AV1ENTRY");
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av2"}, {"name", "Bo"}}}});
    until([&] { return !h.entries().isEmpty() && h.entries().first().id == std::optional<QString>("AV2ENTRY"); });
    EXPECT_EQ(h.entries().size(), 1);
}
