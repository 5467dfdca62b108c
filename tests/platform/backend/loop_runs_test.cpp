// The embedded backend's card run protocol, called over HTTP as the card runner calls it.

#include "loop_cards_test_support.h"
#include "platform/backend/server/embedded_backend.h"

#include <QTcpSocket>

namespace {

using qm::test::HttpAnswer;

class LoopRunsTest : public qm::test::LoopCardsFixture {
protected:
    // Sends both requests before waiting for either answer.
    static QCoro::Task<QList<HttpAnswer>> together(QCoro::Task<HttpAnswer> first, QCoro::Task<HttpAnswer> second) {
        const HttpAnswer a = co_await std::move(first);
        const HttpAnswer b = co_await std::move(second);
        QList<HttpAnswer> out;
        out << a << b;
        co_return out;
    }
    QCoro::Task<HttpAnswer> posting(const QString &path, const QVariantMap &body) {
        return request("POST", path, qm::json::encode(body), std::nullopt);
    }
};

const QString kCard = QStringLiteral("lp_0123456789abcdef0123456789abcdef");

TEST_F(LoopRunsTest, AClaimTakesTheQueuedRunAndMakesItsConversation) {
    putCard(kCard, queuedCard(kCard));
    clock.advance(5000);
    const HttpAnswer answer = claim(kCard, executor("desk-1"));
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const QVariantMap reply = answer.json();
    EXPECT_EQ(reply.value("claimed"), QVariant(true));
    const QString claimId = reply.value("claim_id").toString();
    EXPECT_FALSE(claimId.isEmpty());
    EXPECT_EQ(reply.value("prompt").toString(), "Write hello into ~/Documents/hello.txt");
    EXPECT_EQ(reply.value("conversation_id").toString(), "chat_run_" + kCard);
    EXPECT_EQ(reply.value("history").toList(), QVariantList());
    const QVariantMap loop = reply.value("loop").toMap();
    EXPECT_EQ(loop.value("id").toString(), kCard);
    EXPECT_EQ(loop.value("text").toString(), "Write hello");
    EXPECT_EQ(loop.value("run").toMap().value("status").toString(), "running");
    EXPECT_EQ(loop.value("run").toMap().value("claim_id").toString(), claimId);

    // The stored card: running under that claim, started now, on this computer.
    const QVariantMap stored = card(kCard);
    const QVariantMap run = stored.value("run").toMap();
    EXPECT_EQ(run.value("status").toString(), "running");
    EXPECT_EQ(run.value("claim_id").toString(), claimId);
    EXPECT_EQ(run.value("started_at").toString(), nowText());
    EXPECT_EQ(run.value("updated_at").toString(), nowText());
    EXPECT_EQ(run.value("executor_device").toString(), "desk-1");
    EXPECT_EQ(stored.value("updated_at").toString(), nowText());
    EXPECT_EQ(run.value("started_at").toString(), "2026-01-01T00:00:05.000Z");

    // Its conversation exists where the program's conversation store looks for it.
    const QVariantMap conversation = doc("users/" + uid() + "/conversations/chat_run_" + kCard);
    EXPECT_EQ(conversation.value("loopId").toString(), kCard);
    EXPECT_EQ(conversation.value("title").toString(), "Write hello");
}

TEST_F(LoopRunsTest, AClaimIsRefusedUnlessTheRunIsQueuedForThisComputer) {
    struct Row {
        const char *what;
        QVariantMap card;
        QVariantMap executor;
        int status;
        QString reason;
    };
    QVariantMap running = queuedCard(kCard);
    QVariantMap run = running.value("run").toMap();
    run.insert("status", "running");
    run.insert("claim_id", "cl_other");
    running.insert("run", run);
    QVariantMap waiting = queuedCard(kCard);
    run = waiting.value("run").toMap();
    run.insert("status", "needs_input");
    waiting.insert("run", run);
    QVariantMap closed = queuedCard(kCard);
    closed.insert("state", "done");
    QVariantMap noRun = queuedCard(kCard);
    noRun.remove("run");
    QVariantMap needsEditors = queuedCard(kCard);
    run = needsEditors.value("run").toMap();
    run.insert("requires", QVariantList{"render"});
    needsEditors.insert("run", run);
    const QList<Row> rows = {
        {"claimed elsewhere", running, executor("desk-1"), 409, "already_claimed"},
        {"waiting on the person", waiting, executor("desk-1"), 409, "not_queued"},
        {"a closed card", closed, executor("desk-1"), 409, "closed"},
        {"named for another computer", queuedCard(kCard, "laptop"), executor("desk-1"), 409, "other_device"},
        {"a card without agent work", noRun, executor("desk-1"), 404, "no_run"},
        {"a capability this computer lacks", needsEditors, executor("desk-1"), 200, "cannot_do"},
        {"no executor named", queuedCard(kCard), QVariantMap(), 400, "no_executor"},
        {"named for this computer by the beginning of its name, in other letters", queuedCard(kCard, "ADA'S"),
         executor("desk-1"), 200, ""},
        {"named for this computer by its id", queuedCard(kCard, "desk-1"), executor("desk-1"), 200, ""},
    };
    for (const Row &row : rows) {
        putCard(kCard, row.card);
        const HttpAnswer answer = claim(kCard, row.executor);
        EXPECT_EQ(answer.status, row.status) << row.what << ": " << answer.body.toStdString();
        EXPECT_EQ(answer.json().value("claimed"), QVariant(row.reason.isEmpty())) << row.what;
        EXPECT_EQ(answer.json().value("reason").toString(), row.reason) << row.what;
        if (!row.reason.isEmpty()) {
            EXPECT_EQ(runOf(kCard), row.card.value("run").toMap()) << row.what << ": a refusal writes nothing";
        }
    }
    EXPECT_EQ(claim("lp_ffffffffffffffffffffffffffffffff", executor("desk-1")).status, 404);
    EXPECT_EQ(claim("ar_approval_1", executor("desk-1")).status, 404);
}

TEST_F(LoopRunsTest, OnlyOneOfTwoClaimsIsGranted) {
    putCard(kCard, queuedCard(kCard));
    const HttpAnswer first = claim(kCard, executor("desk-1"));
    const HttpAnswer second = claim(kCard, executor("desk-2", "Ada's laptop"));
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(second.status, 409);
    EXPECT_EQ(second.json().value("reason").toString(), "already_claimed");
    EXPECT_EQ(runOf(kCard).value("claim_id").toString(), first.json().value("claim_id").toString());
    // The same computer asking again is refused too.
    EXPECT_EQ(claim(kCard, executor("desk-1")).status, 409);
}

TEST_F(LoopRunsTest, TwoComputersClaimingAtOnceGetOneGrant) {
    putCard(kCard, queuedCard(kCard));
    const QList<HttpAnswer> answers =
        run(together(posting(runPath(kCard, "claim"), {{"executor", executor("desk-1")}}),
                     posting(runPath(kCard, "claim"), {{"executor", executor("desk-2", "Ada's laptop")}})));
    QList<int> statuses{answers.at(0).status, answers.at(1).status};
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, QList<int>({200, 409}));
    const HttpAnswer &granted = answers.at(0).status == 200 ? answers.at(0) : answers.at(1);
    EXPECT_EQ(runOf(kCard).value("claim_id").toString(), granted.json().value("claim_id").toString());
}

