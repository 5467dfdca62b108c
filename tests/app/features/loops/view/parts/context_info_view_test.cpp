// Where a card comes from and whom it concerns: the labels with and without the
// assignee directory, the model over the activity controller on the embedded store
// with a signed-in person (its lines, its plan row and address, following the card and
// the directory's avatars), and the view as the person sees it.
#include "features/loops/view/parts/context_info.h"
#include "features/loops/view/parts/context_info_model.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/services/loops/loops_repository_test_support.h"
#include "core/qml_module.h"
#include "features/loops/controller/loops_controller.h"
#include "features/loops/model/board/assignees.h"
#include "foundation/services.h"
#include "platform/kv/settings_box.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/editor/editor_launcher.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "widgets/toast/qm_toast.h"

#include "../../controller/quiet_sources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

using namespace qm;

namespace {

QString cardId(char fill) { return QStringLiteral("lp_") + QString(32, QLatin1Char(fill)); }

struct LabelsCase {
    const char *name;
    QVariantMap card; // the stored card
    QStringList withoutDirectory;
    QStringList withDirectory;
};

// The person's directory on the store: agents Helper (id "helper") and avatars Max
// ("a1") and Luna ("l1").
const QList<LabelsCase> &labelsCases() {
    static const QList<LabelsCase> cases{
        {"AManualCardIsFromMeAndMine",
         {{"text", "Water the plants"}},
         {"From: Me", "Assigned to: Me"},
         {"From: Me", "Assigned to: Me"}},
        {"AnAgentCardWithoutRunOrTaskIsMine",
         {{"text", "Read this"}, {"origin", "agent"}},
         {"Assigned to: Me"},
         {"Assigned to: Me"}},
        {"ARunWithoutAgentOrAssigneeHasNoAssignedTo",
         {{"text", "Cut it"}, {"origin", "agent"}, {"run", QVariantMap{{"status", "running"}}}},
         {},
         {}},
        {"AnAgentTaskWithoutAssigneeHasNoAssignedTo",
         {{"text", "Cut it"}, {"agent_task", QVariantMap{{"prompt", "Cut it"}}}},
         {"From: Me"},
         {"From: Me"}},
        {"TheRunsAgentIsTheAssignee",
         {{"text", "Cut it"}, {"origin", "agent"}, {"run", QVariantMap{{"status", "running"}, {"agent_id", "helper"}}}},
         {},
         // (the run's agent is also where the card came from)
         {"From: Helper", "Assigned to: Helper"}},
        {"TheCardsAssigneeGoesBeforeTheRunsAgent",
         {{"text", "Cut it"},
          {"assignee", "video"},
          {"run", QVariantMap{{"status", "running"}, {"agent_id", "helper"}}}},
         {"From: Me"},
         {"From: Me", "Assigned to: Video agent"}},
        {"TheSenderNamesWhereItCameFrom",
         {{"text", "Look at this"}, {"origin", "agent"}, {"context", QVariantMap{{"sender_agent_id", "helper"}}}},
         {"Assigned to: Me"},
         {"From: Helper", "Assigned to: Me"}},
        {"AnUnknownSenderShowsNoFrom",
         {{"text", "Look at this"}, {"origin", "agent"}, {"context", QVariantMap{{"sender_agent_id", "gone"}}}},
         {"Assigned to: Me"},
         {"Assigned to: Me"}},
        {"AnAvatarAssigneeShowsOnlyAmongTheAvatars",
         {{"text", "Post the reel"}, {"assignee", "a1"}},
         {"From: Me"},
         {"From: Me", "For avatar: Max"}},
        {"AnAvatarListedTwiceShowsOnce",
         {{"text", "Post the reel"},
          {"assignee", "a1"},
          {"context", QVariantMap{{"avatars", QVariantList{QVariantMap{{"id", "l1"}, {"name", "Luna"}},
                                                           QVariantMap{{"id", "a1"}, {"name", "Max"}},
                                                           QVariantMap{{"id", "l1"}, {"name", "Luna"}}}}}}},
         {"From: Me", "For avatar: Luna", "For avatar: Max"},
         {"From: Me", "For avatar: Luna", "For avatar: Max"}},
        {"TheDirectoryNamesAvatarsAndDropsUnknownOnes",
         {{"text", "Post the reel"},
          {"context", QVariantMap{{"avatars", QVariantList{QVariantMap{{"id", "ghost"}, {"name", "Ghost"}},
                                                           QVariantMap{{"id", "l1"}, {"name", "Old name"}},
                                                           QVariantMap{{"id", "a1"}}}}}}},
         {"From: Me", "Assigned to: Me", "For avatar: Ghost", "For avatar: Old name"},
         {"From: Me", "Assigned to: Me", "For avatar: Luna", "For avatar: Max"}},
    };
    return cases;
}

class ContextInfoTest : public test::LoopsStoreTest {
protected:
    ContextInfoTest() { awaitOptions = test::AwaitOptions{20000, 3600LL * 1000, 50}; }

