// The run protocol over the wire: the four calls, the report's attempts and what
// stays in the outbox after each answer, the flush, the account guard and a claim
// whose answer was lost.

#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "run_protocol_fixture.h"

#include <QDateTime>

using namespace qm;
using qm::test::RunProtocolTest;

namespace {

const QString kCard = QStringLiteral("lp_0123456789abcdef0123456789abcdef");

QVariantMap executorRecord() {
    return {{QStringLiteral("id"), QStringLiteral("dev_here")},
            {QStringLiteral("name"), QStringLiteral("desk")},
            {QStringLiteral("display_name"), QStringLiteral("Desk")},
            {QStringLiteral("machine_id"), QStringLiteral("desk-host")},
            {QStringLiteral("can"), QStringList{QStringLiteral("agent")}}};
}

class RunProtocolClientTest : public RunProtocolTest {};

TEST_F(RunProtocolClientTest, AGrantedClaimCarriesTheReplyAndTheAccount) {
    const QVariantMap reply{
        {QStringLiteral("claimed"), true},
        {QStringLiteral("claim_id"), QStringLiteral("cl_1")},
        {QStringLiteral("prompt"), QStringLiteral("Write hello")},
        {QStringLiteral("conversation_id"), QStringLiteral("chat_run_x")},
        {QStringLiteral("loop"), QVariantMap{{QStringLiteral("title"), QStringLiteral("Hello")}}},
        {QStringLiteral("editor_results"), QStringLiteral("true")},
        {QStringLiteral("history"), QVariantList{QVariantMap{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                             {QStringLiteral("content"), QStringLiteral("Hi")}},
                                                 7, QVariantMap{{QStringLiteral("content"), QStringLiteral("Go")}}}}};
    server.route(QStringLiteral("POST"), runPath(kCard, QStringLiteral("claim"))).json(200, reply);

    const ClaimResult result = run(client.claim(kCard, executorRecord()));

    ASSERT_EQ(result.answer, RunAsk::granted);
    ASSERT_TRUE(result.claim.has_value());
    EXPECT_EQ(result.reason, QString());
    EXPECT_EQ(result.claim->accountId, uid);
    EXPECT_EQ(result.claim->claimId(), QStringLiteral("cl_1"));
    EXPECT_EQ(result.claim->prompt(), QStringLiteral("Write hello"));
    EXPECT_EQ(result.claim->conversationId(), QStringLiteral("chat_run_x"));
    EXPECT_EQ(result.claim->loop().value(QStringLiteral("title")), QStringLiteral("Hello"));
    EXPECT_FALSE(result.claim->editorResults()); // only the boolean true counts
    const QList<RunHistoryTurn> expected{{QStringLiteral("assistant"), QStringLiteral("Hi")},
                                         {QStringLiteral("user"), QStringLiteral("Go")}};
    EXPECT_EQ(result.claim->history(), expected);

    const auto requests = server.requestsTo(runPath(kCard, QStringLiteral("claim")));
    ASSERT_EQ(requests.size(), 1);
    const QString token = run(platform::Platform::instance().auth().idToken());
    EXPECT_EQ(QString::fromUtf8(requests[0].header("authorization")), QStringLiteral("Bearer ") + token);
    EXPECT_EQ(requests[0].header("content-type"), QByteArray("application/json"));
    EXPECT_EQ(requests[0].jsonMap().value(QStringLiteral("executor")).toMap().value(QStringLiteral("id")),
              QStringLiteral("dev_here"));
}

TEST_F(RunProtocolClientTest, AClaimNotGrantedSaysWhy) {
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        RunAsk answer;
        QString reason;
        bool notForMe;
    };
    const QList<Case> cases{
        {"refused: cannot do", 200, R"({"claimed": false, "reason": "cannot_do"})", RunAsk::refused,
         QStringLiteral("cannot_do"), true},
        {"refused: taken", 200, R"({"claimed": false, "reason": "taken"})", RunAsk::refused, QStringLiteral("taken"),
         false},
        {"refused without a reason", 200, R"({"claimed": false})", RunAsk::refused, QStringLiteral("network"), false},
        {"conflict", 409, R"({"reason": "ignored"})", RunAsk::refused, QStringLiteral("409"), false},
        {"too many", 429, "{}", RunAsk::unreachable, QStringLiteral("429"), false},
        {"forbidden", 403, "{}", RunAsk::unreachable, QStringLiteral("403"), false},
        {"server down", 503, "{}", RunAsk::unreachable, QStringLiteral("network"), false},
        {"not an object", 200, "[1, 2]", RunAsk::unreachable, QStringLiteral("network"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRoutes();
        server.route(QStringLiteral("POST"), runPath(kCard, QStringLiteral("claim")))
            .respond(c.status, c.body, {{"Content-Type", "application/json"}});
        const ClaimResult result = run(client.claim(kCard, executorRecord()));
        EXPECT_EQ(result.answer, c.answer);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_FALSE(result.claim.has_value());
        EXPECT_EQ(result.isNotForMe(), c.notForMe);
    }
}

TEST_F(RunProtocolClientTest, ABeatReadsItsAnswerAndNoAnswerGivesNone) {
    const QString path = runPath(kCard, QStringLiteral("beat"));
    server.route(QStringLiteral("POST"), path)
        .json(200, QVariantMap{{QStringLiteral("current"), true},
                               {QStringLiteral("stop"), false},
                               {QStringLiteral("notes"), QVariantList{QStringLiteral("  shorter please "),
                                                                      QStringLiteral("   "), QStringLiteral("bye")}},
                               {QStringLiteral("status"), QStringLiteral(" running ")}})
        .respond(502);

    const std::optional<RunBeat> beat = run(client.beat(kCard, QStringLiteral("cl_1"), uid));
    ASSERT_TRUE(beat.has_value());
    EXPECT_TRUE(beat->current);
    EXPECT_FALSE(beat->stop);
    EXPECT_EQ(beat->notes, (QStringList{QStringLiteral("shorter please"), QStringLiteral("bye")}));
    EXPECT_EQ(beat->status, QStringLiteral("running"));
    EXPECT_EQ(server.requestsTo(path)[0].jsonMap(),
              (QVariantMap{{QStringLiteral("claim_id"), QStringLiteral("cl_1")}}));

    EXPECT_FALSE(run(client.beat(kCard, QStringLiteral("cl_1"), uid)).has_value());
    EXPECT_EQ(server.requestsTo(path).size(), 2);
}

TEST_F(RunProtocolClientTest, AReclaimIsGrantedOnlyWhenTheRunWasTakenBack) {
    const QString path = runPath(kCard, QStringLiteral("reclaim"));
    server.route(QStringLiteral("POST"), path)
        .json(200, QVariantMap{{QStringLiteral("reclaimed"), true}})
        .json(200, QVariantMap{{QStringLiteral("reclaimed"), false}})
        .respond(429)
        .respond(404);
    EXPECT_EQ(run(client.reclaim(kCard, QStringLiteral("  cl_9 "))), RunAsk::granted);
    EXPECT_EQ(run(client.reclaim(kCard, QString())), RunAsk::refused);
    EXPECT_EQ(run(client.reclaim(kCard, QString())), RunAsk::unreachable);
    EXPECT_EQ(run(client.reclaim(kCard, QString())), RunAsk::refused);
    const auto requests = server.requestsTo(path);
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests[0].jsonMap().value(QStringLiteral("claim_id")), QStringLiteral("cl_9"));
    EXPECT_EQ(requests[1].jsonMap().value(QStringLiteral("claim_id")), QString());
}

TEST_F(RunProtocolClientTest, AReportIsOnDiskBeforeItsFirstAttemptAndLeavesWhenAccepted) {
    const QString path = runPath(kCard, QStringLiteral("report"));
    std::optional<QStringList> onDiskWhenSent;
    server.route(QStringLiteral("POST"), path).handle([&](const test::RecordedRequest &) {
        onDiskWhenSent = cardsOnDisk(uid);
        return test::Response::json(200, QVariantMap{{QStringLiteral("transitioned"), true},
                                                     {QStringLiteral("status"), QStringLiteral("done")}});
    });

    const std::optional<RunReport> report = run(client.report(kCard, reportBody(QStringLiteral("cl_1"))));

    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->transitioned);
    EXPECT_EQ(report->status, QStringLiteral("done"));
    EXPECT_EQ(onDiskWhenSent, QStringList{kCard});
    EXPECT_EQ(server.requestsTo(path)[0].jsonMap(), reportBody(QStringLiteral("cl_1")));
    // The last entry acknowledged takes the file with it.
    EXPECT_FALSE(QFile::exists(RunReportOutbox::pathFor(uid)));
}

