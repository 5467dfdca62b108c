// Write batches and transactions: atomic commits, retries on conflicting writes,
// "aborted" after the last attempt, and the overall time limit.
#include "store_fixture.h"

#include "foundation/async.h"

#include <stdexcept>

using namespace qm::platform;
using qm::test::DocumentStoreTest;
using qm::test::i64;

TEST_F(DocumentStoreTest, AFailingBatchWritesNothing) {
    run(store->set(DocumentReference("notes/kept"), {{"v", 1}}));
    auto batch = store->batch();
    batch.set(DocumentReference("notes/a"), {{"v", 1}})
        .update(DocumentReference("notes/kept"), {{"v", 2}})
        .remove(DocumentReference("notes/kept2"))
        .update(DocumentReference("notes/missing"), {{"v", 3}});
    EXPECT_EQ(batch.size(), 4);
    EXPECT_EQ(codeOf(batch.commit()), "not-found");
    EXPECT_FALSE(exists("notes/a"));
    EXPECT_EQ(dataOf("notes/kept")["v"], i64(1));

    auto bad = store->batch();
    bad.set(DocumentReference("notes/b"), {{"v", 1}})
        .set(DocumentReference("notes/c"), {{"l", QVariantList{FieldValue::increment(1)}}});
    EXPECT_EQ(codeOf(bad.commit()), "invalid-argument");
    EXPECT_FALSE(exists("notes/b"));
}

TEST_F(DocumentStoreTest, ABatchCommitsEveryWriteTogetherAndOnlyOnce) {
    run(store->set(DocumentReference("notes/old"), {{"v", 1}}));
    run(store->set(DocumentReference("notes/gone"), {{"v", 1}}));
    QList<QuerySnapshot> snapshots;
    auto reg = store->listen(CollectionReference("notes"), [&](const QuerySnapshot &s) { snapshots.append(s); });
    clock.runDue();
    ASSERT_EQ(snapshots.size(), 1);

    auto batch = store->batch();
    batch.set(DocumentReference("notes/new"), {{"v", 1}})
        .update(DocumentReference("notes/old"), {{"v", FieldValue::increment(1)}})
        .remove(DocumentReference("notes/gone"))
        .set(DocumentReference("notes/new"), {{"w", 2}}, SetOptions::mergeAll());
    run(batch.commit());
    clock.runDue();

    EXPECT_EQ(dataOf("notes/new"), (QVariantMap{{"v", i64(1)}, {"w", i64(2)}}));
    EXPECT_EQ(dataOf("notes/old")["v"], i64(2));
    EXPECT_FALSE(exists("notes/gone"));
    ASSERT_EQ(snapshots.size(), 2) << "listeners fire once for the whole batch";
    EXPECT_EQ(snapshots[1].docChanges.size(), 3);
    EXPECT_EQ(codeOf(batch.commit()), "failed-precondition");
    EXPECT_EQ(codeOfCall([&] { batch.set(DocumentReference("notes/x"), {}); }), "failed-precondition");
}

TEST_F(DocumentStoreTest, TransactionReadsAndWritesCommitTogether) {
    const DocumentReference counter("counters/likes");
    const DocumentReference log("counters/log");
    run(store->set(counter, {{"n", 1}}));
    run(store->runTransaction([&](Transaction &tx) -> QCoro::Task<void> {
        const DocumentSnapshot snap = co_await tx.get(counter);
        const DocumentSnapshot none = co_await tx.get(log);
        EXPECT_FALSE(none.exists);
        tx.update(counter, {{"n", snap.data["n"].toLongLong() + 1}});
        tx.set(log, {{"last", "like"}});
    }));
    EXPECT_EQ(dataOf(counter.path())["n"], i64(2));
    EXPECT_EQ(dataOf(log.path())["last"].toString(), "like");
}

