// The activity controller and the person's open computer asks: which asks it keeps,
// which card they belong to, the cards it makes of the others, and the request it
// finds behind a card.

#include "features/loops/controller/loops_controller.h"

#include "app/services/loops/loops_repository_test_support.h"

using namespace qm;

namespace qm::test {

class LoopsControllerAsksTest : public LoopsStoreTest {
protected:
    void TearDown() override {
        controller.reset();
        LoopsStoreTest::TearDown();
    }

    LoopTime now() const { return ActivityClock::now(); }

    QVariantMap ask(const QString &id, const QVariantMap &fields) const {
        QVariantMap out{{"id", id}, {"action", "Run the tests " + id}, {"status", "pending_approval"}};
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            out.insert(it.key(), it.value());
        return out;
    }
    QVariant agoUtc(qint64 seconds) const { return now().addSeconds(-seconds).toUtc(); }

    // Open asks of two card runs and four free ones, one answered and one lapsed.
    QList<QVariantMap> recordedAsks() const {
        return {
            ask("run_a1", {{"conversationId", "chat_run_lp_a_20260501T1159"}, {"createdAt", agoUtc(10)}}),
            ask("free_old", {{"createdAt", agoUtc(60)}}),
            ask("answered", {{"createdAt", agoUtc(5)}, {"status", "approved"}}),
            ask("run_a2", {{"conversationId", " c_legacy_chat_run_lp_a "}, {"createdAt", agoUtc(5)}}),
            ask("free_e", {{"createdAt", QVariant()}}),
            ask("free_new", {{"createdAt", agoUtc(20)}}),
            ask("lapsed", {{"createdAt", agoUtc(400)}}),
            ask("free_f", {{"createdAt", QVariant()}}),
            ask("run_b", {{"conversationId", "chat_run_lp_b"}, {"createdAt", agoUtc(30)}}),
        };
    }

    LoopsController &open(QList<QVariantMap> asks) {
        LoopsController::Sources sources;
        sources.approvals = [this]() -> std::optional<QList<ActionRequiredItem>> { return approvals; };
        sources.watchApprovals = [](QObject *, std::function<void()>) { return QMetaObject::Connection(); };
        sources.startRuns = [] {};
        sources.liveRuns = [] { return QList<AgentRunInfo>(); };
        sources.watchRuns = [](QObject *, std::function<void()>) { return QMetaObject::Connection(); };
        sources.installCan = []() -> QCoro::Task<QStringList> { co_return QStringList{QStringLiteral("shell")}; };
        sources.computerAsks = [this, asks](StreamHandlers<QList<QVariantMap>> handlers) {
            ++askSubscriptions;
            handlers.onValue(asks);
            return StreamSubscription([this] { ++askCancels; });
        };
        controller = std::make_unique<LoopsController>(LoopsRepository(), sources);
        controller->onInit();
        controller->retainBoard();
        EXPECT_TRUE(waitNow([&] { return !controller->loading(); }));
        return *controller;
    }
    std::optional<Loop> cardOf(const QString &id) const {
        for (const Loop &card : controller->cards())
            if (card.id == id)
                return card;
        return std::nullopt;
    }
    static QStringList idsOf(const QList<RequestModel> &requests) {
        QStringList out;
        for (const RequestModel &request : requests)
            out << request.id;
        return out;
    }

    QList<ActionRequiredItem> approvals;
    int askSubscriptions = 0;
    int askCancels = 0;
    std::unique_ptr<LoopsController> controller;
};

TEST_F(LoopsControllerAsksTest, OpenAsksGoToTheirCardRunOrStandAloneNewestFirst) {
    const ComputerAskSplit split = LoopsController::splitAsks(recordedAsks(), now());
    // Without an ask time first (by id, descending), then the newest first; the
    // answered and the lapsed ask are left out.
    EXPECT_EQ(idsOf(split.free), (QStringList{"free_f", "free_e", "free_new", "free_old"}));
    ASSERT_EQ(split.byCard.size(), 2);
    // A later ask of the same card run replaces the earlier one.
    EXPECT_EQ(split.byCard.value("lp_a").id, QStringLiteral("run_a2"));
    EXPECT_EQ(split.byCard.value("lp_b").id, QStringLiteral("run_b"));
    EXPECT_TRUE(LoopsController::splitAsks({}, now()).free.isEmpty());
}

TEST_F(LoopsControllerAsksTest, FreeAsksBecomeCardsThatWaitOnThePersonAndCardRunsNameTheirAsk) {
    put("lp_a", {{"text", "Tidy the repo"},
                 {"state", "committed"},
                 {"updated_at", "2026-05-01T11:00:00.000Z"},
                 {"run", QVariantMap{{"status", "running"}}}});
    put("lp_c", {{"text", "Plain"}, {"state", "committed"}, {"updated_at", "2026-05-01T11:00:00.000Z"}});
    LoopsController &c = open(recordedAsks());
    EXPECT_EQ(askSubscriptions, 1);
    EXPECT_EQ(idsOf(c.freeAsks()), (QStringList{"free_f", "free_e", "free_new", "free_old"}));
    EXPECT_EQ(c.asksByCard().keys().size(), 2);

    const std::optional<Loop> stored = cardOf("lp_a");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->runMap().value("computer_ask").toString(), QStringLiteral("run_a2"));
    EXPECT_EQ(stored->runStatus(), QStringLiteral("running"));
    ASSERT_TRUE(cardOf("lp_c"));
    EXPECT_FALSE(cardOf("lp_c")->runMap().contains("computer_ask"));

