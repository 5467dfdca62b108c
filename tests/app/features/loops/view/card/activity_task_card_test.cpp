// The task card over the activity controller on the embedded store: it finds its card
// and follows it, keeps its presentation while nothing it shows changed, runs one menu
// action at a time and reports a failed one under the card, opens what belongs to the
// card or asks for its editor, and is drawn as the person sees it.
#include "features/loops/view/card/activity_task_card.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/services/loops/loops_repository_test_support.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "core/screen_requests.h"
#include "features/loops/controller/loops_controller.h"
#include "features/loops/view/card/loop_card_detail.h"
#include "features/loops/view/runsheet/agent_run_sheet.h"
#include "features/main/view/search_agent/cards/talk_about.h"
#include "foundation/async.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/kv/settings_box.h"
#include "services/agent/turn/card_threads.h"
#include "services/editor/editor_launcher.h"
#include "services/storage/disk_space_watch.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/fake_http_server.h"
#include "support/full_disk_document_store.h"
#include "support/printed_messages.h"
#include "support/qml_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace qm;

namespace {

class ActivityTaskCardTest : public test::LoopsStoreTest {
protected:
    void SetUp() override {
        LoopsStoreTest::SetUp();
        run(platform::Platform::instance().settings().open());
    }
    void TearDown() override {
        controller.reset();
        LoopsStoreTest::TearDown();
    }

    LoopsController &open() {
        LoopsController::Sources sources;
        sources.approvals = [this]() -> std::optional<QList<ActionRequiredItem>> { return approvals; };
        sources.watchApprovals = [](QObject *, std::function<void()>) { return QMetaObject::Connection(); };
        sources.startRuns = [] {};
        sources.liveRuns = [] { return QList<AgentRunInfo>(); };
        sources.watchRuns = [](QObject *, std::function<void()>) { return QMetaObject::Connection(); };
        sources.installCan = []() -> QCoro::Task<QStringList> { co_return QStringList{QStringLiteral("shell")}; };
        controller = std::make_unique<LoopsController>(LoopsRepository(), sources);
        controller->onInit();
        controller->retainBoard();
        EXPECT_TRUE(waitNow([&] { return !controller->loading(); }));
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
    QVariantMap plain(const QString &text) const {
        return {{"text", text}, {"state", "committed"}, {"created_at", nowText()}, {"updated_at", nowText()}};
    }

    std::unique_ptr<LoopsController> controller;
    QList<ActionRequiredItem> approvals;
};

// The card is wide from a window 620 wide and keeps its form while it is in no window
// (a list taking it away); a form set by hand stays.
TEST(ActivityTaskCardWide, TheCardFollowsItsWindowAndKeepsItsFormOutsideOne) {
    struct Step {
        const char *what;
        qreal windowWidth;
        bool byHand; // wide is set by hand instead
        bool wide;
        bool told; // the view heard of a change
    };
    const Step steps[] = {
        {"made, in no window yet", 0, false, false, false},
        {"shown at 619", 619, false, false, false},
        {"the window grows to 620", 620, false, true, true},
        {"a wide window", 1920, false, true, false},
        {"taken out of the window", 0, false, true, false},
        {"shown again in a narrow window", 440, false, false, true},
        {"set wide by hand", 0, true, true, true},
        {"a narrow window leaves it wide", 500, false, true, false},
    };
    ActivityTaskCardModel model;
    QSignalSpy inputs(&model, &ActivityTaskCardModel::inputsChanged);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        inputs.clear();
        if (step.byHand)
            model.setWide(step.wide);
        else
            model.setWindowWidth(step.windowWidth);
        EXPECT_EQ(model.wide(), step.wide);
        EXPECT_EQ(!inputs.isEmpty(), step.told);
    }
}

TEST_F(ActivityTaskCardTest, TheCardFollowsTheControllerAndKeepsAnUnchangedPresentation) {
    put("lp_a", plain("Call the plumber"));
    LoopsController &c = open();
    ASSERT_TRUE(shows("lp_a"));

    ActivityTaskCardModel model;
    EXPECT_FALSE(model.found());
    model.setController(&c);
    model.setCardId("lp_a");
    ASSERT_TRUE(model.found());
    EXPECT_EQ(model.title(), "Call the plumber");
    EXPECT_EQ(model.runState(), "plain");
    EXPECT_EQ(model.trailing(), "anytime");
    EXPECT_FALSE(model.isRequest());
    QStringList ids;
    for (const QVariant &entry : model.actions())
        ids << entry.toMap().value("id").toString();
    EXPECT_EQ(ids, QStringList({"open", "talk", "archive", "edit", "done", "assign", "snooze"}));
    const int presented = model.presentations();

    // Another card arrives: this one is the same object and is not presented again.
    put("lp_b", plain("Buy milk"));
    ASSERT_TRUE(shows("lp_b"));
    EXPECT_EQ(model.presentations(), presented);

    // Its own change is.
    QSignalSpy redraws(&model, &ActivityTaskCardModel::presentationChanged);
    put("lp_a", plain("Call the electrician"));
    ASSERT_TRUE(waitNow([&] { return model.title() == "Call the electrician"; }));
    EXPECT_EQ(model.presentations(), presented + 1);
    EXPECT_GE(redraws.count(), 1);

    // So is a change of the slot or the theme; the frame follows the slot.
    model.setHasSlot(true);
    model.setSlotNotFirst(true);
    EXPECT_EQ(model.presentations(), presented + 3);
    EXPECT_TRUE(model.divider());
    EXPECT_EQ(model.insetY(), 12);
    EXPECT_EQ(model.marginBottom(), 0);
    const bool light = AppThemeService::instance().isLightMode();
    run(AppThemeService::instance().setBrightnessMode(light ? AppBrightnessMode::dark : AppBrightnessMode::light));
    EXPECT_EQ(model.presentations(), presented + 4);
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));

    // The card leaves the board.
    run(store().remove(platform::DocumentStore::doc(cardPath("lp_a"))));
    // (its view then draws nothing: ActivityTaskCard is visible only while found)
    ASSERT_TRUE(waitNow([&] { return !model.found(); }));
    EXPECT_EQ(model.title(), "");
}

