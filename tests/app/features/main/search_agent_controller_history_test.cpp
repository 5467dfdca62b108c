// The agent chat controller's conversations over the embedded document store, sign-in
// and the virtual clock: opening (and two quick opens), the history list and its
// pages, renaming and deleting, seeding, the plan kept with a conversation and the
// earlier stored messages in the model's history, and a conversation written elsewhere
// joining the list while the chat runs.

#include "features/main/controller/search_agent_controller.h"

#include "app/features/main/chat_controller_fixture.h"
#include "features/main/view/search_agent/thread/thread_scroll_controller.h"
#include "foundation/values.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

using namespace qm;

namespace {

AgentChatMessage message(const QString &id, const QString &role, const QString &content = {},
                         std::optional<QVariantMap> meta = std::nullopt) {
    AgentChatMessage m;
    m.id = id;
    m.role = role;
    m.content = content;
    m.metadata = meta;
    return m;
}

QStringList idsOf(const QList<AgentChatMessage> &messages) {
    QStringList ids;
    for (const AgentChatMessage &m : messages)
        ids << m.id;
    return ids;
}

class ConversationHistoryTest : public test::ChatControllerFixture {};

} // namespace

TEST_F(ConversationHistoryTest, TheListShowsTenAndPagesTheRest) {
    for (int i = 0; i < 13; ++i)
        storeConversation(QStringLiteral("Chat %1").arg(i));
    run(controller->loadChatHistory(true));
    EXPECT_FALSE(controller->isLoadingHistory());
    ASSERT_EQ(controller->history().size(), 10);
    EXPECT_EQ(historyTitles().first(), QStringLiteral("Chat 12"));
    EXPECT_TRUE(controller->hasMoreHistory());

    run(controller->loadMoreChatHistory());
    EXPECT_EQ(historyTitles().mid(10), (QStringList{"Chat 2", "Chat 1", "Chat 0"}));
    EXPECT_FALSE(controller->hasMoreHistory());
    // Nothing more to read: a further call changes nothing.
    run(controller->loadMoreChatHistory());
    EXPECT_EQ(controller->history().size(), 13);
}

// A conversation another computer of the person writes joins the list while the chat
// runs, pushed by the store's listener, without a load; so does a new title.
TEST_F(ConversationHistoryTest, AConversationWrittenElsewhereJoinsTheListWithoutALoad) {
    storeConversation(QStringLiteral("Here first"));
    controller->onInit();
    run(controller->loadChatHistory(true));
    ASSERT_EQ(historyTitles(), QStringList{QStringLiteral("Here first")});

    const QString elsewhere = storeConversation(QStringLiteral("Written on the laptop"));
    EXPECT_TRUE(until([&] { return historyTitles().contains(QStringLiteral("Written on the laptop")); }));
    EXPECT_EQ(historyTitles().first(), QStringLiteral("Written on the laptop"));

    run(platform::Platform::instance().documents().update(
        platform::DocumentStore::doc(conversationsPath(elsewhere)),
        {{"title", "Renamed on the laptop"}, {"updatedAt", Clock::instance().now().toUTC()}}));
    EXPECT_TRUE(until([&] { return historyTitles().contains(QStringLiteral("Renamed on the laptop")); }));
    controller->onClose();
}

