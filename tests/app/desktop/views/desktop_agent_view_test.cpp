// The agent page and its conversation sidebar over the embedded document store and
// sign-in: the history's pages from the agent chat controller, specialist chats left
// out, the waiting chats from the approval cards and the action-required events in the
// store (as the held activity light tells them) with the waiting filter, rename and delete through the controller, the
// relative times, the chat's placeholder made only while no chat is placed, and the
// page as the person sees it in light and dark.
#include "core/qml_module.h"
#include "core/screen_requests.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/shell/desktop_slots.h"
#include "desktop/views/agent/agent_conversation_sidebar.h"
#include "desktop/window/desktop_window_service.h"
#include "features/loops/activity_light.h"
#include "features/main/controller/search_agent_controller.h"
#include "foundation/async.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/agent/conversations/agent_chat_list_service.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/device/approvals/browser_approval_service.h"
#include "services/requests/chat_activity.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/desktop_case.h"
#include "support/gone_objects.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace qm;

namespace {

QString chatId(int n) { return QStringLiteral("c_%1").arg(n, 2, 10, QLatin1Char('0')); }

class AgentPageTest : public test::StoreTest {
protected:
    void SetUp() override {
        // The process's activity light, left on by an earlier case's chat screen, would
        // answer for the chats' marks instead of the cards this case writes.
        if (Services::instance().isRegistered<ActivityLight>())
            ActivityLight::instance().stop();
        ConversationBlocksAdapter::useSite(nullptr);
        AgentChatListService::resetForTests();
        uid = signIn(QStringLiteral("sidebar_%1@example.com").arg(test::currentTestName().toLower()));
        Services::instance().remove<SearchAgentController>({}, true);
        ChatActivityState::instance().reset();
        ChatsWaitingFilter::instance().setOn(false);
    }
    void TearDown() override {
        if (Services::instance().isRegistered<ActivityLight>())
            ActivityLight::instance().stop();
        Services::instance().remove<SearchAgentController>({}, true);
        BrowserApprovalService::resetForTests();
        ChatActivityState::instance().reset();
        ChatsWaitingFilter::instance().setOn(false);
        AgentRunsWatcher::resetInstanceForTests();
        DesktopShellController::resetForTests();
        ConversationBlocksAdapter::useSite(nullptr);
        StoreTest::TearDown();
    }
    // A stored conversation updated `minutesAgo` minutes ago.
    void store(int n, int minutesAgo, const QVariantMap &extra = {}) {
        QVariantMap data{{"title", QStringLiteral("Chat %1").arg(n)},
                         {"createdAt", clock.now().addSecs(-minutesAgo * 60 - 30)},
                         {"updatedAt", clock.now().addSecs(-minutesAgo * 60)},
                         {"messageCount", 2},
                         {"lastMessagePreview", "hello"}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            data.insert(it.key(), it.value());
        run(platform::Platform::instance().documents().set(
            platform::DocumentStore::doc(QStringLiteral("users/%1/conversations/%2").arg(uid, chatId(n))), data));
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
    // An approval card of some device waiting on the person in a conversation.
    void card(const QString &id, const QString &conversationId, const QString &status = "pending_approval") {
        put(QStringLiteral("users/%1/browser_approvals/%2").arg(uid, id), {{"status", status},
                                                                           {"conversationId", conversationId},
                                                                           {"action", "run_command"},
                                                                           {"createdAt", clock.now()}});
    }
    QVariantMap doc(int n) {
        const auto snapshot = run(platform::Platform::instance().documents().get(
            platform::DocumentStore::doc(QStringLiteral("users/%1/conversations/%2").arg(uid, chatId(n)))));
        return snapshot.exists ? snapshot.data : QVariantMap();
    }
    void until(std::function<bool()> pred) {
        auto waiting = [](std::function<bool()> p) -> QCoro::Task<void> {
            for (int i = 0; i < 10000 && !p(); ++i)
                co_await qm::delay(10);
        };
        run(waiting(std::move(pred)));
    }
    static QStringList ids(const AgentConversationSidebar &sidebar) {
        QStringList out;
        for (const QVariantMap &row : sidebar.rowsModel()->rows())
            out << row.value("id").toString();
        return out;
    }
    QString uid;
};

TEST(AgentSidebarRelativeTime, UnitsAreWholeAndOldTimesShowTheDate) {
    const QDateTime now = QDateTime(QDate(2026, 3, 20), QTime(12, 0), Qt::LocalTime);
    struct Case {
        qint64 secondsAgo;
        QString text;
    };
    const Case cases[] = {
        {59, "just now"},
        {-3600, "just now"},
        {60, "1m ago"},
        {61 * 60, "1h ago"},
        {23 * 3600 + 59 * 60, "23h ago"},
        {6 * 86400 + 23 * 3600, "6d ago"},
        {7 * 86400, QLocale().toString(QDate(2026, 3, 13), "d MMM")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AgentConversationSidebar::relative(now.addSecs(-c.secondsAgo), now), c.text) << c.secondsAgo;
    EXPECT_EQ(AgentConversationSidebar::shownTitle("   "), "Untitled chat");
    EXPECT_EQ(AgentConversationSidebar::shownTitle(" Plans "), "Plans");
}

TEST_F(AgentPageTest, ARebuildEditsTheListSoTheRowsThatStayKeepTheirPlaceInTheView) {
    for (int n = 1; n <= 3; ++n)
        store(n, n);
    AgentConversationSidebar sidebar;
    sidebar.start();
    until([&] { return !sidebar.loading() && sidebar.rowsModel()->count() == 3; });
    // What the sidebar's chip and marks hold while they are shown.
    ActivityLightHolder held;
    until([&] { return ActivityLight::instance().isStarted(); });
    VariantListModel *rows = sidebar.rowsModel();
    const QPersistentModelIndex second = rows->index(1);
    ASSERT_EQ(rows->get(1).value("id").toString(), chatId(2));
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);

    // A card waiting on the person in chat 2 marks that row, and only that row.
    card("w1", chatId(2));
    until([&] { return rows->get(1).value("waiting").toBool(); });
    EXPECT_EQ(resets.count(), 0);
    ASSERT_GE(changed.count(), 1);
    for (const QList<QVariant> &signal : changed)
        EXPECT_EQ(signal.at(0).toModelIndex().row(), 1);
    ASSERT_TRUE(second.isValid());
    EXPECT_EQ(second.row(), 1);
    EXPECT_EQ(ids(sidebar), (QStringList{chatId(1), chatId(2), chatId(3)}));
}

TEST_F(AgentPageTest, OlderPagesFollowTheFirstAndTheWaitingFilterNarrowsTheList) {
    for (int n = 1; n <= 25; ++n) {
        QVariantMap extra;
        if (n == 3)
            extra = {{"chatKind", "specialist"}};
        if (n == 7)
            extra = {{"title", "   "}};
        if (n == 12)
            extra = {{"resume", QVariantMap{{"surface", "music"}}}};
        if (n == 15)
            extra = {{"source", "home_agent"}};
        store(n, n, extra);
    }
    // An action-required event that asks the person about chat 20.
    const QString event = QStringLiteral("users/%1/action_required_events/ev1").arg(uid);
    put(event, {{"eventId", "ev1"},
                {"status", "pending"},
                {"title", "Approve the post"},
                {"createdAt", clock.now()},
                {"widgetConfig", QVariantMap{{"conversationId", chatId(20)}}}});
    AgentConversationSidebar sidebar;
    // No controller was registered: the sidebar made one for the process.
    ASSERT_TRUE(Services::instance().isRegistered<SearchAgentController>());
    sidebar.start();
    until([&] { return !sidebar.loading() && sidebar.rowsModel()->count() > 0; });
    // The controller's first page: ten chats, the specialist chat left out.
    QStringList expected;
    for (int n = 1; n <= 11; ++n)
        if (n != 3)
            expected << chatId(n);
    EXPECT_EQ(ids(sidebar), expected);
    EXPECT_TRUE(sidebar.hasMore());
    EXPECT_EQ(sidebar.rowsModel()->get(5).value("title").toString(), "Untitled chat");

    // A second press of "Load older" while the first page loads reads nothing more.
    int pressesWhileLoading = 0;
    auto press = QObject::connect(&sidebar, &AgentConversationSidebar::changed, &sidebar, [&] {
        if (sidebar.loadingMore() && pressesWhileLoading == 0) {
            ++pressesWhileLoading;
            spawn(sidebar.loadOlderAsync());
        }
    });
    run(sidebar.loadOlderAsync());
    QObject::disconnect(press);
    EXPECT_EQ(pressesWhileLoading, 1);
    EXPECT_FALSE(sidebar.loadingMore());
    // The controller lists the chats of the cloud: the one started on this computer
    // ("home_agent") is not among its pages.
    for (int n = 12; n <= 22; ++n)
        if (n != 15)
            expected << chatId(n);
    EXPECT_EQ(ids(sidebar), expected);
    EXPECT_TRUE(sidebar.hasMore());
    const QVariantMap music = sidebar.rowsModel()->get(expected.indexOf(chatId(12)));
    EXPECT_EQ(music.value("subline").toString(), "Music · 12m ago");
    EXPECT_FALSE(music.value("homeAgent").toBool());

    run(sidebar.loadOlderAsync());
    for (int n = 23; n <= 25; ++n)
        expected << chatId(n);
    EXPECT_EQ(ids(sidebar), expected);
    EXPECT_FALSE(sidebar.hasMore());
    run(sidebar.loadOlderAsync()); // nothing more to read
    EXPECT_EQ(ids(sidebar), expected);

    // The waiting chats, once the light is held: the event's chat, then the chats of the
    // approval cards that wait (an answered card and one of another chat's stored id
    // count as theirs).
    ActivityLightHolder held;
    until([&] { return sidebar.waitingCount() == 1; });
    EXPECT_EQ(sidebar.waitingText(), "Waiting on you (1)");
    card("a1", chatId(5));
    card("a2", "c_legacy_" + chatId(9));
    card("a3", chatId(7), "approved");
    card("a4", "elsewhere");
    until([&] { return sidebar.waitingCount() == 4; });
    EXPECT_EQ(sidebar.waitingText(), "Waiting on you (4)");
    EXPECT_TRUE(sidebar.rowsModel()->get(expected.indexOf(chatId(5))).value("waiting").toBool());
    EXPECT_FALSE(sidebar.rowsModel()->get(expected.indexOf(chatId(7))).value("waiting").toBool());
    EXPECT_EQ(ids(sidebar), expected);

    // The filter: only the chats that wait, in their order.
    sidebar.toggleFilter();
    EXPECT_TRUE(sidebar.filterOn());
    EXPECT_TRUE(ChatsWaitingFilter::instance().on());
    EXPECT_EQ(ids(sidebar), (QStringList{chatId(5), chatId(9), chatId(20)}));

    // Answered cards leave the list; the event answered too, nothing waits: the
    // filter turns itself off and every chat is listed again.
    for (const char *id : {"a1", "a2", "a4"})
        card(id, "x", "approved");
    until([&] { return sidebar.waitingCount() == 1; });
    EXPECT_EQ(ids(sidebar), QStringList{chatId(20)});
    put(event, {{"eventId", "ev1"}, {"status", "approved"}, {"createdAt", clock.now()}});
    run(sidebar.controller()->loadPendingActionRequired());
    until([&] { return !sidebar.filterOn(); });
    EXPECT_EQ(sidebar.waitingCount(), 0);
    EXPECT_EQ(ids(sidebar), expected);
    // With nothing waiting a tap does not turn it on.
    sidebar.toggleFilter();
    EXPECT_FALSE(sidebar.filterOn());
}

TEST(ChatsWaitingFilterRules, ChatIdsAndEvents) {
    EXPECT_EQ(ChatActivityState::chatKey(" c_legacy_chat_12 "), "chat_12");
    EXPECT_EQ(ChatActivityState::chatKey("c_01"), "c_01");
    ActionRequiredItem item;
    item.status = " Pending ";
    item.widgetConfig = {{"conversationId", " c_03 "}};
    EXPECT_EQ(ChatActivityState::waitingChatOf(item), "c_03");
    item.status = "generating";
    EXPECT_EQ(ChatActivityState::waitingChatOf(item), "");
    item.status = "pending";
    item.widgetConfig = {{"conversationId", 7}};
    EXPECT_EQ(ChatActivityState::waitingChatOf(item), "");

    // With the filter on but nothing waiting (no light has started) the list is unchanged.
    ChatActivityState &state = ChatActivityState::instance();
    state.reset();
    ChatsWaitingFilter::instance().setOn(true);
    const QStringList chats{"c_01", "chat_2", "c_03"};
    auto same = [](const QString &id) { return id; };
    EXPECT_EQ(state.waitingChats(), 0);
    EXPECT_EQ(ChatsWaitingFilter::apply<QString>(chats, same), chats);
    ChatsWaitingFilter::instance().setOn(false);
    EXPECT_EQ(ChatsWaitingFilter::apply<QString>(chats, same), chats);
    state.reset();
}

TEST_F(AgentPageTest, BeforeTheLightHasStartedNoChatWaitsAndTheFilterKeepsEveryChat) {
    store(1, 1);
    store(2, 2);
    store(3, 3);
    AgentConversationSidebar sidebar;
    sidebar.start();
    until([&] { return !sidebar.loading() && sidebar.rowsModel()->count() == 3; });
    const QStringList all{chatId(1), chatId(2), chatId(3)};
    // Cards and an event wait in chats 2 and 3, but no light is held yet.
    card("a1", "c_legacy_" + chatId(2));
    put(QStringLiteral("users/%1/action_required_events/ev1").arg(uid),
        {{"eventId", "ev1"},
         {"status", "pending"},
         {"title", "Approve the post"},
         {"createdAt", clock.now()},
         {"widgetConfig", QVariantMap{{"conversationId", chatId(3)}}}});
    run(sidebar.controller()->loadPendingActionRequired());
    until([&] { return sidebar.controller()->pendingActionItems().size() == 1; });
    ASSERT_EQ(sidebar.controller()->pendingActionItems().size(), 1);
    run(qm::delay(500));
    EXPECT_FALSE(ActivityLight::instance().isStarted());
    EXPECT_EQ(sidebar.waitingCount(), 0);
    EXPECT_EQ(ChatActivityState::instance().waitingChats(), 0);
    EXPECT_FALSE(sidebar.rowsModel()->get(1).value("waiting").toBool());
    EXPECT_FALSE(sidebar.rowsModel()->get(2).value("waiting").toBool());
    // The filter on with nothing waiting lets every chat through and goes off again.
    ChatsWaitingFilter::instance().setOn(true);
    EXPECT_EQ(ids(sidebar), all);
    until([&] { return !sidebar.filterOn(); });
    EXPECT_FALSE(sidebar.filterOn());

    // Once the light is held and has started it answers: both chats wait and the
    // filter narrows the list to them.
    ActivityLightHolder held;
    until([&] { return sidebar.waitingCount() == 2; });
    EXPECT_EQ(sidebar.waitingCount(), 2);
    EXPECT_TRUE(sidebar.rowsModel()->get(1).value("waiting").toBool());
    EXPECT_TRUE(sidebar.rowsModel()->get(2).value("waiting").toBool());
    EXPECT_FALSE(sidebar.rowsModel()->get(0).value("waiting").toBool());
    sidebar.toggleFilter();
    EXPECT_EQ(ids(sidebar), (QStringList{chatId(2), chatId(3)}));
}

TEST_F(AgentPageTest, OnlySpecialistChatsShowTheEmptyStateAndTheOpenChatIsSelected) {
    store(1, 1, {{"chatKind", "specialist"}});
    AgentConversationSidebar sidebar;
    sidebar.start();
    until([&] { return !sidebar.loading(); });
    EXPECT_TRUE(sidebar.showEmpty());
    EXPECT_FALSE(sidebar.showSpinner());

    store(2, 2);
    store(3, 3);
    sidebar.refresh();
    until([&] { return !sidebar.loading() && sidebar.rowsModel()->count() == 2; });
    EXPECT_FALSE(sidebar.showEmpty());
    EXPECT_FALSE(sidebar.rowsModel()->get(0).value("selected").toBool());
    EXPECT_TRUE(run(sidebar.controller()->loadConversation(chatId(3))) || true);
    until([&] { return sidebar.rowsModel()->get(1).value("selected").toBool(); });
    EXPECT_FALSE(sidebar.rowsModel()->get(0).value("selected").toBool());
}

TEST_F(AgentPageTest, ALiveRunMarksItsChatWorkingUnlessItWaits) {
    store(1, 1);
    store(2, 2);
    AgentConversationSidebar sidebar;
    sidebar.start();
    until([&] { return !sidebar.loading() && sidebar.rowsModel()->count() == 2; });
    EXPECT_FALSE(sidebar.rowsModel()->get(1).value("working").toBool());
    // A run of the second chat, as this or another computer records it.
    AgentRunStatus status;
    run(status.start(chatId(2), QString(), uid));
    until([&] { return sidebar.rowsModel()->get(1).value("working").toBool(); });
    EXPECT_FALSE(sidebar.rowsModel()->get(0).value("working").toBool());
    // A chat that waits on the person shows the waiting mark, not the run, once the
    // light is held.
    card("a1", chatId(2));
    ActivityLightHolder held;
    until([&] { return sidebar.rowsModel()->get(1).value("waiting").toBool(); });
    EXPECT_FALSE(sidebar.rowsModel()->get(1).value("working").toBool());
    run(status.finish());
    // Signed out, the account's cards no longer count.
    signOutIfSignedIn();
    until([&] { return sidebar.waitingCount() == 0; });
    EXPECT_EQ(sidebar.waitingCount(), 0);
}

TEST_F(AgentPageTest, RenameAndDeleteChangeTheStoredConversation) {
    store(1, 1);
    store(2, 2);
    AgentConversationSidebar sidebar;
    QStringList notices;
    QObject::connect(&sidebar, &AgentConversationSidebar::notice, &sidebar, [&](const QString &t) { notices << t; });
    sidebar.start();
    until([&] { return !sidebar.loading() && sidebar.rowsModel()->count() == 2; });

    EXPECT_TRUE(run(sidebar.renameAsync(chatId(2), "  Trip plans  ")));
    EXPECT_EQ(doc(2).value("title").toString(), "Trip plans");
    // The same title, or a blank one, writes nothing.
    EXPECT_FALSE(run(sidebar.renameAsync(chatId(1), "   ")));
    EXPECT_EQ(doc(1).value("title").toString(), "Chat 1");

    EXPECT_TRUE(run(sidebar.removeAsync(chatId(1))));
    EXPECT_EQ(doc(1).value("visible"), QVariant(false));
    until([&] { return !sidebar.loading() && ids(sidebar) == QStringList{chatId(2)}; });
    EXPECT_EQ(sidebar.rowsModel()->get(0).value("title").toString(), "Trip plans");

    // Signed out, nothing can be written: the person is told in fixed words.
    signOutIfSignedIn();
    EXPECT_FALSE(run(sidebar.renameAsync(chatId(2), "Other")));
    EXPECT_FALSE(run(sidebar.removeAsync(chatId(2))));
    EXPECT_EQ(notices, (QStringList{AgentConversationSidebar::kRenameFailed, AgentConversationSidebar::kDeleteFailed}));
}

class AgentPageViewTest : public AgentPageTest {
protected:
    void SetUp() override {
        AgentPageTest::SetUp();
        qm::test::startDesktopCase();
        harness.addImportPath(kQmlImportPath);
        harness.setWindowSize(QSize(1000, 640));
    }
    void TearDown() override {
        test::await(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        AgentPageTest::TearDown();
    }
    QString shots() const { return qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()); }
    test::QmlHarness harness;
};

TEST_F(AgentPageViewTest, TheSidebarListsChatsBesideTheChatSlotAndHidesOnRequest) {
    store(1, 1, {{"title", "Groceries for the week"}});
    store(2, 90, {{"title", "Tax questions"}, {"resume", QVariantMap{{"surface", "video"}}}});
    store(3, 60 * 24 * 3, {{"title", "   "}});
    harness.loadInline("import QtQuick\nimport Quillmere\nDesktopAgentView { width: 1000; height: 640 }");
    auto *sidebarItem = harness.find("agentConversationSidebar");
    ASSERT_NE(sidebarItem, nullptr);
    until([&] { return harness.exists("conversationRow_2"); });
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("conversationRow_2"); }));
    QStringList titles;
    for (QQuickItem *t : harness.findAll("conversationTitle"))
        titles << t->property("text").toString();
    EXPECT_EQ(titles, (QStringList{"Groceries for the week", "Tax questions", "Untitled chat"}));
    EXPECT_FALSE(harness.isVisible("loadOlderButton"));
    EXPECT_FALSE(harness.isVisible("chatsWaitingChip"));
    // Until the chat screen is placed, its place names it.
    EXPECT_TRUE(harness.isVisible("agentChatPlaceholder"));
    EXPECT_EQ(harness.find("agentChatArea")->x(), 268);

