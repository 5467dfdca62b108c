// The card store's reads on the embedded document store: the one shared card view
// (three live queries merged by id and version, one delivery per change, invalid and
// unreadable cards left out), the cache that parses only changed cards, the waiting
// runs, one card, older pages, closed ranges and the browser chats open elsewhere.
#include "app/services/loops/loops_repository_test_support.h"

#include "features/loops/model/board/live_merge.h"
#include "foundation/diagnostics.h"
#include "platform/documents/sqlite_document_store.h"

#include <QVariantList>

using namespace qm;

namespace {

class LoopsViewTest : public test::LoopsStoreTest {
protected:
    // A plain reminder card stored at the given update time (seconds after the clock's
    // start).
    QVariantMap plain(const QString &text, qint64 updatedSeconds, const QVariantMap &more = {}) {
        QVariantMap data{{"text", text},
                         {"state", "committed"},
                         {"updated_at", now().addSeconds(updatedSeconds).text()},
                         {"created_at", nowText()}};
        for (auto it = more.begin(); it != more.end(); ++it)
            data.insert(it.key(), it.value());
        return data;
    }
    static QStringList textsOf(const QList<Loop> &cards) {
        QStringList texts;
        for (const Loop &card : cards)
            texts << card.text;
        return texts;
    }
    void putMany(int count, int from = 0) {
        auto batch = store().batch();
        for (int i = from; i < from + count; ++i)
            batch.set(platform::DocumentStore::doc(cardPath(QStringLiteral("lp_bulk%1").arg(i, 5, 10, QChar('0')))),
                      plain(QStringLiteral("Card %1").arg(i), i));
        run(batch.commit());
    }
};

TEST_F(LoopsViewTest, TheViewMergesTheThreeQueriesAndLeavesInvalidAndUnreadableCardsOut) {
    put("lp_a", plain("Call mum", 1));
    put("lp_sched", plain("Water plants", 2, {{"state", "scheduled"}, {"due_at", nowText()}}));
    put("lp_run", plain("Write report", 3, {{"run", QVariantMap{{"status", "running"}}}}));
    put("lp_invalid", plain("Gone", 4, {{"invalid_at", nowText()}}));
    put("lp_wrong", plain("Broken", 5, {{"kind", 7}})); // "kind" must be text

    auto logged = std::make_shared<QStringList>();
    log::setDebugEnabled(true);
    log::setPrintSink([logged](const QString &line) { *logged << line; });
    test::Collected<LoopsView> views;
    views.follow(repo.streamLoopsView());
    const bool arrived = views.waitFor(1, clock);
    log::setPrintSink({});
    log::setDebugEnabled(false);
    ASSERT_TRUE(arrived);

    const LoopsView &view = views.values.first();
    // Newest first; the scheduled card and the running card also came by their own
    // queries and are in it once.
    EXPECT_EQ(textsOf(view.loops), (QStringList{"Write report", "Water plants", "Call mum"}));
    EXPECT_FALSE(view.hasMore);
    EXPECT_FALSE(view.fromCache);
    ASSERT_TRUE(view.cursor.has_value());
    EXPECT_EQ(view.cursor->id, "lp_a");
    EXPECT_TRUE(std::any_of(logged->begin(), logged->end(), [](const QString &line) {
        return line.contains("lp_wrong") && line.contains("kind");
    })) << logged->join('\n').toStdString();

    // fetchLoop still reads an invalid card.
    const std::optional<Loop> invalid = run(repo.fetchLoop("lp_invalid"));
    ASSERT_TRUE(invalid.has_value());
    EXPECT_EQ(invalid->text, "Gone");
    EXPECT_FALSE(run(repo.fetchLoop("lp_missing")).has_value());
    EXPECT_FALSE(run(repo.fetchLoop("")).has_value());
}

TEST_F(LoopsViewTest, OneChangeIsDeliveredOnceAndOnlyTheChangedCardIsReadAgain) {
    put("lp_a", plain("Call mum", 1));
    put("lp_b", plain("Water plants", 2, {{"state", "scheduled"}, {"due_at", nowText()}}));
    test::Collected<LoopsView> views;
    views.follow(repo.streamLoopsView());
    ASSERT_TRUE(views.waitFor(1, clock));
    ASSERT_TRUE(settleNow());
    ASSERT_EQ(views.values.size(), 1);

    // The scheduled card is in two queries; its change still makes one delivery.
    put("lp_b", plain("Water the plants", 3, {{"state", "scheduled"}, {"due_at", nowText()}}));
    ASSERT_TRUE(views.waitFor(2, clock));
    ASSERT_TRUE(settleNow());
    ASSERT_EQ(views.values.size(), 2);
    const QList<Loop> before = views.values[0].loops;
    const QList<Loop> after = views.values[1].loops;
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0].text, "Water the plants");
    // The unchanged card is the same value: its data is shared, not read again.
    const auto unchanged = std::find_if(before.begin(), before.end(), [](const Loop &c) { return c.id == "lp_a"; });
    ASSERT_NE(unchanged, before.end());
    EXPECT_EQ(after[1].id, "lp_a");
    EXPECT_EQ(after[1].text.constData(), unchanged->text.constData());
    EXPECT_EQ(after[1].createdAt, unchanged->createdAt);
}