TEST_F(ActivityTaskCardTest, OneActionRunsAtATimeAndAFailureIsShownUnderTheCard) {
    put("lp_a", plain("Call the plumber"));
    LoopsController &c = open();
    ASSERT_TRUE(shows("lp_a"));
    ActivityTaskCardModel model;
    model.setController(&c);
    model.setCardId("lp_a");

    QSignalSpy runs(&model, &ActivityTaskCardModel::runChanged);
    run(model._perform("done"));
    EXPECT_EQ(stored("lp_a").value("state").toString(), "done");
    ASSERT_TRUE(waitNow([&] { return model.runState() == "finished"; }));
    EXPECT_EQ(runs.count(), 2); // busy, then idle

    // While an action waits (the assign menu is open), the card is busy and a second
    // press is ignored.
    QSignalSpy menus(&model, &ActivityTaskCardModel::assignMenuRequested);
    spawn(model._perform("assign"));
    EXPECT_TRUE(model.busy());
    EXPECT_EQ(menus.count(), 1);
    EXPECT_EQ(model.assignTitle(), "Assign to");
    ASSERT_FALSE(model.assignees().isEmpty());
    const QVariantMap me = model.assignees().first().toMap();
    EXPECT_EQ(me.value("id").toString(), "__me__");
    EXPECT_TRUE(me.value("current").toBool());
    model.perform("done");
    model.open();
    EXPECT_EQ(menus.count(), 1);
    // The menu closes without a choice: nothing changes.
    model.chooseAssignee("");
    ASSERT_TRUE(waitNow([&] { return !model.busy(); }));
    EXPECT_EQ(model.error(), "");
    EXPECT_EQ(stored("lp_a").value("state").toString(), "done");

    // A refused write: the card stays as it was and says so.
    put("lp_r", {{"text", "Render the teaser"},
                 {"state", "committed"},
                 {"run", QVariantMap{{"status", "running"}, {"updated_at", nowText()}}}});
    ASSERT_TRUE(shows("lp_r"));
    model.setCardId("lp_r");
    EXPECT_EQ(model.menuNote(), "Stop the task before archiving.");
    run(model._perform("archive"));
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.error(), "Could not save this change. Please try again.");
    EXPECT_FALSE(stored("lp_r").value("filed").toBool());

    // The next action clears it.
    model.setCardId("lp_a");
    run(model._perform("done"));
    EXPECT_EQ(model.error(), "");
    EXPECT_EQ(stored("lp_a").value("state").toString(), "committed");

    // Signed out, writes fail.
    signOutIfSignedIn();
    run(model._perform("snooze"));
    EXPECT_EQ(model.error(), "Could not save this change. Please try again.");
}

// "Talk about this" opens the card's own thread (an approval's as the request it is),
// and "Dismiss idea" rejects the pipeline's idea and drops its card.
TEST_F(ActivityTaskCardTest, TalkingAboutACardAndDismissingAnIdeaDoWhatTheySay) {
    put("lp_plain", plain("Call the plumber"));
    QVariantMap idea = plain("A teaser for Friday");
    idea.insert("source_ref", "idea:ev_idea");
    put("lp_idea", idea);
    run(platform::Platform::instance().documents().set(
        platform::DocumentStore::doc("users/" + uid + "/action_required_events/ev_idea"),
        {{"status", "pending"}, {"type", "idea"}}));
    LoopsController &c = open();
    ASSERT_TRUE(shows("lp_plain"));
    ASSERT_TRUE(shows("lp_idea"));
    ActivityTaskCardModel model;
    model.setController(&c);
    QSignalSpy toasts(&model, &ActivityTaskCardModel::toasted);

    QList<QPair<QString, QString>> threads;
    QStringList opened;
    TalkAbout::Hooks hooks;
    hooks.openThread = [&threads](QString id, QString kind) -> QCoro::Task<std::optional<QString>> {
        threads << qMakePair(id, kind);
        co_return QStringLiteral("card_") + id;
    };
    hooks.selectConversation = [](QString) { return true; };
    hooks.openConversation = [&opened](QString conversation) -> QCoro::Task<void> {
        opened << conversation;
        co_return;
    };
    hooks.focusComposer = [] {};
    TalkAbout::instance().setHooks(hooks);
    model.setCardId("lp_plain");
    run(model._perform("talk"));
    model.setCardId("lp_idea");
    run(model._perform("talk"));
    TalkAbout::instance().resetHooks();
    EXPECT_EQ(threads, (QList<QPair<QString, QString>>{{"lp_plain", "loop"}, {"ev_idea", "approval"}}));
    EXPECT_EQ(opened, (QStringList{"card_lp_plain", "card_ev_idea"}));

    run(model._perform("skip"));
    EXPECT_EQ(model.error(), "");
    EXPECT_EQ(run(platform::Platform::instance().documents().get(
                      platform::DocumentStore::doc("users/" + uid + "/action_required_events/ev_idea")))
                  .data.value("status"),
              "rejected");
    EXPECT_EQ(stored("lp_idea").value("state").toString(), "dropped");
    EXPECT_EQ(toasts.count(), 0) << "nothing says it is unavailable";
}