TEST_F(RunProtocolClientTest, AReportUnansweredIsTriedAtOnceThenFourThenEightSecondsLaterAndKept) {
    const QString path = runPath(kCard, QStringLiteral("report"));
    server.route(QStringLiteral("POST"), path).respond(503);

    const qint64 start = clock.elapsedMs();
    EXPECT_FALSE(run(client.report(kCard, reportBody(QStringLiteral("cl_1")))).has_value());

    const auto requests = server.requestsTo(path);
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].clockMs - start, 0);
    EXPECT_EQ(requests[1].clockMs - start, 4000);
    EXPECT_EQ(requests[2].clockMs - start, 12000);
    EXPECT_EQ(cardsOnDisk(uid), QStringList{kCard});
}

TEST_F(RunProtocolClientTest, WhatStaysInTheOutboxAfterEachAnswer) {
    struct Case {
        const char *name;
        int status; // 0: the connection is dropped without an answer
        bool kept;
        int attempts;
    };
    const QList<Case> cases{
        {"no answer", 0, true, 3}, {"server error", 500, true, 3}, {"401", 401, true, 1},  {"403", 403, true, 1},
        {"408", 408, true, 1},     {"429", 429, true, 1},          {"409", 409, false, 1}, {"400", 400, false, 1},
        {"404", 404, false, 1},    {"410", 410, false, 1},         {"422", 422, false, 1},
    };
    const QString path = runPath(kCard, QStringLiteral("report"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRoutes();
        server.clearRequests();
        removeFiles(uid);
        if (c.status == 0) {
            server.route(QStringLiteral("POST"), path).sse(test::ScriptedStream().raw("{").abort());
        } else {
            server.route(QStringLiteral("POST"), path).respond(c.status, "{}", {{"Content-Type", "application/json"}});
        }
        EXPECT_FALSE(run(client.report(kCard, reportBody(QStringLiteral("cl_1")))).has_value());
        EXPECT_EQ(server.requestsTo(path).size(), c.attempts);
        EXPECT_EQ(cardsOnDisk(uid), c.kept ? QStringList{kCard} : QStringList());
    }
}

TEST_F(RunProtocolClientTest, AReportAnsweredByNoneAfterATimeOutIsKept) {
    const QString path = runPath(kCard, QStringLiteral("report"));
    server.route(QStringLiteral("POST"), path).silent();
    const qint64 start = clock.elapsedMs();
    EXPECT_FALSE(run(client.report(kCard, reportBody(QStringLiteral("cl_1")))).has_value());
    const auto requests = server.requestsTo(path);
    ASSERT_EQ(requests.size(), 3);
    // Each attempt waits its 30 s; the pauses count from the end of the attempt before.
    EXPECT_EQ(requests[1].clockMs - start, 30000 + 4000);
    EXPECT_EQ(requests[2].clockMs - start, 2 * 30000 + 4000 + 8000);
    EXPECT_EQ(cardsOnDisk(uid), QStringList{kCard});
}

TEST_F(RunProtocolClientTest, ANewerReportOfTheSameClaimReplacesTheOlderOne) {
    server.route(QStringLiteral("POST"), runPath(kCard, QStringLiteral("report"))).respond(429);
    run(client.report(kCard, reportBody(QStringLiteral("cl_1"), QStringLiteral("waiting"))));
    run(client.report(kCard, reportBody(QStringLiteral("cl_2"))));
    run(client.report(kCard, reportBody(QStringLiteral("cl_1"), QStringLiteral("failed"))));
    const QVariantList entries = outboxOnDisk(uid).value_or(QVariantList());
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(mapOf(entries[0]).value(QStringLiteral("body")).toMap().value(QStringLiteral("claim_id")),
              QStringLiteral("cl_2"));
    EXPECT_EQ(mapOf(entries[1]).value(QStringLiteral("body")).toMap().value(QStringLiteral("outcome")),
              QStringLiteral("failed"));
    EXPECT_EQ(mapOf(entries[1]).value(QStringLiteral("account_id")), uid);
    EXPECT_TRUE(mapOf(entries[1]).value(QStringLiteral("report_id")).toString().contains(QLatin1Char('_')));
}

TEST_F(RunProtocolClientTest, AFlushSettlesUpToTheFirstEntryWithoutAnAnswer) {
    const QStringList cards{QStringLiteral("lp_a"), QStringLiteral("lp_b"), QStringLiteral("lp_c"),
                            QStringLiteral("lp_d")};
    for (const QString &card : cards)
        run(RunReportOutbox::enqueue(uid, card, reportBody(QStringLiteral("cl_") + card)));
    server.route(QStringLiteral("POST"), runPath(cards[0], QStringLiteral("report"))).respond(409);
    server.route(QStringLiteral("POST"), runPath(cards[1], QStringLiteral("report"))).respond(503);
    server.route(QStringLiteral("POST"), runPath(cards[2], QStringLiteral("report")))
        .json(200, QVariantMap{{QStringLiteral("transitioned"), true}});
    server.route(QStringLiteral("POST"), runPath(cards[3], QStringLiteral("report")))
        .json(200, QVariantMap{{QStringLiteral("transitioned"), true}});

    run(client.flushOutbox());

    EXPECT_EQ(server.requestsTo(runPath(cards[0], QStringLiteral("report"))).size(), 1);
    EXPECT_EQ(server.requestsTo(runPath(cards[1], QStringLiteral("report"))).size(), 1);
    EXPECT_EQ(server.requestsTo(runPath(cards[2], QStringLiteral("report"))).size(), 0);
    EXPECT_EQ(cardsOnDisk(uid), cards.mid(1));
    EXPECT_EQ(server.requestsTo(runPath(cards[1], QStringLiteral("report")))[0].jsonMap(),
              reportBody(QStringLiteral("cl_lp_b")));

    // Once the backend answers, the next flush empties the file and leaves it holding [].
    server.route(QStringLiteral("POST"), runPath(cards[1], QStringLiteral("report")))
        .json(200, QVariantMap{{QStringLiteral("transitioned"), false}});
    run(client.flushOutbox());
    EXPECT_EQ(outboxOnDisk(uid), QVariantList());
}

TEST_F(RunProtocolClientTest, OneFlushAtATime) {
    run(RunReportOutbox::enqueue(uid, kCard, reportBody(QStringLiteral("cl_1"))));
    server.route(QStringLiteral("POST"), runPath(kCard, QStringLiteral("report")))
        .json(200, QVariantMap{{QStringLiteral("transitioned"), true}})
        .delayed(100);

    auto first = client.flushOutbox();
    EXPECT_TRUE(client.isFlushing());
    run(client.flushOutbox()); // returns at once
    EXPECT_TRUE(client.isFlushing());
    EXPECT_LE(server.requests().size(), 1);
    run(std::move(first));
    EXPECT_FALSE(client.isFlushing());
    EXPECT_EQ(server.requestsTo(runPath(kCard, QStringLiteral("report"))).size(), 1);
    EXPECT_EQ(outboxOnDisk(uid), QVariantList());
}

TEST_F(RunProtocolClientTest, CallsForAnAccountNoLongerSignedInAreRefusedHere) {
    const QString other = QStringLiteral("someone_else");
    removeFiles(other);

    const std::optional<RunBeat> beat = run(client.beat(kCard, QStringLiteral("cl_1"), other));
    ASSERT_TRUE(beat.has_value());
    EXPECT_FALSE(beat->current);
    EXPECT_TRUE(beat->stop);
    EXPECT_TRUE(beat->notes.isEmpty());

    EXPECT_FALSE(run(client.report(kCard, reportBody(QStringLiteral("cl_1")), other)).has_value());
    EXPECT_TRUE(server.requests().isEmpty());
    // The report waits in that account's outbox for its return, and in no other.
    EXPECT_EQ(cardsOnDisk(other), QStringList{kCard});
    EXPECT_FALSE(outboxOnDisk(uid).has_value());
    removeFiles(other);

    // Signed out: nothing is sent, and a report without an account is not kept.
    await(platform::Platform::instance().auth().signOut(), &clock, test::AwaitOptions{10000, 0, 0});
    const ClaimResult claim = run(client.claim(kCard, executorRecord()));
    EXPECT_EQ(claim.answer, RunAsk::unreachable);
    EXPECT_EQ(claim.reason, QStringLiteral("401"));
    EXPECT_EQ(run(client.reclaim(kCard, QStringLiteral("cl_1"))), RunAsk::unreachable);
    EXPECT_FALSE(run(client.report(kCard, reportBody(QStringLiteral("cl_1")))).has_value());
    run(client.flushOutbox());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(outboxOnDisk(uid).has_value());
}

// ---- a claim whose answer was lost ----------------------------------------------------

class LostClaimTest : public RunProtocolTest {
protected:
    void writeRun(const QVariantMap &cardRun) {
        const QString path = QStringLiteral("users/") + uid + QStringLiteral("/loops/") + kCard;
        const QVariantMap card{{QStringLiteral("title"), QStringLiteral("Hello")}, {QStringLiteral("run"), cardRun}};
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), card));
    }
    QVariantMap runningHere(qint64 startedSecondsAgo, const QString &executor = QStringLiteral("dev_here")) const {
        // The card is read 30 s (the claim's time-out) and 3 s after now.
        const QDateTime readAt = clock.now().addSecs(33);
        return {{QStringLiteral("status"), QStringLiteral("running")},
                {QStringLiteral("claim_id"), QStringLiteral("cl_lost")},
                {QStringLiteral("executor_device"), executor},
                {QStringLiteral("started_at"), isoString(readAt.addSecs(-startedSecondsAgo))}};
    }
    const QString claimPath = runPath(kCard, QStringLiteral("claim"));
    const QString reportPath = runPath(kCard, QStringLiteral("report"));
};

