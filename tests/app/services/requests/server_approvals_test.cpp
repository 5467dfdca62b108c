// Approvals the backend holds: the gate a record, a card, a tool result or a job
// question gives; the merge of a record's state into a gate; one gate per approval in a
// live turn; and the thread streams on the real embedded store, kept per account and
// forgotten at sign-out.

#include "services/requests/server_approvals.h"

#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "support/store_test.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace server_approvals_test {

using qm::FlowGateEvent;
using qm::ServerApprovals;

const QDateTime kNow = QDateTime::fromString("2026-03-07T09:00:00Z", Qt::ISODate);

FlowGateEvent baseGate() {
    FlowGateEvent gate = ServerApprovals::pendingReview("ap_1");
    gate.title = QString("Post the video?");
    gate.brief = "From the gate";
    gate.options = {"Yes", "No"};
    gate.eventId = QString("ev_gate");
    gate.askedAt = kNow.addSecs(-600);
    return gate;
}

TEST(ServerApprovalsMerge, StatusesMapToTheGatesStateAndAnswer) {
    struct Case {
        QVariantMap record;
        QString status;
        QString selected;
    };
    const QVariantList options{"Allow", "Deny"};
    const QList<Case> cases{
        {{{"status", "approved"}, {"options", options}}, "approved", "Allow"},
        {{{"status", "used"}, {"options", options}}, "approved", "Allow"},
        {{{"status", "denied"}, {"options", options}}, "approved", "Deny"},
        {{{"status", "denied"}}, "approved", "No"},
        {{{"status", "stopped"}}, "stopped", ""},
        {{{"status", "expired"}, {"closedReason", "stopped"}}, "stopped", ""},
        {{{"status", "withdrawn"}, {"closed_reason", "stopped"}}, "stopped", ""},
        {{{"status", "expired"}, {"closedReason", "timeout"}}, "resolved", ""},
        {{{"status", "answered_elsewhere"}}, "resolved", ""},
        {{{"status", "pending"}, {"expiresAt", kNow}}, "resolved", ""},
        {{{"status", "pending"}, {"expiresAt", kNow.addSecs(1)}}, "pending", ""},
        {{{"status", "pending"}}, "pending", ""},
        {{{"status", "Approved"}}, "pending", ""},
        {{{"status", " approved"}}, "pending", ""},
        {{}, "pending", ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(qm::json::encode(k.record).toStdString());
        const FlowGateEvent merged = ServerApprovals::merge(baseGate(), k.record, kNow);
        EXPECT_EQ(merged.status, k.status);
        EXPECT_EQ(merged.selectedOption.value_or(QString()), k.selected);
    }
}

TEST(ServerApprovalsMerge, RecordFieldsWinOverTheGatesAndANoneRecordChangesNothing) {
    const FlowGateEvent gate = baseGate();
    const FlowGateEvent same = ServerApprovals::merge(gate, std::nullopt, kNow);
    EXPECT_EQ(same.toJson(), gate.toJson());

    const QDateTime created = kNow.addSecs(-30);
    const QDateTime answered = kNow.addSecs(-5);
    const FlowGateEvent merged =
        ServerApprovals::merge(gate,
                               QVariantMap{{"question", "  Send it now?  "},
                                           {"reason", " It goes to TikTok "},
                                           {"eventId", " ev_rec "},
                                           {"options", QVariantList{" Send ", "", "  ", "Hold"}},
                                           {"createdAt", created},
                                           {"answeredAt", answered},
                                           {"expiresAt", "2026-03-08T09:00:00Z"},
                                           {"status", "pending"}},
                               kNow);
    EXPECT_EQ(merged.title.value_or(""), "Send it now?");
    EXPECT_EQ(merged.brief, "It goes to TikTok");
    EXPECT_EQ(merged.eventId.value_or(""), "ev_rec");
    EXPECT_EQ(merged.options, (QStringList{"Send", "Hold"}));
    EXPECT_EQ(merged.askedAt, created);
    EXPECT_EQ(merged.answeredAt, answered);
    ASSERT_TRUE(merged.expiresAt);
    EXPECT_EQ(merged.expiresAt->toUTC(), QDateTime::fromString("2026-03-08T09:00:00Z", Qt::ISODate));
    EXPECT_EQ(merged.approvalId, gate.approvalId);
    EXPECT_EQ(merged.flow, "editor-review");
    EXPECT_TRUE(merged.media.isEmpty());

    // Blank record fields keep the gate's; options that are no list keep the gate's.
    const FlowGateEvent kept =
        ServerApprovals::merge(gate, QVariantMap{{"question", " "}, {"options", "Yes,No"}, {"reason", ""}}, kNow);
    EXPECT_EQ(kept.title, gate.title);
    EXPECT_EQ(kept.brief, gate.brief);
    EXPECT_EQ(kept.eventId, gate.eventId);
    EXPECT_EQ(kept.options, gate.options);
    EXPECT_EQ(kept.askedAt, gate.askedAt);
}

TEST(ServerApprovalsGates, FromRecordAsksTheRecordsQuestionOrTheFallback) {
    const FlowGateEvent gate = ServerApprovals::fromRecord(
        {{"id", " ap_9 "}, {"status", "denied"}, {"options", QVariantList{"Allow", "Deny"}}, {"eventId", "ev_9"}},
        kNow);
    EXPECT_EQ(gate.approvalId.value_or(""), "ap_9");
    EXPECT_EQ(gate.title.value_or(""), "Allow this step?");
    EXPECT_EQ(gate.status, "approved");
    EXPECT_EQ(gate.selectedOption.value_or(""), "Deny");
    EXPECT_EQ(gate.editor.value_or(""), "primary");
    EXPECT_FALSE(gate.askedAt) << "a record without a time was not asked at a known time";
}

TEST(ServerApprovalsGates, CardsNeedAnIdAndGetOptionsOnlyFromExactlyTwoLabels) {
    EXPECT_FALSE(ServerApprovals::fromCard(QVariantMap{{"approval_id", "  "}}));
    EXPECT_FALSE(ServerApprovals::fromCard(QVariant("ap_1")));
    struct Case {
        QVariantList buttons;
        QStringList options;
    };
    const QList<Case> cases{
        {{QVariantMap{{"label", " Allow "}}, QVariantMap{{"label", "Deny"}}}, {"Allow", "Deny"}},
        {{QVariantMap{{"label", "A"}}, QVariantMap{{"label", "B"}}, QVariantMap{{"label", "C"}}}, {}},
        {{QVariantMap{{"label", "A"}}, QVariantMap{{"label", " "}}, "B", QVariantMap{{"label", "C"}}}, {"A", "C"}},
    };
    for (const Case &k : cases) {
        const auto gate = ServerApprovals::fromCard(QVariantMap{{"approval_id", "ap_2"},
                                                                {"question", "Publish?"},
                                                                {"reason", "r"},
                                                                {"event_id", ""},
                                                                {"buttons", k.buttons}});
        ASSERT_TRUE(gate);
        EXPECT_EQ(gate->options, k.options);
        EXPECT_EQ(gate->title.value_or(""), "Publish?");
        EXPECT_FALSE(gate->eventId) << "an empty event id is none";
    }
}

TEST(ServerApprovalsGates, ToolResultsReadTheQuestionAndReasonOutOfTheErrorWhereMissing) {
    const QString error = "Needs your OK: \"Send 3 emails?\" (they go to the team) The question waits.";
    const auto both = ServerApprovals::fromToolResult({{"approval_id", "ap_3"}, {"error", error}});
    ASSERT_TRUE(both);
    EXPECT_EQ(both->title.value_or(""), "Send 3 emails?");
    EXPECT_EQ(both->brief, "they go to the team");

    const auto ownReason = ServerApprovals::fromToolResult(
        {{"approval_id", "ap_3"}, {"reason", "mine"}, {"error", "OK: \"Send 3 emails?\" (theirs)"}});
    ASSERT_TRUE(ownReason);
    EXPECT_EQ(ownReason->title.value_or(""), "Send 3 emails?");
    EXPECT_EQ(ownReason->brief, "mine");

    const auto options = ServerApprovals::fromToolResult(
        {{"approval_id", "ap_4"}, {"options", QVariantList{" Yes ", "", "No"}}, {"eventId", "ev_4"}});
    ASSERT_TRUE(options);
    EXPECT_EQ(options->options, (QStringList{" Yes ", "", "No"})) << "a tool result's options stay as given";
    EXPECT_EQ(options->eventId.value_or(""), "ev_4");
    EXPECT_EQ(options->title.value_or(""), "Allow this step?");
}

TEST(ServerApprovalsGates, JobQuestionsThatWereDeniedAskNothing) {
    EXPECT_FALSE(ServerApprovals::fromJobQuestion(QVariantMap{{"approval_id", "ap"}, {"reason", " denied "}}));
    EXPECT_FALSE(ServerApprovals::fromJobQuestion(QVariantList{}));
    const auto gate = ServerApprovals::fromJobQuestion(QVariantMap{{"approval_id", "ap_5"}, {"question", "Run it?"}});
    ASSERT_TRUE(gate);
    EXPECT_EQ(gate->title.value_or(""), "Run it?");
    EXPECT_TRUE(gate->brief.isEmpty());
}

TEST(ServerApprovalsLiveTurn, OneApprovalShowsOnceWhereverItIsCarried) {
    const QVariantMap card{{"approval_id", "ap_6"}, {"question", "Post it?"}};
    qm::ThinkingStep step;
    step.needsApproval = card;
    auto call = std::make_shared<qm::ToolCallEvent>("publish", "completed");
    call->needsApproval = card;
    QList<qm::AnswerEventPtr> events;
    ServerApprovals::addTo(events, std::make_shared<const qm::ThinkingStepEvent>(step));
    ServerApprovals::addTo(events, call);
    ServerApprovals::addTo(events, std::make_shared<const FlowGateEvent>(ServerApprovals::pendingReview("ap_6")));
    ServerApprovals::addTo(events, std::make_shared<const FlowGateEvent>(ServerApprovals::pendingReview("ap_7")));
    int gates = 0;
    for (const auto &e : events)
        gates += qm::eventAs<FlowGateEvent>(e) ? 1 : 0;
    EXPECT_EQ(events.size(), 4);
    EXPECT_EQ(gates, 2);
    ASSERT_TRUE(qm::eventAs<FlowGateEvent>(events.at(1)));
    EXPECT_EQ(qm::eventAs<FlowGateEvent>(events.at(1))->approvalId.value_or(""), "ap_6");

    const QSet<QString> drawn =
        ServerApprovals::drawnIn(events, {{{"type", "flow_gate"}, {"gate", QVariantMap{{"approvalId", " ap_8 "}}}},
                                          {{"type", "flow_gate"}, {"approval_id", "ap_9"}},
                                          {{"type", "tool_call"}, {"approvalId", "ap_10"}}});
    EXPECT_EQ(drawn, (QSet<QString>{"ap_6", "ap_7", "ap_8", "ap_9"}));
}

class ServerApprovalsStoreTest : public qm::test::StoreTest {
protected:
    void TearDown() override {
        ServerApprovals::resetForTests();
        StoreTest::TearDown();
    }
    void put(const QString &uid, const QString &id, const QVariantMap &data) {
        run(qm::platform::Platform::instance().documents().set(
            qm::platform::DocumentStore::doc("users/" + uid + "/agent_approvals/" + id), data));
    }
    // Lets the store's listeners catch up, a poll period of virtual time at a time.
    template <class Pred>
    bool until(Pred pred) {
        for (int i = 0; i < 40 && !pred(); ++i) {
            clock.advance(600);
            qm::test::settle();
        }
        return pred();
    }
    static QStringList idsOf(const QVariantList &records) {
        QStringList ids;
        for (const QVariant &r : records)
            ids << r.toMap().value("id").toString();
        ids.sort();
        return ids;
    }
};

TEST_F(ServerApprovalsStoreTest, AThreadStreamIsSharedUnderEitherFormAndSeesRecordsStoredUnderEither) {
    const QString uid = signIn("ada-server@example.com");
    put(uid, "ap_a", {{"conversationId", "chat_42"}, {"status", "pending"}});
    put(uid, "ap_b", {{"conversationId", "c_legacy_chat_42"}, {"status", "approved"}});
    put(uid, "ap_c", {{"conversationId", "chat_43"}, {"status", "pending"}});
    QVariantList plain;
    QVariantList legacy;
    qm::StreamSubscription first = ServerApprovals::ofThread(" chat_42 ", [&](const QVariantList &l) { plain = l; });
    qm::StreamSubscription second =
        ServerApprovals::ofThread("c_legacy_chat_42", [&](const QVariantList &l) { legacy = l; });
    ASSERT_TRUE(until([&] { return plain.size() == 2 && legacy.size() == 2; }));
    EXPECT_EQ(idsOf(plain), (QStringList{"ap_a", "ap_b"}));
    EXPECT_EQ(ServerApprovals::threadStreamCount(), 1) << "one stream for both forms";
    EXPECT_EQ(plain.first().toMap().firstKey(), "conversationId");

    put(uid, "ap_a", {{"conversationId", "chat_42"}, {"status", "denied"}});
    ASSERT_TRUE(until([&] {
        for (const QVariant &r : plain)
            if (r.toMap().value("id") == "ap_a")
                return r.toMap().value("status") == "denied";
        return false;
    }));
}

TEST_F(ServerApprovalsStoreTest, SignOutForgetsTheStreamsAndTheNextPersonReadsOnlyTheirOwn) {
    const QString ada = signIn("ada-out@example.com");
    put(ada, "ap_ada", {{"conversationId", "chat_7"}, {"status", "pending"}});
    QVariantList seen;
    {
        qm::StreamSubscription sub = ServerApprovals::ofThread("chat_7", [&](const QVariantList &l) { seen = l; });
        ASSERT_TRUE(until([&] { return seen.size() == 1; }));
    }
    EXPECT_EQ(ServerApprovals::threadStreamCount(), 1) << "kept for its grace time after the last listener";
    signOutIfSignedIn();
    ASSERT_TRUE(until([] { return ServerApprovals::threadStreamCount() == 0; }));

    QVariantList none{QVariantMap{}};
    qm::StreamSubscription signedOut = ServerApprovals::ofThread("chat_7", [&](const QVariantList &l) { none = l; });
    ASSERT_TRUE(until([&] { return none.isEmpty(); })) << "nobody signed in: one empty list";

    const QString bo = signIn("bo-out@example.com");
    put(bo, "ap_bo", {{"conversationId", "chat_7"}, {"status", "pending"}});
    QVariantList bos;
    qm::StreamSubscription sub = ServerApprovals::ofThread("chat_7", [&](const QVariantList &l) { bos = l; });
    ASSERT_TRUE(until([&] { return !bos.isEmpty(); }));
    EXPECT_EQ(idsOf(bos), QStringList{"ap_bo"});
}

TEST_F(ServerApprovalsStoreTest, WatchFollowsOneRecordAndGivesNoneWithoutOne) {
    std::optional<QVariantMap> latest = QVariantMap{{"x", 1}};
    bool gotNone = false;
    qm::StreamSubscription signedOut =
        ServerApprovals::watch("ap_w", [&](const std::optional<QVariantMap> &r) { gotNone = !r.has_value(); });
    ASSERT_TRUE(until([&] { return gotNone; }));

    const QString uid = signIn("ada-watch@example.com");
    int calls = 0;
    qm::StreamSubscription sub = ServerApprovals::watch(" ap_w ", [&](const std::optional<QVariantMap> &r) {
        latest = r;
        ++calls;
    });
    ASSERT_TRUE(until([&] { return calls >= 1; }));
    EXPECT_FALSE(latest) << "no record yet";
    put(uid, "ap_w", {{"status", "approved"}, {"conversationId", "chat_1"}});
    ASSERT_TRUE(until([&] { return latest && latest->value("status") == "approved"; }));
    EXPECT_EQ(latest->value("id"), "ap_w");
    const FlowGateEvent gate = ServerApprovals::merge(ServerApprovals::pendingReview("ap_w"), latest, kNow);
    EXPECT_EQ(gate.status, "approved");
}

} // namespace server_approvals_test
