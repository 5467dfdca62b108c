// The activity controller on the embedded document store: what it merges into its
// snapshot, when it keeps the snapshot, how long it keeps its sources after the last
// page let go, when it says it is offline, paging of older cards, the who-filter,
// drops on the board's columns, boards and columns, and the writes it refuses.

#include "core/screen_requests.h"
#include "features/loops/controller/loops_controller.h"
#include "features/loops/model/board/board_layout.h"
#include "features/loops/widgets/activity_who_filter.h"
#include "foundation/async.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/platform.h"
#include "services/storage/disk_space_watch.h"
#include "support/full_disk_document_store.h"

#include "app/services/loops/loops_repository_test_support.h"

#include <QSignalSpy>

using namespace qm;

namespace qm::test {

// Runs a task without waiting for it; its result lands in the holder.
template <class T>
std::shared_ptr<std::optional<T>> startTask(QCoro::Task<T> task) {
    auto out = std::make_shared<std::optional<T>>();
    auto keep = [](QCoro::Task<T> running, std::shared_ptr<std::optional<T>> into) -> QCoro::Task<void> {
        T value = co_await std::move(running);
        *into = std::move(value);
    };
    spawn(keep(std::move(task), out));
    return out;
}

QCoro::Task<bool> loadedOlder(LoopsController &controller) {
    auto loading = controller.loadOlder();
    co_await std::move(loading);
    co_return true;
}

// Sources the test feeds by hand, beside those of the store.
struct ScriptedSources {
    std::function<void(const LoopsView &)> deliver;
    std::function<void()> fail;
    int cardViewSubscriptions = 0;
    int cardViewCancels = 0;
    int approvalLoads = 0;
    QList<ActionRequiredItem> approvals;
    QList<AgentRunInfo> runs;

    LoopsController::Sources sources(bool scriptedCardView) {
        LoopsController::Sources out;
        if (scriptedCardView) {
            out.cardView = [this](StreamHandlers<LoopsView> handlers) {
                ++cardViewSubscriptions;
                deliver = handlers.onValue;
                fail = [handlers] { handlers.onError(std::make_exception_ptr(std::runtime_error("offline store"))); };
                return StreamSubscription([this] {
                    ++cardViewCancels;
                    deliver = nullptr;
                });
            };
        }
        out.approvals = [this]() -> std::optional<QList<ActionRequiredItem>> { return approvals; };
        out.watchApprovals = [](QObject *, std::function<void()>) { return QMetaObject::Connection(); };
        out.loadApprovals = [this] { ++approvalLoads; };
        out.startRuns = [] {};
        out.liveRuns = [this] { return runs; };
        out.watchRuns = [](QObject *, std::function<void()>) { return QMetaObject::Connection(); };
        out.installCan = []() -> QCoro::Task<QStringList> { co_return QStringList{QStringLiteral("shell")}; };
        return out;
    }
};

class LoopsControllerTest : public LoopsStoreTest {
protected:
    void TearDown() override {
        controller.reset();
        LoopsStoreTest::TearDown();
    }

    LoopsController &make(bool scriptedCardView = false) {
        controller = std::make_unique<LoopsController>(LoopsRepository(), scripted.sources(scriptedCardView));
        controller->onInit();
        return *controller;
    }
    // Holds the board and waits for the first delivery of the cards.
    LoopsController &open() {
        LoopsController &c = make();
        c.retainBoard();
        EXPECT_TRUE(waitNow([&] { return !c.loading(); }));
        return c;
    }
    Loop cardOf(const QString &id) const {
        for (const Loop &card : controller->cards())
            if (card.id == id)
                return card;
        ADD_FAILURE() << "no card " << id.toStdString();
        return Loop();
    }
    QStringList ids() const {
        QStringList out;
        for (const Loop &card : controller->cards())
            out << card.id;
        return out;
    }
    static LoopsView viewOf(const QList<Loop> &cards, bool fromCache, bool hasMore = false) {
        LoopsView view;
        view.loops = cards;
        view.fromCache = fromCache;
        view.hasMore = hasMore;
        return view;
    }
    static Loop plain(const QString &id, const QString &text, const QString &updatedAt = {}) {
        QVariantMap data{{"text", text}, {"state", "committed"}};
        if (!updatedAt.isEmpty())
            data.insert("updated_at", updatedAt);
        return Loop::fromFirestore(id, data);
    }