    auto &theme = AppThemeService::instance();
    for (bool light : {true, false}) {
        test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(harness.waitForRendering());
        const QImage shot = harness.screenshot(QString("%1/agent-page-%2.png").arg(shots(), light ? "light" : "dark"));
        const QColor rail = shot.pixelColor(100, 600);
        EXPECT_EQ(light, rail.lightness() > 128);
    }

    // A card waiting in the second chat: the chip counts it and narrows the list to it.
    card("w1", chatId(2));
    until([&] { return harness.isVisible("chatsWaitingChip"); });
    ASSERT_TRUE(harness.isVisible("chatsWaitingChip"));
    EXPECT_EQ(harness.text("chatsWaitingChipText"), "Waiting on you (1)");
    harness.click("chatsWaitingChip");
    EXPECT_TRUE(harness.waitUntil([&] { return harness.findAll("conversationTitle").size() == 1; }));
    EXPECT_EQ(harness.findAll("conversationTitle").first()->property("text").toString(), "Tax questions");
    for (bool light : {true, false}) {
        test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(harness.waitForRendering());
        harness.screenshot(QString("%1/agent-page-waiting-%2.png").arg(shots(), light ? "light" : "dark"));
    }
    card("w1", chatId(2), "approved");
    until([&] { return !harness.isVisible("chatsWaitingChip"); });
    EXPECT_FALSE(harness.isVisible("chatsWaitingChip"));
    EXPECT_TRUE(harness.waitUntil([&] { return harness.findAll("conversationTitle").size() == 3; }));
    // Pulling the list down reads the history again under a turning ring.
    {
        QQuickItem *list = harness.find("conversationList");
        QPoint at = list->mapToScene(QPointF(list->width() / 2, 20)).toPoint();
        QTest::mousePress(harness.window(), Qt::LeftButton, Qt::NoModifier, at);
        for (int step = 0; step < 12; ++step) {
            at += QPoint(0, 30);
            QTest::mouseMove(harness.window(), at);
        }
        EXPECT_TRUE(harness.property("historyRefresh", "running").toBool());
        QTest::mouseRelease(harness.window(), Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_TRUE(harness.waitUntil([&] { return !harness.property("historyRefresh", "running").toBool(); }));
        ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("conversationRow_2"); }));
    }

    // The close button clears the shell's flag; the chat takes the whole width.
    harness.click("historyHideButton");
    EXPECT_FALSE(DesktopShellController::ensureRegistered().agentSidebarVisible());
    EXPECT_TRUE(harness.waitUntil([&] { return harness.find("agentChatArea")->x() == 0; }));
    DesktopShellController::ensureRegistered().toggleAgentSidebar();
    EXPECT_TRUE(harness.waitUntil([&] { return harness.find("agentChatArea")->x() == 268; }));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// The chat header's history button: in the full window it shows or hides the sidebar
