// The chat start page on the embedded document store and a scripted recommendation
// server: where the cards come from in each mode, paging after the last card shown
// without repeats, late loads of the other mode dropped, the carousel's and the row's
// further pages, deep links and the avatar check; then the page as the person sees it.
#include "features/main/view/s_page_navbar/chat_page_widgets/chat_page_widgets_controller.h"

#include "../../../../services/agent/agent_test_support.h"
#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "common/storage_prefs/storage_prefs.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "core/screen_requests.h"
#include "features/main/controller/basic_question_controller.h"
#include "features/main/controller/home_controller.h"
#include "features/main/controller/search_agent_controller.h"
#include "foundation/async.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/settings_box.h"
#include "routes/app_navigator.h"
#include "services/app_links/app_link_service.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "shell/root_link_navigator.h"
#include "support/forwarding_document_store.h"
#include "support/key_walk.h"
#include "support/printed_messages.h"
#include "support/qml_harness.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

using namespace qm;
using platform::DocumentStore;

namespace chat_page_widgets_test {
namespace {

class ChatPageTest : public test::AgentBackendTest {
protected:
    void SetUp() override {
        AgentBackendTest::SetUp();
        // A person of this test's own, and no public cards of earlier tests.
        signOutIfSignedIn();
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        uid = StoreTest::signIn(QString("%1.%2@example.com").arg(info->test_suite_name(), info->name()).toLower());
        for (const char *collection : {"characters", "scenarios"}) {
            auto &docs = platform::Platform::instance().documents();
            for (const auto &doc : run(docs.query(DocumentStore::collection(collection))).documents)
                run(docs.remove(doc.reference()));
        }
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        platform::Platform::instance().preferences().remove(ChatModeController::kKey);
        ChatModeController::resetInstanceForTests();
    }
    void TearDown() override {
        page.reset();
        Services::instance().remove<BasicQuestionController>();
        Services::instance().remove<HomeController>({}, true);
        ChatModeController::resetInstanceForTests();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        AgentBackendTest::TearDown();
    }

    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(DocumentStore::doc(path), data));
    }
    void publicCharacters(int n) {
        for (int i = 0; i < n; ++i)
            put(QString("characters/pc%1").arg(i, 2, 10, QChar('0')),
                {{"name", QString("Public %1").arg(i)}, {"isPublic", true}});
    }
    void publicScenes(int n) {
        for (int i = 0; i < n; ++i)
            put(QString("scenarios/ps%1").arg(i, 2, 10, QChar('0')),
                {{"title", QString("Scene %1").arg(i)}, {"isPublic", true}});
    }
    // n own characters of avatar a1, the newest first by their numbers.
    void ownCharacters(int n) {
        for (int i = 0; i < n; ++i) {
            const QString id = QString("oc%1").arg(i, 2, 10, QChar('0'));
            const QVariantMap data{
                {"name", "Own " + id},
                {"creator_id", uid + "_a1"},
                {"creation_timestamp", QString("2026-12-%1T10:00:00Z").arg(28 - i, 2, 10, QChar('0'))}};
            put("users/" + uid + "/characters/" + id, data);
            put("characters/" + id, data);
        }
    }
    void ownScenes(int n) {
        for (int i = 0; i < n; ++i) {
            const QString id = QString("os%1").arg(i, 2, 10, QChar('0'));
            const QVariantMap data{
                {"title", "Own " + id},
                {"description", "d"},
                {"creator_id", uid + "_a1"},
                {"creation_timestamp", QString("2026-12-%1T10:00:00Z").arg(28 - i, 2, 10, QChar('0'))}};
            put("users/" + uid + "/scenarios/" + id, data);
            put("scenarios/" + id, data);
        }
    }
    static QVariantList cards(const QString &prefix, int from, int n, const char *key) {
        QVariantList out;
        for (int i = from; i < from + n; ++i)
            out << QVariantMap{{"id", QString("%1%2").arg(prefix).arg(i)}, {key, QString("%1 %2").arg(prefix).arg(i)}};
        return out;
    }

    // A page whose current avatar is a1 (or none) and whose own cards are a1's.
    ChatPageWidgetsController &makePage(std::optional<QString> avatar = std::nullopt) {
        page = std::make_unique<ChatPageWidgetsController>();
        ChatPageSources sources = ChatPageSources::standard();
        sources.currentAvatarId = [avatar]() -> QCoro::Task<std::optional<QString>> { co_return avatar; };
        sources.combinedUserId = [combined = uid + "_a1"]() -> QCoro::Task<std::optional<QString>> {
            const QString id = combined; // a copy: the lambda is asked again for every list
            co_return id;
        };
        page->setSources(sources);
        return *page;
    }
    void toPrivate() {
        if (ChatModeController::instance().isPublicMode())
            ChatModeController::instance().toggleMode();
    }
    // Lets every started load finish.
    void settle() {
        ASSERT_TRUE(test::waitUntil([&] {
            clock.runDue();
            return !page->charactersLoading() && !page->scenariosLoading();
        }));
        test::settle(200);
    }
    template <class Card>
    static QStringList ids(const QList<Card> &list) {
        QStringList out;
        for (const Card &c : list)
            out << c.id;
        return out;
    }

    QString uid;
    std::unique_ptr<ChatPageWidgetsController> page;
};

TEST_F(ChatPageTest, WithoutAnAvatarPublicModeShowsTheStoredPublicCardsShuffledThenTheRest) {
    publicCharacters(13);
    publicScenes(3);
    auto &p = makePage();
    p.begin();
    settle();
    EXPECT_TRUE(server.requests().isEmpty()); // no avatar: no recommendation request
    ASSERT_EQ(p.characterCards().size(), 10);
    EXPECT_TRUE(p.hasMoreCharacters());
    EXPECT_EQ(p.scenarioCards().size(), 3);
    EXPECT_FALSE(p.hasMoreScenarios());
    // A card's like lands on the listed scene, never below 0, without a new list.
    const QString liked = p.scenarioCards().at(1).id;
    QSignalSpy relisted(&p, &ChatPageWidgetsController::scenariosChanged);
    p.sceneLikesChanged(liked, 5);
    EXPECT_EQ(p.scenarioCards().at(1).likes, 5);
    EXPECT_EQ(p.scenarios().at(1).toMap().value("id"), liked);
    p.sceneLikesChanged(liked, -1);
    EXPECT_EQ(p.scenarioCards().at(1).likes, 0);
    EXPECT_EQ(relisted.count(), 0);
    // A like stored in the detail drawer lands on the page's card, and the drawer opened
    // again from the card's old copy is given the page's card with the new count.
    const QVariantMap shownCharacter = p.characters().at(2).toMap();
    const QString character = shownCharacter.value("id").toString();
    p.cardLikesChanged(false, character, 4);
    EXPECT_EQ(p.characterCards().at(2).likes, 4);
    EXPECT_EQ(p.heldCard("character", shownCharacter).value("likes").toLongLong(), 4);
    p.cardLikesChanged(true, liked, 9);
    EXPECT_EQ(p.heldCard("scenario", QVariantMap{{"id", liked}}).value("likes").toLongLong(), 9);
    const QVariantMap stranger{{"id", "not-listed"}, {"likes", 3}};
    EXPECT_EQ(p.heldCard("character", stranger), stranger);
    EXPECT_EQ(relisted.count(), 0);

    run(p.loadMoreCharacters());
    const QStringList all = ids(p.characterCards());
    EXPECT_EQ(all.size(), 13);
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), 13);
    EXPECT_FALSE(p.hasMoreCharacters());
}