TEST_F(LostClaimTest, AClaimGrantedHereMomentsAgoIsHandedBackInterrupted) {
    writeRun(runningHere(100));
    server.route(QStringLiteral("POST"), claimPath).silent();
    server.route(QStringLiteral("POST"), reportPath).json(200, QVariantMap{{QStringLiteral("transitioned"), true}});
    const qint64 start = clock.elapsedMs();

    const ClaimResult result = run(client.claim(kCard, executorRecord()));

    EXPECT_EQ(result.answer, RunAsk::unreachable);
    EXPECT_EQ(result.reason, QStringLiteral("timeout"));
    const auto reports = server.requestsTo(reportPath);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].clockMs - start, 33000);
    const QString message = QStringLiteral("The claim reply was lost in transit; nothing ran.");
    const QVariantMap expected{
        {QStringLiteral("claim_id"), QStringLiteral("cl_lost")},
        {QStringLiteral("outcome"), QStringLiteral("interrupted")},
        {QStringLiteral("reason"), message},
        {QStringLiteral("error"), QString()},
        {QStringLiteral("failure"), QVariantMap{{QStringLiteral("code"), QStringLiteral("transient")},
                                                {QStringLiteral("retryable"), true},
                                                {QStringLiteral("message"), message}}}};
    EXPECT_EQ(reports[0].jsonMap(), expected);
}