TEST_F(LoopRunsTest, TheSameReportSentTwiceAtOnceMovesTheCardOnce) {
    putCard(kCard, queuedCard(kCard));
    const QString claimId = claimed(kCard);
    const QVariantMap body{{"claim_id", claimId},
                           {"outcome", "waiting"},
                           {"reason", "Which folder?"},
                           {"reply", QVariantMap{{"text", "Which folder?"}}}};
    const QList<HttpAnswer> answers =
        run(together(posting(runPath(kCard, "report"), body), posting(runPath(kCard, "report"), body)));
    EXPECT_EQ(answers.at(0).status, 200);
    EXPECT_EQ(answers.at(1).status, 200);
    EXPECT_NE(answers.at(0).json().value("transitioned"), answers.at(1).json().value("transitioned"));
    // One question, and the turn is in the run's history once.
    EXPECT_EQ(runOf(kCard).value("status").toString(), "needs_input");
    const QVariantMap conversation = doc("users/" + uid() + "/conversations/chat_run_" + kCard);
    EXPECT_EQ(conversation.value("runHistory").toList().size(), 2);
}

TEST_F(LoopRunsTest, ARunThePersonStoppedStaysStoppedWhenItsReportArrives) {
    putCard(kCard, queuedCard(kCard));
    const QString claimId = claimed(kCard);
    toolData("sessions", {{"action", "stop"}, {"session_id", kCard}, {"initiated_by", "user"}});
    const HttpAnswer answer = report(
        kCard,
        {{"claim_id", claimId}, {"outcome", "interrupted"}, {"reason", "Stopped by you"}, {"stopped_by", "user"}});
    EXPECT_EQ(answer.json().value("status").toString(), "stopped");
    const QVariantMap run = runOf(kCard);
    EXPECT_EQ(run.value("status").toString(), "stopped");
    EXPECT_EQ(run.value("needs_kind").toString(), "interrupted");
    EXPECT_EQ(run.value("finished_at").toString(), nowText());
    // The person can carry it on.
    EXPECT_EQ(post("/api/v1/loops/" + kCard + "/continue", {}).json().value("continued"), QVariant(true));
}