TEST_F(ConversationHistoryTest, RenameAndDeleteChangeTheListAtOnceAndTheStoreBehindIt) {
    const QString kept = storeConversation(QStringLiteral("Kept"));
    const QString other = storeConversation(QStringLiteral("Other"));
    run(controller->loadChatHistory(true));
    ASSERT_TRUE(run(controller->loadConversation(kept)));

    EXPECT_FALSE(run(controller->renameConversation(kept, QStringLiteral("   "))));
    EXPECT_EQ(controller->conversationTitle(), QStringLiteral("Kept"));
    const QString longTitle = QString(300, QLatin1Char('x'));
    EXPECT_TRUE(run(controller->renameConversation(kept, longTitle)));
    EXPECT_TRUE(historyTitles().contains(longTitle));
    EXPECT_EQ(controller->conversationTitle(), longTitle);
    EXPECT_EQ(doc(conversationsPath(kept)).value("title").toString(), longTitle.left(200));

    // Renaming a conversation the store does not hold fails and puts the entry back.
    EXPECT_FALSE(run(controller->renameConversation(QStringLiteral("chat_0000000000001"), QStringLiteral("New"))));

    // Deleting another conversation leaves the open one; deleting the open one empties the chat.
    EXPECT_TRUE(run(controller->deleteConversation(other)));
    EXPECT_TRUE(SearchAgentController::isSameThread(controller->conversationId(), kept));
    EXPECT_FALSE(historyTitles().contains(QStringLiteral("Other")));
    EXPECT_EQ(doc(conversationsPath(other)).value("visible"), QVariant(false));
    EXPECT_TRUE(run(controller->deleteConversation(kept)));
    EXPECT_FALSE(controller->currentConversation().has_value());
    EXPECT_TRUE(controller->history().isEmpty());

    signOutIfSignedIn();
    EXPECT_FALSE(run(controller->renameConversation(kept, QStringLiteral("x"))));
    EXPECT_FALSE(run(controller->deleteConversation(kept)));
}

TEST_F(ConversationHistoryTest, TheOpeningStateNamesTheConversationBeingOpened) {
    const QString a = storeConversation(QStringLiteral("A"));
    const QString b = storeConversation(QStringLiteral("B"));
    run(controller->loadChatHistory(true));
    // Without a title the listed one shows; a given title wins.
    controller->markOpening(b);
    EXPECT_EQ(controller->openingConversationId(), ConversationBlocksAdapter::conversationIdFor(b));
    EXPECT_EQ(controller->openingTitle(), QStringLiteral("B"));
    controller->markOpening(a, QStringLiteral("  From a card "));
    EXPECT_EQ(controller->openingTitle(), QStringLiteral("From a card"));
    controller->markOpening(QStringLiteral("  "));
    EXPECT_TRUE(controller->isOpeningConversation());

    ASSERT_TRUE(run(controller->loadConversation(a)));
    EXPECT_FALSE(controller->isOpeningConversation());
    EXPECT_EQ(controller->currentQuery(), QStringLiteral("A #0"));
    EXPECT_EQ(controller->liveText(), QStringLiteral("A #1"));
    // Marking the open conversation clears an opening state.
    controller->markOpening(b);
    EXPECT_TRUE(controller->isOpeningConversation());
    controller->markOpening(a);
    EXPECT_FALSE(controller->isOpeningConversation());
    // A new conversation drops a load that is still on its way and ends the opening state.
    controller->markOpening(b);
    run(controller->startNewConversation());
    EXPECT_FALSE(controller->isOpeningConversation());
    EXPECT_FALSE(controller->currentConversation().has_value());
}

TEST_F(ConversationHistoryTest, AGoneConversationLeavesTheListAndARunningOneOpensEmpty) {
    const QString gone = QStringLiteral("chat_0000000000042");
    QStringList notices;
    QObject::connect(controller.get(), &SearchAgentController::notice, controller.get(),
                     [&](const QString &title, const QString &) { notices << title; });
    controller->seedConversationWithInitialMessages(QString(), QStringLiteral("Keep me listed"));
    run(controller->persistSeededConversation());
    EXPECT_FALSE(run(controller->loadConversation(gone)));
    EXPECT_EQ(notices, QStringList{"Chat unavailable"});

    // The same kind of id with a live run of another device opens as an empty thread.
    const QString running = QStringLiteral("chat_0000000000043");
    put(QStringLiteral("users/%1/agent_runs/run_far").arg(uid), {{"conversationId", running},
                                                                 {"device", "phone"},
                                                                 {"heartbeatAt", Clock::instance().now()},
                                                                 {"startedAt", Clock::instance().now()},
                                                                 {"phase", "running"}});
    until([&] { return !AgentRunsWatcher::instance().runs().isEmpty(); });
    EXPECT_TRUE(run(controller->loadConversation(running)));
    EXPECT_EQ(controller->conversationId(), running);
    EXPECT_TRUE(controller->currentConversation()->messages.isEmpty());
    EXPECT_EQ(notices.size(), 1);
}