TEST_F(ChatPageTest, RecommendationsPageByOffsetAndAFullPageMeansMore) {
    publicCharacters(2);
    server.route("GET", "/character/recommendations/a1")
        .withQuery("offset", "0")
        .json(200, QVariantMap{{"characters", cards("rc", 0, 10, "name")}});
    server.route("GET", "/character/recommendations/a1")
        .withQuery("offset", "10")
        .json(200, QVariantMap{{"characters", cards("rc", 8, 9, "name")}}); // two already shown
    server.route("GET", "/scenario/recommendations/a1").json(503, QVariantMap{});
    publicScenes(2);

    auto &p = makePage(QStringLiteral("a1"));
    p.begin();
    settle();
    ASSERT_EQ(p.characterCards().size(), 10);
    EXPECT_EQ(p.characterCards().first().id, "rc0");
    EXPECT_TRUE(p.hasMoreCharacters());
    // The scenes fell back to the stored public ones.
    EXPECT_EQ(p.scenarioCards().size(), 2);

    run(p.loadMoreCharacters());
    const QStringList all = ids(p.characterCards());
    EXPECT_EQ(all.size(), 17); // rc0..rc16, rc8 and rc9 once
    EXPECT_EQ(all.last(), "rc16");
    EXPECT_EQ(all.count("rc9"), 1);
    EXPECT_FALSE(p.hasMoreCharacters()); // 9 is not a full page
}

// Public scenes page on from the last one read: each further page is the next ten,
// whether the page before came from the store or from recommendations.
TEST_F(ChatPageTest, PublicScenesPageOnFromTheLastOneRead) {
    publicScenes(23);
    auto &p = makePage();
    p.begin();
    settle();
    ASSERT_EQ(p.scenarioCards().size(), 10);
    EXPECT_TRUE(p.hasMoreScenarios());
    for (const int shown : {20, 23}) {
        p.scenePageChanged(p.scenarioCards().size() - 1);
        settle();
        const QStringList all = ids(p.scenarioCards());
        EXPECT_EQ(all.size(), shown);
        EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), shown) << all.join(",").toStdString();
    }
    EXPECT_FALSE(p.hasMoreScenarios());

    // A recommendations page between two pages of the store keeps the store's place.
    page.reset();
    server.route("GET", "/scenario/recommendations/a1").withQuery("offset", "0").json(503, QVariantMap{});
    server.route("GET", "/scenario/recommendations/a1")
        .withQuery("offset", "10")
        .json(200, QVariantMap{{"scenarios", cards("rs", 10, 10, "title")}});
    server.route("GET", "/scenario/recommendations/a1").withQuery("offset", "20").json(503, QVariantMap{});
    auto &q = makePage(QStringLiteral("a1"));
    q.begin();
    settle();
    ASSERT_EQ(q.scenarioCards().size(), 10);
    for (int i = 0; i < 2; ++i) {
        q.scenePageChanged(q.scenarioCards().size() - 1);
        settle();
    }
    const QStringList all = ids(q.scenarioCards());
    ASSERT_EQ(all.size(), 30) << all.join(",").toStdString();
    QStringList recommended;
    for (int i = 10; i < 20; ++i)
        recommended << QString("rs%1").arg(i);
    EXPECT_EQ(all.mid(10, 10), recommended);
    QStringList stored = all.mid(0, 10) + all.mid(20);
    stored.sort();
    EXPECT_EQ(stored.first(), "ps00");
    EXPECT_EQ(stored.last(), "ps19");
    EXPECT_EQ(QSet<QString>(stored.begin(), stored.end()).size(), 20);
}

TEST_F(ChatPageTest, OwnCardsContinueAfterTheLastOneShown) {
    ownCharacters(13);
    ownScenes(12);
    toPrivate();
    auto &p = makePage(QStringLiteral("a1"));
    p.begin();
    settle();
    ASSERT_EQ(p.characterCards().size(), 10);
    EXPECT_EQ(p.characterCards().first().id, "oc00");
    EXPECT_EQ(p.characterCards().last().id, "oc09");
    EXPECT_TRUE(p.hasMoreCharacters());
    EXPECT_EQ(p.scenarioCards().size(), 10);
    EXPECT_TRUE(p.hasMoreScenarios());

    run(p.loadMoreCharacters());
    EXPECT_EQ(ids(p.characterCards()).mid(10), (QStringList{"oc10", "oc11", "oc12"}));
    EXPECT_FALSE(p.hasMoreCharacters());

    p.scenePageChanged(5);
    test::settle(100);
    EXPECT_EQ(p.scenarioCards().size(), 10); // five from the end: nothing yet
    // The further page: the flag alone while it loads (the carousel keeps its list), the
    // longer list while the flag still holds further loads off, then the carousel back
    // on the page it showed.
    QStringList told;
    QObject::connect(&p, &ChatPageWidgetsController::scenariosChanged,
                     [&] { told << QString("list of %1").arg(p.scenarioCards().size()); });
    QObject::connect(&p, &ChatPageWidgetsController::scenariosLoadingChanged,
                     [&] { told << (p.scenariosLoading() ? "loading" : "loaded"); });
    QObject::connect(&p, &ChatPageWidgetsController::scenePagerJumpRequested,
                     [&](int page) { told << QString("back to %1").arg(page); });
    p.scenePageChanged(6);
    settle();
    EXPECT_EQ(ids(p.scenarioCards()).mid(10), (QStringList{"os10", "os11"}));
    EXPECT_FALSE(p.hasMoreScenarios());
    EXPECT_EQ(told, (QStringList{"loading", "list of 12", "loaded", "back to 6"}));
    EXPECT_TRUE(server.requests().isEmpty()); // private mode asks no recommendations
}

TEST_F(ChatPageTest, FewerThanTenOwnScenesLeaveNoMore) {
    ownScenes(4);
    toPrivate();
    auto &p = makePage(QStringLiteral("a1"));
    p.begin();
    settle();
    EXPECT_EQ(p.scenarioCards().size(), 4);
    EXPECT_FALSE(p.hasMoreScenarios());
    EXPECT_TRUE(p.characterCards().isEmpty());
    EXPECT_EQ(p.characters(), QVariantList());
}

TEST_F(ChatPageTest, ALoadOfTheModeLeftBehindIsDropped) {
    ownCharacters(2);
    // The public recommendations answer only after the switch to private mode.
    server.route("GET", "/character/recommendations/a1")
        .json(200, QVariantMap{{"characters", cards("rc", 0, 10, "name")}})
        .delayed(400);
    server.route("GET", "/scenario/recommendations/a1")
        .json(200, QVariantMap{{"scenarios", cards("rs", 0, 3, "title")}})
        .delayed(400);
    auto &p = makePage(QStringLiteral("a1"));
    QSignalSpy mode(&p, &ChatPageWidgetsController::modeChanged);
    p.begin();
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() >= 2; }));
    p.switchMode(false);
    EXPECT_EQ(mode.count(), 1);
    settle();
    test::settle(600); // the public answers arrive and are dropped
    EXPECT_EQ(ids(p.characterCards()), (QStringList{"oc00", "oc01"}));
    EXPECT_TRUE(p.scenarioCards().isEmpty());
    EXPECT_FALSE(p.isPublicMode());

    p.switchMode(false); // already private: nothing
    EXPECT_EQ(mode.count(), 1);
    EXPECT_FALSE(p.charactersLoading());
}

TEST_F(ChatPageTest, ARowScrollEndingNearTheEndLoadsMoreAndTheFlagClearsThreeSecondsLater) {
    publicCharacters(12);
    auto &p = makePage();
    p.begin();
    settle();
    ASSERT_EQ(p.characterCards().size(), 10);

    p.characterRowScrollStarted();
    p.characterRowScrollEnded(500, 1000); // far from the end
    test::settle(100);
    EXPECT_EQ(p.characterCards().size(), 10);
    EXPECT_TRUE(p.characterRowScrolling());
    clock.advance(2999);
    EXPECT_TRUE(p.characterRowScrolling());
    clock.advance(1);
    EXPECT_FALSE(p.characterRowScrolling());

    p.characterRowScrollEnded(950, 1000); // the flag is clear: a stray end loads nothing
    test::settle(100);
    EXPECT_EQ(p.characterCards().size(), 10);

    p.characterRowScrollStarted();
    p.characterRowScrollEnded(901, 1000);
    ASSERT_TRUE(test::waitUntil([&] { return p.characterCards().size() == 12; }));
}