    const std::optional<Loop> askCard = cardOf("ar_device_free_new");
    ASSERT_TRUE(askCard);
    EXPECT_EQ(askCard->text, QStringLiteral("Run the tests free_new?"));
    EXPECT_EQ(askCard->state, QStringLiteral("committed"));
    EXPECT_EQ(askCard->runStatus(), QStringLiteral("needs_input"));
    EXPECT_EQ(askCard->runMap().value("needs_kind").toString(), QStringLiteral("approval"));
    EXPECT_EQ(askCard->runMap().value("needs").toString(), QStringLiteral("Run the tests free_new?"));
    EXPECT_EQ(askCard->createdAt, now().addSeconds(-20));
    EXPECT_TRUE(askCard->runWaitsOnYou(now()));
    ASSERT_TRUE(cardOf("ar_device_free_e"));
    EXPECT_FALSE(cardOf("ar_device_free_e")->runMap().contains("asked_at"));
    EXPECT_FALSE(cardOf("ar_device_answered"));
    EXPECT_FALSE(cardOf("ar_device_run_b"));

    // A card made for an ask is never written.
    run(c.unschedule(*askCard));
    EXPECT_FALSE(run(LoopsRepository().fetchLoop(askCard->id)).has_value());
}

TEST_F(LoopsControllerAsksTest, AStoppedBoardKeepsItsAsksAndTheAskSubscriptionEnds) {
    LoopsController &c = open(recordedAsks());
    c.releaseBoard();
    clock.advance(LoopsController::kBoardIdleStopMs);
    EXPECT_FALSE(c.boardListening());
    EXPECT_EQ(askCancels, 1);
    EXPECT_EQ(c.freeAsks().size(), 4);
}

TEST_F(LoopsControllerAsksTest, TheRequestBehindACard) {
    put("lp_a", {{"text", "Tidy the repo"},
                 {"state", "committed"},
                 {"updated_at", "2026-05-01T11:00:00.000Z"},
                 {"run", QVariantMap{{"status", "running"}}}});
    put("lp_w", {{"text", "Pick a colour"},
                 {"state", "committed"},
                 {"updated_at", "2026-05-01T11:00:00.000Z"},
                 {"run", QVariantMap{{"status", "needs_input"},
                                     {"phase", "waiting_for_user"},
                                     {"needs", "Which colour?"},
                                     {"asked_options", QVariantList{"Red", "Blue"}}}}});
    put("lp_old", {{"text", "Finished"},
                   {"state", "done"},
                   {"updated_at", "2026-05-01T11:00:00.000Z"},
                   {"run", QVariantMap{{"status", "needs_input"}, {"needs", "An older question?"}}}});
    ActionRequiredItem approval;
    approval.eventId = "ev_1";
    approval.title = "Post the teaser?";
    approval.status = "pending";
    approvals = {approval};
    put("lp_plain", {{"text", "Plain"}, {"state", "committed"}, {"updated_at", "2026-05-01T11:00:00.000Z"}});
    LoopsController &c = open(recordedAsks());

    struct Case {
        const char *card;
        std::optional<QString> requestId; // none: no request
        QString title;                    // checked when not empty
    };
    const QList<Case> cases{
        {"ar_device_free_new", QStringLiteral("free_new"), "Run the tests free_new?"},
        {"ar_device_free_f", QStringLiteral("free_f"), ""},
        {"ar_device_answered", std::nullopt, ""},
        {"ar_device_", std::nullopt, ""},
        {"lp_a", QStringLiteral("run_a2"), "Run the tests run_a2?"},
        {"lp_w", QStringLiteral("lp_w"), "Which colour?"},
        {"lp_old", std::nullopt, ""},
        {"lp_plain", std::nullopt, ""},
        {"ar_ev_1", QStringLiteral("ev_1"), ""},
    };
    for (const Case &k : cases) {
        Loop card = cardOf(k.card).value_or(Loop::fromFirestore(k.card, {{"text", "Not shown"}}));
        const std::optional<RequestModel> request = c.requestFor(card);
        ASSERT_EQ(request.has_value(), k.requestId.has_value()) << k.card;
        if (!request)
            continue;
        EXPECT_EQ(request->id, *k.requestId) << k.card;
        if (!k.title.isEmpty()) {
            EXPECT_EQ(request->title, k.title) << k.card;
        }
    }
    // An approval card whose event is no longer pending has no request.
    ASSERT_TRUE(cardOf("ar_ev_1"));
    Loop gone = *cardOf("ar_ev_1");
    ASSERT_TRUE(gone.sourceRef.endsWith("ev_1")) << gone.sourceRef.toStdString();
    gone.sourceRef.replace("ev_1", "ev_gone");
    EXPECT_FALSE(c.requestFor(gone).has_value());
}

} // namespace qm::test