TEST_F(ActivityTaskCardTest, OpeningACardWithNothingToOpenAsksForItsEditor) {
    put("lp_a", plain("Call the plumber"));
    put("lp_r", {{"text", "Render the teaser"},
                 {"state", "committed"},
                 {"run", QVariantMap{{"status", "running"}, {"updated_at", nowText()}}}});
    LoopsController &c = open();
    ASSERT_TRUE(shows("lp_a"));
    ASSERT_TRUE(shows("lp_r"));
    ActivityTaskCardModel model;
    model.setController(&c);
    model.setCardId("lp_a");
    QStringList edits;
    model.onEdit = [&edits](const QString &id) { edits << id; };
    QSignalSpy editRequests(&model, &ActivityTaskCardModel::editRequested);
    QSignalSpy toasts(&model, &ActivityTaskCardModel::toasted);

    run(model._perform("open"));
    EXPECT_EQ(edits, QStringList{"lp_a"});
    ASSERT_EQ(editRequests.count(), 1);
    EXPECT_EQ(editRequests.at(0).at(0).toString(), "lp_a");
    run(model._perform("edit"));
    EXPECT_EQ(edits.size(), 2);
    EXPECT_EQ(toasts.count(), 0);

    // A card with a run belongs in its run sheet, which opens through the page's host:
    // without a shown host the person is told, and the editor does not open instead.
    model.setCardId("lp_r");
    run(model._perform("open"));
    EXPECT_EQ(edits.size(), 2);
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_EQ(toasts.at(0).at(0).toString(), "The run sheet is not available in this version yet.");
    EXPECT_EQ(toasts.at(0).at(1).toInt(), 2000);
    EXPECT_EQ(model.error(), "");
    EXPECT_FALSE(LoopCardDetail::opening());
    // With the page's host shown, the card's sheet opens and nothing else is said.
    QStringList sheets;
    QObject host;
    const int hostId = AgentRunSheets::instance().attachHost();
    QObject::connect(&AgentRunSheets::instance(), &AgentRunSheets::openRequested, &host,
                     [&sheets](QObject *, const QString &id, int serial, int) {
                         sheets << id;
                         AgentRunSheets::instance().closed(serial);
                     });
    run(model._perform("open"));
    AgentRunSheets::instance().detachHost(hostId);
    EXPECT_EQ(sheets, QStringList{"lp_r"});
    EXPECT_EQ(toasts.count(), 1);
    EXPECT_EQ(edits.size(), 2);

    // A chat action on a card without a conversation fails.
    model.setCardId("lp_a");
    run(model._perform("chat"));
    EXPECT_EQ(model.error(), "Could not save this change. Please try again.");
}

TEST_F(ActivityTaskCardTest, OpeningALiveApprovalCardLooksUpItsPendingEventOnce) {
    ActionRequiredItem approval;
    approval.eventId = "ev_9";
    approval.title = "A teaser for Friday";
    approval.status = "pending";
    approvals = {approval};
    LoopsController &c = open();
    ASSERT_TRUE(shows("ar_ev_9"));
    ActivityTaskCardModel model;
    model.setController(&c);
    model.setCardId("ar_ev_9");
    QSignalSpy toasts(&model, &ActivityTaskCardModel::toasted);
    QSignalSpy edits(&model, &ActivityTaskCardModel::editRequested);

    // Pending on the board: its approval sheet, which this version does not have yet.
    run(model._perform("open"));
    EXPECT_EQ(edits.count(), 0);
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_EQ(toasts.at(0).at(0).toString(), "The approval sheet is not available in this version yet.");

    // A card whose event the board does not hold: the backend's pending events are read.
    QStringList looked;
    std::optional<ActionRequiredItem> pending;
    auto gate = std::make_shared<Completer<void>>();
    bool holdLookup = false;
    auto saved = LoopCardDetail::pendingLookup();
    LoopCardDetail::pendingLookup() = [&looked, &pending, &holdLookup,
                                       gate](QString eventId) -> QCoro::Task<std::optional<ActionRequiredItem>> {
        looked << eventId;
        if (holdLookup) {
            const Completer<void> &waiting = *gate;
            co_await waiting;
        }
        co_return pending;
    };
    const Loop idea = Loop::fromFirestore("lp_i", {{"text", "Idea"}, {"source_ref", "idea:ev_10"}});
    EXPECT_EQ(run(LoopCardDetail::open(&c, idea)).kind, CardOpening::nothing);
    EXPECT_EQ(looked, QStringList{"ev_10"});
    ActionRequiredItem item;
    item.eventId = "ev_10";
    pending = item;
    EXPECT_EQ(run(LoopCardDetail::open(&c, idea)),
              (CardOpenResult{CardOpening::unavailable, LoopCardDetail::kApprovalSheetUnavailable}));

    // While one opening is under way a second answers at once without looking.
    holdLookup = true;
    looked.clear();
    auto opened = std::make_shared<std::optional<CardOpenResult>>();
    auto first = [](Loop card, LoopsController *controller,
                    std::shared_ptr<std::optional<CardOpenResult>> into) -> QCoro::Task<void> {
        auto opening = LoopCardDetail::open(controller, card);
        *into = co_await std::move(opening);
    };
    spawn(first(idea, &c, opened));
    EXPECT_TRUE(LoopCardDetail::opening());
    EXPECT_EQ(run(LoopCardDetail::open(&c, idea)).kind, CardOpening::opened);
    EXPECT_EQ(looked.size(), 1);
    gate->complete();
    ASSERT_TRUE(waitNow([&] { return opened->has_value(); }));
    EXPECT_EQ((*opened)->kind, CardOpening::unavailable);
    EXPECT_FALSE(LoopCardDetail::opening());

    // A done card is not looked up: without a run it has nothing to open.
    looked.clear();
    Loop done = idea;
    done.state = "done";
    EXPECT_EQ(run(LoopCardDetail::open(&c, done)).kind, CardOpening::nothing);
    EXPECT_TRUE(looked.isEmpty());
    LoopCardDetail::pendingLookup() = saved;
}

TEST_F(ActivityTaskCardTest, OpeningACardReadsItsStoredEventBeforeTheBackendsPendingList) {
    LoopsController &c = open();
    // The backend holds no pending events (no server runs here); the event is only stored.
    run(store().set(platform::DocumentStore::doc("users/" + uid + "/action_required_events/ev_st"),
                    {{"status", "pending"}, {"title", "Stored idea"}}));
    QStringList sheets;
    auto savedSheet = LoopCardDetail::approvalSheet();
    LoopCardDetail::approvalSheet() = [&sheets](ActionRequiredItem item) -> QCoro::Task<void> {
        sheets << item.eventId + ":" + item.title;
        co_return;
    };
    const Loop idea = Loop::fromFirestore("lp_st", {{"text", "Idea"}, {"source_ref", "idea:ev_st"}});
    EXPECT_EQ(run(LoopCardDetail::open(&c, idea)).kind, CardOpening::opened);
    EXPECT_EQ(sheets, QStringList{"ev_st:Stored idea"});
    // An event that is neither stored nor pending opens nothing.
    const Loop gone = Loop::fromFirestore("lp_gn", {{"text", "Idea"}, {"source_ref", "idea:ev_gone"}});
    EXPECT_EQ(run(LoopCardDetail::open(&c, gone)).kind, CardOpening::nothing);
    EXPECT_EQ(sheets.size(), 1);
    LoopCardDetail::approvalSheet() = savedSheet;
}