TEST_F(LoopsViewTest, ACardInSeveralQueriesComesOnceInItsNewestForm) {
    // The merge keeps the copy with the newest update, run update or close time, the
    // later list winning a tie; the store shows one form of a card to all queries, so
    // the copies are built here as the queries would hand them over.
    Loop older = Loop::fromFirestore("lp_x", plain("Old", 1, {{"state", "scheduled"}}));
    Loop newer = Loop::fromFirestore(
        "lp_x", plain("New", 1,
                      {{"state", "scheduled"},
                       {"run", QVariantMap{{"status", "queued"}, {"updated_at", now().addSeconds(9).text()}}}}));
    Loop tie = Loop::fromFirestore("lp_x", plain("Tie", 1, {{"state", "scheduled"}}));
    EXPECT_EQ(textsOf(mergeActivitySnapshots({{older}, {newer}, {}})), QStringList{"New"});
    EXPECT_EQ(textsOf(mergeActivitySnapshots({{newer}, {}, {older}})), QStringList{"New"});
    EXPECT_EQ(textsOf(mergeActivitySnapshots({{older}, {}, {tie}})), QStringList{"Tie"});
}

TEST_F(LoopsViewTest, AFullNewestPageSaysOlderCardsMayExistAndOlderPagesFollowTheCursor) {
    putMany(299);
    test::Collected<LoopsView> views;
    views.follow(repo.streamLoopsView());
    ASSERT_TRUE(views.waitFor(1, clock));
    EXPECT_EQ(views.values.last().loops.size(), 299);
    EXPECT_FALSE(views.values.last().hasMore);

    putMany(1, 299);
    ASSERT_TRUE(views.waitFor(2, clock));
    EXPECT_EQ(views.values.last().loops.size(), 300);
    EXPECT_TRUE(views.values.last().hasMore);

    // Two more cards (one of them invalid) lie beyond the page.
    put("lp_older1", plain("Older one", -10));
    put("lp_older2", plain("Older two", -20, {{"invalid_at", nowText()}}));
    ASSERT_TRUE(waitNow([&] {
        return views.values.last().loops.size() == 300 && views.values.last().cursor &&
               views.values.last().cursor->id == "lp_bulk00000";
    }));
    const LoopsView older = run(repo.fetchOlder(*views.values.last().cursor));
    EXPECT_EQ(textsOf(older.loops), QStringList{"Older one"});
    EXPECT_FALSE(older.hasMore);
    EXPECT_FALSE(older.fromCache);
    ASSERT_TRUE(older.cursor.has_value());
    EXPECT_EQ(older.cursor->id, "lp_older2");
}

