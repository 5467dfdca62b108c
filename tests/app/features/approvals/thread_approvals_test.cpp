// The device asks of a chat thread: which asks a thread shows within a turn's time
// window, how each reads (waiting with its buttons, or its outcome), and the person's
// answer from the card reaching the approval gate that waits on it.

#include "features/approvals/sheets/decisions/browser_approval_card.h"
#include "features/approvals/thread_approvals.h"
#include "features/loops/model/time/activity_clock.h"
#include "features/main/view/search_agent/thread/agent_thread_approvals.h"
#include "features/requests/request_sources.h"

#include "app/services/device/approvals/approval_test_support.h"
#include "foundation/clock.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// The time the asks are judged at: the process clock's, since the live-turn rule
// reads that clock.
qint64 nowMs() {
    static const qint64 now = Clock::instance().nowMs();
    return now;
}

QVariantMap ask(const QString &id, qint64 agoMs, const QVariantMap &more = {}) {
    QVariantMap record{{"id", id},
                       {"status", "pending_approval"},
                       {"what", "Delete files"},
                       {"target", "rm ~/Documents/old.txt"},
                       {"reason", "It deletes files outside the Quillmere folder."},
                       {"attended", true}};
    if (agoMs >= 0)
        record.insert("createdAt", QDateTime::fromMSecsSinceEpoch(nowMs() - agoMs, Qt::UTC));
    for (auto it = more.begin(); it != more.end(); ++it)
        record.insert(it.key(), it.value());
    return record;
}

QCoro::Task<void> answered() { co_return; }

QStringList idsOf(const QVariantList &cards) {
    QStringList ids;
    for (const QVariant &card : cards)
        ids.append(card.toMap().value("id").toString());
    return ids;
}

} // namespace