TEST_F(ConversationHistoryTest, SeededConversationsTakeTheirTitleAndDistinctIds) {
    struct Case {
        const char *agent;
        const char *person;
        QString title;
    };
    const QList<Case> cases{
        {"Here is your video \"Sunset Walk\" ready to render.", "", QStringLiteral("Video Request: Sunset Walk")},
        {"  ** 42 things to try", "", QStringLiteral("42 things to try")},
        {"Hello", "", QStringLiteral("Hello")},
        {"Hi there", "What should I do with sixty characters of text in one message?",
         QStringLiteral("What should I do with sixty characters of text ...")}};
    for (const Case &c : cases) {
        controller->seedConversationWithInitialMessages(c.agent, c.person);
        EXPECT_EQ(controller->conversationTitle(), c.title) << c.agent;
    }
    const auto &messages = controller->currentConversation()->messages;
    ASSERT_EQ(messages.size(), 2);
    EXPECT_NE(messages.at(0).id, messages.at(1).id);
    EXPECT_EQ(messages.at(0).role, QStringLiteral("user"));
    EXPECT_EQ(messages.at(1).timestamp, messages.at(0).timestamp.addMSecs(1));
    // Not stored until it is persisted; then it is listed.
    EXPECT_EQ(run(AgentChatStorageService::conversationIsGone(controller->conversationId())),
              std::optional<bool>(true));
    run(controller->persistSeededConversation());
    until([&] { return !controller->isLoadingHistory(); });
    EXPECT_TRUE(historyTitles().contains(cases.last().title));
    controller->seedConversationWithInitialMessages(QStringLiteral("  "), QString());
    EXPECT_EQ(controller->conversationTitle(), cases.last().title);
}

TEST_F(ConversationHistoryTest, ANewConversationIsListedOnceAfterTheListIsReadBack) {
    run(controller->submitQuery(QStringLiteral("First")));
    // The list read from the store names the conversation by its stored id.
    run(controller->loadChatHistory(true));
    run(controller->submitQuery(QStringLiteral("Second")));
    EXPECT_EQ(historyTitles(), QStringList{QStringLiteral("First")});
}

TEST_F(ConversationHistoryTest, ThePlanIsKeptWithTheConversation) {
    loop->plan.restore(QVariantMap{
        {"tasks", QVariantList{QVariantMap{{"id", "t1"}, {"title", "Find the file"}, {"status", "in_progress"}}}}});
    ASSERT_TRUE(loop->plan.snapshot().has_value());
    run(controller->submitQuery(QStringLiteral("Plan it")));
    const QString id = controller->conversationId();
    until([&] { return doc(conversationsPath(id)).contains(QStringLiteral("spec")); });
    const QVariantMap spec = doc(conversationsPath(id)).value("spec").toMap();
    EXPECT_EQ(readList(spec, {"tasks"}).size(), 1);

    run(controller->startNewConversation());
    EXPECT_FALSE(loop->plan.snapshot().has_value());
    ASSERT_TRUE(run(controller->loadConversation(id)));
    ASSERT_TRUE(loop->plan.snapshot().has_value());
    EXPECT_EQ(readList(*loop->plan.snapshot(), {"tasks"}).size(), 1);
}

TEST_F(ConversationHistoryTest, EarlierStoredMessagesReachTheModelsHistory) {
    const QString id = storeConversation(QStringLiteral("Long"), 60);
    ASSERT_TRUE(run(controller->loadConversation(id)));
    const auto &loaded = controller->currentConversation()->messages;
    ASSERT_LT(loaded.size(), 60);
    EXPECT_TRUE(controller->hasOlderMessages());
    const QVariantList before = controller->providerHistory();
    auto contents = [](const QVariantList &history) {
        QStringList out;
        for (const QVariant &v : history)
            out << v.toMap().value("content").toString();
        return out.join(QLatin1Char('\n'));
    };
    EXPECT_FALSE(contents(before).contains(QStringLiteral("Long #0\n")));

    run(controller->readEarlierForHistory());
    EXPECT_EQ(controller->historyWithEarlier().size(), 60);
    EXPECT_EQ(controller->historyWithEarlier().first().content, QStringLiteral("Long #0"));
    // Sixty entries with the default budget: a summary entry first, then the newest ones.
    const QVariantList after = controller->providerHistory();
    EXPECT_LT(after.size(), 60);
    EXPECT_TRUE(contents(after).contains(QStringLiteral("Long #59")));
}

