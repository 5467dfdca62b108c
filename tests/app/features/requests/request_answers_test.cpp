// Answers to requests, delivered over the wire: events and gates to a scripted
// action-required backend on loopback, a run's answer to a scripted main backend, a
// computer ask into the person's approval records in the embedded store; and the
// card's one-answer-at-a-time answering.

#include "features/requests/request_answers.h"

#include "app/services/device/approvals/approval_test_support.h"
#include "core/api_client.h"
#include "foundation/values.h"
#include "services/agent/tools/web_client.h"
#include "support/fake_http_server.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace qm;

namespace {

const char *const kAnswerRespondPath = "/api/v1/notifications/action-required/respond";

RequestButton answerButton(const char *value, const char *label, RequestButtonRole role = RequestButtonRole::option) {
    return RequestButton{QString::fromUtf8(value), QString::fromUtf8(label), role};
}

RequestModel answerRequest(RequestSource source, RequestKind kind) {
    RequestModel r;
    r.id = QStringLiteral("r1");
    r.source = source;
    r.kind = kind;
    r.title = QStringLiteral("Go on?");
    return r;
}

class RequestAnswersTest : public test::ApprovalStoreTest {
protected:
    void SetUp() override {
        ApprovalStoreTest::SetUp();
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        qputenv(ServerAddresses::envVar(ServerAddresses::Server::Second), server.baseUrl().toUtf8());
        server.route("POST", kAnswerRespondPath).json(200, QVariantMap{{"success", true}});
    }
    void TearDown() override {
        qunsetenv(ServerAddresses::envVar(ServerAddresses::Server::Second));
        ApprovalStoreTest::TearDown();
    }

    bool send(const RequestModel &r, const RequestButton &b, std::optional<QString> words = std::nullopt) {
        return run(RequestAnswers::send(r, b, words));
    }
    QList<QVariantMap> responds() {
        QList<QVariantMap> bodies;
        for (const auto &recorded : server.requestsTo(kAnswerRespondPath))
            bodies.append(recorded.jsonMap());
        return bodies;
    }
    // Raises a computer ask and gives its request.
    RequestModel deviceAsk(const QString &id) {
        run(BrowserApprovalService::instance().raise("Run a command", id, true, "detail", {}, "run-1",
                                                     "shell://local"));
        RequestModel r = answerRequest(RequestSource::device, RequestKind::approval);
        r.targetId = id;
        return r;
    }

    test::FakeHttpServer server;
};

} // namespace

