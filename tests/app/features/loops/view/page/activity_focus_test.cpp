// Bringing a card or request into view on request: the attempts every 500 ms on the
// virtual clock, the highlight, the groups opened in full, the opening of a card's
// detail once, and what happens to a target that never shows: its event's sheet, else
// the words that it is no longer waiting.

#include "features/loops/view/page/activity_focus.h"

#include "features/loops/controller/loops_controller.h"
#include "features/loops/model/activity_contract.h"
#include "features/loops/model/activity_snapshot.h"
#include "features/loops/view/card/loop_card_detail.h"
#include "foundation/async.h"
#include "models/publishing/action_required_item.h"

#include "app/features/loops/controller/quiet_sources.h"
#include "app/services/loops/loops_repository_test_support.h"

#include <QSignalSpy>

namespace qm::test {
namespace {

class ActivityFocusTest : public LoopsStoreTest {
protected:
    void SetUp() override {
        LoopsStoreTest::SetUp();
        savedLookup = LoopCardDetail::pendingLookup();
        savedSheet = LoopCardDetail::approvalSheet();
        LoopCardDetail::pendingLookup() = [this](QString eventId) -> QCoro::Task<std::optional<ActionRequiredItem>> {
            lookedUp << eventId;
            if (!pending.contains(eventId))
                co_return std::nullopt;
            co_return pending.value(eventId);
        };
        LoopCardDetail::approvalSheet() = [this](ActionRequiredItem item) -> QCoro::Task<void> {
            sheets << item.eventId;
            auto closing = sheetClosed;
            co_await *closing;
        };
    }
    void TearDown() override {
        sheetClosed->complete();
        settleNow();
        focus.reset();
        controller.reset();
        LoopCardDetail::pendingLookup() = savedLookup;
        LoopCardDetail::approvalSheet() = savedSheet;
        LoopsStoreTest::TearDown();
    }

    LoopsController &open() {
        controller = std::make_unique<LoopsController>(LoopsRepository(), quietSources(&runs));
        controller->onInit();
        controller->retainBoard();
        EXPECT_TRUE(waitNow([&] { return !controller->loading(); }));
        focus = std::make_unique<ActivityFocus>();
        focus->setController(controller.get());
        return *controller;
    }
    bool shows(const QString &id) {
        return waitNow([&] {
            for (const Loop &card : controller->cards())
                if (card.id == id)
                    return true;
            return false;
        });
    }
    // Advances the clock by one retry and runs what that started.
    void tick() {
        clock.advance(ActivityFocus::kRetryMs);
        settleNow();
    }
    QVariantMap plainCard(const QString &text) const {
        return {{"text", text}, {"state", "committed"}, {"created_at", nowText()}, {"updated_at", nowText()}};
    }
    static ActionRequiredItem item(const QString &id, const QString &stage) {
        ActionRequiredItem out;
        out.eventId = id;
        out.title = QStringLiteral("Approve the draft?");
        out.config.stage = stage;
        return out;
    }