TEST_F(LoopRunsTest, ABeatAnswersWhetherTheClaimIsCurrentAndHandsOverNotes) {
    putCard(kCard, queuedCard(kCard));
    const QString claimId = claimed(kCard);
    clock.advance(30'000);
    QVariantMap reply = beat(kCard, claimId).json();
    EXPECT_EQ(reply.value("current"), QVariant(true));
    EXPECT_EQ(reply.value("stop"), QVariant(false));
    EXPECT_EQ(reply.value("notes").toList(), QVariantList());
    EXPECT_EQ(reply.value("status").toString(), "running");
    EXPECT_EQ(runOf(kCard).value("updated_at").toString(), nowText());
    EXPECT_EQ(card(kCard).value("updated_at").toString(), nowText());

    // Notes the person added reach the run once.
    run(qm::platform::Platform::instance().documents().update(qm::platform::DocumentStore::doc(cardPath(kCard)),
                                                              {{"run.steer_notes", QVariantList{"Use bold", " "}}}));
    EXPECT_EQ(beat(kCard, claimId).json().value("notes").toList(), QVariantList{"Use bold"});
    EXPECT_EQ(beat(kCard, claimId).json().value("notes").toList(), QVariantList());

    // Another claim is not current; it is told to stop.
    reply = beat(kCard, "cl_stale").json();
    EXPECT_EQ(reply.value("current"), QVariant(false));
    EXPECT_EQ(reply.value("stop"), QVariant(true));

    // A run the person stopped: current, but stop.
    EXPECT_EQ(toolData("sessions", {{"action", "stop"}, {"session_id", kCard}, {"initiated_by", "user"}}).value("ok"),
              QVariant(true));
    reply = beat(kCard, claimId).json();
    EXPECT_EQ(reply.value("current"), QVariant(true));
    EXPECT_EQ(reply.value("stop"), QVariant(true));
    EXPECT_EQ(reply.value("status").toString(), "stopped");
    EXPECT_EQ(beat(kCard, "").status, 400);
}

TEST_F(LoopRunsTest, EachOutcomeLeavesItsResultOnTheCard) {
    struct Row {
        QString outcome;
        QString status;
        QString needs;
        QString needsKind;
        QString error;
        QString cardState;
    };
    const QList<Row> rows = {
        {"completed", "done", "", "", "", "done"},
        {"waiting", "needs_input", "Which folder?", "question", "", "committed"},
        {"interrupted", "needs_input", "Stopped — pick it up when you like", "interrupted", "", "committed"},
        {"failed", "failed", "", "", "disk full", "committed"},
        {"handoff", "queued", "", "", "", "committed"},
    };
    for (const Row &row : rows) {
        putCard(kCard, queuedCard(kCard));
        const QString claimId = claimed(kCard);
        clock.advance(1000);
        QVariantMap body{{"claim_id", claimId},
                         {"outcome", row.outcome},
                         {"reason", row.outcome == "waiting" ? "Which folder?" : ""},
                         {"error", row.error},
                         {"reply", QVariantMap{{"text", "Working on it."}, {"blocks", QVariantList()}}}};
        const HttpAnswer answer = report(kCard, body);
        ASSERT_EQ(answer.status, 200) << row.outcome.toStdString() << ": " << answer.body.toStdString();
        EXPECT_EQ(answer.json().value("transitioned"), QVariant(true)) << row.outcome.toStdString();
        EXPECT_EQ(answer.json().value("status").toString(), row.status) << row.outcome.toStdString();
        const QVariantMap stored = card(kCard);
        const QVariantMap run = stored.value("run").toMap();
        EXPECT_EQ(run.value("status").toString(), row.status) << row.outcome.toStdString();
        EXPECT_EQ(run.value("needs").toString(), row.needs) << row.outcome.toStdString();
        EXPECT_EQ(run.value("needs_kind").toString(), row.needsKind) << row.outcome.toStdString();
        EXPECT_EQ(run.value("error").toString(), row.error) << row.outcome.toStdString();
        EXPECT_EQ(stored.value("state").toString(), row.cardState) << row.outcome.toStdString();
        EXPECT_EQ(stored.value("updated_at").toString(), nowText()) << row.outcome.toStdString();
        EXPECT_EQ(run.value("updated_at").toString(), nowText()) << row.outcome.toStdString();
        if (row.status == "needs_input") {
            EXPECT_EQ(run.value("phase").toString(), "waiting_for_user") << row.outcome.toStdString();
        }
        if (row.outcome == "completed") {
            EXPECT_EQ(stored.value("closed_at").toString(), nowText());
        }
        if (row.outcome == "handoff") {
            EXPECT_FALSE(run.contains("claim_id"));
        }
    }
}

TEST_F(LoopRunsTest, AReportCountsOncePerClaim) {
    putCard(kCard, queuedCard(kCard));
    const QString claimId = claimed(kCard);
    const QVariantMap body{{"claim_id", claimId}, {"outcome", "completed"}, {"reason", ""}, {"error", ""}};
    const HttpAnswer first = report(kCard, body);
    EXPECT_EQ(first.json().value("transitioned"), QVariant(true));
    const QVariantMap afterFirst = card(kCard);
    clock.advance(60'000);
    // The outbox sends it again: accepted, nothing moves.
    const HttpAnswer again = report(kCard, body);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.json().value("transitioned"), QVariant(false));
    EXPECT_EQ(again.json().value("status").toString(), "done");
    EXPECT_EQ(card(kCard), afterFirst);
    // Even another outcome of the same claim changes nothing now.
    EXPECT_EQ(report(kCard, {{"claim_id", claimId}, {"outcome", "failed"}}).json().value("transitioned"),
              QVariant(false));
    EXPECT_EQ(card(kCard), afterFirst);

    // A claim that no longer holds the run is refused for good; a bad body is 400.
    EXPECT_EQ(report(kCard, {{"claim_id", "cl_old"}, {"outcome", "completed"}}).status, 409);
    EXPECT_EQ(report(kCard, {{"claim_id", claimId}, {"outcome", "finished"}}).status, 400);
    EXPECT_EQ(send("POST", runPath(kCard, "report"), "[1]").status, 400);
}

TEST_F(LoopRunsTest, ARunSilentForMoreThan240SecondsIsTakenBack) {
    putCard(kCard, queuedCard(kCard));
    const QString claimId = claimed(kCard);
    clock.advance(200'000);
    beat(kCard, claimId);
    clock.advance(239'000);
    HttpAnswer answer = reclaim(kCard, claimId);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json().value("reclaimed"), QVariant(false));
    EXPECT_EQ(runOf(kCard).value("status").toString(), "running");
    EXPECT_EQ(reclaim(kCard, "cl_other").json().value("reclaimed"), QVariant(false));

    clock.advance(2000); // 241 s after the last beat
    answer = reclaim(kCard, claimId);
    EXPECT_EQ(answer.json().value("reclaimed"), QVariant(true));
    const QVariantMap run = runOf(kCard);
    EXPECT_EQ(run.value("status").toString(), "queued");
    EXPECT_FALSE(run.contains("claim_id"));
    EXPECT_EQ(run.value("executor_device").toString(), "");
    EXPECT_EQ(run.value("queued_at").toString(), nowText());

    // The old claim is over: its beat stops it, its late report is refused, and the
    // run can be claimed again.
    EXPECT_EQ(beat(kCard, claimId).json().value("current"), QVariant(false));
    EXPECT_EQ(report(kCard, {{"claim_id", claimId}, {"outcome", "completed"}}).status, 409);
    EXPECT_EQ(claim(kCard, executor("desk-2", "Ada's laptop")).status, 200);
}

TEST_F(LoopRunsTest, ExactlyAt240SecondsTheRunIsNotTakenBack) {
    putCard(kCard, queuedCard(kCard, "desk-1"));
    const QString claimId = claimed(kCard);
    clock.advance(240'000);
    EXPECT_EQ(reclaim(kCard, claimId).json().value("reclaimed"), QVariant(false));
    clock.advance(1);
    EXPECT_EQ(reclaim(kCard, claimId).json().value("reclaimed"), QVariant(true));
    // Taken back to the computer the person named.
    EXPECT_EQ(runOf(kCard).value("executor_device").toString(), "desk-1");
}

TEST_F(LoopRunsTest, AnAnswerQueuesTheRunAgainWithTheAnswerInItsPrompt) {
    putCard(kCard, queuedCard(kCard));
    const QString claimId = claimed(kCard);
    report(kCard, {{"claim_id", claimId},
                   {"outcome", "waiting"},
                   {"reason", "Which folder?"},
                   {"reply", QVariantMap{{"text", "Which folder?"}}}});
    const QString questionId = runOf(kCard).value("question_id").toString();
    EXPECT_FALSE(questionId.isEmpty());

    EXPECT_EQ(post("/api/v1/loops/" + kCard + "/answer", {{"text", "Documents"}, {"question_id", "q_other"}}).status,
              409);
    EXPECT_EQ(post("/api/v1/loops/" + kCard + "/answer", {{"text", "  "}}).status, 400);
    const HttpAnswer answer = post("/api/v1/loops/" + kCard + "/answer",
                                   {{"text", "Documents"}, {"question_id", questionId}, {"answered_on", "desk-1"}});
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_EQ(answer.json().value("resumed"), QVariant(true));
    QVariantMap run = runOf(kCard);
    EXPECT_EQ(run.value("status").toString(), "queued");
    EXPECT_EQ(run.value("answered_on").toString(), "desk-1");
    EXPECT_FALSE(run.contains("needs"));
    EXPECT_FALSE(run.contains("claim_id"));
    EXPECT_EQ(run.value("prompt").toString(),
              "Write hello into ~/Documents/hello.txt\n\nYou asked: Which folder?\nMy answer: Documents");

    // The next claim hands out the new prompt and the earlier turn.
    const QVariantMap second = claim(kCard, executor("desk-1")).json();
    EXPECT_TRUE(second.value("prompt").toString().endsWith("My answer: Documents"));
    const QVariantList history = second.value("history").toList();
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history.at(0).toMap().value("role").toString(), "user");
    EXPECT_EQ(history.at(0).toMap().value("content").toString(), "Write hello into ~/Documents/hello.txt");
    EXPECT_EQ(history.at(1).toMap().value("role").toString(), "assistant");
    EXPECT_EQ(history.at(1).toMap().value("content").toString(), "Which folder?");

    // A run that does not wait takes no answer.
    EXPECT_EQ(post("/api/v1/loops/" + kCard + "/answer", {{"text", "Again"}}).status, 409);
}

TEST_F(LoopRunsTest, ContinueQueuesAnEndedRunAgain) {
    putCard(kCard, queuedCard(kCard, "desk-1"));
    const QString path = "/api/v1/loops/" + kCard + "/continue";
    // Running work is not continued.
    const QString claimId = claimed(kCard);
    HttpAnswer answer = post(path, {});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json().value("continued"), QVariant(false));
    EXPECT_EQ(answer.json().value("detail").toString(), "That work is running right now.");

    report(kCard, {{"claim_id", claimId}, {"outcome", "failed"}, {"error", "disk full"}});
    clock.advance(1000);
    answer = post(path, {{"note", "Try the other disk"}, {"executor_policy", "any"}});
    EXPECT_EQ(answer.json().value("continued"), QVariant(true));
    const QVariantMap run = runOf(kCard);
    EXPECT_EQ(run.value("status").toString(), "queued");
    EXPECT_FALSE(run.contains("error"));
    EXPECT_EQ(run.value("executor_device").toString(), "");
    EXPECT_EQ(run.value("queued_at").toString(), nowText());
    EXPECT_EQ(run.value("prompt").toString(), "Write hello into ~/Documents/hello.txt\n\nTHE PERSON ADDED, while this "
                                              "task was waiting: Try the other disk");
    EXPECT_EQ(card(kCard).value("updated_at").toString(), nowText());

    // A done card is opened again when its work is continued on another computer.
    const QString again = claimed(kCard);
    report(kCard, {{"claim_id", again}, {"outcome", "completed"}});
    EXPECT_EQ(card(kCard).value("state").toString(), "done");
    answer = post(path, {{"run_on", "desk-2"}});
    EXPECT_EQ(answer.json().value("continued"), QVariant(true));
    EXPECT_EQ(card(kCard).value("state").toString(), "committed");
    EXPECT_EQ(runOf(kCard).value("executor_device").toString(), "desk-2");
    EXPECT_EQ(runOf(kCard).value("prompt").toString(), "Write hello into ~/Documents/hello.txt");

    QVariantMap plain = queuedCard("lp_11111111111111111111111111111111");
    plain.remove("run");
    plain.remove("agent_task");
    putCard("lp_11111111111111111111111111111111", plain);
    EXPECT_EQ(post("/api/v1/loops/lp_11111111111111111111111111111111/continue", {}).status, 409);
}

TEST_F(LoopRunsTest, ARequestWithoutAValidTokenIsRefusedBeforeItsBodyIsRead) {
    putCard(kCard, queuedCard(kCard));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, backend->port());
    ASSERT_TRUE(qm::test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    // The head promises a body that never comes: the answer must not wait for it.
    socket.write("POST /api/v1/loops/" + kCard.toUtf8() +
                 "/run/claim HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
                 "100000\r\n\r\n");
    QByteArray received;
    ASSERT_TRUE(qm::test::waitUntil([&] {
        received += socket.readAll();
        return received.contains("}");
    }));
    EXPECT_TRUE(received.startsWith("HTTP/1.1 401 ")) << received.constData();
    EXPECT_TRUE(qm::test::waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(runOf(kCard).value("status").toString(), "queued");

    // A token signed with another key is refused as well.
    const QByteArray forged = "Bearer " + tokenSignedWith(QByteArray(32, 'k'), clock.nowMs() / 1000).toUtf8();
    EXPECT_EQ(send("POST", runPath(kCard, "claim"), qm::json::encode(QVariantMap{{"executor", executor("d")}}), forged)
                  .status,
              401);
    EXPECT_EQ(runOf(kCard).value("status").toString(), "queued");
}

TEST_F(LoopRunsTest, PathsBesideTheProtocolAreNotServed) {
    for (const QString &path :
         {"/api/v1/loops/" + kCard + "/run/other", "/api/v1/loops/" + kCard,
          "/api/v1/loops/" + kCard + "/run/claim/extra", QString("/api/agent/tools/plan/execute")}) {
        const HttpAnswer answer = post(path, {});
        EXPECT_EQ(answer.status, 404) << path.toStdString();
        EXPECT_EQ(answer.json().value("error").toString(), path + " is not served by Quillmere on this computer")
            << path.toStdString();
    }
    EXPECT_EQ(send("GET", runPath(kCard, "claim")).status, 405);
}

} // namespace