TEST(RequestAnswerDecisions, EventDecisionByKindAndValue) {
    struct Case {
        RequestKind kind;
        const char *value;
        const char *decision;
    };
    const QList<Case> cases{
        {RequestKind::approval, "no", "reject"},         {RequestKind::approval, "reject", "reject"},
        {RequestKind::approval, "once", "approve"},      {RequestKind::approval, "run", "approve"},
        {RequestKind::approval, "approve", "approve"},   {RequestKind::approval, "always", "submitted"},
        {RequestKind::question, "approve", "submitted"}, {RequestKind::review, "no", "submitted"},
        {RequestKind::problem, "once", "submitted"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            RequestAnswers::eventDecision(answerRequest(RequestSource::event, c.kind), QString::fromUtf8(c.value)),
            QString::fromUtf8(c.decision))
            << c.value;
}

TEST_F(RequestAnswersTest, EventAnswersCarryTheValueOrTheRatingAndTheEditedWords) {
    struct Case {
        RequestKind kind;
        const char *value;
        std::optional<QString> words;
        QVariantMap response;
        const char *decision;
    };
    const QList<Case> cases{
        {RequestKind::approval, "run", std::nullopt, {{"value", "run"}}, "approve"},
        {RequestKind::question, "rating:4", std::nullopt, {{"rating", 4}}, "submitted"},
        {RequestKind::question, "rating:x", std::nullopt, {{"value", "rating:x"}}, "submitted"},
        {RequestKind::approval, "no", QStringLiteral("my own words"), {{"value", "no"}}, "reject"},
    };
    for (const Case &c : cases) {
        server.clearRequests();
        RequestModel r = answerRequest(RequestSource::event, c.kind);
        r.eventId = QStringLiteral("ev-1");
        EXPECT_TRUE(send(r, answerButton(c.value, "Label"), c.words)) << c.value;
        const auto bodies = responds();
        ASSERT_EQ(bodies.size(), 1);
        EXPECT_EQ(bodies[0].value("event_id"), "ev-1");
        EXPECT_EQ(bodies[0].value("decision").toString(), QString::fromUtf8(c.decision));
        EXPECT_EQ(bodies[0].value("widget_response").toMap(), c.response) << c.value;
        EXPECT_EQ(bodies[0].value("edited_text").toString(), c.words.value_or(QString()));
    }
}

TEST_F(RequestAnswersTest, ARefusedOrUnreachableEventAnswerIsNotDelivered) {
    RequestModel r = answerRequest(RequestSource::event, RequestKind::approval);
    r.eventId = QStringLiteral("ev-1");
    server.route("POST", kAnswerRespondPath).json(500, QVariantMap{}).json(200, QVariantMap{{"success", false}});
    EXPECT_FALSE(send(r, answerButton("once", "Run it")));
    EXPECT_FALSE(send(r, answerButton("once", "Run it")));
    r.eventId.clear();
    server.clearRequests();
    EXPECT_FALSE(send(r, answerButton("once", "Run it")));
    EXPECT_TRUE(responds().isEmpty()) << "no event id: nothing is sent";
}

TEST_F(RequestAnswersTest, GateAnswersApproveOnlyWithThePrimaryButton) {
    struct Case {
        RequestButton pressed;
        const char *decision;
        const char *value;
    };
    const QList<Case> cases{
        {answerButton("yes-please", "Yes", RequestButtonRole::primary), "approve", "once"},
        {answerButton("approve", "Approve", RequestButtonRole::decline), "reject", "no"},
        {answerButton("maybe", "Maybe", RequestButtonRole::option), "reject", "no"},
    };
    RequestModel gate = answerRequest(RequestSource::gate, RequestKind::approval);
    gate.eventId = QStringLiteral("ev-gate");
    for (const Case &c : cases) {
        server.clearRequests();
        EXPECT_TRUE(send(gate, c.pressed));
        const auto bodies = responds();
        ASSERT_EQ(bodies.size(), 1);
        EXPECT_EQ(bodies[0].value("event_id"), "ev-gate");
        EXPECT_EQ(bodies[0].value("decision").toString(), QString::fromUtf8(c.decision));
        EXPECT_EQ(bodies[0].value("widget_response").toMap(), (QVariantMap{{"value", c.value}}));
    }
    gate.eventId.clear();
    server.clearRequests();
    EXPECT_FALSE(send(gate, answerButton("once", "Yes", RequestButtonRole::primary)));
    EXPECT_TRUE(responds().isEmpty());
}

TEST_F(RequestAnswersTest, ARunQuestionSendsTheLabelAndFailsWhenTheRunDidNotGoOn) {
    struct Case {
        QVariantMap reply;
        int status;
        bool delivered;
    };
    const QList<Case> cases{
        {{{"ok", true}}, 200, true},
        {{{"ok", true}, {"resumed", true}}, 200, true},
        {{{"ok", true}, {"resumed", false}}, 200, false},
        {{{"detail", "whatever"}}, 401, false},
        {{{"detail", "too late"}}, 400, false},
        {{}, 503, false},
    };
    RequestModel r = answerRequest(RequestSource::run, RequestKind::question);
    r.targetId = QStringLiteral("lp_1");
    r.questionId = QStringLiteral("q7");
    for (const Case &c : cases) {
        server.clearRequests();
        server.route("POST", "/api/v1/loops/lp_1/answer").json(c.status, c.reply);
        EXPECT_EQ(send(r, answerButton("b", "Blue, please")), c.delivered)
            << QVariant(c.reply).toString().toStdString();
        const auto sent = server.requestsTo("/api/v1/loops/lp_1/answer");
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].jsonMap().value("text"), "Blue, please");
        EXPECT_EQ(sent[0].jsonMap().value("question_id"), "q7");
        EXPECT_FALSE(sent[0].hasHeader("x-quillmere-actor")) << "the person answers, not the agent";
    }
    // Without a question id none is sent; without a card id nothing at all.
    server.clearRequests();
    r.questionId.clear();
    server.route("POST", "/api/v1/loops/lp_1/answer").json(200, QVariantMap{{"ok", true}});
    EXPECT_TRUE(run(RequestAnswers::runAnswer(r, QStringLiteral("typed words"))));
    EXPECT_FALSE(server.requestsTo("/api/v1/loops/lp_1/answer").first().jsonMap().contains("question_id"));
    r.targetId.clear();
    server.clearRequests();
    EXPECT_FALSE(send(r, answerButton("b", "Blue")));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(RequestAnswersTest, ARunApprovalGoesThroughItsEventAndOtherRunRequestsGoNowhere) {
    RequestModel approval = answerRequest(RequestSource::run, RequestKind::approval);
    approval.targetId = QStringLiteral("lp_1");
    approval.eventId = QStringLiteral("ev-run");
    EXPECT_TRUE(send(approval, answerButton("once", "Run it", RequestButtonRole::primary), QStringLiteral("ignored")));
    const auto bodies = responds();
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_EQ(bodies[0].value("decision"), "approve");
    EXPECT_FALSE(bodies[0].contains("edited_text"));

    server.clearRequests();
    approval.eventId.clear();
    EXPECT_FALSE(send(approval, answerButton("once", "Run it", RequestButtonRole::primary)));
    EXPECT_FALSE(send(answerRequest(RequestSource::run, RequestKind::review), answerButton("open", "Review")));
    EXPECT_FALSE(send(answerRequest(RequestSource::other, RequestKind::question), answerButton("a", "A")));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(RequestAnswersTest, AComputerAskTakesOnlyAllowDenyAndAlways) {
    struct Case {
        const char *value;
        bool delivered;
        const char *status;
        bool always;
    };
    const QList<Case> cases{
        {"allow", true, "approved", false},
        {"always", true, "approved", true},
        {"deny", true, "denied", false},
        {"open-work", false, "pending_approval", false},
        {"once", false, "pending_approval", false},
        {"", false, "pending_approval", false},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString id = QStringLiteral("shell_%1").arg(++n);
        const RequestModel ask = deviceAsk(id);
        EXPECT_EQ(send(ask, answerButton(c.value, "Label", RequestButtonRole::quiet)), c.delivered) << c.value;
        const QVariantMap stored = card(id);
        EXPECT_EQ(stored.value("status").toString(), QString::fromUtf8(c.status)) << c.value;
        EXPECT_EQ(stored.value("always").toBool(), c.always) << c.value;
    }
    RequestModel noTarget = deviceAsk(QStringLiteral("shell_x"));
    noTarget.targetId.clear();
    EXPECT_FALSE(send(noTarget, answerButton("allow", "Allow")));
    EXPECT_EQ(card(QStringLiteral("shell_x")).value("status"), "pending_approval");
}

TEST_F(RequestAnswersTest, AComputerAskIsUndeliveredWhenSignedOut) {
    const RequestModel ask = deviceAsk(QStringLiteral("shell_1"));
    signOut();
    EXPECT_FALSE(send(ask, answerButton("allow", "Allow")));
}

TEST_F(RequestAnswersTest, OneAnswerAtATimeThenAnsweredWithTheButtonsLabel) {
    RequestModel r = answerRequest(RequestSource::event, RequestKind::approval);
    r.eventId = QStringLiteral("ev-1");
    r.buttons = {answerButton("once", "Run it", RequestButtonRole::primary), answerButton("no", "Don't run")};
    server.route("POST", kAnswerRespondPath).reply(test::Response{200, R"({"success": true})", {}, 150});
    RequestAnswering answering;
    const RequestAnswering::AnswerHandler handler = [r](RequestButton b,
                                                        std::optional<QString> words) -> QCoro::Task<bool> {
        auto sending = RequestAnswers::send(r, b, words);
        co_return co_await std::move(sending);
    };
    auto first = answering.press(r, r.buttons[0], handler);
    EXPECT_TRUE(answering.busy());
    EXPECT_EQ(answering.effective(r).state, RequestState::sending);
    EXPECT_EQ(answering.effective(r).sending, QStringLiteral("once"));
    // A second press while the first is on its way is ignored.
    EXPECT_FALSE(run(answering.press(r, r.buttons[1], handler)));
    EXPECT_FALSE(
        run(answering.sendTyped(r, QStringLiteral("stop"), [](QString) -> QCoro::Task<bool> { co_return true; })));
    EXPECT_TRUE(run(std::move(first)));
    EXPECT_FALSE(answering.busy());
    const RequestModel shown = answering.effective(r);
    EXPECT_EQ(shown.state, RequestState::answered);
    EXPECT_EQ(shown.answer, QStringLiteral("Run it"));
    EXPECT_TRUE(shown.answeredAt);
    EXPECT_EQ(shown.settledLine().left(22), QStringLiteral("Go on: You said Run it"));
    const auto bodies = responds();
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_EQ(bodies[0].value("widget_response").toMap().value("value"), "once");
}

TEST_F(RequestAnswersTest, AnUndeliveredAnswerCanBeSentAgainAtOnce) {
    RequestModel r = answerRequest(RequestSource::event, RequestKind::approval);
    r.eventId = QStringLiteral("ev-1");
    r.buttons = {answerButton("once", "Run it", RequestButtonRole::primary)};
    server.route("POST", kAnswerRespondPath).json(502, QVariantMap{}).json(200, QVariantMap{{"success", true}});
    const RequestAnswering::AnswerHandler handler = [r](RequestButton b,
                                                        std::optional<QString> words) -> QCoro::Task<bool> {
        auto sending = RequestAnswers::send(r, b, words);
        co_return co_await std::move(sending);
    };
    RequestAnswering answering;
    EXPECT_FALSE(run(answering.press(r, r.buttons[0], handler)));
    EXPECT_EQ(answering.effective(r).state, RequestState::undelivered);
    EXPECT_TRUE(answering.failed());
    // The second press clears the failure while its answer travels.
    auto again = answering.press(r, r.buttons[0], handler);
    EXPECT_FALSE(answering.failed());
    EXPECT_EQ(answering.effective(r).state, RequestState::sending);
    EXPECT_TRUE(run(std::move(again)));
    EXPECT_EQ(answering.effective(r).state, RequestState::answered);
    EXPECT_EQ(responds().size(), 2);
}

TEST_F(RequestAnswersTest, ButtonsThatAnswerNothingHereSendNothing) {
    RequestModel r = answerRequest(RequestSource::event, RequestKind::question);
    r.eventId = QStringLiteral("ev-1");
    RequestButton disabled = answerButton("a", "A");
    disabled.disabled = true;
    RequestButton linked = answerButton("open-work", "Open the work", RequestButtonRole::quiet);
    linked.link = QStringLiteral("https://example.com/work");
    RequestButton own = answerButton("own", "I'll write my own");
    own.ownWords = true;
    int calls = 0;
    const RequestAnswering::AnswerHandler handler = [&calls](RequestButton,
                                                             std::optional<QString>) -> QCoro::Task<bool> {
        ++calls;
        co_return true;
    };
    RequestAnswering answering;
    for (const RequestButton &b : {disabled, linked, own, answerButton("open", "Review", RequestButtonRole::primary)})
        EXPECT_FALSE(run(answering.press(r, b, handler))) << b.value.toStdString();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(answering.effective(r).state, RequestState::waiting);
    // A handler that is missing or throws counts as not delivered.
    EXPECT_FALSE(run(answering.press(r, answerButton("a", "A"), nullptr)));
    EXPECT_EQ(answering.effective(r).state, RequestState::undelivered);
    const RequestAnswering::AnswerHandler throwing = [](RequestButton, std::optional<QString>) -> QCoro::Task<bool> {
        throw std::runtime_error("boom");
        co_return true;
    };
    EXPECT_FALSE(run(answering.press(r, answerButton("a", "A"), throwing)));
    EXPECT_EQ(answering.effective(r).state, RequestState::undelivered);
}

TEST_F(RequestAnswersTest, TheEditedWordsOfTheBodyGoWithTheAnswer) {
    RequestModel r = answerRequest(RequestSource::event, RequestKind::approval);
    r.eventId = QStringLiteral("ev-1");
    r.things = {RequestWords{.text = QStringLiteral("read only"), .readOnly = true},
                RequestWords{.text = QStringLiteral("the draft")}};
    const RequestAnswering::AnswerHandler handler = [r](RequestButton b,
                                                        std::optional<QString> words) -> QCoro::Task<bool> {
        auto sending = RequestAnswers::send(r, b, words);
        co_return co_await std::move(sending);
    };
    RequestAnswering answering;
    EXPECT_TRUE(run(answering.press(r, answerButton("once", "Send", RequestButtonRole::primary), handler)));
    answering.reset();
    answering.setEditedWords(QStringLiteral("my edit"));
    EXPECT_TRUE(run(answering.press(r, answerButton("once", "Send", RequestButtonRole::primary), handler)));
    const auto bodies = responds();
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies[0].value("edited_text"), "the draft");
    EXPECT_EQ(bodies[1].value("edited_text"), "my edit");
}