    void SetUp() override {
        Services::instance().remove<AssigneeDirectory>({}, true);
        AgentRegistry::instance().reset();
        LoopsStoreTest::SetUp();
        run(platform::Platform::instance().settings().open());
        EditorLauncher::setBrowserOpener([this](const QUrl &url) {
            opened << url;
            return browserWorks;
        });
    }
    void TearDown() override {
        controller.reset();
        EditorLauncher::setBrowserOpener(nullptr);
        Services::instance().remove<AssigneeDirectory>({}, true);
        AgentRegistry::instance().reset();
        signOutIfSignedIn();
        LoopsStoreTest::TearDown();
    }

    void putDoc(const QString &path, const QVariantMap &data) {
        run(store().set(platform::DocumentStore::doc(path), data));
    }
    void putPeople() {
        putDoc("users/" + uid + "/agents/helper", {{"name", "Helper"}, {"isPrimary", false}, {"kind", "personal"}});
        putDoc("users/" + uid + "/avatars/a1", {{"name", "Max"}});
        putDoc("users/" + uid + "/avatars/l1", {{"name", "Luna"}});
    }
    bool pumpUntil(const std::function<bool()> &done) {
        for (int i = 0; i < 400 && !done(); ++i) {
            clock.advance(5);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return done();
    }
    AssigneeDirectory &directory() {
        AssigneeDirectory &registered = AssigneeDirectory::to();
        EXPECT_TRUE(pumpUntil([&] { return registered.loaded() && registered.agents().size() == 1; }));
        return registered;
    }
    LoopsController &open() {
        controller = std::make_unique<LoopsController>(LoopsRepository(), test::quietSources());
        controller->onInit();
        controller->retainBoard();
        EXPECT_TRUE(waitNow([&] { return !controller->loading(); }));
        return *controller;
    }
    bool shows(const QString &id) {
        return waitNow([&] { return controller->cardById(id).has_value(); });
    }
    QVariantMap planned(const QVariantMap &extra = {}) const {
        QVariantMap context{{"series_title", "Road"},     {"season_number", 2},      {"episode_number", 5},
                            {"content_title", "Harbour"}, {"plan_row_id", "row1"},   {"plan_episode", "5"},
                            {"plan_title", "Harbour"},    {"plan_board_id", "bd_9"}, {"plan_sheet_id", "sheet 7"}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            context.insert(it.key(), it.value());
        return {{"text", "Cut episode five"},
                {"state", "committed"},
                {"created_at", nowText()},
                {"updated_at", nowText()},
                {"context", context}};
    }

    std::unique_ptr<LoopsController> controller;
    QList<QUrl> opened;
    bool browserWorks = true;
};

TEST_F(ContextInfoTest, LabelsFollowTheRulesWithAndWithoutTheDirectory) {
    for (const LabelsCase &c : labelsCases()) {
        SCOPED_TRACE(c.name);
        const Loop card = Loop::fromFirestore(cardId('a'), c.card);
        EXPECT_EQ(ActivityContextInfo::labels(card, nullptr), c.withoutDirectory);
    }
    putPeople();
    AssigneeDirectory &people = directory();
    ASSERT_EQ(people.avatars().size(), 2);
    for (const LabelsCase &c : labelsCases()) {
        SCOPED_TRACE(c.name);
        const Loop card = Loop::fromFirestore(cardId('a'), c.card);
        EXPECT_EQ(ActivityContextInfo::labels(card, &people), c.withDirectory);
    }
}

TEST_F(ContextInfoTest, TheModelReadsTheCardThroughTheControllerAndFollowsIt) {
    put(cardId('a'), planned());
    LoopsController &c = open();
    ASSERT_TRUE(shows(cardId('a')));

    ActivityContextInfoModel model;
    EXPECT_FALSE(model.found());
    model.setController(&c);
    model.setCardId(cardId('a'));
    ASSERT_TRUE(model.found());
    // The content title is the plan's title and the series is its own line.
    EXPECT_EQ(model.lines(), QStringList({"Series: Road", "Season 2 · Episode 5", "Harbour"}));
    EXPECT_EQ(model.planLine(), "From your season plan: Ep 5 · Harbour");
    EXPECT_TRUE(model.hasPlanUrl());
    EXPECT_EQ(model.labels(), QStringList({"From: Me", "Assigned to: Me"}));

    // The plan's address is the launcher's, its ids as the context holds them.
    const std::optional<QUrl> address = PlanRowModel::urlOf(model.context());
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(*address, EditorLauncher::planUrl("bd_9", "sheet 7").value());
    EXPECT_TRUE(address->toString().contains("board=bd_9")) << address->toString().toStdString();
    model.openPlan();
    ASSERT_TRUE(waitNow([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.at(0), *address);

    // A change of the card reaches the model; a change of another card does not.
    QSignalSpy changes(&model, &ActivityContextInfoModel::changed);
    put(cardId('b'), planned());
    ASSERT_TRUE(shows(cardId('b')));
    EXPECT_EQ(changes.count(), 0);
    QVariantMap noSheet = planned();
    QVariantMap context = noSheet.value("context").toMap();
    context.remove("plan_sheet_id");
    noSheet.insert("context", context);
    noSheet.insert("assignee", "__me__");
    put(cardId('a'), noSheet);
    ASSERT_TRUE(waitNow([&] { return !model.hasPlanUrl(); }));
    EXPECT_EQ(model.planLine(), "From your season plan: Ep 5 · Harbour");
    EXPECT_FALSE(PlanRowModel::urlOf(model.context()).has_value());
    EXPECT_EQ(changes.count(), 1);
    // Without an address the press opens nothing.
    model.openPlan();
    ASSERT_TRUE(settleNow());
    EXPECT_EQ(opened.size(), 1);

    // The card goes: nothing is shown.
    run(store().remove(platform::DocumentStore::doc(cardPath(cardId('a')))));
    ASSERT_TRUE(waitNow([&] { return !model.found(); }));
    EXPECT_TRUE(model.lines().isEmpty());
    EXPECT_TRUE(model.labels().isEmpty());
}

TEST_F(ContextInfoTest, TheModelFollowsTheDirectorysAvatars) {
    putPeople();
    // The directory is there but has not loaded the avatars yet.
    AssigneeDirectory &people = AssigneeDirectory::to();
    ActivityContextInfoModel model;
    model.setCardMap({{"id", cardId('c')},
                      {"text", "Post the reel"},
                      {"assignee", "a1"},
                      {"context", QVariantMap{{"avatars", QVariantList{QVariantMap{{"id", "l1"}, {"name", "Old"}}}}}}});
    ASSERT_TRUE(model.found());
    if (!people.loaded()) {
        EXPECT_EQ(model.labels(), QStringList({"From: Me"}));
    }
    ASSERT_TRUE(pumpUntil([&] { return people.loaded(); }));
    EXPECT_EQ(model.labels(), QStringList({"From: Me", "For avatar: Luna", "For avatar: Max"}));
}

class ContextInfoViewTest : public ContextInfoTest {
protected:
    void SetUp() override {
        ContextInfoTest::SetUp();
        QmToast::resetInstanceForTests();
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        harness.addImportPath(kQmlImportPath);
        run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
    }
    void TearDown() override {
        QmToast::resetInstanceForTests();
        ContextInfoTest::TearDown();
    }
    void show(const QByteArray &body, QSize size) {
        harness.setWindowSize(size);
        harness.loadInline("import QtQuick\nimport Quillmere\n\nRectangle {\n    width: " +
                           QByteArray::number(size.width()) + "; height: " + QByteArray::number(size.height()) +
                           "\n    color: AppTheme.scaffoldBackground\n" + body + "\n}\n");
        ASSERT_TRUE(harness.waitForRendering());
    }
    QVariantMap snackbar() const { return harness.property("toastHost", "entry").toMap(); }

    test::QmlHarness harness;
};

TEST_F(ContextInfoViewTest, ShowsTheLinesThePlanRowAndTheLabels) {
    putPeople();
    AssigneeDirectory &people = directory();
    ASSERT_EQ(people.avatars().size(), 2);
    QVariantMap data = planned({{"avatars", QVariantList{QVariantMap{{"id", "l1"}}}}});
    data.insert("assignee", "helper");
    put(cardId('a'), data);
    LoopsController &c = open();
    ASSERT_TRUE(shows(cardId('a')));
    harness.setContextProperty("loops", &c);
    harness.setContextProperty("shownId", cardId('a'));
    show(R"(
    ToastHost {
        anchors.fill: parent
        Rectangle { x: 8; y: 8; width: 324; height: info.height + 16; radius: 12; color: AppTheme.cardColor }
        ActivityContextInfo { id: info; objectName: "info"; x: 16; y: 16; width: 300; controller: loops; cardId: shownId }
    }
)",
         QSize(340, 230));

    EXPECT_EQ(harness.text("contextInfoLine_0"), "Series: Road");
    EXPECT_EQ(harness.text("contextInfoLine_1"), "Season 2 · Episode 5");
    EXPECT_EQ(harness.text("contextInfoLine_2"), "Harbour");
    EXPECT_EQ(harness.property("contextInfoLine_0", "font").value<QFont>().pixelSize(), 12);
    EXPECT_EQ(harness.property("contextInfoLine_0", "color").value<QColor>(),
              AppThemeService::instance().textSecondary());
    EXPECT_TRUE(harness.isVisible("contextInfoPlan"));
    EXPECT_EQ(harness.text("planRowLine"), "From your season plan: Ep 5 · Harbour");
    ASSERT_TRUE(harness.isVisible("planRowOpen"));
    EXPECT_EQ(harness.text("planRowOpen_label"), "Open plan");
    EXPECT_EQ(harness.find("planRowOpen")->height(), 32);
    EXPECT_EQ(harness.text("contextInfoLabelText_0"), "From: Me");
    EXPECT_EQ(harness.text("contextInfoLabelText_1"), "Assigned to: Helper");
    EXPECT_EQ(harness.text("contextInfoLabelText_2"), "For avatar: Luna");
    EXPECT_EQ(harness.property("contextInfoLabel_0", "radius").toDouble(), 6);
    EXPECT_EQ(harness.property("contextInfoLabel_0", "color").value<QColor>(), QColor(0xF7, 0xF9, 0xFC));
    // The labels sit side by side, 4 apart.
    QQuickItem *first = harness.find("contextInfoLabel_0");
    QQuickItem *second = harness.find("contextInfoLabel_1");
    EXPECT_EQ(second->y(), first->y());
    EXPECT_EQ(second->x(), first->x() + first->width() + 4);
    ASSERT_TRUE(harness.waitForRendering());
    test::shootLightAndDark(harness, "activity-context-info", &clock);
    // Dark: white at 11.5 % over the solid background.
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::dark));
    const QColor solid = AppThemeService::instance().solidBackgroundColor();
    const QColor fill = harness.property("contextInfoLabel_0", "color").value<QColor>();
    EXPECT_NEAR(fill.redF(), solid.redF() + (1 - solid.redF()) * 0.115, 0.01);
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));