TEST_F(ActivityTaskCardTest, MakingAnIdeaTellsWhatStartedAndOpensAStoryboard) {
    struct Case {
        const char *name;
        bool started;
        QString mode;
        std::optional<QString> editorUrl;
        bool editorOpens;
        bool throws;
        const char *words;
        int durationMs;
        QStringList opened;
    };
    const QString board = "https://quillmere.example/ai?fromSceneList=sb1";
    const QList<Case> cases{
        {"generation", true, "generation", std::nullopt, true, false, LoopCardDetail::kMakingIt, 2000, {}},
        {"storyboard opened",
         true,
         "storyboard",
         "  " + board + " ",
         true,
         false,
         LoopCardDetail::kStoryboardOpen,
         2000,
         {board + "|av_1"}},
        {"storyboard not opened",
         true,
         "storyboard",
         board,
         false,
         false,
         LoopCardDetail::kStoryboardReady,
         2000,
         {board + "|av_1"}},
        {"storyboard without an address",
         true,
         "storyboard",
         std::nullopt,
         true,
         false,
         LoopCardDetail::kStoryboardReady,
         2000,
         {}},
        {"not started", false, "generation", std::nullopt, true, false, LoopCardDetail::kStartFailed, 4000, {}},
        {"the start failed", true, "generation", std::nullopt, true, true, LoopCardDetail::kStartFailed, 4000, {}},
    };
    auto savedStarter = LoopCardDetail::ideaStarter();
    auto savedOpener = LoopCardDetail::editorOpener();
    auto savedTeller = LoopCardDetail::startTeller();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList asked, opened, told;
        LoopCardDetail::ideaStarter() = [&](ActionRequiredItem item) -> QCoro::Task<IdeaStartResult> {
            asked << item.eventId;
            if (c.throws)
                throw std::runtime_error("offline");
            IdeaStartResult result;
            result.started = c.started;
            result.mode = c.mode;
            result.editorUrl = c.editorUrl;
            co_return result;
        };
        LoopCardDetail::editorOpener() = [&](QString url, QString avatarId) -> QCoro::Task<bool> {
            opened << url + "|" + avatarId;
            co_return c.editorOpens;
        };
        LoopCardDetail::startTeller() = [&](QString words, int ms) { told << words + "|" + QString::number(ms); };
        ActionRequiredItem idea;
        idea.eventId = "ev_idea";
        idea.avatarId = "av_1";
        const QString words = run(LoopCardDetail::startGeneration(idea));
        EXPECT_EQ(words, QString::fromUtf8(c.words));
        EXPECT_EQ(asked, QStringList{"ev_idea"});
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(told, QStringList{QString::fromUtf8(c.words) + "|" + QString::number(c.durationMs)});
    }
    EXPECT_EQ(QString::fromUtf8(LoopCardDetail::kStoryboardOpen),
              QString::fromUtf8("Storyboard open — block out the shots and the video follows."));
    LoopCardDetail::ideaStarter() = savedStarter;
    LoopCardDetail::editorOpener() = savedOpener;
    LoopCardDetail::startTeller() = savedTeller;
}

// ---- the card on screen ------------------------------------------------------------

class ActivityTaskCardViewTest : public ActivityTaskCardTest {
protected:
    void SetUp() override {
        ActivityTaskCardTest::SetUp();
        run(platform::Platform::instance().settings().open());
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        harness.addImportPath(kQmlImportPath);
    }
    // The part of that name inside the row.
    QQuickItem *inside(const char *row, const char *part) const {
        for (QQuickItem *item : harness.findAll(part))
            for (QQuickItem *up = item; up; up = up->parentItem())
                if (up->objectName() == QLatin1String(row))
                    return item;
        return nullptr;
    }
    bool shown(const char *row, const char *part) const {
        QQuickItem *item = inside(row, part);
        return item && test::QmlHarness::isEffectivelyVisible(item);
    }
    // The drawn body of the row.
    QQuickItem *bodyOf(const char *row) const {
        QQuickItem *body = inside(row, "row_frame");
        if (!body)
            throw test::QmlHarnessError(std::string("no body in ") + row);
        return body;
    }

    // The one shown item of that name (the menus of all cards carry the same names).
    QQuickItem *shownOne(const char *name) const {
        for (QQuickItem *item : harness.findAll(name))
            if (test::QmlHarness::isEffectivelyVisible(item))
                return item;
        return nullptr;
    }
    // The mouse over the middle of the item.
    void hover(QQuickItem *item) {
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseMove(harness.window(), at);
        QCoreApplication::processEvents();
    }

    test::PrintedMessages printed;
    test::QmlHarness harness;
};