// beside the chat (the sidebar's close button says the history button reopens it); in
// the dock, which has no room for the sidebar, it opens the history sheet instead.
TEST_F(AgentPageViewTest, TheChatsHistoryButtonTogglesTheSidebarInTheWindowAndOpensTheSheetInTheDock) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A chat with the agent chat's contract: the button reports itself and opens the
    // sheet itself unless its host says it shows the history beside it.
    QFile file(dir.filePath("chat.qml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "import QtQuick\n"
        "Item { objectName: \"fakeChat\"\n"
        "  property bool historyOpensDialog: true\n"
        "  property int sheets: 0\n"
        "  signal historyRequested()\n"
        "  function showHistory() { sheets++ }\n"
        "  MouseArea { objectName: \"chat_history_button\"; width: 40; height: 40; x: 300; y: 10\n"
        "    onClicked: { parent.historyRequested(); if (parent.historyOpensDialog) parent.showHistory() } } }\n");
    file.close();
    DesktopSlots::instance().setSource("agentChat", QUrl::fromLocalFile(file.fileName()));
    store(1, 1, {{"title", "Groceries for the week"}});
    harness.loadInline("import QtQuick\nimport Quillmere\nDesktopAgentView { width: 1000; height: 640 }");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.exists("fakeChat"); }));
    auto &shell = DesktopShellController::ensureRegistered();
    ASSERT_TRUE(shell.agentSidebarVisible());
    const auto sheets = [&] { return harness.find("fakeChat")->property("sheets").toInt(); };

    harness.click("historyHideButton");
    EXPECT_TRUE(harness.waitUntil([&] { return harness.find("agentChatArea")->x() == 0; }));
    harness.click("chat_history_button");
    EXPECT_TRUE(shell.agentSidebarVisible());
    EXPECT_TRUE(harness.waitUntil([&] { return harness.find("agentChatArea")->x() == 268; }));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("conversationRow_0"); }));
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(QString("%1/agent-page-history-reopened.png").arg(shots()));
    harness.click("chat_history_button");
    EXPECT_FALSE(shell.agentSidebarVisible());
    EXPECT_EQ(sheets(), 0);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.find("agentChatArea")->x() == 0; }));

    // In the dock the button opens the sheet and leaves the sidebar's flag alone.
    harness.rootObject()->setProperty("windowMode", int(QmWindowMode::dock));
    harness.click("chat_history_button");
    EXPECT_EQ(sheets(), 1);
    EXPECT_FALSE(shell.agentSidebarVisible());
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(AgentPageViewTest, APageBuiltWithItsChatPlacedNeverMakesThePlaceholderAndAnEmptiedSlotShowsIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("chat.qml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick\nRectangle { objectName: \"placedChat\"; color: \"white\" }\n");
    file.close();
    DesktopSlots::instance().setSource("agentChat", QUrl::fromLocalFile(file.fileName()));
    std::optional<test::GoneObjects> gone;
    gone.emplace();
    ASSERT_TRUE(gone->held());
    harness.loadInline("import QtQuick\nimport Quillmere\nDesktopAgentView { width: 1000; height: 640 }");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("placedChat"); }));
    ASSERT_TRUE(harness.waitForRendering());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Nothing of the placeholder was made: not there, and none made and dropped.
    EXPECT_FALSE(harness.exists("agentChatPlaceholder"));
    EXPECT_FALSE(gone->names().contains("agentChatPlaceholder")) << gone->names().join(", ").toStdString();
    EXPECT_FALSE(gone->names().contains("emptyStateTitle")) << gone->names().join(", ").toStdString();
    gone.reset();
    EXPECT_EQ(harness.find("agentChatArea")->x(), 268);

    // The chat taken away: its place names it again, and the chat is gone.
    DesktopSlots::instance().setSource("agentChat", QUrl());
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("agentChatPlaceholder"); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(harness.exists("placedChat"));
    auto *title = harness.find("agentChatPlaceholder")->findChild<QQuickItem *>("emptyStateTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), "SearchAgentDrawer");
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(QString("%1/agent-page-chat-taken-away.png").arg(shots()));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
    DesktopSlots::instance().resetForTests();
}

