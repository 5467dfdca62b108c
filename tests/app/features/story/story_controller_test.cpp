// The story controller over a scripted turn runner and the embedded store: opening,
// a streamed turn, recovery of a cut-off turn from the store, failures, merging, and
// the cache and index cuts of the story service.

#include "features/story/story_controller.h"
#include "features/story/story_service.h"
#include "features/story/story_turn.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/run_context.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "support/store_test.h"

using namespace qm;
using namespace qm::story;
using platform::DocumentStore;

namespace {

// What the scripted backend does for one turn: events to hand over, then an optional
// failure to throw.
struct Script {
    QList<QVariantMap> events;
    std::function<void()> thenThrow;
};

class StoryControllerTest : public test::StoreTest {
public:
    void SetUp() override {
        // An account of the case's own: the stored threads and their index are per account.
        uid = signIn(QStringLiteral("story_%1@example.com").arg(test::currentTestName().toLower()));
        StoryController::setAvatarSource([this]() -> QCoro::Task<std::optional<QString>> { co_return avatar; });
        StoryController::setTurnRunner([this](TurnRequest r, std::function<void(const QVariantMap &)> onEvent,
                                              std::shared_ptr<CancellationToken>) -> QCoro::Task<void> {
            requests << r;
            const Script s = scripts.isEmpty() ? Script{} : scripts.takeFirst();
            for (const QVariantMap &e : s.events)
                onEvent(e);
            if (s.thenThrow)
                s.thenThrow();
            co_return;
        });
    }
    void TearDown() override {
        StoryController::setTurnRunner({});
        StoryController::setAvatarSource({});
        StoreTest::TearDown();
    }
    static QVariantMap ev(const QString &type, QVariantMap more = {}) {
        more.insert("type", type);
        return more;
    }
    static QVariantMap done(const QString &id, const QString &content, const QDateTime &time) {
        const QVariantList choices{QVariantMap{{"energy", "root"}, {"text", "Run"}},
                                   QVariantMap{{"energy", "heart"}, {"text", "Stay"}}};
        const QVariantMap reply{{"id", id}, {"content", content}, {"time", isoString(time)}, {"choices", choices}};
        return ev("done", QVariantMap{{"reply", reply}});
    }
    void storeMessage(const QString &thread, const QString &id, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(
            DocumentStore::doc(QString("users/%1/Conversations/%2/Messages/%3").arg(uid, thread, id)), data));
    }
    static StoryMessage message(const QString &id, bool user, const QString &content, const QDateTime &time,
                                StoryMessageStatus status = StoryMessageStatus::sent) {
        StoryMessage m;
        m.id = id;
        m.isUser = user;
        m.content = content;
        m.time = time;
        m.status = status;
        return m;
    }

    QString uid;
    std::optional<QString> avatar = QString("av1");
    QList<Script> scripts;
    QList<TurnRequest> requests;
};

} // namespace

TEST_F(StoryControllerTest, AFirstOpeningStreamsTheOpeningBeatAndKeepsIt) {
    const QDateTime t = clock.now();
    scripts << Script{{ev("start"), ev("text", {{"content", "It "}}), ev("text", {{"content", "is "}}),
                       ev("text", {{"content", "late."}}),
                       ev("choices", {{"choices", QVariantList{QVariantMap{{"energy", "root"}, {"text", "Run"}},
                                                               QVariantMap{{"energy", "mind"}, {"text", "Think"}}}}}),
                       done("r1", "It is late.", t)},
                      {}};
    StoryController c(StoryKind::character, "c1");
    QStringList liveTexts;
    QObject::connect(&c, &StoryController::liveChanged, [&] {
        if (!c.liveText().isEmpty() && (liveTexts.isEmpty() || liveTexts.last() != c.liveText()))
            liveTexts << c.liveText();
    });
    run(c.open());
    EXPECT_EQ(liveTexts, QStringList({"It ", "It is ", "It is late."}));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_FALSE(requests[0].message);
    EXPECT_TRUE(requests[0].settings);
    EXPECT_FALSE(c.opening());
    EXPECT_FALSE(c.live());
    EXPECT_EQ(c.liveText(), "");
    ASSERT_EQ(c.messages().size(), 1);
    EXPECT_EQ(c.messages()[0].id, "r1");
    EXPECT_EQ(c.moves().size(), 2);
    EXPECT_TRUE(c.settingsSaved());
    const auto cached = StoryService::readCache(c.conversationId());
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->messages.size(), 1);
    const auto threads = run(StoryService::threadsFor(StoryKind::character, "c1"));
    ASSERT_EQ(threads.size(), 1);
    EXPECT_EQ(threads[0].preview, "It is late.");
}