TEST(ThreadApprovals, AThreadShowsItsOwnAsksWithinTheTurnsWindow) {
    const QVariantList records{
        ask("mine", 10'000, {{"conversationId", "conv-1"}}),
        ask("legacy", 20'000, {{"conversationId", "c_legacy_conv-1"}}),
        ask("other", 10'000, {{"conversationId", "conv-2"}}),
        ask("loose", 30'000),                                  // no conversation: only while a turn runs
        ask("loose-old", 200'000),                             // asked over two minutes ago
        ask("away", 10'000, {{"attended", false}}),            // asked while the person was away
        ask("untimed", -1, {{"conversationId", "conv-1"}}),    // not stamped yet
        ask("early", 100'000, {{"conversationId", "conv-1"}}), // before the window
    };
    const ApprovalsWindow open{nowMs() - 60'000, std::nullopt};
    EXPECT_EQ(idsOf(ThreadApprovals::cards(records, {}, "conv-1", true, false, open, nowMs())),
              (QStringList{"loose", "legacy", "mine", "untimed"}));
    EXPECT_EQ(idsOf(ThreadApprovals::cards(records, {}, "conv-1", false, false, open, nowMs())),
              (QStringList{"legacy", "mine", "untimed"}));
    const ApprovalsWindow closed{nowMs() - 60'000, nowMs() - 15'000};
    EXPECT_EQ(idsOf(ThreadApprovals::cards(records, {}, "conv-1", false, false, closed, nowMs())),
              (QStringList{"legacy"}))
        << "an ask without a time passes only an open window";
    EXPECT_TRUE(ThreadApprovals::cards(records, {}, "", false, false, open, nowMs()).isEmpty());
}

TEST(ThreadApprovals, ACardReadsItsQuestionCommandAndButtonsOrItsOutcome) {
    const QVariantMap waiting = ThreadApprovals::approvalCardFor(ask("a", 1000), std::nullopt);
    EXPECT_EQ(waiting.value("key"), "browser_approval_a");
    EXPECT_EQ(waiting.value("title"), "Delete files?");
    EXPECT_EQ(waiting.value("reasonLine"), "It deletes files outside the Quillmere folder.");
    EXPECT_EQ(waiting.value("command"), "rm ~/Documents/old.txt");
    EXPECT_EQ(waiting.value("state"), "waiting");
    const QVariantList buttons = waiting.value("buttons").toList();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons.at(0).toMap().value("value"), "allow");
    EXPECT_EQ(buttons.at(0).toMap().value("label"), "Delete");
    EXPECT_EQ(buttons.at(1).toMap().value("value"), "deny");
    EXPECT_EQ(buttons.at(1).toMap().value("label"), "Keep them");

    const QVariantMap remembered = ThreadApprovals::approvalCardFor(
        ask("b", 1000, {{"rememberLabel", "Always allow in this folder"}}), std::nullopt);
    EXPECT_EQ(remembered.value("buttons").toList().size(), 3);

    struct Case {
        QVariantMap record;
        QString state;
        QString answer;
    };
    const QList<Case> cases{
        {ask("c", 1000, {{"status", "approved"}}), "answered", "Delete"},
        {ask("d", 1000, {{"status", "denied"}}), "answered", "Keep them"},
        {ask("e", 1000, {{"status", "expired"}}), "lapsed", ""},
        {ask("f", 1000, {{"status", "expired"}, {"closedReason", "stopped"}}), "stopped", ""},
        {ask("g", 1000, {{"status", "stopped"}}), "stopped", ""},
        {ask("h", 299'000), "waiting", ""},
        {ask("i", 300'000), "lapsed", ""},
    };
    for (const Case &c : cases) {
        const QVariantMap card =
            ThreadApprovals::approvalCardFor(c.record, ThreadApprovals::approvalOutcome(c.record, nowMs()));
        EXPECT_EQ(card.value("state"), c.state) << qPrintable(c.record.value("id").toString());
        EXPECT_EQ(card.value("answer"), c.answer) << qPrintable(c.record.value("id").toString());
        EXPECT_EQ(card.value("buttons").toList().isEmpty(), c.state != "waiting");
    }
}

TEST(ThreadApprovals, AnAskAnsweredWithoutAConversationStaysInTheThread) {
    const QVariantMap loose = ask("loose", 10'000, {{"status", "approved"}});
    const QList<ThreadApprovals::Answered> answered{{ask("loose", 10'000), ApprovalCardAnswer::allowed, nowMs()}};
    const ApprovalsWindow open{nowMs() - 60'000, std::nullopt};
    EXPECT_TRUE(ThreadApprovals::cards({loose}, {}, "conv-1", true, false, open, nowMs()).isEmpty())
        << "once answered it no longer belongs by the live-turn rule";
    const QVariantList cards = ThreadApprovals::cards({loose}, answered, "conv-1", false, false, open, nowMs());
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards.first().toMap().value("answer"), "Delete");
    // The record the card is drawn from carries the answer given here.
    EXPECT_EQ(cards.first().toMap().value("record").toMap().value("status"), "approved");
    EXPECT_EQ(RequestFrom::deviceOutcome(cards.first().toMap().value("record").toMap(), ActivityClock::now()),
              ApprovalCardAnswer::allowed);
    EXPECT_TRUE(ThreadApprovals::cards({loose}, answered, "conv-1", false, true, open, nowMs()).isEmpty())
        << "a list of waiting asks leaves it out";
}

namespace {

class ThreadApprovalsMemoryTest : public qm::test::StoreTest {
protected:
    void TearDown() override {
        ThreadApprovals::resetForTests();
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
};

} // namespace

TEST_F(ThreadApprovalsMemoryTest, AnswersKeptInAThreadBelongToTheAccountAndGoAtSignOut) {
    // The answer given in the thread is kept for it, under either spelling of its id;
    // an ask that names its conversation needs no keeping.
    const QVariantList records{ask("kept", 5'000), ask("named", 5'000, {{"conversationId", "conv-2"}})};
    signOutIfSignedIn();
    ThreadApprovals::remember(records, "conv-2", "kept", false, nowMs());
    EXPECT_TRUE(ThreadApprovals::answeredIn("conv-2").isEmpty()) << "nobody signed in: nothing is kept";

    signIn("memory.ada@example.com");
    ThreadApprovals::remember(records, "conv-2", "kept", false, nowMs());
    ThreadApprovals::remember(records, "conv-2", "named", true, nowMs());
    const QList<ThreadApprovals::Answered> kept = ThreadApprovals::answeredIn("c_legacy_conv-2");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first().record.value("id"), "kept");
    EXPECT_EQ(kept.first().answer, ApprovalCardAnswer::denied);
    EXPECT_TRUE(ThreadApprovals::answeredIn("conv-3").isEmpty());

    // Another person on this computer never sees it, not even after signing back in.
    signOutIfSignedIn();
    signIn("memory.bo@example.com");
    EXPECT_TRUE(ThreadApprovals::answeredIn("conv-2").isEmpty());
    signOutIfSignedIn();
    signIn("memory.ada@example.com");
    EXPECT_TRUE(ThreadApprovals::answeredIn("conv-2").isEmpty()) << "forgotten at sign-out";
}

namespace {

class ThreadApprovalsFollowTest : public qm::test::ApprovalStoreTest {
protected:
    // Lets the store's listeners catch up, a poll period of virtual time at a time.
    template <class Pred>
    bool until(Pred pred) {
        for (int i = 0; i < 40 && !pred(); ++i) {
            clock.advance(600);
            qm::test::settle();
        }
        return pred();
    }
};

} // namespace

TEST_F(ThreadApprovalsFollowTest, TheChatFollowsTheAskAndTheAnswerOnItsCardReachesTheAsker) {
    std::optional<bool> heard;
    BrowserApprovalService::RaiseOptions options;
    options.conversationId = QString("conv-1");
    options.card = QVariantMap{{"what", "Delete files"}, {"target", "rm ~/Documents/old.txt"}};
    options.onAnswer = [&heard](bool approved, bool) {
        heard = approved;
        return answered();
    };
    run(BrowserApprovalService::instance().raise("Delete files", "shell_1", true, "detail", {}, "run-1",
                                                 "shell://local", options));

    AgentThreadApprovals approvals;
    approvals.follow("conv-1");
    const auto cards = [&approvals] { return approvals.cardsIn(ApprovalsWindow{}, true, false); };
    ASSERT_TRUE(until([&] { return cards().size() == 1; }));
    QVariantMap card = cards().first().toMap();
    EXPECT_EQ(card.value("title"), "Delete files?");
    EXPECT_EQ(card.value("state"), "waiting");

    EXPECT_EQ(card.value("live"), true);
    EXPECT_EQ(card.value("record").toMap().value("id"), "shell_1");

    // The thread draws the card from its record; the card writes the answer.
    BrowserApprovalCardModel drawn;
    drawn.setRecord(card.value("record").toMap());
    drawn.card()->pressValue("deny");
    // One answer per card: a second press finds no buttons (or the first on its way).
    drawn.card()->pressValue("allow");
    ASSERT_TRUE(until([&] { return heard.has_value(); }));
    EXPECT_FALSE(*heard);
    EXPECT_EQ(drawn.card()->stateName(), "answered");
    EXPECT_EQ(qm::test::ApprovalStoreTest::card("shell_1").value("status"), "denied");
    ASSERT_TRUE(until([&] { return cards().first().toMap().value("state") == QVariant("answered"); }));
    EXPECT_EQ(cards().first().toMap().value("answer"), "Keep them");
    EXPECT_EQ(cards().first().toMap().value("live"), false);
    drawn.setRecord(cards().first().toMap().value("record").toMap());
    EXPECT_EQ(drawn.card()->stateName(), "answered");
    EXPECT_EQ(qm::test::ApprovalStoreTest::card("shell_1").value("status"), "denied");
    EXPECT_EQ(card.value("id"), "shell_1");
}

namespace {

TEST(ThreadApprovalsRules, TheRequesterLabelAndTheOutcomeOfAnAsk) {
    struct Label {
        QVariant requester;
        std::optional<QString> label;
    };
    const QList<Label> labels{{QVariantMap{{"label", "  phone "}}, QString("your phone")},
                              {QVariantMap{{"label", ""}, {"kind", "watch"}}, QString("your watch")},
                              {QVariantMap{{"kind", "  "}}, QString("another device")},
                              {QVariantMap{}, std::nullopt},
                              {QVariant("phone"), std::nullopt},
                              {QVariant(), std::nullopt}};
    for (const Label &k : labels)
        EXPECT_EQ(RequestFrom::requesterLabel(k.requester), k.label) << k.requester.toString().toStdString();

    struct Outcome {
        QVariantMap record;
        std::optional<ApprovalCardAnswer> answer;
    };
    const QList<Outcome> outcomes{
        {ask("a", 299'000, {{"status", QVariant()}}), std::nullopt},
        {ask("b", 300'000, {{"status", QVariant()}}), ApprovalCardAnswer::lapsed},
        {ask("c", 1'000, {{"status", "stopped"}}), ApprovalCardAnswer::stopped},
        {ask("d", 1'000, {{"status", "expired"}, {"closedReason", "stopped"}}), ApprovalCardAnswer::stopped},
        {ask("e", 1'000, {{"status", "expired"}, {"closedReason", "timeout"}}), ApprovalCardAnswer::lapsed},
        {ask("f", 1'000, {{"status", "approved"}}), ApprovalCardAnswer::allowed},
        {ask("g", 1'000, {{"status", "denied"}}), ApprovalCardAnswer::denied},
        {ask("h", -1), std::nullopt},
    };
    for (const Outcome &k : outcomes)
        EXPECT_EQ(ThreadApprovals::approvalOutcome(k.record, nowMs()), k.answer)
            << k.record.value("id").toString().toStdString();
}

} // namespace