    QList<AgentRunInfo> runs;
    std::unique_ptr<LoopsController> controller;
    std::unique_ptr<ActivityFocus> focus;
    QHash<QString, ActionRequiredItem> pending;
    QStringList lookedUp;
    QStringList sheets;
    std::shared_ptr<Completer<void>> sheetClosed = std::make_shared<Completer<void>>();
    std::function<QCoro::Task<std::optional<ActionRequiredItem>>(QString)> savedLookup;
    std::function<QCoro::Task<void>(ActionRequiredItem)> savedSheet;
};

TEST_F(ActivityFocusTest, ARequestBeforeTheFirstFrameIsTakenAtTheStartAndTheHighlightEndsAfterThreeAndAHalfSeconds) {
    put("lp_a", plainCard("Book the hall"));
    LoopsController &c = open();
    ASSERT_TRUE(shows("lp_a"));
    c.focusApproval("", "lp_a", "");
    settleNow();
    EXPECT_EQ(focus->highlightedCardId(), "") << "nothing is taken before the screen's first frame";
    QSignalSpy scrolled(focus.get(), &ActivityFocus::bringIntoView);

    focus->start();
    EXPECT_EQ(focus->highlightedCardId(), "lp_a");
    EXPECT_FALSE(c.focus().has_value()) << "the request is taken once";
    settleNow();
    ASSERT_EQ(scrolled.size(), 1);
    EXPECT_EQ(scrolled.at(0).at(0).toString(), "lp_a");
    EXPECT_TRUE(focus->retrying()) << "the retry runs whatever the first attempt gave";
    tick();
    EXPECT_FALSE(focus->retrying());
    EXPECT_EQ(scrolled.size(), 2) << "found again at the first tick, brought into view once more";

    clock.advance(ActivityFocus::kHighlightMs - 1);
    settleNow();
    EXPECT_EQ(focus->highlightedCardId(), "lp_a");
    clock.advance(1);
    settleNow();
    EXPECT_EQ(focus->highlightedCardId(), "");
}

TEST_F(ActivityFocusTest, ACardThatReachesTheBoardTwoSecondsLateIsFoundAtTheFourthOrFifthTick) {
    LoopsController &c = open();
    focus->start();
    c.focusApproval("", "lp_late", "");
    settleNow();
    int ticks = 0;
    for (; ticks < 3; ++ticks) {
        tick();
        EXPECT_EQ(focus->highlightedCardId(), "") << "tick " << ticks + 1;
    }
    clock.advance(ActivityFocus::kRetryMs - 1); // 1.999 s after the request
    put("lp_late", plainCard("Call the plumber"));
    ASSERT_TRUE(shows("lp_late"));
    while (focus->highlightedCardId().isEmpty() && ticks < 10) {
        tick();
        ++ticks;
    }
    EXPECT_EQ(focus->highlightedCardId(), "lp_late");
    EXPECT_TRUE(ticks == 4 || ticks == 5) << ticks;
    EXPECT_FALSE(focus->retrying());
}

TEST_F(ActivityFocusTest, AnEventThatNeverShowsOpensItsSheetAfterTwentyFiveTicksElseSaysItIsGone) {
    struct Case {
        const char *name;
        bool stillPending;
        int sheets;
        QString toast;
    };
    const Case cases[] = {
        {"pending", true, 1, ""},
        {"answered elsewhere", false, 0, QString::fromUtf8(ActivityFocus::kGoneWords)},
    };
    LoopsController &c = open();
    focus->start();
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        sheets.clear();
        pending.clear();
        if (test.stillPending)
            pending.insert("ev_x", item("ev_x", "review"));
        QSignalSpy toasts(focus.get(), &ActivityFocus::toasted);
        c.focusApproval("ev_x", "", "");
        settleNow();
        for (int i = 0; i < 24; ++i)
            tick();
        EXPECT_TRUE(focus->retrying()) << "still looking after 24 ticks";
        EXPECT_TRUE(sheets.isEmpty());
        tick();
        EXPECT_FALSE(focus->retrying());
        EXPECT_EQ(sheets.size(), test.sheets);
        if (test.toast.isEmpty()) {
            EXPECT_EQ(toasts.size(), 0);
        } else {
            ASSERT_EQ(toasts.size(), 1);
            EXPECT_EQ(toasts.at(0).at(0).toString(), test.toast);
            EXPECT_EQ(toasts.at(0).at(1).toInt(), 3000);
        }
        EXPECT_FALSE(c.focus().has_value());
        sheetClosed->complete();
        settleNow();
        sheetClosed = std::make_shared<Completer<void>>();
    }
}

TEST_F(ActivityFocusTest, ARequestNamingOnlyACardOpensItsDetailOnceThoughItIsFoundTwice) {
    QVariantMap waiting = plainCard("Approve the poster");
    waiting.insert("source_ref", "draft:ev_p");
    put("lp_p", waiting);
    pending.insert("ev_p", item("ev_p", "review"));
    LoopsController &c = open();
    ASSERT_TRUE(shows("lp_p"));
    focus->start();
    c.focusApproval("", "lp_p", "");
    settleNow();
    tick();
    settleNow();
    EXPECT_EQ(sheets, QStringList{"ev_p"}) << "the sheet opened by the first find is still open at the second";

    // A request naming the event opens no detail: the board shows it.
    sheets.clear();
    sheetClosed->complete();
    settleNow();
    c.focusApproval("ev_p", "", "");
    settleNow();
    settleNow();
    tick();
    EXPECT_EQ(focus->highlightedCardId(), "lp_p");
    EXPECT_TRUE(sheets.isEmpty());
}

TEST_F(ActivityFocusTest, GroupsOpenInFullOnlyForCardsBelowTheirFirstEntries) {
    const int pinned = static_cast<int>(ActivityContract::limit(QStringLiteral("phonePinned")));
    // Cards waiting on the person: runs that ask a question.
    for (int i = 0; i < pinned + 1; ++i) {
        QVariantMap card = plainCard(QStringLiteral("Question %1").arg(i));
        card.insert("updated_at", LoopTime::fromMilliseconds(clock.now().toMSecsSinceEpoch() - i * 60'000).text());
        card.insert("run", QVariantMap{{"status", "needs_input"},
                                       {"needs", "Which venue?"},
                                       {"started_at", nowText()},
                                       {"updated_at", nowText()}});
        put(QStringLiteral("lp_w%1").arg(i), card);
    }
    open();
    ASSERT_TRUE(shows(QStringLiteral("lp_w%1").arg(pinned)));
    const ActivitySnapshot &snapshot = *controller->snapshot();
    ASSERT_EQ(snapshot.waitingOnYou().size(), pinned + 1);
    const QString first = snapshot.waitingOnYou().at(0)->id;
    const QString last = snapshot.waitingOnYou().at(pinned)->id;
    EXPECT_EQ(ActivityFocus::groupsFor(snapshot, first, 0), FocusGroups{});
    EXPECT_EQ(ActivityFocus::groupsFor(snapshot, last, 0), (FocusGroups{true, false, false}));
    EXPECT_EQ(ActivityFocus::groupsFor(snapshot, "lp_none", 0), FocusGroups{});

    QSignalSpy opened(focus.get(), &ActivityFocus::openGroups);
    focus->start();
    controller->focusApproval("", last, "");
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.at(0).at(0).toBool());
    EXPECT_FALSE(opened.at(0).at(1).toBool());
}

} // namespace
} // namespace qm::test