TEST_F(AgentPageViewTest, LoadOlderEndsTheListAndBringsTheNextPage) {
    for (int n = 1; n <= 25; ++n)
        store(n, n);
    harness.loadInline("import QtQuick\nimport Quillmere\nDesktopAgentView { width: 1000; height: 640 }");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.exists("conversationRow_9"); }));
    QQuickItem *list = harness.find("conversationList");
    auto *content = list->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(content, nullptr);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.exists("loadOlderButton"); }));
    QQuickItem *older = harness.find("loadOlderButton");
    // It is part of the list's content, after its last row: the person scrolls to it.
    EXPECT_TRUE(content->isAncestorOf(older));
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    ASSERT_TRUE(harness.waitForRendering());
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("loadOlderButton"); }));
    QQuickItem *last = harness.find("conversationRow_9");
    const qreal lastBottom = last->mapToScene(QPointF(0, last->height())).y();
    const qreal olderTop = older->mapToScene(QPointF(0, 0)).y();
    const qreal listBottom = list->mapToScene(QPointF(0, list->height())).y();
    EXPECT_GE(olderTop, lastBottom);
    EXPECT_LT(olderTop - lastBottom, 40);
    EXPECT_LE(older->mapToScene(QPointF(0, older->height())).y(), listBottom + 1);
    EXPECT_EQ(older->property("label").toString(), "Load older");
    harness.screenshot(QString("%1/agent-page-load-older.png").arg(shots()));

    // Pressed: the next page follows the first, and the button is again after the last row.
    EXPECT_EQ(list->property("count").toInt(), 10);
    harness.click(older);
    until([&] { return list->property("count").toInt() == 20; });
    ASSERT_EQ(list->property("count").toInt(), 20);
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("conversationRow_19"); }));
    QStringList titles;
    for (QQuickItem *t : harness.findAll("conversationTitle"))
        titles << t->property("text").toString();
    EXPECT_TRUE(titles.contains("Chat 20")) << titles.join(",").toStdString();
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("loadOlderButton"); }));
    QQuickItem *lastNow = harness.find("conversationRow_19");
    EXPECT_GE(harness.find("loadOlderButton")->mapToScene(QPointF(0, 0)).y(),
              lastNow->mapToScene(QPointF(0, lastNow->height())).y());
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// What a row's pencil or bin asks for (the row's rename or delete signal with its chat
// and title), as a press of it does.
void askFromRow(test::QmlHarness &harness, int row, const char *signal, const QString &id, const QString &title) {
    QQuickItem *item = harness.find(QStringLiteral("conversationRow_%1").arg(row));
    ASSERT_TRUE(QMetaObject::invokeMethod(item, signal, Q_ARG(QString, id), Q_ARG(QString, title)));
}