TEST_F(ActivityTaskCardViewTest, TheCardsShowTheirTitleStatusTimeAndMenu) {
    const QDateTime local = clock.now().toLocalTime();
    const LoopTime today3pm = *LoopTime::fromDateTime(QDateTime(local.date(), QTime(15, 0)));
    const LoopTime yesterday = *LoopTime::fromDateTime(QDateTime(local.date().addDays(-1), QTime(9, 0)));
    put("lp_a", plain("Call the plumber about the leaking kitchen tap"));
    QVariantMap scheduled = plain("Send the invoice");
    scheduled.insert("state", "scheduled");
    scheduled.insert("due_at", today3pm.text());
    scheduled.insert("has_time", true);
    put("lp_b", scheduled);
    QVariantMap repeat = plain("Stretch");
    repeat.insert("repeat", QVariantMap{{"freq", "daily"}});
    put("lp_c", repeat);
    QVariantMap overdue = plain("Renew the passport");
    overdue.insert("state", "scheduled");
    overdue.insert("due_at", yesterday.text());
    put("lp_d", overdue);
    QVariantMap done = plain("Water the plants");
    done.insert("state", "done");
    done.insert("closed_at", yesterday.text());
    put("lp_e", done);
    put("lp_r", {{"text", "Render the teaser"},
                 {"state", "committed"},
                 {"created_at", nowText()},
                 {"run", QVariantMap{{"status", "running"}, {"started_at", nowText()}, {"updated_at", nowText()}}}});
    LoopsController &c = open();
    for (const char *id : {"lp_a", "lp_b", "lp_c", "lp_d", "lp_e", "lp_r"})
        ASSERT_TRUE(shows(id)) << id;
    harness.setContextProperty("board", &c);

    harness.loadInline(R"(
import QtQuick
import Quillmere

Rectangle {
    width: 460; height: 720
    color: AppTheme.scaffoldBackground
    Column {
        x: 16; y: 16; width: 428
        ActivityTaskCard { objectName: "row_lp_a"; width: parent.width; controller: board; cardId: "lp_a"; wide: true }
        ActivityTaskCard { objectName: "row_lp_b"; width: parent.width; controller: board; cardId: "lp_b"; wide: true
                           hasSlot: true; slotFirst: true }
        ActivityTaskCard { objectName: "row_lp_c"; width: parent.width; controller: board; cardId: "lp_c"; wide: true
                           hasSlot: true; slotNotFirst: true }
        ActivityTaskCard { objectName: "row_lp_d"; width: parent.width; controller: board; cardId: "lp_d"; wide: true
                           hasSlot: true; slotNotFirst: true; slotLast: true; focused: true }
        Item { width: 1; height: 10 }
        ActivityTaskCard { objectName: "row_lp_e"; width: parent.width; controller: board; cardId: "lp_e"; wide: true }
        ActivityTaskCard { objectName: "row_lp_r"; width: parent.width; controller: board; cardId: "lp_r"; wide: true }
    }
}
)");
    ASSERT_TRUE(harness.waitForRendering());
    // What each card's body draws.
    const auto drawn = [this](const char *row, const char *what) { return bodyOf(row)->property(what); };
    EXPECT_EQ(drawn("row_lp_a", "title").toString(), "Call the plumber about the leaking kitchen tap");
    // The whole title is drawn, in up to two lines.
    const QStringList lines = drawn("row_lp_a", "titleLines").toStringList();
    EXPECT_LE(lines.size(), 2);
    EXPECT_EQ(lines.join(" "), "Call the plumber about the leaking kitchen tap");
    EXPECT_EQ(drawn("row_lp_a", "trailingMark").toString(), "anytime");
    EXPECT_EQ(drawn("row_lp_a", "anytimeText").toString(), "Anytime");
    EXPECT_EQ(drawn("row_lp_a", "statusText").toString(), "");
    EXPECT_EQ(drawn("row_lp_a", "faceCase").toString(), "me");
    EXPECT_EQ(drawn("row_lp_b", "trailingMark").toString(), "time");
    EXPECT_EQ(drawn("row_lp_b", "timeTop").toString(), "3:00 PM");
    EXPECT_EQ(drawn("row_lp_b", "timeBottom").toString(), "Today");
    EXPECT_EQ(drawn("row_lp_b", "statusText").toString(), "One time");
    EXPECT_EQ(drawn("row_lp_b", "leadingMark").toString(), "");
    EXPECT_EQ(drawn("row_lp_c", "statusText").toString(), "Every day");
    EXPECT_EQ(drawn("row_lp_c", "leadingMark").toString(), "repeat");
    EXPECT_EQ(drawn("row_lp_c", "markColor").value<QColor>(), AppThemeService::instance().textSecondary());
    EXPECT_TRUE(drawn("row_lp_c", "divider").toBool());
    EXPECT_FALSE(drawn("row_lp_b", "divider").toBool());
    EXPECT_EQ(drawn("row_lp_d", "timeTop").toString(), "Overdue");
    EXPECT_EQ(drawn("row_lp_d", "timeColor").value<QColor>(), AppThemeService::instance().dangerColor());
    EXPECT_EQ(drawn("row_lp_b", "timeColor").value<QColor>(), AppThemeService::instance().textPrimary());
    EXPECT_EQ(drawn("row_lp_e", "leadingMark").toString(), "check");
    EXPECT_EQ(drawn("row_lp_e", "markColor").value<QColor>(), AppThemeService::instance().successColor());
    EXPECT_EQ(drawn("row_lp_r", "leadingMark").toString(), "dot");
    EXPECT_EQ(drawn("row_lp_r", "trailingMark").toString(), "chevron");
    // Grouped cards sit edge to edge; a standalone card keeps 10 below.
    QQuickItem *b = harness.find("row_lp_b");
    QQuickItem *cRow = harness.find("row_lp_c");
    EXPECT_EQ(b->y() + b->height(), cRow->y());
    EXPECT_EQ(harness.find("row_lp_a")->height(), inside("row_lp_a", "row_frame")->height() + 10);
    // Nothing that takes input is made before it is needed.
    EXPECT_EQ(inside("row_lp_r", "row_more"), nullptr);
    EXPECT_EQ(inside("row_lp_r", "row_busy"), nullptr);
    test::shootLightAndDark(harness, "activity-task-cards", &clock);

    // The hover menu: the card's entries, the blocked archive's reason last.
    hover(harness.find("row_lp_r"));
    ASSERT_TRUE(harness.waitUntil([&] {
        QQuickItem *button = inside("row_lp_r", "row_more");
        return button && button->opacity() == 1;
    }));
    QQuickItem *more = inside("row_lp_r", "row_more");
    // The button stands in the slot the body left for it.
    const QRectF slot = bodyOf("row_lp_r")->property("moreRect").toRectF();
    EXPECT_NEAR(more->mapToItem(bodyOf("row_lp_r"), QPointF(more->width() / 2, more->height() / 2)).x(),
                slot.center().x(), 0.5);
    harness.click(more);
    ASSERT_TRUE(harness.waitUntil([&] { return shownOne("row_menu_note") != nullptr; }));
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_EQ(shownOne("row_menu_note")->property("text").toString(), "Stop the task before archiving.");
    ASSERT_NE(shownOne("row_action_stop"), nullptr);
    EXPECT_EQ(shownOne("row_action_archive"), nullptr);
    EXPECT_EQ(shownOne("row_action_stop")->height(), 44);
    EXPECT_EQ(shownOne("row_menu_note")->height(), 48);
    // The menu opens under the button.
    EXPECT_GE(shownOne("row_action_open")->mapToScene(QPointF()).y(), more->mapToScene(QPointF()).y());
    test::shootLightAndDark(harness, "activity-task-card-menu", &clock);
    harness.pressKey(Qt::Key_Escape);
    ASSERT_TRUE(harness.waitUntil([&] { return shownOne("row_menu_note") == nullptr; }));

    // Choosing "Done" from the plain card's menu marks it done.
    hover(harness.find("row_lp_a"));
    ASSERT_TRUE(harness.waitUntil([&] {
        QQuickItem *button = inside("row_lp_a", "row_more");
        return button && button->opacity() == 1;
    }));
    harness.click(inside("row_lp_a", "row_more"));
    ASSERT_TRUE(harness.waitUntil([&] { return shownOne("row_action_done") != nullptr; }));
    // The entries are made as the menu opens: click once it is laid out and drawn.
    ASSERT_TRUE(harness.waitForRendering());
    ASSERT_TRUE(harness.waitUntil([&] { return shownOne("row_action_done")->height() == 44; }));
    harness.click(shownOne("row_action_done"));
    ASSERT_TRUE(waitNow([&] { return stored("lp_a").value("state").toString() == "done"; }));
    ASSERT_TRUE(harness.waitUntil([&] {
        clock.runDue();
        return bodyOf("row_lp_a")->property("leadingMark").toString() == "check";
    }));

    // From the keyboard: the card takes the focus where its button is, shows the
    // button, and Space opens the menu.
    QTest::mouseMove(harness.window(), QPoint(5, 700));
    QCoreApplication::processEvents();
    ASSERT_TRUE(harness.waitUntil([&] { return inside("row_lp_b", "row_more") == nullptr; }));
    QQuickItem *bBody = bodyOf("row_lp_b");
    EXPECT_TRUE(bBody->activeFocusOnTab());
    bBody->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(bBody->hasActiveFocus());
    ASSERT_TRUE(harness.waitUntil([&] {
        QQuickItem *button = inside("row_lp_b", "row_more");
        return button && button->opacity() == 1;
    }));
    QTest::keyClick(harness.window(), Qt::Key_Space);
    ASSERT_TRUE(harness.waitUntil([&] { return shownOne("row_action_edit") != nullptr; }));
    harness.pressKey(Qt::Key_Escape);
    ASSERT_TRUE(harness.waitUntil([&] { return shownOne("row_action_edit") == nullptr; }));

    // A tap on the body opens what belongs to the card: a plain card asks for its editor.
    QSignalSpy edits(harness.find("row_lp_b"), SIGNAL(editRequested(QString)));
    harness.click(bodyOf("row_lp_b"));
    ASSERT_TRUE(harness.waitUntil([&] { return edits.count() == 1; }));
    EXPECT_EQ(edits.at(0).at(0).toString(), "lp_b");
    // A press that moves past the drag distance is no tap.
    const QPoint from = bBody->mapToScene(QPointF(120, bBody->height() / 2)).toPoint();
    QTest::mousePress(harness.window(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(harness.window(), from + QPoint(40, 0));
    QTest::mouseRelease(harness.window(), Qt::LeftButton, Qt::NoModifier, from + QPoint(40, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(edits.count(), 1);

    // Below 620 there is no hover button: the menu opens on a long press.
    harness.find("row_lp_r")->setProperty("wide", false);
    ASSERT_TRUE(harness.waitUntil([&] { return !shown("row_lp_r", "row_more"); }));
    EXPECT_FALSE(bodyOf("row_lp_r")->activeFocusOnTab());
    const QPoint held = bodyOf("row_lp_r")->mapToScene(QPointF(120, 20)).toPoint();
    QTest::mousePress(harness.window(), Qt::LeftButton, Qt::NoModifier, held);
    ASSERT_TRUE(harness.waitUntil([&] { return shownOne("row_menu_note") != nullptr; }, 5000));
    QTest::mouseRelease(harness.window(), Qt::LeftButton, Qt::NoModifier, held);
    harness.pressKey(Qt::Key_Escape);
    ASSERT_TRUE(harness.waitUntil([&] { return shownOne("row_menu_note") == nullptr; }));

    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
    QStringList qmlLines;
    for (const QString &line : test::PrintedMessages::lines())
        if (line.contains(".qml"))
            qmlLines << line;
    EXPECT_TRUE(qmlLines.isEmpty()) << qmlLines.join("\n").toStdString();
}

// "Talk about this" from a card's menu, when the backend gives no conversation: the
// words show under that card for 4 s, and under no other.
TEST_F(ActivityTaskCardViewTest, ATalkThatFindsNoChatSaysSoUnderThePressedCard) {
    test::FakeHttpServer server;
    server.route("POST", CardThreads::kPath).json(500, QVariantMap{});
    qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
    struct Unset {
        ~Unset() { qunsetenv(ApiClient::kBaseUrlEnvVar); }
    } unset;
    put("lp_a", plain("Call the plumber"));
    put("lp_b", plain("Send the invoice"));
    LoopsController &c = open();
    ASSERT_TRUE(shows("lp_a"));
    ASSERT_TRUE(shows("lp_b"));
    harness.setContextProperty("board", &c);
    harness.loadInline(R"(
import QtQuick
import Quillmere

Rectangle {
    width: 460; height: 320
    color: AppTheme.scaffoldBackground
    Column {
        x: 16; y: 16; width: 428
        ActivityTaskCard { objectName: "row_lp_a"; width: parent.width; controller: board; cardId: "lp_a"; wide: true }
        ActivityTaskCard { objectName: "row_lp_b"; width: parent.width; controller: board; cardId: "lp_b"; wide: true }
    }
}
)");
    ASSERT_TRUE(harness.waitForRendering());
    QQuickItem *rowA = harness.find("row_lp_a");
    QQuickItem *rowB = harness.find("row_lp_b");
    const qreal plainHeight = rowA->height();

    hover(rowA);
    ASSERT_TRUE(harness.waitUntil([&] {
        QQuickItem *button = inside("row_lp_a", "row_more");
        return button && button->opacity() == 1;
    }));
    harness.click(inside("row_lp_a", "row_more"));
    ASSERT_TRUE(harness.waitUntil([&] { return shownOne("row_action_talk") != nullptr; }));
    ASSERT_TRUE(harness.waitForRendering());
    ASSERT_TRUE(harness.waitUntil([&] { return shownOne("row_action_talk")->height() == 44; }));
    harness.click(shownOne("row_action_talk"));
    ASSERT_TRUE(harness.waitUntil([&] { return shown("row_lp_a", "talk_about_notice"); }));
    ASSERT_TRUE(harness.waitForRendering());
    const auto asked = server.requestsTo(CardThreads::kPath);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].jsonMap(), (QVariantMap{{"kind", "loop"}, {"id", "lp_a"}}));
    EXPECT_EQ(inside("row_lp_a", "talk_about_notice_text")->property("text").toString(),
              "Couldn't open the chat. Try again.");
    EXPECT_FALSE(shown("row_lp_b", "talk_about_notice"));
    // Under the card's body, which makes room for it: the next card moves down.
    QQuickItem *notice = inside("row_lp_a", "talk_about_notice");
    const QRectF body = bodyOf("row_lp_a")->mapRectToScene(QRectF(0, 0, bodyOf("row_lp_a")->width(), 1));
    EXPECT_GE(notice->mapToScene(QPointF()).y(), body.top() + bodyOf("row_lp_a")->height());
    EXPECT_GT(rowA->height(), plainHeight);
    EXPECT_GE(rowB->mapToScene(QPointF()).y(), notice->mapToScene(QPointF(0, notice->height())).y());
    QTest::mouseMove(harness.window(), QPoint(5, 310));
    QCoreApplication::processEvents();
    test::shootLightAndDark(harness, "activity-task-card-talk-failed", &clock);

    // The words stay for 4 s, and the card is as it was after them.
    clock.advance(TalkAbout::kFailureShownMs - 1);
    EXPECT_TRUE(shown("row_lp_a", "talk_about_notice"));
    clock.advance(1);
    ASSERT_TRUE(harness.waitUntil([&] { return !shown("row_lp_a", "talk_about_notice"); }));
    EXPECT_EQ(rowA->height(), plainHeight);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// A new card and a card ticked done while the disk is full show as the person left them
// and say under their body that they are not saved, making room for the words; once they
// are saved the words go.
TEST_F(ActivityTaskCardViewTest, ACardTheFullDiskRefusedShowsAsLeftAndSaysItIsNotSaved) {
    auto disk = std::make_shared<test::FullDiskDocumentStore>(
        std::make_shared<platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("docs-on-a-small-disk"))));
    platform::Platform::instance().setDocuments(disk);
    screens::installNotices({.action = [](const QString &, const QString &, std::function<void()>, int) {}});
    struct Forget {
        ~Forget() {
            screens::installNotices({});
            DiskSpaceWatch::instance().resetForTests();
        }
    } forget;
    DiskSpaceWatch::instance().useForTests(dir.path(), [](const QString &) { return std::optional<qint64>(); });
    put("lp_a", plain("Water the plants"));
    put("lp_b", plain("Send the invoice"));
    LoopsController &c = open();
    ASSERT_TRUE(shows("lp_a") && shows("lp_b"));
    // A new card from a section's "+" on the full disk.
    disk->full = true;
    LoopsController::CreateOptions fromPlus;
    fromPlus.keptOnAFullDisk = true;
    run(c.create("", std::nullopt, false, "Buy seeds", fromPlus));
    ASSERT_TRUE(c.isUnsaved("unsaved_1"));
    harness.setContextProperty("board", &c);
    harness.loadInline(R"(
import QtQuick
import Quillmere

Rectangle {
    width: 460; height: 360
    color: AppTheme.scaffoldBackground
    Column {
        x: 16; y: 16; width: 428; spacing: 8
        ActivityTaskCard { objectName: "row_lp_a"; width: parent.width; controller: board; cardId: "lp_a"; wide: true }
        ActivityTaskCard { objectName: "row_lp_b"; width: parent.width; controller: board; cardId: "lp_b"; wide: true }
        ActivityTaskCard { objectName: "row_new"; width: parent.width; controller: board; cardId: "unsaved_1"; wide: true }
    }
}
)");
    ASSERT_TRUE(harness.waitForRendering());
    QQuickItem *rowA = harness.find("row_lp_a");
    QQuickItem *rowB = harness.find("row_lp_b");
    const qreal plainHeight = rowA->height();
    EXPECT_FALSE(shown("row_lp_a", "row_not_saved_words"));

    run(c.toggleDone(*c.cardById("lp_a")));
    ASSERT_TRUE(harness.waitUntil([&] { return shown("row_lp_a", "row_not_saved_words"); }));
    EXPECT_EQ(inside("row_lp_a", "row_not_saved_words")->property("text").toString(), "Not saved: the disk is full");
    EXPECT_EQ(c.cardById("lp_a")->state, "done");
    EXPECT_FALSE(shown("row_lp_b", "row_not_saved_words"));
    // The new card from a section's "+" the disk refused says so too.
    EXPECT_TRUE(shown("row_new", "row_not_saved_words"));
    ASSERT_TRUE(harness.waitUntil([&] { return rowA->height() > plainHeight; }));
    // Under the card's body, which makes room for it: the next card moves down.
    QQuickItem *words = inside("row_lp_a", "row_not_saved_words");
    EXPECT_TRUE(harness.waitUntil([&] {
        return rowB->mapToScene(QPointF()).y() >= words->mapToScene(QPointF(0, words->height())).y();
    })) << rowB->mapToScene(QPointF()).y()
        << " " << words->mapToScene(QPointF(0, words->height())).y();
    ASSERT_TRUE(harness.waitForRendering());
    test::shootLightAndDark(harness, "activity-task-card-not-saved", &clock);

    disk->full = false;
    ASSERT_TRUE(run(c.writeUnsavedAgain()));
    ASSERT_TRUE(harness.waitUntil([&] { return !shown("row_lp_a", "row_not_saved_words"); }));
    EXPECT_FALSE(shown("row_new", "row_not_saved_words"));
    EXPECT_EQ(stored("lp_a").value("state"), "done");
    ASSERT_TRUE(harness.waitUntil([&] { return rowA->height() == plainHeight; }));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

} // namespace

namespace {

TEST_F(ActivityTaskCardTest, TheEditorOpensThroughTheLauncherOrTheCardSaysItCouldNot) {
    put("lp_bad", {{"text", "Cut the teaser"},
                   {"state", "done"},
                   {"updated_at", nowText()},
                   {"run", QVariantMap{{"status", "done"}, {"editor_url", "not an address"}}}});
    put("lp_ok", {{"text", "Cut the trailer"},
                  {"state", "done"},
                  {"updated_at", nowText()},
                  {"run", QVariantMap{{"status", "done"}, {"editor_url", "https://example.com/cuts/7"}}}});
    LoopsController &c = open();
    ASSERT_TRUE(shows("lp_bad"));
    ASSERT_TRUE(shows("lp_ok"));
    QList<QUrl> opened;
    EditorLauncher::setBrowserOpener([&opened](const QUrl &url) {
        opened << url;
        return true;
    });
    ActivityTaskCardModel model;
    model.setController(&c);
    model.setCardId("lp_bad");
    QSignalSpy toasts(&model, &ActivityTaskCardModel::toasted);
    QStringList ids;
    for (const QVariant &entry : model.actions())
        ids << entry.toMap().value("id").toString();
    ASSERT_TRUE(ids.contains("editor"));

    run(model._perform("editor"));
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_EQ(toasts.at(0).at(0).toString(), "Couldn't open a browser for the editor.");
    EXPECT_EQ(toasts.at(0).at(1).toInt(), 3000);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(model.error(), "");

    model.setCardId("lp_ok");
    run(model._perform("editor"));
    EXPECT_EQ(toasts.count(), 1);
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.com/cuts/7")});
    EditorLauncher::setBrowserOpener(nullptr);
}

TEST_F(ActivityTaskCardTest, HandingACardToMeClearsItsAssignee) {
    put("lp_m", {{"text", "Mix the track"}, {"state", "committed"}, {"updated_at", nowText()}, {"assignee", "helper"}});
    LoopsController &c = open();
    ASSERT_TRUE(shows("lp_m"));
    ActivityTaskCardModel model;
    model.setController(&c);
    model.setCardId("lp_m");
    const auto currentOf = [&model] {
        QStringList out;
        for (const QVariant &entry : model.assignees())
            if (entry.toMap().value("current").toBool())
                out << entry.toMap().value("id").toString();
        return out;
    };
    EXPECT_FALSE(currentOf().contains("__me__"));

    spawn(model._perform("assign"));
    ASSERT_TRUE(model.busy());
    model.chooseAssignee("__me__");
    ASSERT_TRUE(waitNow([&] { return !model.busy(); }));
    EXPECT_EQ(model.error(), "");
    ASSERT_TRUE(waitNow([&] { return stored("lp_m").value("assignee").toString().isEmpty(); }))
        << stored("lp_m").value("assignee").toString().toStdString();
    ASSERT_TRUE(waitNow([&] { return currentOf() == QStringList{"__me__"}; }));

    // A card view that goes while its assign menu is open ends the action quietly.
    {
        ActivityTaskCardModel leaving;
        leaving.setController(&c);
        leaving.setCardId("lp_m");
        spawn(leaving._perform("assign"));
        ASSERT_TRUE(leaving.busy());
    }
    EXPECT_TRUE(settleNow());
    EXPECT_TRUE(stored("lp_m").value("assignee").toString().isEmpty());
}

} // namespace

namespace {

TEST_F(ActivityTaskCardTest, AWorkingCardNamesTheComputerToWatch) {
    put("lp_w",
        {{"text", "Render the cut"},
         {"state", "committed"},
         {"updated_at", nowText()},
         {"run", QVariantMap{{"status", "running"}, {"executor_device", "qmd_box"}, {"updated_at", nowText()}}}});
    put("lp_p", {{"text", "Make the series"},
                 {"state", "committed"},
                 {"updated_at", nowText()},
                 {"run", QVariantMap{{"status", "running"}, {"updated_at", nowText()}}}});
    put("lp_s", {{"text", "Episode one"},
                 {"state", "committed"},
                 {"updated_at", nowText()},
                 {"run", QVariantMap{{"status", "running"},
                                     {"parent_run_id", "lp_p"},
                                     {"executor_device", "qmd_studio"},
                                     {"updated_at", nowText()}}}});
    put("lp_a", {{"text", "Archived work"},
                 {"state", "done"},
                 {"filed", true},
                 {"updated_at", nowText()},
                 {"run", QVariantMap{{"status", "done"}, {"executor_device", "qmd_box"}}}});
    LoopsController &c = open();
    for (const char *id : {"lp_w", "lp_p", "lp_s", "lp_a"})
        ASSERT_TRUE(shows(id)) << id;
    ActivityTaskCardModel model;
    model.setController(&c);
    model.setCardId("lp_w");
    EXPECT_EQ(model.runState(), "working");
    EXPECT_EQ(model.watchExecutor(), "qmd_box");
    // Without a computer of its own, the computer of a step of its run.
    model.setCardId("lp_p");
    EXPECT_EQ(model.watchExecutor(), "qmd_studio");
    model.setCardId("lp_a");
    EXPECT_EQ(model.watchExecutor(), "");
}

} // namespace