TEST_F(StoryControllerTest, AMoveIsScoredAndSortsBeforeItsReply) {
    scripts << Script{{ev("start"), done("r1", "Dawn.", clock.now())}, {}};
    StoryController c(StoryKind::scenario, "s1", std::nullopt, true);
    run(c.open());
    const QDateTime earlier = clock.now().addSecs(-30);
    scripts << Script{{ev("start"), ev("move", {{"energy", "root"}, {"score", 1}}),
                       ev("text", {{"content", "You run."}}), done("r2", "You run.", earlier)},
                      {}};
    run(c.send("  Run  ", c.moves().first()));
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[1].message, "Run");
    EXPECT_EQ(requests[1].chosenEnergy, "root");
    EXPECT_FALSE(requests[1].settings);
    ASSERT_EQ(c.messages().size(), 3);
    const StoryMessage mine = c.messages()[1];
    EXPECT_TRUE(mine.isUser);
    EXPECT_EQ(mine.status, StoryMessageStatus::sent);
    EXPECT_EQ(mine.result, (StoryMoveResult{"root", 1.0}));
    EXPECT_EQ(mine.time, earlier.addMSecs(-1));
    EXPECT_EQ(c.messages()[2].id, "r2");
    run(c.send("   "));
    EXPECT_EQ(requests.size(), 2);
}

TEST_F(StoryControllerTest, FailuresReadTheirNotices) {
    avatar.reset();
    StoryController noAvatar(StoryKind::character, "c1", std::nullopt, true);
    run(noAvatar.open());
    EXPECT_EQ(noAvatar.notice(), QString::fromUtf8(StoryController::kNoAvatar));
    EXPECT_TRUE(requests.isEmpty());

    avatar = "av1";
    scripts << Script{{}, [] { throw StoryTransportError("refused"); }};
    StoryController offline(StoryKind::character, "c1", std::nullopt, true);
    run(offline.open());
    EXPECT_EQ(offline.notice(), "Couldn't reach the story. Check your connection and try again.");

    scripts << Script{{ev("start"), done("r1", "One.", clock.now())}, {}};
    scripts << Script{{ev("start"), ev("error")}, {}};
    StoryController erring(StoryKind::character, "c2", std::nullopt, true);
    run(erring.open());
    run(erring.send("Hello"));
    EXPECT_EQ(erring.notice(), "The story could not continue.");
    EXPECT_EQ(erring.messages().last().status, StoryMessageStatus::failed);
    EXPECT_TRUE(erring.canAct());

    scripts << Script{{}, [] { throw StoryTurnError("http_403", "Private."); }};
    run(erring.retry(erring.messages().last().id));
    EXPECT_EQ(erring.notice(), "Private.");
    EXPECT_EQ(requests.last().messageId, erring.messages().last().id);
}

TEST_F(StoryControllerTest, ACutOffTurnIsFoundInTheStore) {
    scripts << Script{{ev("start"), done("r1", "One.", clock.now())}, {}};
    StoryController c(StoryKind::character, "c1", std::nullopt, true);
    run(c.open());
    const QString thread = c.conversationId();
    scripts << Script{{ev("start"), ev("text", {{"content", "Half"}})}, [] { throw StoryTransportError("reset"); }};
    const qint64 before = clock.elapsedMs();
    bool stored = false;
    // The backend finishes the turn on its side 10 s after the break.
    clock.schedule(10'000, [&] {
        const QString mine = requests.last().messageId.value_or(QString());
        stored = true;
        spawn([](StoryControllerTest *self, QString t, QString m, QDateTime at) -> QCoro::Task<void> {
            auto &store = platform::Platform::instance().documents();
            const QString base = QString("users/%1/Conversations/%2/Messages/").arg(self->uid, t);
            auto a = store.set(DocumentStore::doc(base + m),
                               {{"role", "user"}, {"content", "Go"}, {"timestamp", at}, {"reply_id", "r2"}});
            co_await std::move(a);
            auto b = store.set(DocumentStore::doc(base + "r2"),
                               {{"role", "assistant"}, {"content", "Whole beat."}, {"timestamp", at.addSecs(1)}});
            co_await std::move(b);
        }(this, thread, mine, clock.now()));
    });
    run(c.send("Go"));
    EXPECT_TRUE(stored);
    EXPECT_EQ(c.notice(), std::nullopt);
    EXPECT_FALSE(c.live());
    ASSERT_EQ(c.messages().size(), 3);
    EXPECT_EQ(c.messages()[1].status, StoryMessageStatus::sent);
    EXPECT_EQ(c.messages()[2].content, "Whole beat.");
    EXPECT_GE(clock.elapsedMs() - before, 12'000); // the looks at 2 s and 7 s found nothing
}

TEST_F(StoryControllerTest, AnAnswerNeverStoredFailsAfterTwelveLooks) {
    scripts << Script{{ev("start"), done("r1", "One.", clock.now())}, {}};
    StoryController c(StoryKind::character, "c1", std::nullopt, true);
    run(c.open());
    scripts << Script{{ev("start"), ev("text", {{"content", "Half"}})}, {}};
    const qint64 before = clock.elapsedMs();
    run(c.send("Go"));
    EXPECT_EQ(c.notice(), "The story stopped mid-sentence. Tap to try again.");
    EXPECT_EQ(clock.elapsedMs() - before, 2'000 + 11 * 5'000);
    EXPECT_EQ(c.messages().last().status, StoryMessageStatus::failed);
}