TEST_F(ChatPageTest, ComingBackToTheForegroundRenewsTheQuestionsButKeepsTheLists) {
    publicCharacters(3);
    auto &p = makePage();
    p.begin();
    settle();
    const auto before = Services::instance().tryFind<BasicQuestionController>();
    ASSERT_NE(before, nullptr);
    ASSERT_NE(before->textController(), nullptr);
    before->textController()->setText("half a thought");
    QSignalSpy data(&p, &ChatPageWidgetsController::dataInitialized);
    QSignalSpy lists(&p, &ChatPageWidgetsController::charactersChanged);
    screens::reportLifecycle(QStringLiteral("hidden"));
    screens::reportLifecycle(QStringLiteral("resumed"));
    ASSERT_TRUE(test::waitUntil([&] { return data.count() == 1; }));
    const auto renewed = Services::instance().tryFind<BasicQuestionController>();
    EXPECT_NE(renewed, before);
    // The old controller was closed (its field gone); the new one starts with an empty field.
    EXPECT_EQ(before->textController(), nullptr);
    ASSERT_NE(renewed->textController(), nullptr);
    EXPECT_EQ(renewed->textController()->text(), "");
    EXPECT_EQ(lists.count(), 0);
    EXPECT_EQ(p.characterCards().size(), 3);

    // Leaving the page closes the one it made as well.
    p.dispose();
    EXPECT_EQ(renewed->textController(), nullptr);
    EXPECT_EQ(Services::instance().tryFind<BasicQuestionController>(), nullptr);
}

TEST_F(ChatPageTest, StartingThePageAsksForTheDaysQuestionsAndStoresThem) {
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "a1"}, {"name", "Ada"}}}});
    for (int i = 0; i < 5; ++i)
        run(StoragePrefs::addJournal({QVariantMap{{"id", QString("E%1").arg(i)},
                                                  {"date", StoragePrefs::isoDateText(clock.now().addDays(-i))},
                                                  {"title", "t"},
                                                  {"entry", QString("entry %1").arg(i)},
                                                  {"avatar_id", "a1"}}}));
    const QString content = "{\"Question 1\": \"Why?\", \"Question 2\": \"How?\", \"Question 3\": \"When?\"}";
    server.route("POST", "/inference/v1/chat/completions")
        .json(200, QVariantMap{{"choices", QVariantList{QVariantMap{{"message", QVariantMap{{"content", content}}}}}}});
    auto &prefs = platform::Platform::instance().preferences();
    const QString today = BasicQuestionController::todayKey();
    prefs.remove(today);

    auto &p = makePage();
    p.begin();
    settle();
    const auto questions = Services::instance().tryFind<BasicQuestionController>();
    ASSERT_NE(questions, nullptr);
    ASSERT_TRUE(test::waitUntil([&] {
        clock.runDue();
        return prefs.containsKey(today) && !questions->isLoading();
    }));
    EXPECT_EQ(prefs.get(today).toStringList(), (QStringList{"Why?", "How?", "When?"}));
    EXPECT_EQ(questions->questions(), (QStringList{"Why?", "How?", "When?"}));
    EXPECT_FALSE(questions->hasError());
    const auto asked = server.requestsTo("/inference/v1/chat/completions");
    ASSERT_EQ(asked.size(), 1);
    const QString prompt =
        asked.first().jsonMap().value("messages").toList().first().toMap().value("content").toString();
    EXPECT_TRUE(prompt.contains("entry 0,entry 1,entry 2,entry 3,entry 4,"));
}

TEST_F(ChatPageTest, DeepLinksOpenOneDrawer) {
    struct Case {
        QVariantMap arguments;
        QString kind; // "" for none
    } cases[] = {
        {{}, ""},
        {{{"openCharacterDrawer", true},
          {"character", QVariantMap{{"id", "c"}}},
          {"openScenarioDrawer", true},
          {"scenario", QVariantMap{{"id", "s"}}}},
         "character"},
        {{{"openCharacterDrawer", true}, {"openScenarioDrawer", true}, {"scenario", QVariantMap{{"id", "s"}}}},
         "scenario"},
        {{{"openCharacterDrawer", "true"}, {"character", QVariantMap{{"id", "c"}}}}, ""},
    };
    for (const Case &c : cases) {
        auto &p = makePage();
        QSignalSpy drawers(&p, &ChatPageWidgetsController::drawerRequested);
        p.begin(c.arguments);
        if (c.kind.isEmpty()) {
            EXPECT_EQ(drawers.count(), 0);
        } else {
            ASSERT_EQ(drawers.count(), 1);
            EXPECT_EQ(drawers[0][0].toString(), c.kind);
        }
        settle();
    }
}

TEST_F(ChatPageTest, TalkChecksTheIdAndTheAvatarBeforeTheStory) {
    auto &p = makePage();
    bool hasAvatar = false;
    ChatPageSources sources = ChatPageSources::standard();
    sources.hasCurrentAvatar = [&]() -> QCoro::Task<bool> { co_return hasAvatar; };
    p.setSources(sources);
    QSignalSpy toasts(&p, &ChatPageWidgetsController::toast);
    QSignalSpy required(&p, &ChatPageWidgetsController::showNoAvatarSelectedDialog);
    QSignalSpy stories(&p, &ChatPageWidgetsController::storyRequested);

    p.startStory({{"character", QVariantMap{{"id", ""}}}});
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_EQ(toasts[0][0].toString(), "Error: Invalid character ID");

    p.startStory({{"character", QVariantMap{{"id", "c1"}}}});
    ASSERT_TRUE(test::waitUntil([&] { return required.count() == 1; }));
    EXPECT_EQ(stories.count(), 0);

    hasAvatar = true;
    p.startStory({{"scenario", QVariantMap{{"id", "s1"}}}});
    ASSERT_TRUE(test::waitUntil([&] { return stories.count() == 1; }));
    EXPECT_EQ(stories[0][0].toMap().value("scenario").toMap().value("id"), "s1");
    EXPECT_EQ(required.count(), 1);
    EXPECT_EQ(toasts.count(), 1);
}

TEST_F(ChatPageTest, TheAvatarCheckAnswersFalseOnlyOnceTheDialogHasClosed) {
    auto &p = makePage();
    ChatPageSources sources = ChatPageSources::standard();
    sources.hasCurrentAvatar = []() -> QCoro::Task<bool> { co_return false; };
    p.setSources(sources);
    QSignalSpy required(&p, &ChatPageWidgetsController::showNoAvatarSelectedDialog);
    std::vector<std::optional<bool>> answers(2);
    auto ask = [](ChatPageWidgetsController *page, std::optional<bool> *answer) -> QCoro::Task<void> {
        auto checking = page->checkAvatarSelected();
        *answer = co_await std::move(checking);
    };
    spawn(ask(&p, &answers[0]));
    ASSERT_TRUE(test::waitUntil([&] { return required.count() == 1; }));
    spawn(ask(&p, &answers[1])); // while the dialog is open: no second dialog
    test::settle(100);
    EXPECT_EQ(required.count(), 1);
    EXPECT_FALSE(answers[0].has_value()) << "no answer while the person has not chosen";
    EXPECT_FALSE(answers[1].has_value());

    p.avatarDialogClosed();
    ASSERT_TRUE(test::waitUntil([&] { return answers[0].has_value() && answers[1].has_value(); }));
    EXPECT_FALSE(*answers[0]);
    EXPECT_FALSE(*answers[1]);

    // The next check opens the dialog again.
    std::optional<bool> again;
    spawn(ask(&p, &again));
    ASSERT_TRUE(test::waitUntil([&] { return required.count() == 2; }));
    EXPECT_FALSE(again.has_value());
    page.reset(); // the page goes with its dialog: the waiting check ends, false
    ASSERT_TRUE(test::waitUntil([&] { return again.has_value(); }));
    EXPECT_FALSE(*again);
}