    // "Open plan" opens the plan's address; when the browser does not open, a snack bar.
    harness.click("planRowOpen");
    ASSERT_TRUE(waitNow([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.at(0), EditorLauncher::planUrl("bd_9", "sheet 7").value());
    clock.runDue();
    EXPECT_TRUE(snackbar().isEmpty());
    browserWorks = false;
    harness.click("planRowOpen");
    ASSERT_TRUE(waitNow([&] { return !snackbar().isEmpty(); }));
    EXPECT_EQ(snackbar().value("message").toString(), "Could not open the browser.");
    EXPECT_EQ(snackbar().value("durationMs").toInt(), 4000);
    clock.advance(4000);
    EXPECT_TRUE(snackbar().isEmpty());
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(ContextInfoViewTest, ACardMapWithoutASheetShowsThePlanLineButNoButton) {
    harness.setContextProperty(
        "shownCard",
        QVariantMap{{"id", cardId('d')},
                    {"text", "Post Monday"},
                    {"origin", "agent"},
                    {"context", QVariantMap{{"plan_row_id", "r"}, {"plan_kind", "posts"}, {"plan_board_id", "bd_1"}}}});
    show(R"(
    ActivityContextInfo { objectName: "info"; x: 16; y: 16; width: 300; card: shownCard }
)",
         QSize(340, 120));
    EXPECT_FALSE(harness.isVisible("contextInfoLine_0"));
    EXPECT_EQ(harness.text("planRowLine"), "From your posting calendar");
    EXPECT_FALSE(harness.isVisible("planRowOpen"));
    EXPECT_EQ(harness.text("contextInfoLabelText_0"), "Assigned to: Me");
    auto *shown = harness.property("info", "model").value<ActivityContextInfoModel *>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->labels(), QStringList({"Assigned to: Me"}));
    EXPECT_NEAR(harness.property("contextInfoLabelText_0", "font").value<QFont>().pointSizeF() * 96 / 72, 11.5, 0.01);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

} // namespace