TEST(ConversationHistoryRules, MergingAStoredPageKeepsOlderStoredMessagesOnly) {
    const QList<AgentChatMessage> local{message("m000001", "user", "a"), message("m000002", "assistant", "b"),
                                        message("chat_1_msg_9", "user", "unsaved")};
    const QList<AgentChatMessage> page{message("m000002", "assistant", "b2"), message("m000003", "user", "c")};
    const auto merged = SearchAgentController::mergeServerPage(local, page);
    EXPECT_EQ(idsOf(merged), (QStringList{"m000001", "m000002", "m000003"}));
    EXPECT_EQ(merged.at(1).content, QStringLiteral("b2"));
    EXPECT_EQ(SearchAgentController::mergeServerPage(local, {}), local);
    // A page without slot ids follows every stored local message.
    EXPECT_EQ(idsOf(SearchAgentController::mergeServerPage(local, {message("x", "user")})),
              (QStringList{"m000001", "m000002", "x"}));
    EXPECT_EQ(SearchAgentController::storedPosition("m000042"), std::optional<int>(42));
    EXPECT_EQ(SearchAgentController::storedPosition("m42"), std::nullopt);
}

TEST(ConversationHistoryRules, SameThreadAndTheStoredCopyOfATurn) {
    EXPECT_TRUE(SearchAgentController::isSameThread("chat_123", " c_legacy_chat_123 "));
    EXPECT_FALSE(SearchAgentController::isSameThread("", ""));
    EXPECT_FALSE(SearchAgentController::isSameThread("chat_1", "chat_2"));

    struct Case {
        QList<AgentChatMessage> local;
        QList<AgentChatMessage> stored;
        bool holds;
    };
    const QList<Case> cases{// The same question and the same reply.
                            {{message("l1", "user", "Q"), message("l2", "assistant", "A ")},
                             {message("m000001", "user", "Q"), message("m000002", "assistant", "A")},
                             true},
                            // The store has no reply yet: the local copy is written.
                            {{message("l1", "user", "Q"), message("l2", "assistant", "A")},
                             {message("m000001", "user", "Q"), message("m000002", "assistant", " ")},
                             false},
                            // Another question last.
                            {{message("l1", "user", "Q"), message("l2", "assistant", "A")},
                             {message("m000001", "user", "Other"), message("m000002", "assistant", "A")},
                             false},
                            // Both stored, at different slots.
                            {{message("m000003", "user", "Q"), message("l2", "assistant", "A")},
                             {message("m000001", "user", "Q"), message("m000002", "assistant", "A")},
                             false},
                            // The local copy holds more of the person's messages than the store.
                            {{message("l0", "user", "Q"), message("l1", "user", "Q"), message("l2", "assistant", "A")},
                             {message("m000001", "user", "Q"), message("m000002", "assistant", "A")},
                             false},
                            {{}, {message("m000001", "user", "Q")}, false}};
    for (qsizetype i = 0; i < cases.size(); ++i)
        EXPECT_EQ(SearchAgentController::serverHoldsCurrentTurn(cases[i].local, cases[i].stored), cases[i].holds)
            << "case " << i;
}