TEST_F(DocumentStoreTest, TransactionRetriesWhenAnotherStoreChangesWhatItRead) {
    const DocumentReference doc("counters/likes");
    run(store->set(doc, {{"n", 1}}));
    auto other = openAnother();
    int attempts = 0;
    run(store->runTransaction([&](Transaction &tx) -> QCoro::Task<void> {
        ++attempts;
        const DocumentSnapshot snap = co_await tx.get(doc);
        if (attempts == 1) {
            const QVariantMap elsewhere{{"n", 100}};
            co_await other->set(doc, elsewhere);
        }
        tx.update(doc, {{"n", snap.data["n"].toLongLong() + 1}});
    }));
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(dataOf(doc.path())["n"], i64(101));
    EXPECT_EQ(run(other->get(doc)).data["n"], i64(101));
}

TEST_F(DocumentStoreTest, TransactionFailsWithAbortedAfterFiveConflictingAttempts) {
    const DocumentReference doc("counters/likes");
    run(store->set(doc, {{"n", 1}}));
    auto other = openAnother();
    int attempts = 0;
    const QString code = codeOf(store->runTransaction([&](Transaction &tx) -> QCoro::Task<void> {
        ++attempts;
        co_await tx.get(doc);
        const QVariantMap elsewhere{{"n", attempts * 1000}};
        co_await other->set(doc, elsewhere);
        tx.set(doc, {{"n", -1}});
    }));
    EXPECT_EQ(code, "aborted");
    EXPECT_EQ(attempts, 5);
    EXPECT_EQ(dataOf(doc.path())["n"], i64(5000)) << "no attempt's write landed";
}

TEST_F(DocumentStoreTest, TransactionRetriesAfterAWriteMadeWhileItAwaited) {
    const DocumentReference doc("counters/likes");
    run(store->set(doc, {{"n", 1}}));
    qm::Timer::singleShot(50, nullptr, [&] { qm::spawn(store->set(doc, {{"n", 50}})); });
    int attempts = 0;
    run(store->runTransaction([&](Transaction &tx) -> QCoro::Task<void> {
        ++attempts;
        const DocumentSnapshot snap = co_await tx.get(doc);
        co_await qm::delay(100);
        tx.set(doc, {{"n", snap.data["n"].toLongLong() + 1}});
    }));
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(dataOf(doc.path())["n"], i64(51));
}

TEST_F(DocumentStoreTest, TransactionThatRunsOutOfTimeFailsWithDeadlineExceededAndWritesNothing) {
    const DocumentReference doc("counters/likes");
    run(store->set(doc, {{"n", 1}}));
    const qint64 start = clock.elapsedMs();
    TransactionOptions options;
    options.timeoutMs = 1000;
    const QString code = codeOf(store->runTransaction(
        [&](Transaction &tx) -> QCoro::Task<void> {
            co_await tx.get(doc);
            co_await qm::delay(5000);
            tx.set(doc, {{"n", 2}});
        },
        options));
    EXPECT_EQ(code, "deadline-exceeded");
    EXPECT_EQ(clock.elapsedMs() - start, 1000);
    clock.advance(10'000); // the function wakes up late; its write must not land
    EXPECT_EQ(dataOf(doc.path())["n"], i64(1));
}

TEST_F(DocumentStoreTest, TransactionErrorsEndItWithoutRetry) {
    const DocumentReference a("t/a");
    const DocumentReference b("t/b");
    int attempts = 0;
    EXPECT_EQ(codeOf(store->runTransaction([&](Transaction &tx) -> QCoro::Task<void> {
                  ++attempts;
                  tx.set(a, {{"v", 1}});
                  co_await tx.get(b); // reads must come first
              })),
              "invalid-argument");
    EXPECT_EQ(attempts, 1);
    EXPECT_FALSE(exists(a.path()));

    EXPECT_EQ(codeOf(store->runTransaction([&](Transaction &tx) -> QCoro::Task<void> {
                  co_await tx.get(a);
                  tx.set(b, {{"v", 1}});
                  tx.update(a, {{"v", 2}});
              })),
              "not-found");
    EXPECT_FALSE(exists(b.path()));

    attempts = 0;
    EXPECT_EQ(codeOf(store->runTransaction([&](Transaction &tx) -> QCoro::Task<void> {
                  ++attempts;
                  co_await tx.get(a);
                  throw std::runtime_error("caller failure");
              })),
              "other: caller failure");
    EXPECT_EQ(attempts, 1);
}