TEST_F(ChatPageTest, TheJournalTourShowsOnlyAfterAFirstSignInWithoutEntries) {
    run(platform::Platform::instance().settings().open());
    auto &prefs = platform::Platform::instance().preferences();
    auto &settings = platform::Platform::instance().settings();
    struct Case {
        std::optional<bool> firstLogin;
        bool showcased;
        QString entries; // the "entries" preference; "" for none
        bool tour;
        bool settled; // the flags written for a person who already has entries
    } cases[] = {
        {std::nullopt, false, "", false, false}, {false, false, "", false, false},
        {true, true, "", false, false},          {true, false, R"([{"id":"e1"}])", false, true},
        {true, false, "[]", true, false},        {true, false, "", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entries.toStdString());
        if (c.firstLogin)
            prefs.setBool("firstLoginAfterOnboarding", *c.firstLogin);
        else
            prefs.remove("firstLoginAfterOnboarding");
        settings.put("journal_input_showcased", c.showcased);
        if (c.entries.isEmpty())
            prefs.remove(StoragePrefs::kEntriesKey);
        else
            prefs.setString(StoragePrefs::kEntriesKey, c.entries);
        auto &p = makePage();
        QSignalSpy tours(&p, &ChatPageWidgetsController::journalTourRequested);
        run(p.checkAndTriggerJournalShowcase());
        clock.advance(ChatPageWidgetsController::kTourDelayMs - 1);
        EXPECT_EQ(tours.count(), 0);
        clock.advance(1);
        EXPECT_EQ(tours.count(), c.tour ? 1 : 0);
        if (c.settled) {
            EXPECT_TRUE(settings.get("journal_input_showcased").toBool());
            EXPECT_EQ(prefs.getBool("firstLoginAfterOnboarding"), false);
        }
        run(p.checkAndTriggerJournalShowcase()); // once per page
        clock.advance(ChatPageWidgetsController::kTourDelayMs);
        EXPECT_EQ(tours.count(), c.tour ? 1 : 0);
    }
    prefs.remove("firstLoginAfterOnboarding");
    prefs.remove(StoragePrefs::kEntriesKey);

    // Closed during the wait: no tour.
    prefs.setBool("firstLoginAfterOnboarding", true);
    settings.put("journal_input_showcased", false);
    auto &p = makePage();
    QSignalSpy tours(&p, &ChatPageWidgetsController::journalTourRequested);
    run(p.checkAndTriggerJournalShowcase());
    p.dispose();
    clock.advance(ChatPageWidgetsController::kTourDelayMs);
    EXPECT_EQ(tours.count(), 0);
    prefs.remove("firstLoginAfterOnboarding");
}

// The journal's day documents come back from the store only after 5 s.
class SlowJournalDays : public test::ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    QCoro::Task<platform::QuerySnapshot> query(platform::Query q) override {
        if (q.collectionPath().endsWith("/journal_entries")) {
            ++daysAsked;
            co_await qm::delay(5'000);
        }
        auto forwarded = m_inner->query(q);
        co_return co_await std::move(forwarded);
    }
    int daysAsked = 0;
};

// The page closes while the entries check still waits on the journal: a person who has
// entries is settled all the same (no tour at the next start).
TEST_F(ChatPageTest, APersonWithEntriesIsSettledThoughThePageClosedDuringTheCheck) {
    auto store =
        std::make_shared<SlowJournalDays>(std::make_shared<platform::SqliteDocumentStore>(dir.filePath("docs")));
    platform::Platform::instance().setDocuments(store);
    put("users/" + uid + "/journal_entries/2026-12-30", {{"entries", QVariantList{QVariantMap{{"id", "e1"}}}}});
    run(platform::Platform::instance().settings().open());
    auto &prefs = platform::Platform::instance().preferences();
    auto &settings = platform::Platform::instance().settings();
    prefs.setBool("firstLoginAfterOnboarding", true);
    settings.put("journal_input_showcased", false);
    prefs.remove(StoragePrefs::kEntriesKey);

    auto checking = makePage().checkAndTriggerJournalShowcase();
    ASSERT_EQ(store->daysAsked, 1) << "the check waits on the journal's days";
    EXPECT_EQ(prefs.getBool("firstLoginAfterOnboarding"), true);
    page.reset();
    run(std::move(checking));
    EXPECT_TRUE(settings.get("journal_input_showcased").toBool());
    EXPECT_EQ(prefs.getBool("firstLoginAfterOnboarding"), false);
    prefs.remove("firstLoginAfterOnboarding");
}

TEST(ChatPageCardsTest, TheRowShowsTaglineGreetingAndFeaturedNames) {
    struct Case {
        QVariantMap json;
        QString tagline;
        QString greeting;
        bool featured;
    } cases[] = {
        {{{"name", "Zozar"}}, "AI Character", "", true},
        {{{"name", "zozar"}, {"tagline", "t"}}, "t", "", false},
        {{{"name", "Emotional bot"}, {"description", "d"}}, "AI Character", "d", true},
        {{{"name", "Emotional Bot"}, {"greeting", "g"}, {"description", "d"}}, "AI Character", "g", true},
        {{{"name", "M"}, {"greeting", "g"}, {"metadata", QVariantMap{{"ai_message", "m"}}}},
         "AI Character",
         "m",
         false},
    };
    for (const Case &c : cases) {
        const QVariantMap view = ChatPageWidgetsController::characterView(CharacterCard::fromJson(c.json));
        EXPECT_EQ(view.value("taglineText").toString(), c.tagline);
        EXPECT_EQ(view.value("greetingText").toString(), c.greeting);
        EXPECT_EQ(view.value("featured").toBool(), c.featured);
    }
}

TEST(ChatPagePagingTest, AfterTheLastShownWithoutRepeats) {
    auto list = [](const QStringList &ids) {
        QList<CharacterCard> out;
        for (const QString &id : ids) {
            CharacterCard c;
            c.id = id;
            out << c;
        }
        return out;
    };
    auto idsOf = [](const QList<CharacterCard> &cards) {
        QStringList out;
        for (const auto &c : cards)
            out << c.id;
        return out;
    };
    EXPECT_EQ(idsOf(chat_page::after(list({"a", "b", "c", "d"}), list({"a", "b"}))), (QStringList{"c", "d"}));
    // The last one shown was deleted meanwhile: everything not shown yet.
    EXPECT_EQ(idsOf(chat_page::after(list({"a", "c", "d"}), list({"a", "b"}))), (QStringList{"c", "d"}));
    EXPECT_EQ(idsOf(chat_page::after(list({"a", "a", "b"}), {})), (QStringList{"a", "b"}));
    EXPECT_EQ(idsOf(chat_page::unseen(list({"b", "x", "x"}), list({"b"}))), (QStringList{"x"}));
}

// ---- the page on screen ------------------------------------------------------------

class ChatPageViewTest : public ChatPageTest {
protected:
    void SetUp() override {
        ChatPageTest::SetUp();
        run(platform::Platform::instance().settings().open());
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        harness.addImportPath(kQmlImportPath);
    }
    void show() {
        harness.setWindowSize(QSize(720, 900));
        harness.load(
            QUrl("qrc:/qt/qml/Quillmere/features/main/view/s_page_navbar/chat_page_widgets/ChatPageWidgets.qml"));
        auto *controller =
            qobject_cast<ChatPageWidgetsController *>(harness.rootObject()->property("controller").value<QObject *>());
        ASSERT_NE(controller, nullptr);
        ASSERT_TRUE(harness.waitUntil([&] {
            clock.runDue();
            return !controller->charactersLoading() && !controller->scenariosLoading();
        }));
        ASSERT_TRUE(harness.waitForRendering());
    }
    QStringList problems() const {
        QStringList out = harness.warnings();
        for (const QString &line : test::PrintedMessages::lines())
            if (line.contains("qml", Qt::CaseInsensitive) || line.contains("Component"))
                out << line;
        return out;
    }
    // The page made again once a story of kind ("scenario" or "character") that covered
    // it has closed: a new daily-question controller and the data initialised again.
    bool madeAgainAfterAStory(const char *kind) {
        publicScenes(1);
        AppNavigator::instance().setRoot("/home", "HomeView");
        show();
        auto *controller =
            qobject_cast<ChatPageWidgetsController *>(harness.rootObject()->property("controller").value<QObject *>());
        test::settle(300); // the page's own start settles
        const auto before = Services::instance().tryFind<BasicQuestionController>();
        EXPECT_NE(before, nullptr);
        QSignalSpy data(controller, &ChatPageWidgetsController::dataInitialized);
        Q_EMIT controller->storyRequested(QVariantMap{{kind, QVariantMap{{"id", "x1"}}}});
        EXPECT_EQ(AppNavigator::instance().currentPage().value("screen").toString(), "StoryScreen");
        // The root view hides the covered page and shows it again once the story has gone.
        harness.rootObject()->setProperty("visible", false);
        test::settle(300);
        EXPECT_EQ(data.count(), 0); // nothing while the story is open
        AppNavigator::instance().back();
        harness.rootObject()->setProperty("visible", true);
        harness.waitUntil(
            [&] {
                clock.runDue();
                return data.count() > 0;
            },
            2000);
        const bool renewed = Services::instance().tryFind<BasicQuestionController>() != before;
        EXPECT_EQ(renewed, data.count() == 1);
        return renewed && data.count() == 1;
    }
    test::PrintedMessages printed;
    test::QmlHarness harness;
};