TEST(ConversationHistoryRules, DisplayRulesOfAConversation) {
    EXPECT_EQ(SearchAgentController::withoutFollowups("Answer. [FOLLOWUPS] a? b? [/FOLLOWUPS] More."),
              QStringLiteral("Answer.   More."));
    EXPECT_EQ(SearchAgentController::withoutFollowups("Answer.\n[follow-up] and the rest"), QStringLiteral("Answer."));
    AgentChatConversation c;
    EXPECT_EQ(c.displayMessageCount(), std::nullopt);
    c.messages = {message("m1", "user", "Hi"), message("m2", "assistant", "**Done.** [FOLLOWUPS] Next? ")};
    EXPECT_EQ(c.displayMessageCount(), std::optional<qint64>(2));
    EXPECT_EQ(SearchAgentController::displayPreview(c), QStringLiteral("Done."));
    c.messageCount = 40;
    EXPECT_EQ(c.displayMessageCount(), std::optional<qint64>(40));
    EXPECT_TRUE(c.surfaceLabel().isEmpty());
    c.surface = QStringLiteral("chat");
    EXPECT_FALSE(c.isEditorThread());
    c.surface = QStringLiteral("board");
    EXPECT_TRUE(c.isEditorThread());
    EXPECT_EQ(c.surfaceLabel(), QStringLiteral("Board"));
    EXPECT_TRUE(SearchAgentController::shouldKeepConversationListenerAfterCompletion("chat_5", "c_legacy_chat_5"));
    EXPECT_FALSE(SearchAgentController::shouldKeepConversationListenerAfterCompletion("chat_5", ""));
    AgentRunInfo older;
    older.runId = "old";
    older.conversationId = "chat_7";
    older.startedAt = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
    AgentRunInfo newer = older;
    newer.runId = "new";
    newer.startedAt = QDateTime::fromMSecsSinceEpoch(2000, Qt::UTC);
    AgentRunInfo undated = older;
    undated.runId = "undated";
    undated.startedAt.reset();
    AgentRunInfo elsewhere = newer;
    elsewhere.runId = "elsewhere";
    elsewhere.conversationId = "chat_8";
    EXPECT_EQ(SearchAgentController::liveRowFor({undated, older, elsewhere, newer}, "c_legacy_chat_7")->runId, "new");
    EXPECT_EQ(SearchAgentController::liveRowFor({undated}, "chat_7")->runId, "undated");
    EXPECT_FALSE(SearchAgentController::liveRowFor({elsewhere}, "chat_7"));
}

// ---- older messages in the thread -----------------------------------------------------------------------

TEST_F(ConversationHistoryTest, OlderMessagesGoInFrontOfTheThreadAPageAtATime) {
    const QString id = storeConversation(QStringLiteral("Long"), 60);
    ASSERT_TRUE(run(controller->loadConversation(id)));
    const QList<AgentChatMessage> first = controller->currentConversation()->messages;
    ASSERT_EQ(first.size(), 24);
    EXPECT_TRUE(controller->hasOlderMessages());
    EXPECT_TRUE(controller->olderMessagesAnchorId().isEmpty());
    const int shownBefore = controller->chatMessagesModel()->count();

    run(controller->loadOlderMessages());
    const QList<AgentChatMessage> second = controller->currentConversation()->messages;
    ASSERT_EQ(second.size(), 48);
    EXPECT_EQ(idsOf(second.mid(24)), idsOf(first));
    EXPECT_EQ(controller->chatMessagesModel()->count(), shownBefore + 24);
    // The message that was first on screen stays in view.
    EXPECT_EQ(controller->olderMessagesAnchorId(), first.first().id);
    EXPECT_TRUE(controller->hasOlderMessages());
    EXPECT_FALSE(controller->isLoadingOlderMessages());

    run(controller->loadOlderMessages());
    const QList<AgentChatMessage> all = controller->currentConversation()->messages;
    ASSERT_EQ(all.size(), 60);
    EXPECT_EQ(all.first().content, QStringLiteral("Long #0"));
    EXPECT_FALSE(controller->hasOlderMessages());
    EXPECT_EQ(controller->olderMessagesAnchorId(), first.first().id);
    run(controller->loadOlderMessages());
    EXPECT_EQ(controller->currentConversation()->messages.size(), 60);

    // Opening the conversation again starts afresh; a thread held at its end keeps no anchor.
    ASSERT_TRUE(run(controller->loadConversation(id)));
    EXPECT_TRUE(controller->olderMessagesAnchorId().isEmpty());
    QQmlEngine engine;
    QQmlComponent flickable(&engine);
    flickable.setData("import QtQuick\nFlickable { width: 100; height: 100; contentHeight: 400 }", QUrl());
    std::unique_ptr<QObject> list(flickable.create());
    ASSERT_NE(qobject_cast<QQuickItem *>(list.get()), nullptr) << flickable.errorString().toStdString();
    controller->threadScroll()->attach(qobject_cast<QQuickItem *>(list.get()));
    ASSERT_TRUE(controller->threadScroll()->holdingEnd());
    run(controller->loadOlderMessages());
    EXPECT_EQ(controller->currentConversation()->messages.size(), 48);
    EXPECT_TRUE(controller->olderMessagesAnchorId().isEmpty());
}