TEST_F(RequestAnswersTest, TypedAnswersReachTheRunAndShowCutOnCharacters) {
    const QString emoji = QStringLiteral("\U0001F600");
    struct Case {
        QString typed;
        QString shown;
    };
    const QList<Case> cases{
        {QStringLiteral("  short answer  "), QStringLiteral("short answer")},
        {QString(32, QLatin1Char('a')), QString(32, QLatin1Char('a'))},
        {QString(28, QLatin1Char('b')) + QStringLiteral(" word-part-way and more"),
         QString(28, QLatin1Char('b')) + QStringLiteral(" wor…")},
        {QString(31, QLatin1Char('c')) + QStringLiteral("  tail"), QString(31, QLatin1Char('c')) + QStringLiteral("…")},
        {QString(31, QLatin1Char('d')) + emoji + emoji, QString(31, QLatin1Char('d')) + emoji + QStringLiteral("…")},
    };
    RequestModel r = answerRequest(RequestSource::run, RequestKind::question);
    r.targetId = QStringLiteral("lp_1");
    server.route("POST", "/api/v1/loops/lp_1/answer").json(200, QVariantMap{{"ok", true}, {"resumed", true}});
    const RequestAnswering::TypedHandler handler = [r](QString text) -> QCoro::Task<bool> {
        auto sending = RequestAnswers::runAnswer(r, text);
        co_return co_await std::move(sending);
    };
    for (const Case &c : cases) {
        server.clearRequests();
        RequestAnswering answering;
        EXPECT_TRUE(run(answering.sendTyped(r, c.typed, handler)));
        EXPECT_EQ(answering.localAnswer(), c.shown);
        EXPECT_EQ(answering.effective(r).state, RequestState::answered);
        const auto sent = server.requestsTo("/api/v1/loops/lp_1/answer");
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].jsonMap().value("text").toString(), c.typed.trimmed()) << "the whole answer is sent";
    }
    RequestAnswering blank;
    EXPECT_FALSE(run(blank.sendTyped(r, QStringLiteral("   "), handler)));
    EXPECT_EQ(blank.effective(r).state, RequestState::waiting);
}