TEST_F(ChatPageViewTest, TheHomeScreenIsTheStartPageOverTheLayeredBackground) {
    publicScenes(1);
    EXPECT_EQ(AppNavigator::screenView("HomeView"), "features/main/view/home/HomeView.qml");
    harness.setWindowSize(QSize(720, 900));
    harness.load(QUrl("qrc:/qt/qml/Quillmere/features/main/view/home/HomeView.qml"));
    auto *controller = qobject_cast<ChatPageWidgetsController *>(
        harness.find("homeViewStartPage")->property("controller").value<QObject *>());
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(harness.waitUntil([&] {
        clock.runDue();
        return !controller->charactersLoading() && !controller->scenariosLoading();
    }));
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_TRUE(harness.isVisible("homeViewGradient"));
    EXPECT_TRUE(harness.isVisible("homeViewWash"));
    EXPECT_TRUE(harness.isVisible("homeViewPicture"));
    EXPECT_DOUBLE_EQ(harness.find("homeViewPicture")->opacity(), 0.15);
    EXPECT_TRUE(harness.isVisible("chatPageInputHint")) << "the start page is on top";
    test::shootLightAndDark(harness, "home-view", &clock);
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

TEST_F(ChatPageViewTest, PublicModeShowsTheStoredCardsAndTheInput) {
    publicCharacters(3);
    put("characters/zz", {{"name", "Zozar"}, {"isPublic", true}, {"tagline", "The guide"}});
    publicScenes(2);
    show();
    EXPECT_TRUE(harness.isVisible("chatPageCharacterRow"));
    EXPECT_TRUE(harness.isVisible("chatPageScenesPager"));
    EXPECT_TRUE(harness.isVisible("chatPageScenesNext"));
    EXPECT_EQ(harness.text("chatPageInputHint"), "Ask anything..");
    EXPECT_TRUE(harness.isVisible("chatPageModePublic"));
    EXPECT_EQ(harness.findAll("chatPageCharacterGlow").size(), 4) << "only the featured name's card glows";
    // The logo on a card without its picture is held at the mark's size, not its own 512 x 512.
    const QList<QQuickItem *> logos = harness.findAll("chatPageCharacterLogo");
    ASSERT_FALSE(logos.isEmpty());
    for (QQuickItem *logo : logos) {
        const double mark = std::ceil(logo->width() * logo->window()->devicePixelRatio());
        EXPECT_LE(logo->implicitWidth(), mark);
        EXPECT_GE(logo->implicitWidth(), mark - 1);
    }
    auto spinnerColour = [&](const QString &name) {
        return harness.find(name)->property("palette").value<QObject *>()->property("dark").value<QColor>();
    };
    EXPECT_EQ(spinnerColour("chatPageScenesSpinner"), QColor("#E040FB")) << "the scenes wait in purple";
    EXPECT_EQ(spinnerColour("chatPageCharactersSpinner"), AppThemeService::instance().textPrimary())
        << "the characters in the dark ink of the light mode";
    test::shootLightAndDark(harness, "chat-start-page-public", &clock);
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

TEST_F(ChatPageViewTest, PrivateModeWithNothingOfOneOwnShowsTheInvitations) {
    toPrivate();
    show();
    EXPECT_TRUE(harness.isVisible("chatPageCharactersEmptyText"));
    EXPECT_EQ(harness.text("chatPageCharactersEmptyText"), "Your characters will appear here");
    EXPECT_TRUE(harness.isVisible("chatPageScenesEmptyText"));
    EXPECT_EQ(harness.text("chatPageScenesEmptyText"), "Create Your Scenes to Start");
    EXPECT_FALSE(harness.isVisible("chatPageScenesNext"));
    test::shootLightAndDark(harness, "chat-start-page-private", &clock);

    harness.click("chatPageModePublic");
    EXPECT_TRUE(ChatModeController::instance().isPublicMode());
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

TEST_F(ChatPageViewTest, AFirstSignInWithoutEntriesPointsToTheJournal) {
    platform::Platform::instance().preferences().setBool("firstLoginAfterOnboarding", true);
    platform::Platform::instance().settings().put("journal_input_showcased", false);
    publicScenes(2);
    show();
    EXPECT_FALSE(harness.isVisible("chatPageJournalTour"));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.exists("chatPageScene_0"); }));
    EXPECT_TRUE(harness.findObject("chatPageScene_0")->property("tappable").toBool());
    clock.advance(ChatPageWidgetsController::kTourDelayMs);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("chatPageJournalTour"); }));
    // While the tour shows, the first scene's card takes no tap; the others still do.
    EXPECT_FALSE(harness.findObject("chatPageScene_0")->property("tappable").toBool());
    EXPECT_TRUE(harness.findObject("chatPageScene_1")->property("tappable").toBool());
    test::shootLightAndDark(harness, "chat-start-page-journal-tour", &clock);
    // The bottom bar is handed the tour's key and step; the card's button is the step:
    // the card goes and the journal opens, and the flag stays for the next start.
    EXPECT_EQ(harness.findObject("chatPageBottomBar")->property("tab").toString(), "home");
    EXPECT_EQ(harness.findObject("chatPageBottomBar")->property("key").toString(), "journal_tour");
    const int before = AppNavigator::instance().depth();
    harness.click("chatPageJournalTourOpen");
    EXPECT_FALSE(harness.isVisible("chatPageJournalTour"));
    ASSERT_EQ(AppNavigator::instance().depth(), before + 1);
    EXPECT_EQ(AppNavigator::instance().currentPage().value("screen").toString(), "JournalView");
    EXPECT_EQ(platform::Platform::instance().preferences().getBool("firstLoginAfterOnboarding"), true);
    AppNavigator::instance().back();
    platform::Platform::instance().preferences().remove("firstLoginAfterOnboarding");
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