TEST_F(StoryControllerTest, ReopeningCatchesUpOrTakesTheNewestPageWhenTheGapIsWide) {
    const QDateTime base = clock.now().addDays(-1);
    QList<StoryMessage> cached;
    for (int i = 0; i < 40; ++i)
        cached << message(QString("m%1").arg(i), i % 2 == 0, QString("line %1").arg(i), base.addSecs(i));
    StoryService::writeCache("t1", cached, false);
    StoryService::rememberThread("t1", "c1", StoryKind::character, "x");
    for (int i = 0; i < 10; ++i)
        storeMessage(
            "t1", QString("n%1").arg(i),
            {{"role", "assistant"}, {"content", QString("new %1").arg(i)}, {"timestamp", base.addSecs(100 + i)}});
    StoryController c(StoryKind::character, "c1");
    run(c.open());
    EXPECT_EQ(c.conversationId(), "t1");
    EXPECT_EQ(c.messages().size(), 50);
    EXPECT_TRUE(requests.isEmpty());

    for (int i = 10; i < 70; ++i)
        storeMessage(
            "t1", QString("n%1").arg(i),
            {{"role", "assistant"}, {"content", QString("new %1").arg(i)}, {"timestamp", base.addSecs(100 + i)}});
    StoryController again(StoryKind::character, "c1", QString("t1"));
    run(again.open());
    EXPECT_EQ(again.messages().size(), 30);
    EXPECT_EQ(again.messages().last().content, "new 69");
    EXPECT_TRUE(again.hasOlder());
}

TEST(StoryMerging, SameMessagesNeverShowTwice) {
    const QDateTime t(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    auto m = [](QString id, bool user, QString content, QDateTime time) {
        StoryMessage s;
        s.id = id;
        s.isUser = user;
        s.content = content;
        s.time = time;
        return s;
    };
    const struct {
        StoryMessage local;
        StoryMessage incoming;
        int want;
    } cases[] = {
        {m("a", true, "Hi", t), m("a", true, "Hi there", t.addSecs(500)), 1},
        {m("a", true, "Hi ", t), m("b", true, " Hi", t.addSecs(120)), 1},
        {m("a", true, "Hi", t), m("b", true, "Hi", t.addSecs(121)), 2},
        {m("legacy-0", true, "Hi", t), m("b", true, "Hi", t.addDays(3)), 1},
        {m("a", true, "Hi", t), m("b", false, "Hi", t), 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StoryController::merged({c.local}, {c.incoming}).size(), c.want) << c.incoming.id.toStdString();
    StoryMessage sending = m("a", true, "Hi", t);
    sending.status = StoryMessageStatus::sending;
    EXPECT_EQ(StoryController::merged({sending}, {m("b", true, "Hi", t)}).size(), 2);
}

TEST_F(StoryControllerTest, TheCacheAndTheIndexAreCut) {
    QList<StoryMessage> many;
    for (int i = 0; i < 200; ++i)
        many << message(QString("m%1").arg(i), false, QString("b%1").arg(i), clock.now().addSecs(i));
    StoryService::writeCache("t1", many, false);
    auto cached = StoryService::readCache("t1");
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->messages.size(), 150);
    EXPECT_EQ(cached->messages.first().id, "m50");
    EXPECT_TRUE(cached->hasOlder);

    QList<StoryMessage> some = many.mid(0, 100);
    for (int i = 0; i < 5; ++i)
        some << message(QString("f%1").arg(i), true, "x", clock.now(), StoryMessageStatus::failed);
    StoryService::writeCache("t2", some, false);
    cached = StoryService::readCache("t2");
    EXPECT_EQ(cached->messages.size(), 100);
    EXPECT_FALSE(cached->hasOlder);

    StoryService::rememberThread("t2", "c9", StoryKind::character, QString(300, QChar('p')));
    for (int i = 0; i < 200; ++i) {
        clock.advance(1000);
        StoryService::rememberThread(QString("x%1").arg(i), "c1", StoryKind::character, "p");
    }
    auto &prefs = platform::Platform::instance().preferences();
    const auto index = json::decodeMap(prefs.getString(StoryService::indexKey(uid))->toUtf8());
    EXPECT_EQ(index->size(), 200);
    EXPECT_FALSE(index->contains("t2"));
    // The dropped thread's cache went with its entry.
    EXPECT_FALSE(prefs.containsKey(StoryService::cacheKey(uid, "t2")));
    EXPECT_FALSE(StoryService::readCache("t2"));
    EXPECT_EQ(index->value("x0").toMap().value("p"), "p");
}

TEST_F(StoryControllerTest, SettingsChangedBeforeTheFirstBeatTravelWithIt) {
    scripts << Script{{ev("start")}, {}};
    StoryController c(StoryKind::character, "c1", std::nullopt, true);
    StorySettings s;
    s.intensity = "gentle";
    EXPECT_TRUE(run(c.updateSettings(s)));
    scripts.first().events << done("r1", "One.", clock.now());
    run(c.open());
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].settings->intensity, "gentle");
}