TEST_F(RequestAnswersTest, AnAnswerArrivingAfterResetChangesNothing) {
    RequestModel r = answerRequest(RequestSource::event, RequestKind::approval);
    r.eventId = QStringLiteral("ev-1");
    server.route("POST", kAnswerRespondPath).reply(test::Response{200, R"({"success": true})", {}, 100});
    const RequestAnswering::AnswerHandler handler = [r](RequestButton b,
                                                        std::optional<QString> words) -> QCoro::Task<bool> {
        auto sending = RequestAnswers::send(r, b, words);
        co_return co_await std::move(sending);
    };
    RequestAnswering answering;
    auto pressing = answering.press(r, answerButton("once", "Run it", RequestButtonRole::primary), handler);
    answering.reset();
    EXPECT_FALSE(answering.busy());
    EXPECT_TRUE(run(std::move(pressing)));
    EXPECT_EQ(answering.effective(r).state, RequestState::waiting);
    EXPECT_TRUE(answering.localAnswer().isEmpty());
}

TEST_F(RequestAnswersTest, ASettledRequestIsShownAsItIs) {
    RequestModel r = answerRequest(RequestSource::event, RequestKind::approval);
    r.state = RequestState::elsewhere;
    RequestAnswering answering;
    EXPECT_EQ(answering.effective(r), r);
}