// The body: the application's picture (the light one in the light look) and the
// profile picture behind the scene section, which takes the height the character row
// and the input leave, 9 units clear of the bar above and of the row below; no section
// titles between them.
TEST_F(ChatPageViewTest, TheScenesTakeTheHeightLeftOverTheTwoBackgroundPictures) {
    publicCharacters(2);
    publicScenes(2);
    show();
    QQuickItem *root = qobject_cast<QQuickItem *>(harness.rootObject());
    auto top = [&](const char *name) { return harness.find(name)->mapToItem(root, QPointF()).y(); };
    const qreal bar = harness.find("chatPageAppBar")->height();
    EXPECT_EQ(top("chatPageSceneSection"), bar + 9);
    EXPECT_EQ(harness.find("chatPageSceneSection")->height(), 900 - bar - 9 - 9 - 100 - 76);
    EXPECT_EQ(top("chatPageCharacters"), bar + 9 + harness.find("chatPageSceneSection")->height() + 9);
    EXPECT_EQ(harness.find("chatPageCharacters")->height(), 100);
    EXPECT_EQ(top("chatPageInputBar"), 900 - 76);
    EXPECT_FALSE(harness.exists("chatPageScenesMore")) << "no section titles";
    EXPECT_FALSE(harness.exists("chatPageCharactersMore"));

    struct Picture {
        const char *name;
        const char *file;
        int fillMode;
    };
    for (const bool light : {true, false}) {
        test::await(
            AppThemeService::instance().setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark),
            &clock);
        ASSERT_TRUE(harness.waitForRendering());
        for (const Picture p :
             {Picture{"chatPageAppBackground",
                      light ? "assets/images/app_background_light.svg" : "assets/images/app_background_dark.svg",
                      2 /* PreserveAspectCrop */},
              Picture{"chatPageProfileBackground", "assets/images/bgprofile.png", 0 /* Stretch */}}) {
            SCOPED_TRACE(std::string(p.name) + (light ? " light" : " dark"));
            QQuickItem *picture = harness.find(p.name);
            ASSERT_NE(picture, nullptr);
            EXPECT_TRUE(picture->property("source").toUrl().toString().endsWith(p.file));
            EXPECT_EQ(picture->property("status").toInt(), 1) << "the picture ships and loads";
            EXPECT_EQ(picture->property("fillMode").toInt(), p.fillMode);
            EXPECT_EQ(top(p.name), bar);
            EXPECT_EQ(picture->height(), 900 - bar);
            EXPECT_EQ(picture->width(), 720);
        }
    }
    test::await(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light), &clock);
    // Back to front: the application's picture, the profile picture, then the sections.
    const QList<QQuickItem *> layers = root->childItems();
    const auto at = [&](const char *name) { return layers.indexOf(harness.find(name)); };
    EXPECT_LT(at("chatPageAppBackground"), at("chatPageProfileBackground"));
    EXPECT_LT(at("chatPageProfileBackground"), layers.indexOf(harness.find("chatPageSceneSection")->parentItem()));
    test::shootLightAndDark(harness, "chat-start-page-sections", &clock);
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

// Turning the carousel to the scene at index 6 of 10 loads the further page; the longer
// list starts the carousel again at its first scene, and it goes back to scene 6.
TEST_F(ChatPageViewTest, AFurtherPageOfScenesKeepsTheCarouselOnItsPage) {
    publicScenes(14);
    show();
    auto *controller =
        qobject_cast<ChatPageWidgetsController *>(harness.rootObject()->property("controller").value<QObject *>());
    ASSERT_EQ(controller->scenarioCards().size(), 10);
    ASSERT_TRUE(controller->hasMoreScenarios());
    QQuickItem *pager = harness.find("chatPageScenesPager");
    pager->setProperty("currentIndex", 6);
    ASSERT_TRUE(harness.waitUntil([&] {
        clock.runDue();
        return controller->scenarioCards().size() == 14 && !controller->scenariosLoading();
    }));
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_EQ(pager->property("currentIndex").toInt(), 6);
    EXPECT_EQ(controller->scenePage(), 6);
    // Scene 6 is the one in view, where the carousel puts its current page.
    QQuickItem *shown = nullptr;
    for (QQuickItem *card : harness.findAll("chatPageScene_6"))
        shown = card;
    ASSERT_NE(shown, nullptr);
    const qreal left = shown->mapToItem(pager, QPointF()).x();
    EXPECT_NEAR(left, pager->width() * (1 - 0.93) / 2 + 6, 1);
    test::shootLightAndDark(harness, "chat-start-page-further-scenes", &clock);
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

// Without an avatar Talk shows "Avatar Required": the text in light grey, "Cancel" in
// grey, "Select Avatar" in light blue at medium weight; the check answers false only
// after the dialog has gone.
TEST_F(ChatPageViewTest, TheAvatarDialogHoldsTheCheckUntilItCloses) {
    publicCharacters(2);
    show();
    auto *controller =
        qobject_cast<ChatPageWidgetsController *>(harness.rootObject()->property("controller").value<QObject *>());
    ChatPageSources sources = ChatPageSources::standard();
    sources.hasCurrentAvatar = []() -> QCoro::Task<bool> { co_return false; };
    controller->setSources(sources);
    std::optional<bool> answer;
    auto ask = [](ChatPageWidgetsController *page, std::optional<bool> *out) -> QCoro::Task<void> {
        auto checking = page->checkAvatarSelected();
        *out = co_await std::move(checking);
    };
    spawn(ask(controller, &answer));
    QObject *dialog = harness.findObject("chatPageAvatarRequired");
    ASSERT_TRUE(harness.waitUntil([&] { return dialog->property("opened").toBool(); }));
    EXPECT_FALSE(answer.has_value());
    auto *select = harness.findObject("chatPageAvatarSelect");
    auto *cancel = harness.findObject("chatPageAvatarCancel");
    auto contentOf = [](QObject *button) { return button->property("contentItem").value<QObject *>(); };
    EXPECT_EQ(contentOf(cancel)->property("color").value<QColor>(), QColor("grey"));
    EXPECT_EQ(contentOf(select)->property("color").value<QColor>(), QColor("#03A9F4"));
    EXPECT_EQ(contentOf(select)->property("font").value<QFont>().weight(), QFont::Medium);
    EXPECT_TRUE(harness.isVisible("chatPageAvatarText"));
    test::shootLightAndDark(harness, "chat-start-page-avatar-required", &clock);

    harness.click("chatPageAvatarCancel");
    ASSERT_TRUE(harness.waitUntil([&] {
        clock.runDue();
        return answer.has_value();
    }));
    EXPECT_FALSE(*answer);
    EXPECT_FALSE(dialog->property("visible").toBool());
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

// A tap on the search button or on a card spreads its ink for 200 ms, then nothing runs
// (the search first: the card's drawer covers the page).
TEST_F(ChatPageViewTest, TapsOnACardAndTheSearchButtonSpreadInk) {
    publicCharacters(2);
    show();
    auto *card = harness.find("chatPageCharacter_0");
    ASSERT_NE(card, nullptr);
    auto inked = [&] {
        int n = 0;
        for (QQuickItem *splash : harness.findAll("inkRippleSplash"))
            n += splash->isVisible() ? 1 : 0;
        return n;
    };
    ASSERT_GE(harness.findAll("inkRippleSplash").size(), 3) << "the search button and each card";
    EXPECT_EQ(inked(), 0) << "no ink at rest";
    for (const char *target : {"chatPageInputSearchTap", "chatPageCharacter_0"}) {
        SCOPED_TRACE(target);
        harness.click(target);
        EXPECT_EQ(inked(), 1);
        ASSERT_TRUE(harness.waitUntil([&] { return inked() == 0; }, 1000));
    }
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

// The character row wider than the page, by the keys: each card is a stop named by
// its character, ringed and scrolled wholly into the row as it comes, and Shift+Tab
// from the stop after the row meets the same cards in reverse; Enter opens one.
namespace {
// A card the keys reach stands inside the character row's margin (12 px either side),
// not flush with its edge.
void expectInsideTheRowsMargin(QQuickItem *row, QQuickItem *card) {
    const QRectF room = test::sceneRectOf(row);
    const QRectF box = test::sceneRectOf(card);
    EXPECT_GE(box.left(), room.left() + 12 - 0.5) << "left of the card at " << box.left();
    EXPECT_LE(box.right(), room.right() - 12 + 0.5) << "right of the card at " << box.right();
}
} // namespace

TEST_F(ChatPageViewTest, TheKeysWalkTheCharacterRowBothWaysEachCardNamedAndInSight) {
    publicCharacters(6);
    show();
    QQuickItem *row = harness.find("chatPageCharacterRow");
    ASSERT_NE(row, nullptr);
    const int cards = row->property("count").toInt();
    ASSERT_GE(cards, 6);
    const auto name = [](QQuickItem *item) {
        QAccessibleInterface *reader = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        return reader ? reader->text(QAccessible::Name) : QString();
    };
    auto *controller =
        qobject_cast<ChatPageWidgetsController *>(harness.rootObject()->property("controller").value<QObject *>());
    QStringList expected;
    for (const QVariant &character : controller->characters())
        expected << character.toMap().value("name").toString();
    ASSERT_EQ(expected.size(), cards);
    // The names met inside the row going one way from `from` (itself first), until the
    // keys leave the row or come round to `from` again (the row may be the page's only
    // stops).
    // Each card the keys reach stands inside the row's margin (12 px either side), not
    // flush with its edge.
    int scrolledTo = 0;
    const auto inMargin = [&](QQuickItem *at, const QString &) {
        expectInsideTheRowsMargin(row, at);
        if (row->property("contentX").toReal() > 0)
            ++scrolledTo;
    };
    const auto walk = [&](QQuickItem *from, Qt::KeyboardModifiers modifiers) {
        return QStringList{name(from)} + test::walkRowStops(harness, row, from, modifiers, 2 * cards + 4, inMargin);
    };
    const auto tapOf = [&](int index) -> QQuickItem * {
        for (QQuickItem *item : harness.findAll("chatPageCharacterTap"))
            if (harness.find(QStringLiteral("chatPageCharacter_%1").arg(index))->isAncestorOf(item))
                return item;
        return nullptr;
    };
    QQuickItem *first = tapOf(0);
    ASSERT_NE(first, nullptr) << "the first card takes the keys";
    const QStringList forward = walk(first, Qt::NoModifier);
    EXPECT_EQ(forward, expected);
    QQuickItem *last = tapOf(cards - 1);
    ASSERT_NE(last, nullptr);
    last->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) +
                       "/chat-start-page-character-keys.png");
    QStringList backward = walk(last, Qt::ShiftModifier);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
    EXPECT_GT(scrolledTo, 0) << "the row had to scroll to some of the cards";

    // Enter on a card opens its character as a tap does.
    auto *section = harness.find("chatPageCharacters");
    QSignalSpy opened(section, SIGNAL(characterTapped(QVariant)));
    first->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness.window(), Qt::Key_Return);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.first().first().toMap().value("name").toString(), expected.first());
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