TEST_F(ConversationHistoryTest, AnOlderPageForAConversationLeftMeanwhileIsDropped) {
    const QString id = storeConversation(QStringLiteral("Long"), 30);
    const QString other = storeConversation(QStringLiteral("Other"), 30);
    ASSERT_TRUE(run(controller->loadConversation(id)));
    auto site = std::make_shared<ConversationSite>();
    site->documents = std::make_shared<test::SlowReads>();
    ConversationBlocksAdapter::useSite(site);
    spawn(controller->loadOlderMessages());
    EXPECT_TRUE(controller->isLoadingOlderMessages());
    // A second ask while one runs does nothing.
    run(controller->loadOlderMessages());
    ASSERT_TRUE(run(controller->loadConversation(other)));
    pass(500);
    EXPECT_FALSE(controller->isLoadingOlderMessages());
    EXPECT_EQ(controller->currentConversation()->messages.size(), 24);
    EXPECT_TRUE(controller->hasOlderMessages());
    for (const AgentChatMessage &m : controller->currentConversation()->messages)
        EXPECT_TRUE(m.content.startsWith(QStringLiteral("Other"))) << m.content.toStdString();
}

// ---- the stored view after a change ----------------------------------------------------------------------

TEST_F(ConversationHistoryTest, TheStoredViewReadsOnlyTheLastTenMinutesAgain) {
    AgentChatConversation c;
    c.id = SearchAgentController::newConversationId();
    c.title = QStringLiteral("Timed");
    c.createdAt = c.updatedAt = Clock::instance().now().addSecs(-30 * 60);
    c.userId = uid;
    for (int i = 0; i < 30; ++i) {
        AgentChatMessage m = AgentChatConversation::createMessage(QStringLiteral("Timed #%1").arg(i), c.id,
                                                                  i % 2 == 0 ? "user" : "assistant");
        m.id = QStringLiteral("%1_msg_%2").arg(c.id).arg(i);
        m.timestamp = c.createdAt.addSecs(60 * i);
        c.messages.append(m);
    }
    ASSERT_TRUE(run(AgentChatStorageService::saveConversation(c)));
    ASSERT_TRUE(run(controller->loadConversation(c.id)));
    ASSERT_EQ(controller->currentConversation()->messages.size(), 24);

    // Another device adds a question and its answer.
    AgentChatConversation more = *controller->currentConversation();
    AgentChatMessage q = AgentChatConversation::createMessage(QStringLiteral("From the phone"), c.id, "user");
    AgentChatMessage a = AgentChatConversation::createMessage(QStringLiteral("Phone answer"), c.id, "assistant");
    q.timestamp = Clock::instance().now();
    a.timestamp = q.timestamp.addMSecs(1);
    more.messages << q << a;
    ASSERT_TRUE(run(AgentChatStorageService::saveConversation(more)));

    // The listener takes the other device's answer into the open conversation.
    until([&] { return controller->currentConversation()->messages.last().content == QStringLiteral("Phone answer"); });
    EXPECT_EQ(controller->responseText(), QStringLiteral("Phone answer"));
    EXPECT_FALSE(controller->isStreaming());
    EXPECT_EQ(controller->currentConversation()->messages.first().content, QStringLiteral("Timed #6"));

    // The view keeps what is older than ten minutes before the newest message and reads
    // the rest again.
    const auto view = run(controller->storedViewAfterChange(c.id, std::nullopt));
    ASSERT_TRUE(view);
    EXPECT_EQ(idsOf(view->messages), idsOf(controller->currentConversation()->messages));
    // The document as it is now: its thread did not change since it was read.
    EXPECT_FALSE(run(controller->storedViewAfterChange(c.id, doc(conversationsPath(c.id)))));
}