TEST_F(LostClaimTest, NothingIsHandedBackForARunThatIsNotThisComputersFreshClaim) {
    struct Case {
        const char *name;
        QVariantMap run;
    };
    QVariantMap queuedForever{{QStringLiteral("status"), QStringLiteral("queued")}};
    QVariantMap noClaim = runningHere(10);
    noClaim.remove(QStringLiteral("claim_id"));
    const QList<Case> cases{
        {"started 120 s ago", runningHere(120)},
        {"granted to another computer", runningHere(10, QStringLiteral("dev_other"))},
        {"without a claim id", noClaim},
        {"done already", QVariantMap{{QStringLiteral("status"), QStringLiteral("done")}}},
        {"still queued at both looks", queuedForever},
    };
    server.route(QStringLiteral("POST"), claimPath).silent();
    server.route(QStringLiteral("POST"), reportPath).json(200, QVariantMap{});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeRun(c.run);
        const ClaimResult result = run(client.claim(kCard, executorRecord()));
        EXPECT_EQ(result.reason, QStringLiteral("timeout"));
        test::settle();
        EXPECT_TRUE(server.requestsTo(reportPath).isEmpty());
        EXPECT_FALSE(outboxOnDisk(uid).has_value());
    }
}

TEST_F(LostClaimTest, AQueuedRunIsReadAgainTenSecondsLater) {
    QList<qint64> reads;
    const qint64 start = clock.elapsedMs();
    QVariantMap granted = runningHere(0);
    client.setCardReader(
        [&reads, &granted, this](QString account, QString card) -> QCoro::Task<std::optional<QVariantMap>> {
            EXPECT_EQ(account, uid);
            EXPECT_EQ(card, kCard);
            reads.append(clock.elapsedMs());
            if (reads.size() == 1)
                co_return QVariantMap{
                    {QStringLiteral("run"), QVariantMap{{QStringLiteral("status"), QStringLiteral("queued")}}}};
            co_return QVariantMap{{QStringLiteral("run"), granted}};
        });
    server.route(QStringLiteral("POST"), claimPath).silent();
    server.route(QStringLiteral("POST"), reportPath).json(200, QVariantMap{});

    run(client.claim(kCard, executorRecord()));

    EXPECT_EQ(reads, (QList<qint64>{start + 33000, start + 43000}));
    EXPECT_EQ(server.requestsTo(reportPath).size(), 1);
}

TEST_F(LostClaimTest, NoReadAfterTheAccountChanged) {
    int reads = 0;
    client.setCardReader([&reads](QString, QString) -> QCoro::Task<std::optional<QVariantMap>> {
        ++reads;
        co_return std::nullopt;
    });
    server.route(QStringLiteral("POST"), claimPath).silent();
    auto claiming = client.claim(kCard, executorRecord());
    ASSERT_TRUE(server.waitForRequests(1));
    test::settle();
    clock.advance(30000);
    test::settle();
    await(platform::Platform::instance().auth().signOut(), &clock, test::AwaitOptions{10000, 0, 0});
    run(std::move(claiming));
    EXPECT_EQ(reads, 0);
}

} // namespace