// Fourteen characters, ten a page: the keys reaching the tenth card (the last loaded)
// load the next page without a scroll, stay on that card while its four join the row
// after it, and Tab goes on through them; Shift+Tab from the last meets all fourteen in
// reverse, each named, in sight and ringed.
TEST_F(ChatPageViewTest, TheKeysReachEveryCharacterTheNextPageLoadingAtTheEndOfTheLoadedOnes) {
    publicCharacters(14);
    show();
    auto *controller =
        qobject_cast<ChatPageWidgetsController *>(harness.rootObject()->property("controller").value<QObject *>());
    QQuickItem *row = harness.find("chatPageCharacterRow");
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->property("count").toInt(), 10) << "one page loaded";
    ASSERT_TRUE(controller->hasMoreCharacters());
    const auto tapOf = [&](int index) -> QQuickItem * {
        QQuickItem *card = harness.tryFind(QStringLiteral("chatPageCharacter_%1").arg(index));
        return card ? card->findChild<QQuickItem *>("chatPageCharacterTap") : nullptr;
    };
    // At the tenth card, the last loaded, the next page comes with no scroll of the row
    // (the keys do not wait on it; the walk does) and the keys are still there once it has.
    QQuickItem *tenth = tapOf(9);
    ASSERT_NE(tenth, nullptr);
    bool tenthMet = false;
    const auto atEach = [&](QQuickItem *at, const QString &) {
        expectInsideTheRowsMargin(row, at);
        if (at != tenth)
            return;
        tenthMet = true;
        EXPECT_TRUE(harness.waitUntil(
            [&] {
                clock.runDue();
                return row->property("count").toInt() == 14;
            },
            5000))
            << "the next page loads";
        EXPECT_FALSE(controller->characterRowScrolling()) << "without a scroll";
        ASSERT_TRUE(harness.waitForRendering());
        EXPECT_EQ(harness.window()->activeFocusItem(), at) << "the keys stay on the card";
        harness.screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) +
                           "/chat-start-page-character-keys-next-page.png");
    };
    QQuickItem *first = tapOf(0);
    ASSERT_NE(first, nullptr);
    QStringList forward{test::accessibleNameOf(first)};
    forward += test::walkRowStops(harness, row, first, Qt::NoModifier, 40, atEach);
    EXPECT_TRUE(tenthMet);
    QStringList expected;
    for (const QVariant &character : controller->characters())
        expected << character.toMap().value("name").toString();
    ASSERT_EQ(expected.size(), 14);
    EXPECT_EQ(forward, expected);
    EXPECT_FALSE(controller->hasMoreCharacters());
    QQuickItem *last = tapOf(13);
    ASSERT_NE(last, nullptr);
    QStringList backward{test::accessibleNameOf(last)};
    backward += test::walkRowStops(harness, row, last, Qt::ShiftModifier, 40,
                                   [&](QQuickItem *at, const QString &) { expectInsideTheRowsMargin(row, at); });
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