TEST_F(LoopsViewTest, ListenersShareOneSetOfQueriesThatFollowsTheSignedInPerson) {
    auto *sqlite = dynamic_cast<platform::SqliteDocumentStore *>(&store());
    ASSERT_NE(sqlite, nullptr);
    const int before = sqlite->listenerCount();
    put("lp_a", plain("Mine", 1));

    test::Collected<LoopsView> first;
    first.follow(repo.streamLoopsView());
    LoopsRepository another;
    test::Collected<QList<Loop>> second;
    second.follow(another.streamLoops());
    ASSERT_TRUE(first.waitFor(1, clock));
    ASSERT_TRUE(second.waitFor(1, clock));
    EXPECT_EQ(sqlite->listenerCount(), before + 3);
    EXPECT_EQ(textsOf(second.values.first()), QStringList{"Mine"});

    // Signed out: one empty view; the queries are gone.
    signOutIfSignedIn();
    ASSERT_TRUE(first.waitFor(2, clock));
    EXPECT_TRUE(first.values.last().loops.isEmpty());
    EXPECT_FALSE(first.values.last().hasMore);
    EXPECT_FALSE(first.values.last().cursor.has_value());
    EXPECT_EQ(sqlite->listenerCount(), before);
    ASSERT_TRUE(settleNow());
    EXPECT_EQ(first.values.size(), 2);

    // Another person: their cards.
    const QString other = signIn("someone.else@example.com");
    run(store().set(platform::DocumentStore::doc("users/" + other + "/loops/lp_o"), plain("Theirs", 1)));
    ASSERT_TRUE(waitNow([&] { return !first.values.last().loops.isEmpty(); }));
    EXPECT_EQ(textsOf(first.values.last().loops), QStringList{"Theirs"});

    // Listeners leave: the queries stay 30 s, then go.
    first.subscription.cancel();
    second.subscription.cancel();
    clock.advance(29'000);
    EXPECT_EQ(sqlite->listenerCount(), before + 3);
    clock.advance(1'000);
    EXPECT_EQ(sqlite->listenerCount(), before);
}

TEST_F(LoopsViewTest, WaitingRunsAreWatchedPerListener) {
    put("lp_w1", plain("Answer me", 1, {{"run", QVariantMap{{"status", "needs_input"}}}}));
    put("lp_w2", plain("Running", 2, {{"run", QVariantMap{{"status", "running"}}}}));
    put("lp_w3", plain("Broken", 3, {{"run", QVariantMap{{"status", "failed"}}}, {"state", 5}}));
    test::Collected<QList<Loop>> waiting;
    waiting.follow(repo.streamWaitingRuns());
    ASSERT_TRUE(waiting.waitFor(1, clock));
    EXPECT_EQ(textsOf(waiting.values.last()), QStringList{"Answer me"});

    put("lp_w2", plain("Running", 4, {{"run", QVariantMap{{"status", "failed"}}}}));
    ASSERT_TRUE(waiting.waitFor(2, clock));
    EXPECT_EQ(waiting.values.last().size(), 2);

    signOutIfSignedIn();
    ASSERT_TRUE(waiting.waitFor(3, clock));
    EXPECT_TRUE(waiting.values.last().isEmpty());
}

TEST_F(LoopsViewTest, ClosedCardsAreReadByTheirCloseTimeText) {
    const LoopTime from = now().addSeconds(-3600);
    const LoopTime to = now();
    put("lp_c1", plain("Closed in range", 1, {{"state", "done"}, {"closed_at", from.text()}}));
    put("lp_c2", plain("Closed at the end", 1, {{"state", "done"}, {"closed_at", to.text()}}));
    put("lp_c3", plain("Closed before", 1, {{"state", "done"}, {"closed_at", from.addSeconds(-1).text()}}));
    put("lp_c4",
        plain("Invalid", 1, {{"state", "done"}, {"closed_at", from.addSeconds(5).text()}, {"invalid_at", true}}));
    EXPECT_EQ(textsOf(run(repo.fetchClosedBetween(from, to))), QStringList{"Closed in range"});
}

TEST_F(LoopsViewTest, BrowserChatsAreThoseOfFreshBrowserEditorsOnOtherDevices) {
    const LoopTime at = LoopTime::fromMilliseconds(10'000'000);
    const qint64 fresh = 10'000'000 - 600'000;
    const QVariantList presences{
        QVariantMap{{"conversationId", " chat_42 "}, {"lastSeen", fresh}}, // exactly 10 minutes
        QVariantMap{{"conversationId", "chat_abc"}, {"lastSeen", fresh + 1}, {"client", "browser"}},
        QVariantMap{{"conversationId", "c_legacy_chat_7"}, {"lastSeen", fresh}},
        QVariantMap{{"conversationId", "chat_1"}, {"lastSeen", fresh - 1}},              // too old
        QVariantMap{{"conversationId", "chat_2"}, {"lastSeen", QString::number(fresh)}}, // text
        QVariantMap{{"conversationId", "chat_3"}, {"lastSeen", fresh}, {"client", "desktop"}},
        QVariantMap{{"conversationId", "chat_4"}, {"lastSeen", fresh}, {"executorDevice", " dev1 "}},
        QVariantMap{{"conversationId", "chat_5"}, {"lastSeen", fresh}, {"supersededBy", "x"}},
        QVariantMap{{"conversationId", "  "}, {"lastSeen", fresh}},
        QVariantMap{{"conversationId", "chat_42"}, {"lastSeen", fresh}}, // duplicates stay
    };
    EXPECT_EQ(LoopsRepository::browserChatsOf(presences, at, "dev1"),
              (QStringList{"c_legacy_chat_42", "chat_abc", "c_legacy_chat_7", "c_legacy_chat_42"}));
    // Without a device id, chats driven by any device count.
    EXPECT_TRUE(LoopsRepository::browserChatsOf(presences, at, " ").contains("c_legacy_chat_4"));

    // Read from the store: newest first, 20 at most.
    const qint64 nowMs = now().milliseconds();
    for (int i = 0; i < 22; ++i) {
        run(store().set(platform::DocumentStore::doc(QStringLiteral("users/%1/agent_sessions/s%2").arg(uid).arg(i)),
                        {{"conversationId", QStringLiteral("chat_%1").arg(i)}, {"lastSeen", nowMs - i}}));
    }
    const QStringList open = run(repo.openBrowserChats("dev1"));
    EXPECT_EQ(open.size(), 20);
    EXPECT_EQ(open.first(), "c_legacy_chat_0");
}

TEST_F(LoopsViewTest, ASignedOutPersonReadsEmptyResults) {
    put("lp_a", plain("Mine", 1));
    signOutIfSignedIn();
    EXPECT_FALSE(run(repo.fetchLoop("lp_a")).has_value());
    EXPECT_TRUE(run(repo.fetchClosedBetween(now().addSeconds(-10), now())).isEmpty());
    EXPECT_TRUE(run(repo.openBrowserChats("dev")).isEmpty());
    const LoopsView older = run(repo.fetchOlder(platform::DocumentSnapshot()));
    EXPECT_TRUE(older.loops.isEmpty());
    EXPECT_FALSE(older.cursor.has_value());
    test::Collected<LoopsView> views;
    views.follow(repo.streamLoopsView());
    ASSERT_TRUE(views.waitFor(1, clock));
    EXPECT_TRUE(views.values.first().loops.isEmpty());
}

TEST(LoopDocCache, OnlyAddedAndModifiedDocumentsAreParsedAndRemovedOnesDropOut) {
    const auto doc = [](const QString &id, const QString &text) {
        platform::DocumentSnapshot snapshot;
        snapshot.id = id;
        snapshot.exists = true;
        snapshot.data = {{"text", text}};
        return snapshot;
    };
    const auto change = [](platform::DocumentChange::Type type, const platform::DocumentSnapshot &document) {
        platform::DocumentChange c;
        c.type = type;
        c.document = document;
        return c;
    };
    LoopDocCache cache;
    platform::QuerySnapshot first;
    first.documents = {doc("a", "A"), doc("b", "B"), doc("c", "C")};
    for (const auto &d : first.documents)
        first.docChanges << change(platform::DocumentChange::Type::Added, d);
    const QList<Loop> one = cache.readSnapshot(first);
    EXPECT_EQ(cache.parsedLastTime(), 3);

    platform::QuerySnapshot second;
    second.documents = {doc("b", "B2"), doc("a", "A")};
    second.docChanges = {change(platform::DocumentChange::Type::Removed, doc("c", "C")),
                         change(platform::DocumentChange::Type::Modified, doc("b", "B2"))};
    const QList<Loop> two = cache.readSnapshot(second);
    EXPECT_EQ(cache.parsedLastTime(), 1);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0].text, "B2");
    EXPECT_EQ(two[1].text.constData(), one[0].text.constData());

    // "c" was dropped: when it comes back unchanged it is parsed again.
    platform::QuerySnapshot third;
    third.documents = {doc("c", "C")};
    EXPECT_EQ(cache.readSnapshot(third).size(), 1);
    EXPECT_EQ(cache.parsedLastTime(), 1);
}

} // namespace