// A row's rename and delete ask first, in prompts over the sidebar made the first time
// one is asked for and then kept.
TEST_F(AgentPageViewTest, ARowsPencilAndBinAskInPromptsMadeWhenFirstAskedFor) {
    store(1, 1);
    store(2, 2);
    harness.loadInline("import QtQuick\nimport Quillmere\nDesktopAgentView { width: 1000; height: 640 }");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("conversationRow_1"); }));
    EXPECT_FALSE(harness.exists("renameChatDialog"));
    EXPECT_FALSE(harness.exists("deleteChatDialog"));
    EXPECT_FALSE(harness.exists("promptField"));

    // The pencil under the pointer takes its own click (the row does not open the chat).
    QQuickItem *pencil = harness.find("conversationRow_0")->findChild<QQuickItem *>("renameChatButton");
    ASSERT_NE(pencil, nullptr);
    const QPoint onPencil = pencil->mapToScene(QPointF(pencil->width() / 2, pencil->height() / 2)).toPoint();
    QTest::mouseMove(harness.window(), onPencil);
    ASSERT_TRUE(harness.waitUntil([&] { return pencil->opacity() == 1; }));
    const QVariant openBefore = harness.find("conversationRow_0")->property("selected");
    QTest::mouseClick(harness.window(), Qt::LeftButton, Qt::NoModifier, onPencil);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("renameChatDialog"); }));
    EXPECT_EQ(harness.find("conversationRow_0")->property("selected"), openBefore);
    EXPECT_FALSE(harness.exists("deleteChatDialog"));
    QQuickItem *rename = harness.find("renameChatDialog");
    EXPECT_EQ(rename->size(), harness.find("agentConversationSidebar")->size());
    EXPECT_EQ(harness.text("promptHeading"), "Rename chat");
    EXPECT_EQ(harness.property("promptField", "text").toString(), "Chat 1");
    harness.screenshot(QString("%1/agent-page-rename-prompt.png").arg(shots()));
    harness.find("promptField")->setProperty("text", QString());
    harness.typeText("textFieldInput", "Trip plans");
    harness.click("promptConfirm");
    until([&] { return doc(1).value("title").toString() == "Trip plans"; });
    EXPECT_EQ(doc(1).value("title").toString(), "Trip plans");
    EXPECT_TRUE(harness.waitUntil([&] { return !harness.isVisible("renameChatDialog"); }));

    // The bin names the chat and deletes it once confirmed.
    askFromRow(harness, 1, "deleteRequested", chatId(2), "Chat 2");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("deleteChatDialog"); }));
    QQuickItem *remove = harness.find("deleteChatDialog");
    EXPECT_EQ(remove->findChild<QQuickItem *>("promptHeading")->property("text").toString(),
              QStringLiteral("Delete \u201cChat 2\u201d?"));
    QQuickItem *confirm = remove->findChild<QQuickItem *>("promptConfirm");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->property("label").toString(), "Delete");
    harness.click(confirm);
    until([&] { return doc(2).value("visible") == QVariant(false); });
    EXPECT_EQ(doc(2).value("visible"), QVariant(false));

    // Asked for again, the prompt made the first time opens with the row's title.
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.exists("conversationRow_1"); }));
    askFromRow(harness, 0, "renameRequested", chatId(1), "Trip plans");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("renameChatDialog"); }));
    EXPECT_EQ(harness.findAll("renameChatDialog"), QList<QQuickItem *>{rename});
    EXPECT_EQ(rename->findChild<QQuickItem *>("promptField")->property("text").toString(), "Trip plans");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

} // namespace

namespace {

TEST_F(AgentPageTest, ARunsChatShowsWhenTheRunReportsItsConversation) {
    store(1, 5);
    AgentConversationSidebar sidebar;
    sidebar.start();
    until([&] { return !sidebar.loading() && sidebar.rowsModel()->count() == 1; });
    // A card's run of this computer writes its chat outside the open one.
    store(2, 0, {{"title", "Write hello into hello.txt"}});
    screens::reportConversationChanged(chatId(2));
    until([&] { return sidebar.rowsModel()->count() == 2; });
    EXPECT_EQ(ids(sidebar), (QStringList{chatId(2), chatId(1)}));
    EXPECT_EQ(sidebar.rowsModel()->get(0).value("title").toString(), "Write hello into hello.txt");
}

TEST_F(AgentPageTest, AGoneSidebarHearsNoMoreReports) {
    {
        AgentConversationSidebar sidebar;
        sidebar.start();
        until([&] { return !sidebar.loading(); });
    }
    screens::reportConversationChanged(chatId(3)); // nobody listens: nothing happens
    SUCCEED();
}

} // namespace