    ScriptedSources scripted;
    std::unique_ptr<LoopsController> controller;
};

TEST_F(LoopsControllerTest, TheSnapshotMergesStoredCardsWithApprovalsAndStaysOneObjectWhileNothingChanges) {
    put("lp_a", {{"updated_at", "2026-05-01T11:00:00.000Z"},
                 {"text", "Call the plumber"},
                 {"state", "committed"},
                 {"assignee", "music"}});
    ActionRequiredItem approval;
    approval.eventId = "ev_1";
    approval.title = "Post the teaser?";
    approval.status = "pending";
    scripted.approvals = {approval};
    LoopsController &c = open();
    ASSERT_TRUE(waitNow([&] { return ids().contains("lp_a"); }));
    EXPECT_TRUE(ids().contains("ar_ev_1")) << ids().join(",").toStdString();
    EXPECT_EQ(c.agentsWithWork(), QStringList{"music"});

    const auto first = c.snapshot();
    clock.advance(20'000);
    EXPECT_EQ(c.snapshot(), first) << "same minute, nothing changed";
    // The next minute gives a new snapshot of the same cards.
    clock.advance(60'000);
    const auto nextMinute = c.snapshot();
    EXPECT_NE(nextMinute, first);
    EXPECT_EQ(nextMinute->cards().size(), first->cards().size());
    // A changed card reaches the snapshot through the store's listener.
    run(repo.patch("lp_a", {{"text", "Call the plumber today"}}));
    ASSERT_TRUE(waitNow([&] { return cardOf("lp_a").text == "Call the plumber today"; }));
    EXPECT_NE(c.snapshot(), nextMinute);
    // A filter change gives a new snapshot that applies it.
    const auto beforeFilter = c.snapshot();
    QSignalSpy changed(&c, &BoardFilterHost::changed);
    c.setFilter(BoardFilter::forAgent("video"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_NE(c.snapshot(), beforeFilter);
    EXPECT_TRUE(c.visible().isEmpty());
    c.setFilter(BoardFilter::forAgent("video"));
    EXPECT_EQ(changed.count(), 1) << "the same filter again changes nothing";
}

TEST_F(LoopsControllerTest, AnUnchangedDeliveryMovesNoCounterAndKeepsTheSnapshot) {
    LoopsController &c = make(true);
    c.retainBoard();
    ASSERT_TRUE(scripted.deliver);
    const QList<Loop> cards{plain("lp_a", "One"), plain("lp_b", "Two")};
    scripted.deliver(viewOf(cards, false));
    EXPECT_FALSE(c.loading());
    const qint64 version = c.cardsVersion();
    const auto snapshot = c.snapshot();
    scripted.deliver(viewOf(cards, false));
    EXPECT_EQ(c.cardsVersion(), version);
    EXPECT_EQ(c.snapshot(), snapshot);
    scripted.deliver(viewOf({plain("lp_a", "One"), plain("lp_b", "Two, changed")}, false));
    EXPECT_EQ(c.cardsVersion(), version + 1);
    EXPECT_NE(c.snapshot(), snapshot);
    // A failure of the card view says so and keeps the cards; trying again subscribes anew.
    scripted.fail();
    EXPECT_EQ(c.loadError(), "Couldn't load Activity.");
    EXPECT_EQ(c.cards().size(), 2);
    c.retryLoad();
    EXPECT_TRUE(c.loading());
    EXPECT_TRUE(c.loadError().isEmpty());
    EXPECT_EQ(scripted.cardViewSubscriptions, 2);
}

TEST_F(LoopsControllerTest, OfflineShowsOnlyAfterThreeSecondsOfCacheDeliveries) {
    struct Case {
        const char *name;
        QList<std::pair<qint64, bool>> deliveries; // (ms after the previous one, from the cache)
        qint64 thenWaitMs;
        bool offline;
    };
    const QList<Case> cases{
        {"a server delivery within 3 s", {{0, true}, {2'999, false}}, 5'000, false},
        {"cache alone for 3 s", {{0, true}}, 3'000, true},
        {"cache alone for just under 3 s", {{0, true}}, 2'999, false},
        {"more cache deliveries do not restart the wait", {{0, true}, {2'000, true}}, 1'000, true},
        {"the server after going offline", {{0, true}, {3'500, false}}, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scripted = ScriptedSources();
        LoopsController &ctl = make(true);
        ctl.retainBoard();
        int n = 0;
        for (const auto &[afterMs, fromCache] : c.deliveries) {
            clock.advance(afterMs);
            scripted.deliver(viewOf({plain("lp_" + QString::number(++n), "Card")}, fromCache));
        }
        clock.advance(c.thenWaitMs);
        EXPECT_EQ(ctl.offline(), c.offline);
        controller.reset();
    }
}

TEST_F(LoopsControllerTest, TheSourcesStopThirtySecondsAfterTheLastPageLetGo) {
    LoopsController &c = make(true);
    c.retainBoard();
    c.retainBoard();
    c.retainBoard();
    scripted.deliver(viewOf({plain("lp_a", "Kept")}, false));
    EXPECT_EQ(scripted.approvalLoads, 1); // opening the sources reads the pending approvals once
    c.releaseBoard();
    c.releaseBoard();
    c.releaseBoard();
    clock.advance(20'000);
    c.retainBoard(); // a page comes back within the grace
    clock.advance(60'000);
    EXPECT_TRUE(c.boardListening());
    EXPECT_EQ(scripted.cardViewCancels, 0);
    c.releaseBoard();
    c.releaseBoard(); // never below zero
    EXPECT_EQ(c.boardHolds(), 0);
    clock.advance(29'999);
    EXPECT_TRUE(c.boardListening());
    clock.advance(1);
    EXPECT_FALSE(c.boardListening());
    EXPECT_EQ(scripted.cardViewCancels, 1);
    // The cards stay for a page shown again, which opens the sources anew.
    EXPECT_EQ(c.cards().size(), 1);
    EXPECT_EQ(scripted.approvalLoads, 1);
    c.retainBoard();
    EXPECT_EQ(scripted.cardViewSubscriptions, 2);
    EXPECT_EQ(scripted.approvalLoads, 2); // and reads them again when they open anew
    EXPECT_FALSE(c.loading());
}

TEST_F(LoopsControllerTest, OlderPagesAreMergedOnceAndKeepCardsThatLeaveTheNewestWindow) {
    // A full newest page: the cursor comes from the store.
    for (int i = 0; i < LoopsRepository::kPageSize + 2; ++i)
        put(QStringLiteral("lp_%1").arg(i, 4, 10, QLatin1Char('0')),
            {{"text", "Card"},
             {"state", "committed"},
             {"updated_at", QStringLiteral("2026-04-01T10:%1:%2.000Z")
                                .arg(i / 60, 2, 10, QLatin1Char('0'))
                                .arg(i % 60, 2, 10, QLatin1Char('0'))}});
    LoopsController &c = open();
    ASSERT_TRUE(waitNow([&] { return c.loops().size() >= LoopsRepository::kPageSize; }));
    EXPECT_TRUE(c.hasMore());
    const qsizetype newest = c.loops().size();
    auto first = startTask(loadedOlder(c));
    auto second = startTask(loadedOlder(c)); // while the first page loads: nothing
    ASSERT_TRUE(waitNow([&] { return first->has_value() && second->has_value(); }));
    EXPECT_FALSE(c.loadingOlder());
    EXPECT_EQ(c.loops().size(), LoopsRepository::kPageSize + 2);
    EXPECT_GT(c.loops().size(), newest);
    EXPECT_FALSE(c.hasMore());
    QSet<QString> unique;
    for (const Loop &card : c.loops())
        unique.insert(card.id);
    EXPECT_EQ(unique.size(), c.loops().size()) << "each card once";
    // A card that drops out of the newest window stays.
    const qint64 version = c.cardsVersion();
    run(repo.patch("lp_0301", {{"invalid_at", "2026-05-01T00:00:00.000Z"}}));
    ASSERT_TRUE(waitNow([&] { return c.cardsVersion() > version; }));
    EXPECT_EQ(c.loops().size(), LoopsRepository::kPageSize + 2);
}

// The drop rules on the board's columns, each applied to a stored card.
TEST_F(LoopsControllerTest, DropsOnEachColumnWriteWhatTheColumnsRuleSays) {
    LoopsController &c = open();
    const LoopTime now = this->now();
    const auto columnWith = [](const QString &rule, const QString &id) {
        BoardColumn column;
        column.id = id;
        column.rule = rule;
        return column;
    };
    struct Case {
        QString rule;
        QString columnId;
        std::function<void(const QVariantMap &)> check;
    };
    const BoardDrop nowDrop = BoardLayout::dropAction(now, columnWith("now", "now"));
    const BoardDrop laterDrop = BoardLayout::dropAction(now, columnWith("later", "later"));
    const QList<Case> cases{
        {"now", "now",
         [&](const QVariantMap &d) {
             EXPECT_EQ(d.value("due_at").toString(), nowDrop.at->text());
             EXPECT_EQ(d.value("state"), "scheduled");
             EXPECT_EQ(d.value("has_time"), true);
             EXPECT_TRUE(d.value("column_id").isNull() || d.value("column_id").toString().isEmpty());
         }},
        {"later", "later",
         [&](const QVariantMap &d) {
             EXPECT_EQ(d.value("due_at").toString(), laterDrop.at->text());
             EXPECT_EQ(d.value("state"), "scheduled");
         }},
        {"anytime", "anytime",
         [](const QVariantMap &d) {
             EXPECT_TRUE(d.value("due_at").isNull());
             EXPECT_EQ(d.value("state"), "committed");
         }},
        {"done", "done", [](const QVariantMap &d) { EXPECT_EQ(d.value("state"), "done"); }},
        {"custom", "col_1", [](const QVariantMap &d) { EXPECT_EQ(d.value("column_id"), "col_1"); }},
    };
    for (const QString refused : {"suggested", "archived", "attention", "working", "waiting"}) {
        SCOPED_TRACE(refused.toStdString());
        const Loop card = this->card("lp_refused", {{"text", "Stay"}, {"state", "committed"}, {"column_id", "col_9"}});
        const QVariantMap before = stored("lp_refused");
        run(applyBoardDrop(c, columnWith(refused, refused), card, now));
        EXPECT_EQ(stored("lp_refused"), before);
    }
    for (const Case &k : cases) {
        SCOPED_TRACE(k.rule.toStdString());
        const QString id = "lp_drop_" + k.rule;
        const Loop card = this->card(id, {{"text", "Move me"},
                                          {"state", "scheduled"},
                                          {"column_id", "col_0"},
                                          {"due_at", "2026-05-03T09:00:00.000Z"},
                                          {"has_time", true}});
        run(applyBoardDrop(c, columnWith(k.rule, k.columnId), card, now));
        k.check(stored(id));
    }
}

TEST_F(LoopsControllerTest, WritesToSynthesizedCardsAreRefusedQuietly) {
    LoopsController &c = open();
    Loop virtualCard;
    virtualCard.id = "ar_ev_7";
    virtualCard.state = "committed";
    BoardColumn later;
    later.id = "later";
    later.rule = "later";
    EXPECT_EQ(failureOf(applyBoardDrop(c, later, virtualCard, now())), "<none>");
    EXPECT_EQ(failureOf(c.setColumn(virtualCard, "col_1")), "<none>");
    EXPECT_EQ(failureOf(c.toggleDone(virtualCard)), "<none>");
    EXPECT_TRUE(stored("ar_ev_7").isEmpty());
    const AnswerOutcome refused = run(c.answerWithOutcome(virtualCard, "yes"));
    EXPECT_EQ(refused, (AnswerOutcome{AnswerKind::refused, "Open the card and answer it there.", false}));
    EXPECT_EQ(run(c.continueWork(virtualCard)), std::optional<QString>("Open the card and answer it there."));
}

TEST_F(LoopsControllerTest, BoardsAndColumnsAreAddedRenamedAndDeletedOnTheShownBoard) {
    LoopsController &c = open();
    run(c.addBoard("  Garden  "));
    const QString boardId = c.activeBoardId();
    EXPECT_TRUE(boardId.startsWith("bd_"));
    ASSERT_TRUE(waitNow([&] { return c.boards().size() == 2 && c.columns().size() == 3; }));
    EXPECT_EQ(c.boards()[1].title, "Garden");
    EXPECT_EQ(c.boards()[1].order, 1);
    QStringList titles;
    for (const BoardColumn &column : c.columns())
        titles << column.title;
    EXPECT_EQ(titles, (QStringList{"To do", "Doing", "Done"}));
    run(c.addBoard("   ")); // nothing
    EXPECT_EQ(c.activeBoardId(), boardId);

    run(c.addColumn(" Seeds "));
    ASSERT_TRUE(waitNow([&] { return c.columns().size() == 4; }));
    const BoardColumn seeds = c.columns().last();
    EXPECT_EQ(seeds.title, "Seeds");
    EXPECT_EQ(seeds.boardId, boardId);
    put("lp_in_seeds", {{"updated_at", "2026-05-01T11:00:00.000Z"},
                        {"text", "Tomatoes"},
                        {"state", "committed"},
                        {"column_id", seeds.id}});
    ASSERT_TRUE(waitNow([&] { return ids().contains("lp_in_seeds"); }));
    run(c.moveColumnTo(seeds.id, c.columns().first().id));
    ASSERT_TRUE(waitNow([&] { return c.columns().first().id == seeds.id; }));
    run(c.deleteColumn(seeds));
    ASSERT_TRUE(waitNow([&] { return c.columns().size() == 3; }));
    EXPECT_TRUE(stored("lp_in_seeds").value("column_id").isNull());

    // The main board keeps its title; deleting the shown board shows the main board.
    run(c.renameBoard(Board::main(), "Other"));
    run(c.renameBoard(c.activeBoard(), "Veg garden"));
    ASSERT_TRUE(waitNow([&] { return c.activeBoard().title == "Veg garden"; }));
    EXPECT_EQ(c.boards().first().title, "Activity");
    run(c.deleteBoard(c.activeBoard()));
    EXPECT_EQ(c.activeBoardId(), "main");
    ASSERT_TRUE(waitNow([&] { return c.boards().size() == 1; }));
    // A built-in column takes a new title and keeps its rule.
    BoardColumn today;
    for (const BoardColumn &column : c.columns())
        if (column.id == "today")
            today = column;
    run(c.renameColumn(today, "This day"));
    ASSERT_TRUE(waitNow([&] {
        for (const BoardColumn &column : c.columns())
            if (column.id == "today")
                return column.title == "This day" && column.rule == "today";
        return false;
    }));
    run(c.deleteColumn(today)); // built-in: stays
    QStringList shownIds;
    for (const BoardColumn &column : c.columns())
        shownIds << column.id + "/" + column.boardId;
    EXPECT_TRUE(shownIds.contains("today/main")) << shownIds.join(",").toStdString() << " " << today.id.toStdString();
}

TEST_F(LoopsControllerTest, TheWhoFilterChipBindsToTheController) {
    put("lp_v", {{"updated_at", "2026-05-01T11:00:00.000Z"},
                 {"text", "Cut the trailer"},
                 {"state", "committed"},
                 {"assignee", "video"}});
    LoopsController &c = open();
    ASSERT_TRUE(waitNow([&] { return ids().contains("lp_v"); }));
    ActivityWhoFilter chip;
    chip.setHost(&c);
    EXPECT_EQ(chip.label(), "Everyone");
    const std::optional<BoardFilter> mine = ActivityWhoFilter::filterFor("__me__");
    ASSERT_TRUE(mine);
    c.setFilter(*mine);
    EXPECT_EQ(chip.label(), "Me");
    EXPECT_TRUE(chip.accented());
    EXPECT_TRUE(c.visible().isEmpty()) << "the video agent's card is not the person's";
    c.setFilter(BoardFilter::forAgent("video"));
    EXPECT_EQ(c.visible().size(), 1);
}

} // namespace qm::test

namespace qm::test {

TEST_F(LoopsControllerTest, TheFocusRequestFindsTheCardOfAnApprovalOrOfACardId) {
    put("lp_f", {{"updated_at", "2026-05-01T11:00:00.000Z"}, {"text", "Book the hall"}, {"state", "committed"}});
    ActionRequiredItem approval;
    approval.eventId = "ev_2";
    approval.reviewId = "draft-9";
    approval.title = "Post the poster?";
    scripted.approvals = {approval};
    LoopsController &c = open();
    ASSERT_TRUE(waitNow([&] { return ids().contains("lp_f") && ids().contains("ar_ev_2"); }));

    c.focusApproval("  ", "", " ");
    EXPECT_FALSE(c.focus().has_value()) << "three blank ids ask for nothing";
    c.focusApproval("", " lp_f ", "");
    ASSERT_TRUE(c.focus().has_value());
    EXPECT_EQ(c.focus()->toString(), "ApprovalTarget(event: null, review: null, loop: lp_f)");
    c.focusApproval("", "", "");
    EXPECT_EQ(c.focus()->loopId, std::optional<QString>("lp_f")) << "kept as it was";

    struct Case {
        const char *name;
        ApprovalTarget target;
        std::optional<QString> card;
    };
    const QList<Case> cases{
        {"an event", {"ev_2", std::nullopt, std::nullopt}, "ar_ev_2"},
        {"a review", {std::nullopt, "draft-9", std::nullopt}, "ar_ev_2"},
        {"a card", {std::nullopt, std::nullopt, "lp_f"}, "lp_f"},
        {"an event no card carries, with a card id", {"ev_none", std::nullopt, "lp_f"}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const std::optional<Loop> found = c.cardFor(k.target);
        EXPECT_EQ(found ? std::optional<QString>(found->id) : std::nullopt, k.card);
    }
    c.clearFocus();
    EXPECT_FALSE(c.focus().has_value());
}

TEST_F(LoopsControllerTest, AChatIsTitledByTheCardOfThatChatInEitherForm) {
    put("lp_c", {{"updated_at", "2026-05-01T11:00:00.000Z"},
                 {"text", "Plan the trip"},
                 {"state", "committed"},
                 {"conversation_id", "c_legacy_chat_77"}});
    put("lp_r", {{"updated_at", "2026-05-01T11:00:00.000Z"},
                 {"text", "Book the train"},
                 {"state", "committed"},
                 {"run", QVariantMap{{"status", "running"}, {"conversation_id", " chat_run_lp_r "}}}});
    LoopsController &c = open();
    ASSERT_TRUE(waitNow([&] { return ids().contains("lp_c") && ids().contains("lp_r"); }));
    const QList<std::pair<QString, QString>> cases{{"chat_77", "Plan the trip"},
                                                   {" c_legacy_chat_77 ", "Plan the trip"},
                                                   {"chat_run_lp_r", "Book the train"},
                                                   {"chat_78", ""},
                                                   {"   ", ""}};
    for (const auto &[id, title] : cases)
        EXPECT_EQ(c.chatTitleFor(id), title) << id.toStdString();
}

} // namespace qm::test

namespace qm::test {

// On a full disk a drop on "Later", a card ticked done and a new card from a section's
// "+" each stay on the board as the person left them, marked not saved, told once with
// Retry, and the store keeps what it held; a Retry while the disk is still full saves
// nothing, and once there is room the kept writes are saved. The editor's new card still
// fails (it stays open and says so).
TEST_F(LoopsControllerTest, CardWritesTheFullDiskRefusesStayOnTheBoardNotSavedAndAreSavedOnceThereIsRoom) {
    auto disk = std::make_shared<FullDiskDocumentStore>(
        std::make_shared<platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("docs-on-a-small-disk"))));
    platform::Platform::instance().setDocuments(disk);
    QStringList told;
    std::function<void()> retry;
    screens::installNotices({.error = [&told](const QString &message) { told << message; },
                             .action =
                                 [&](const QString &label, const QString &message, std::function<void()> action, int) {
                                     told << label + ": " + message;
                                     retry = std::move(action);
                                 }});
    struct Forget {
        ~Forget() {
            screens::installNotices({});
            DiskSpaceWatch::instance().resetForTests();
        }
    } forget;
    DiskSpaceWatch::instance().useForTests(dir.path(), [](const QString &) { return std::optional<qint64>(); });

    LoopsController &c = open();
    const Loop later =
        card("lp_later", {{"text", "Call the plumber"}, {"state", "committed"}, {"updated_at", nowText()}});
    const Loop done =
        card("lp_done", {{"text", "Water the plants"}, {"state", "committed"}, {"updated_at", nowText()}});
    ASSERT_TRUE(waitNow([&] { return ids().contains("lp_later") && ids().contains("lp_done"); }));
    const QVariantMap laterBefore = stored("lp_later");
    const QVariantMap doneBefore = stored("lp_done");

    disk->full = true;
    BoardColumn laterColumn;
    laterColumn.id = "later";
    laterColumn.rule = "later";
    const BoardDrop laterDrop = BoardLayout::dropAction(now(), laterColumn);
    EXPECT_EQ(failureOf(applyBoardDrop(c, laterColumn, later, now())), "<none>");
    EXPECT_EQ(failureOf(c.toggleDone(done)), "<none>");
    LoopsController::CreateOptions fromPlus;
    fromPlus.keptOnAFullDisk = true;
    EXPECT_EQ(failureOf(c.create("", std::nullopt, false, "Buy seeds", fromPlus)), "<none>");
    EXPECT_TRUE(failureOf(c.create("", std::nullopt, false, "From the editor", {})).contains("disk is full"));

    // On the board as the person left them, not saved; told once.
    EXPECT_EQ(cardOf("lp_later").dueAt, laterDrop.at);
    EXPECT_EQ(cardOf("lp_later").state, "scheduled");
    EXPECT_EQ(cardOf("lp_done").state, "done");
    const auto titled = [&](const QString &text) {
        for (const Loop &card : c.cards())
            if (card.text == text)
                return std::optional<Loop>(card);
        return std::optional<Loop>();
    };
    ASSERT_TRUE(titled("Buy seeds").has_value());
    EXPECT_FALSE(titled("From the editor").has_value());
    for (const QString &id : {QString("lp_later"), QString("lp_done"), titled("Buy seeds")->id})
        EXPECT_TRUE(c.isUnsaved(id)) << id.toStdString();
    EXPECT_EQ(told, QStringList{"Retry: " + QString::fromLatin1(LoopsController::kUnsavedCardText)});
    EXPECT_EQ(stored("lp_later"), laterBefore);
    EXPECT_EQ(stored("lp_done"), doneBefore);
    // The new card has no document yet: it takes no other change until it is saved.
    const Loop seeds = *titled("Buy seeds");
    EXPECT_EQ(failureOf(c.toggleDone(seeds)), "<none>");
    EXPECT_EQ(titled("Buy seeds")->state, "committed");

    // Retry while the disk is still full: still kept, said again.
    ASSERT_TRUE(retry);
    retry();
    ASSERT_TRUE(waitNow([&] { return told.size() == 2; }));
    EXPECT_EQ(told.last(), QString::fromLatin1(LoopsController::kUnsavedCardText));
    EXPECT_TRUE(c.isUnsaved("lp_later"));

    // Room again: the kept writes are saved, and the board shows the stored cards.
    disk->full = false;
    Q_EMIT DiskSpaceWatch::instance().roomReturned();
    ASSERT_TRUE(waitNow([&] { return !c.isUnsaved("lp_later") && !c.isUnsaved("lp_done"); }));
    EXPECT_EQ(stored("lp_later").value("due_at").toString(), laterDrop.at->text());
    EXPECT_EQ(stored("lp_done").value("state"), "done");
    ASSERT_TRUE(waitNow([&] { return titled("Buy seeds") && !titled("Buy seeds")->id.startsWith("unsaved_"); }));
    EXPECT_FALSE(c.isUnsaved(titled("Buy seeds")->id));
    EXPECT_EQ(cardOf("lp_done").state, "done");
    EXPECT_TRUE(stored(seeds.id).isEmpty()) << "no document under the id it was shown with";
}

} // namespace qm::test