// Fourteen scenes, ten a page, by the keys: Tab from the card of the scene shown goes
// from scene to scene, each card named by its scene with its place in the carousel,
// turned to, in sight and ringed; the further page that loads on the way joins the
// carousel with the keys kept, and past the last scene Tab goes on to the arrows.
// Shift+Tab meets every scene in reverse; Enter opens a scene as a tap does.
TEST_F(ChatPageViewTest, TheKeysTurnTheSceneCarouselToEachSceneTheyReach) {
    publicScenes(14);
    show();
    auto *controller =
        qobject_cast<ChatPageWidgetsController *>(harness.rootObject()->property("controller").value<QObject *>());
    QQuickItem *pager = harness.find("chatPageScenesPager");
    ASSERT_NE(pager, nullptr);
    ASSERT_EQ(pager->property("count").toInt(), 10);
    const auto tapOf = [&](int index) -> QQuickItem * {
        QQuickItem *card = harness.tryFind(QStringLiteral("chatPageScene_%1").arg(index));
        return card ? card->parentItem()->findChild<QQuickItem *>("chatPageSceneTap") : nullptr;
    };
    const auto description = [](QQuickItem *item) {
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(item);
        return node ? node->text(QAccessible::Description) : QString();
    };
    QStringList places;
    // Each stop is the scene the carousel shows; a further page is let load before the
    // next key (the walk waits on it, the keys stay).
    const auto atEach = [&](QQuickItem *at, const QString &) {
        const int shown = pager->property("currentIndex").toInt();
        EXPECT_EQ(at, tapOf(shown)) << "the carousel turned to the card with the keys";
        if (controller->scenariosLoading()) {
            EXPECT_TRUE(harness.waitUntil(
                [&] {
                    clock.runDue();
                    return !controller->scenariosLoading();
                },
                5000));
        }
        EXPECT_EQ(harness.window()->activeFocusItem(), at) << "the keys stay on the card";
        places << description(at);
    };
    QQuickItem *first = tapOf(0);
    ASSERT_NE(first, nullptr) << "the cards take the keys";
    // The cards far from the one shown are let go as the carousel turns: names are read
    // while they are there.
    QStringList forward{test::accessibleNameOf(first)};
    forward += test::walkRowStops(harness, pager, first, Qt::NoModifier, 40, atEach);
    QStringList expected;
    for (const QVariant &scene : controller->scenarios())
        expected << scene.toMap().value("title").toString();
    ASSERT_EQ(expected.size(), 14) << "the further page loaded on the way";
    EXPECT_EQ(forward, expected);
    ASSERT_EQ(places.size(), 13);
    // While a further page may come, a scene tells its place alone (the ten loaded are
    // not all of them); once every scene has loaded, the whole count too.
    EXPECT_EQ(places.first(), "Scene 2");
    EXPECT_EQ(places.last(), "Scene 14 of 14");
    for (const QString &place : places)
        EXPECT_FALSE(place.endsWith(" of 10")) << place.toStdString();
    EXPECT_EQ(pager->property("currentIndex").toInt(), 13);
    QQuickItem *arrow = harness.window()->activeFocusItem();
    ASSERT_TRUE(arrow && harness.find("chatPageScenesPrevious")->isAncestorOf(arrow)) << "Tab goes on to the arrows";
    QQuickItem *last = tapOf(13);
    ASSERT_NE(last, nullptr);
    last->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(harness.waitForRendering());
    test::shootLightAndDark(harness, "chat-start-page-scene-card-keys", &clock);
    last->forceActiveFocus(Qt::TabFocusReason);
    QStringList backward{test::accessibleNameOf(last)};
    backward += test::walkRowStops(harness, pager, last, Qt::ShiftModifier, 40);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
    EXPECT_EQ(pager->property("currentIndex").toInt(), 0);

    // A card given the keys is turned to; Shift+Tab from the arrows comes back into the
    // carousel at the scene it shows.
    QQuickItem *second = tapOf(1);
    ASSERT_NE(second, nullptr) << "the scene beside the one shown is made";
    second->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_EQ(pager->property("currentIndex").toInt(), 1);
    EXPECT_EQ(harness.window()->activeFocusItem(), second) << "and keeps the keys";
    arrow->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness.window(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(harness.window()->activeFocusItem(), second);
    auto *section = harness.find("chatPageScenes");
    QSignalSpy opened(section, SIGNAL(sceneTapped(QVariant)));
    QTest::keyClick(harness.window(), Qt::Key_Return);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.first().first().toMap().value("title").toString(), expected.at(1));
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

// The scene carousel's arrows by the keys: "Previous scene" then "Next scene" are met by
// Tab and in reverse by Shift+Tab, each ringed; Enter on "Next scene" turns to the next
// scene and on "Previous scene" back, as taps do.
TEST_F(ChatPageViewTest, TheKeysReachTheSceneArrowsBothWaysAndTurnTheCarousel) {
    publicScenes(3);
    show();
    QQuickItem *pager = harness.find("chatPageScenesPager");
    ASSERT_NE(pager, nullptr);
    ASSERT_EQ(pager->property("currentIndex").toInt(), 0);
    const auto tapIn = [&](const char *arrow) -> QQuickItem * {
        for (QQuickItem *item : harness.findAll("chatPageSceneArrowTap"))
            if (harness.find(QString::fromLatin1(arrow))->isAncestorOf(item))
                return item;
        return nullptr;
    };
    QQuickItem *previous = tapIn("chatPageScenesPrevious");
    QQuickItem *next = tapIn("chatPageScenesNext");
    ASSERT_TRUE(previous && next) << "the arrows take the keys";
    const auto name = [](QQuickItem *item) {
        QAccessibleInterface *reader = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        return reader ? reader->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(name(previous), "Previous scene");
    EXPECT_EQ(name(next), "Next scene");
    previous->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness.window(), Qt::Key_Tab);
    EXPECT_EQ(harness.window()->activeFocusItem(), next) << "Tab goes on from the way back to the way on";
    QQuickItem *ring = next->findChild<QQuickItem *>("focusRing");
    EXPECT_TRUE(ring && ring->isVisible());
    QTest::keyClick(harness.window(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(harness.window()->activeFocusItem(), previous) << "and Shift+Tab back";
    next->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness.window(), Qt::Key_Return);
    EXPECT_EQ(pager->property("currentIndex").toInt(), 1);
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) +
                       "/chat-start-page-scene-arrow-keys.png");
    previous->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness.window(), Qt::Key_Space);
    EXPECT_EQ(pager->property("currentIndex").toInt(), 0);
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

// "Ask anything" and its search button open the agent chat over the page through the
// program's own navigator, with no desktop frame on the stack; a second tap opens no
// second chat.
TEST_F(ChatPageViewTest, AskAnythingOpensTheAgentChatWithoutTheDesktopFrame) {
    ScopedService<SearchAgentController> fresh;
    RootLinkNavigator navigator;
    AppLinkService::resetForTests();
    AppLinkService::instance().setNavigator(&navigator);
    publicScenes(1);
    AppNavigator::instance().setRoot("/home", "HomeView");
    show();
    harness.click("chatPageInput");
    EXPECT_EQ(AppNavigator::instance().currentPage().value("screen").toString(), "AgentChatPage");
    EXPECT_EQ(AppNavigator::instance().depth(), 2);
    EXPECT_TRUE(Services::instance().tryFind<SearchAgentController>());
    harness.click("chatPageInputSearchTap");
    EXPECT_EQ(AppNavigator::instance().depth(), 2);
    AppLinkService::resetForTests();
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

// The app bar's history, "+" and settings icons answer a press with their own ink, which
// has faded 200 ms later; nothing is drawn over them at rest.
TEST_F(ChatPageViewTest, TheAppBarsIconsSpreadInkWhenPressed) {
    show();
    for (const char *name : {"chatPageHistory", "chatPageCreate", "chatPageSettings"}) {
        SCOPED_TRACE(name);
        QQuickItem *icon = harness.find(name);
        ASSERT_NE(icon, nullptr);
        const QList<QQuickItem *> splashes = icon->findChildren<QQuickItem *>("inkRippleSplash");
        ASSERT_EQ(splashes.size(), 1);
        QQuickItem *splash = splashes.first();
        EXPECT_FALSE(splash->isVisible()) << "no ink at rest";
        EXPECT_EQ(icon->property("color").value<QColor>().alpha(), 0) << "no pressed fill";
        const QPoint at = icon->mapToScene(QPointF(icon->width() / 2, icon->height() / 2)).toPoint();
        QTest::mousePress(harness.window(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_TRUE(splash->isVisible());
        EXPECT_EQ(icon->property("color").value<QColor>().alpha(), 0);
        // The press is given up (as when a scroll takes it), so the release opens nothing.
        QQuickItem *grabber = harness.window()->mouseGrabberItem();
        ASSERT_NE(grabber, nullptr);
        grabber->ungrabMouse();
        QTest::mouseRelease(harness.window(), Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_TRUE(harness.waitUntil([&] { return !splash->isVisible(); }, 1000));
    }
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

TEST_F(ChatPageViewTest, AScenesStoryThatClosesMakesThePageAgain) {
    EXPECT_TRUE(madeAgainAfterAStory("scenario"));
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

TEST_F(ChatPageViewTest, ACharactersStoryThatClosesLeavesThePageAsItWas) {
    EXPECT_FALSE(madeAgainAfterAStory("character"));
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

// The page's own create menu: a dark panel, an avatar dialog in its own words that
// leads to the settings, and a character or scene made from it loads the lists again.
TEST_F(ChatPageViewTest, ThePagesCreateMenuHasItsOwnDialogAndAMadeItemReloadsTheLists) {
    show();
    auto *controller =
        qobject_cast<ChatPageWidgetsController *>(harness.rootObject()->property("controller").value<QObject *>());
    QObject *menu = harness.findObject("createStoryMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->property("avatarScreen").toString(), "SettingsView");
    EXPECT_NEAR(menu->property("panelColor").value<QColor>().alphaF(), 0.95, 0.01);
    EXPECT_DOUBLE_EQ(menu->property("tileOpacity").toDouble(), 0.2);
    QMetaObject::invokeMethod(menu, "open");
    ASSERT_TRUE(harness.waitUntil([&] {
        clock.runDue();
        return harness.findObject("createStoryAvatarDialog")->property("visible").toBool();
    }));
    EXPECT_EQ(harness.text("createStoryAvatarFollowUp"), "Would you like to select an avatar now?");
    harness.click("createStoryAvatarCancel");

    QSignalSpy data(controller, &ChatPageWidgetsController::dataInitialized);
    QMetaObject::invokeMethod(menu, "creationCompleted");
    EXPECT_TRUE(harness.waitUntil([&] {
        clock.runDue();
        return data.count() == 1;
    }));
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

} // namespace
} // namespace chat_page_widgets_test
