// Messages on the embedded stores: the rules (sync stamp minutes, time labels, picture
// caches, the change test), the parse of the local store (one chat of the wrong form
// skipped, a failed existence read unknown and asked again), the listener that skips
// its first snapshot, deletion in batches, the avatar clear through a scripted
// backend, and the screen as the person sees it.
#include "features/main/view/Journal/log_view/log_view_controller.h"

#include "../../../../services/agent/agent_test_support.h"
#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "common/storage_prefs/chat_store.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/shell/desktop_slots.h"
#include "features/main/controller/home_controller.h"
#include "features/main/controller/question_suggestion_chat_controller.h"
#include "features/main/services/avatar_chat_helpers.h"
#include "features/main/view/s_page_navbar/helpers/avatar_conversation_view.h"
#include "foundation/async.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/kv/preferences_store.h"
#include "routes/app_navigator.h"
#include "services/theme/bundled_fonts.h"
#include "support/forwarding_document_store.h"
#include "support/ink_rows.h"
#include "support/picture_checks.h"
#include "support/printed_messages.h"
#include "support/qml_harness.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace qm;
using platform::DocumentStore;

namespace log_view_test {
namespace {

QCoro::Task<bool> online() { co_return true; }
QCoro::Task<bool> offline() { co_return false; }

TEST(LogViewRulesTest, APlainLoadPullsOnlyAfterMoreThanThirtyWholeMinutes) {
    const QDateTime now(QDate(2026, 12, 27), QTime(12, 0, 0), Qt::UTC);
    auto ago = [&](int seconds) { return std::optional<QString>(now.addSecs(-seconds).toString(Qt::ISODateWithMs)); };
    struct Case {
        std::optional<QString> stamp;
        bool due;
    } cases[] = {
        {std::nullopt, true}, {ago(30 * 60 + 59), false}, {ago(31 * 60), true},
        {ago(10), false},     {ago(-3600), false}, // in the future
    };
    for (const Case &c : cases)
        EXPECT_EQ(LogViewController::syncIsDue(c.stamp, now), c.due) << c.stamp.value_or("none").toStdString();
    EXPECT_THROW(LogViewController::syncIsDue(QString("yesterday"), now), std::runtime_error);
}

TEST(LogViewRulesTest, TimeLabels) {
    const QDateTime now(QDate(2026, 12, 25), QTime(15, 0)); // a Friday, local time
    struct Case {
        std::optional<QDateTime> time;
        QString label;
    } cases[] = {
        {std::nullopt, ""},
        {QDateTime(QDate(2026, 12, 25), QTime(0, 5)), "12:05 AM"},
        {QDateTime(QDate(2026, 12, 25), QTime(12, 0)), "12:00 PM"},
        {QDateTime(QDate(2026, 12, 25), QTime(9, 5)), "9:05 AM"},
        {QDateTime(QDate(2026, 12, 21), QTime(10, 0)), "Mon"},
        {QDateTime(QDate(2026, 12, 18), QTime(15, 0)), "Dec 18"},
        {QDateTime(QDate(2025, 3, 5), QTime(8, 0)), "Mar 5"},
        {QDateTime(QDate(2026, 12, 27), QTime(8, 0)), "Sun"}, // later than now
    };
    for (const Case &c : cases)
        EXPECT_EQ(LogViewController::shortTime(c.time, now), c.label) << c.label.toStdString();
    EXPECT_EQ(LogViewController::badgeText(1), "1");
    EXPECT_EQ(LogViewController::badgeText(99), "99");
    EXPECT_EQ(LogViewController::badgeText(100), "99+");
    EXPECT_EQ(LogViewController::badgeText(250), "99+");
}

TEST(LogViewRulesTest, PictureCachesAreQueryStringsAndAnUnreadableOneIsEmpty) {
    const auto cache = LogViewController::imageCacheFrom("c1=%2Ftmp%2Fc1.png&s%201=https%3A%2F%2Fh%2Fp.png&bare");
    EXPECT_EQ(cache.value("c1"), "/tmp/c1.png");
    EXPECT_EQ(cache.value("s 1"), "https://h/p.png");
    EXPECT_EQ(cache.value("bare"), "");
    EXPECT_EQ(cache.size(), 3);
    EXPECT_TRUE(LogViewController::imageCacheFrom("").isEmpty());
    EXPECT_TRUE(LogViewController::imageCacheFrom("c1=%FF%FE%FD").isEmpty());
}

TEST(LogViewRulesTest, OnlyKeysAndFirstMessagesCountAsAChange) {
    auto row = [](const QString &key, const std::optional<QString> &content, const QString &time = "t") {
        LogRow r{key, std::nullopt};
        if (content) {
            Message m;
            m.content = *content;
            m.time = time;
            r.message = m;
        }
        return r;
    };
    const QList<LogRow> base{row("a", "hi"), row("b", std::nullopt)};
    EXPECT_FALSE(LogViewController::hasContentChanged(base, {row("a", "hi", "later"), row("b", std::nullopt)}));
    EXPECT_TRUE(LogViewController::hasContentChanged(base, {row("a", "hi")}));
    EXPECT_TRUE(LogViewController::hasContentChanged(base, {row("b", std::nullopt), row("a", "hi")}));
    EXPECT_TRUE(LogViewController::hasContentChanged(base, {row("a", "hey"), row("b", std::nullopt)}));
    EXPECT_TRUE(LogViewController::hasContentChanged(base, {row("a", "hi"), row("b", "new")}));
}

// A document store whose reads of the named documents fail while failing is set.
class FlakyReads final : public test::ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    QCoro::Task<platform::DocumentSnapshot> get(platform::DocumentReference d) override {
        reads.append(d.path());
        if (failing.contains(d.path()))
            throw platform::DocumentStoreError(QStringLiteral("unavailable"), QStringLiteral("offline"));
        if (hold) {
            // A read held open until the test lets it go (a slow network).
            Completer<> gate = *hold;
            co_await gate;
        }
        co_return co_await ForwardingDocumentStore::get(d);
    }
    QSet<QString> failing;
    QStringList reads;
    std::optional<Completer<>> hold;
};

class LogViewTest : public test::AgentBackendTest {
protected:
    void SetUp() override {
        AgentBackendTest::SetUp();
        // A person of this test's own: nothing stored by earlier tests.
        signOutIfSignedIn();
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        uid = StoreTest::signIn(QString("%1.%2@example.com").arg(info->test_suite_name(), info->name()).toLower());
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        LogViewController::setNetworkCheck(online);
        StoragePrefs::setChatNetworkCheck(online);
    }
    void TearDown() override {
        list.reset();
        // Each list makes the home controller when none is registered: none outlives a test.
        Services::instance().remove<HomeController>({}, true);
        platform::Platform::instance().preferences().remove("character_image_cache_map");
        LogViewController::setNetworkCheck({});
        StoragePrefs::setChatNetworkCheck({});
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        AgentBackendTest::TearDown();
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(DocumentStore::doc(path), data));
    }
    void store(const QVariantMap &chats) { StoragePrefs::saveAllConversationsLocal(chats, uid); }
    QString stampKey() const { return StoragePrefs::chatSyncKey(uid); }
    void stampMinutesAgo(double minutes) {
        platform::Platform::instance().preferences().setString(
            stampKey(), clock.now().addMSecs(qint64(-minutes * 60'000)).toString(Qt::ISODateWithMs));
    }
    QStringList keys() const {
        QStringList out;
        for (const LogRow &r : list->chatHistory())
            out << r.key;
        return out;
    }
    QStringList titles() const {
        QStringList out;
        for (const QVariant &r : list->rows())
            out << r.toMap().value("title").toString();
        return out;
    }
    LogViewController &open() {
        list = std::make_unique<LogViewController>();
        run(list->initializeDataLoading());
        run(list->backgroundDone());
        return *list;
    }
    static QVariantMap chat(const QString &updated, const QVariantMap &more) {
        QVariantMap m{{"lastUpdated", updated}};
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            m.insert(it.key(), it.value());
        return m;
    }

    QString uid;
    std::unique_ptr<LogViewController> list;
};

TEST_F(LogViewTest, TheStoredListIsParsedByItsRulesAndOneChatOfTheWrongFormIsSkipped) {
    stampMinutesAgo(5);
    store({
        {"av1",
         chat("2026-12-27T10:00:00Z",
              {{"type", "avatar"},
               {"participants", QVariantList{QVariantMap{{"userId", uid}, {"avatarName", "Ada"}, {"avatarId", "a1"}},
                                             QVariantMap{{"userId", "u2"}, {"avatarName", "Bo"}}}}})},
        {"c_new", chat("2026-12-27T09:00:00Z",
                       {{"characterId", "mira"}, {"characterName", "Mira"}, {"last_message_preview", "see you"}})},
        {"c_old", chat("2026-12-26T09:00:00Z",
                       {{"characterId", "mira"}, {"characterName", "Mira"}, {"last_message_preview", "older"}})},
        {"c_bad",
         chat("2026-12-27T08:00:00Z", {{"characterId", "kit"}, {"characterName", 7}, {"last_message_preview", "x"}})},
        {"c_quiet", chat("2026-12-27T07:00:00Z", {{"characterId", "quiet"}, {"characterName", "Quiet"}})},
        {"s1",
         chat("2026-12-27T06:00:00Z",
              {{"scenarioId", "harbour"},
               {"scenarioName", "Harbour"},
               {"messages",
                QVariantList{
                    QVariantMap{{"content", "first"}, {"role", "user"}, {"time", "2026-12-27T05:00:00"}},
                    QVariantMap{{"content", "latest"}, {"role", "assistant"}, {"time", "2026-12-27T05:30:00"}}}}})},
        {"plain", chat("2026-12-27T05:00:00Z", {{"last_message_preview", "hello assistant"}})},
        {"junk", QVariant(QStringLiteral("not a chat"))},
    });
    auto &l = open();
    EXPECT_EQ(keys(), (QStringList{"av1", "c_new", "s1", "plain"}));
    EXPECT_EQ(titles(), (QStringList{"Bo", "Mira", "Harbour"})); // the assistant chat is marked gone
    const QVariantList rows = l.rows();
    EXPECT_EQ(rows[0].toMap().value("preview"), "Say hello 👋");
    EXPECT_EQ(rows[1].toMap().value("preview"), "see you");
    EXPECT_EQ(rows[2].toMap().value("preview"), "latest");
    EXPECT_EQ(l.conversationMetadata().value("av1").value("myAvatarId"), "a1");
    EXPECT_TRUE(l.conversationMetadata().value("plain").value("isDeleted").toBool());
    EXPECT_FALSE(l.isLoading());
    // A fresh stamp: no pull, the stamp untouched.
    EXPECT_FALSE(l.loadInProgress());
}

TEST_F(LogViewTest, APullAfterThirtyOneMinutesChecksExistenceAndAFailedReadIsUnknown) {
    auto flaky = std::make_shared<FlakyReads>(
        std::make_shared<platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("docs"))));
    platform::Platform::instance().setDocuments(flaky);
    put("characters/mira", {{"name", "Mira"}});
    put("characters/kit", {{"name", "Kit"}});
    store({
        {"c1", chat("2026-12-27T09:00:00Z",
                    {{"characterId", "mira"}, {"characterName", "Mira"}, {"last_message_preview", "a"}})},
        {"c2", chat("2026-12-27T08:00:00Z",
                    {{"characterId", "kit"}, {"characterName", "Kit"}, {"last_message_preview", "b"}})},
        {"c3", chat("2026-12-27T07:00:00Z",
                    {{"characterId", "gone"}, {"characterName", "Gone"}, {"last_message_preview", "c"}})},
    });
    flaky->failing.insert("characters/kit");

    stampMinutesAgo(31);
    const QString before = platform::Platform::instance().preferences().getString(stampKey()).value();
    auto &l = open();
    EXPECT_NE(platform::Platform::instance().preferences().getString(stampKey()).value(), before); // pulled
    EXPECT_EQ(titles(), (QStringList{"Mira", "Kit"})); // "gone" is gone; kit is unknown and stays
    EXPECT_EQ(flaky->reads.count("characters/kit"), 1);

    // The next pull asks about kit again (a failure is not remembered), not about mira.
    // A pull that goes on while its refresh runs starts no second load.
    flaky->failing.clear();
    Completer<> slow;
    flaky->hold = slow;
    l.refresh();
    EXPECT_TRUE(l.refreshing()) << "the indicator shows while the pull runs";
    l.refresh();
    flaky->hold.reset();
    slow.complete();
    ASSERT_TRUE(test::waitUntil([&] { return !l.refreshing(); }));
    run(l.backgroundDone());
    EXPECT_EQ(flaky->reads.count("characters/kit"), 2);
    EXPECT_EQ(flaky->reads.count("characters/mira"), 1);
    EXPECT_EQ(titles(), (QStringList{"Mira", "Kit"}));
}

TEST_F(LogViewTest, AStoryThreadStoredWithoutANameIsListedUnderItsCharactersOrScenesOwn) {
    put("characters/mira", {{"name", "Mira"}, {"isPublic", true}});
    put("scenarios/harbour", {{"title", "Harbour"}, {"isPublic", true}});
    put("characters/kit", {{"name", "Kit, renamed"}, {"isPublic", true}});
    const QDateTime now = clock.now().toUTC();
    const auto thread = [&](const QString &id, const QVariantMap &fields, int minutesAgo) {
        QVariantMap data = fields;
        data.insert("updated_at", now.addSecs(-60 * minutesAgo));
        put(QString("users/%1/Conversations/%2").arg(uid, id), data);
    };
    // As the story route leaves its threads: the story's id and the last words, no name.
    thread("t1", {{"type", "character"}, {"characterId", "mira"}, {"last_message_preview", "The deck sways."}}, 1);
    thread("t2", {{"type", "scenario"}, {"scenarioId", "harbour"}, {"last_message_preview", "Fog rolls in."}}, 2);
    // A record that names its character keeps that name.
    thread("t3",
           {{"type", "character"}, {"characterId", "kit"}, {"characterName", "Kit"}, {"last_message_preview", "Hi."}},
           3);
    open(); // no stamp yet: the first open pulls
    EXPECT_EQ(keys(), (QStringList{"t1", "t2", "t3"}));
    EXPECT_EQ(titles(), (QStringList{"Mira", "Harbour", "Kit"}));
}

TEST_F(LogViewTest, AnAvatarChatsOwnDocumentGivesItsEntryByParticipantsElseByTheStoredPair) {
    const auto path = [&](const QString &key) { return QString("users/%1/Conversations/%2").arg(uid, key); };
    const QVariantMap pair{{"type", "avatar"},
                           {"user1Id", "u9"},
                           {"user2Id", uid},
                           {"avatar1Name", "Bo"},
                           {"avatar1ImageUrl", "b.png"},
                           {"avatar2Name", "Ada"},
                           {"avatar2ImageUrl", "a.png"},
                           {"title", "Harbour talk"},
                           {"messageCount", 4},
                           {"lastMessage", "see you"}};
    // Participants decide when another one has a name; the last other one wins.
    QVariantMap byParticipants = pair;
    byParticipants.insert(
        "participants",
        QVariantList{QVariantMap{{"userId", "u7"}, {"avatarName", "Old"}},
                     QVariantMap{{"userId", uid}, {"avatarId", "me1"}, {"avatarName", "Ada"}, {"imageUrl", "m.png"}},
                     QVariantMap{{"userId", "u8"}, {"avatarName", "Cy"}, {"imageUrl", "c.png"}}});
    // Another participant without a name: the stored pair decides.
    QVariantMap unnamed = pair;
    unnamed.insert("participants", QVariantList{QVariantMap{{"userId", "u8"}}});
    put(path("p1"), byParticipants);
    put(path("p2"), unnamed);
    put(path("p3"), QVariantMap{{"type", "avatar"}, {"participants", "not a list"}});
    list = std::make_unique<LogViewController>();
    for (const char *key : {"p1", "p2", "p3"})
        run(list->loadConversationMetadata(key));
    const QVariantMap first = list->conversationMetadata().value("p1");
    EXPECT_EQ(first.value("id"), "u8");
    EXPECT_EQ(first.value("type"), "avatar");
    EXPECT_EQ(first.value("name"), "Cy");
    EXPECT_EQ(first.value("otherAvatarName"), "Cy");
    EXPECT_EQ(first.value("imageUrl"), "c.png");
    EXPECT_EQ(first.value("myAvatarId"), "me1");
    EXPECT_EQ(first.value("myAvatarName"), "Ada");
    EXPECT_EQ(first.value("myAvatarImageUrl"), "m.png");
    EXPECT_EQ(first.value("myUserId"), uid);
    EXPECT_EQ(first.value("otherUserId"), "u8");
    EXPECT_EQ(first.value("avatar1Name"), "Bo"); // as stored
    EXPECT_EQ(first.value("user1Id"), "u9");
    EXPECT_EQ(first.value("title"), "Harbour talk");
    EXPECT_EQ(first.value("messageCount"), 4);
    EXPECT_EQ(first.value("lastMessage"), "see you");
    // The person is user2: the other side is user1 with the first name and picture.
    const QVariantMap second = list->conversationMetadata().value("p2");
    EXPECT_EQ(second.value("id"), "u9");
    EXPECT_EQ(second.value("name"), "Bo");
    EXPECT_EQ(second.value("imageUrl"), "b.png");
    EXPECT_EQ(second.value("myAvatarName"), "Ada");
    EXPECT_EQ(second.value("myAvatarImageUrl"), "a.png");
    EXPECT_EQ(second.value("myAvatarId"), "");
    // A value of the wrong kind writes nothing.
    EXPECT_FALSE(list->conversationMetadata().contains("p3"));
}

TEST_F(LogViewTest, StartAndEachResumeRedrawTheHomeViewsAndReadItsShowcaseFlagsOnceTheTurnIsOver) {
    stampMinutesAgo(1);
    const auto home = Services::instance().put(std::make_shared<HomeController>(), {}, true);
    QSignalSpy redraws(home.get(), &HomeController::changed);
    QSignalSpy showcase(home.get(), &HomeController::sessionChanged);
    list = std::make_unique<LogViewController>();
    list->begin();
    EXPECT_EQ(showcase.count(), 0) << "not inside the start itself";
    ASSERT_TRUE(test::waitUntil([&] {
        clock.runDue();
        return showcase.count() == 1;
    }));
    EXPECT_GE(redraws.count(), 1);
    list->resumed();
    ASSERT_TRUE(test::waitUntil([&] {
        clock.runDue();
        return showcase.count() == 2;
    }));
    // A resume handled while the screen is gone, or a refresh still due when it closes: nothing.
    list->resumed();
    list->dispose();
    list->resumed();
    clock.runDue();
    test::settle(50);
    EXPECT_EQ(showcase.count(), 2);
    run(list->backgroundDone());
    list.reset();
    Services::instance().remove<HomeController>({}, true);
}

TEST_F(LogViewTest, AFreshStartMakesTheHomeControllerWhoseShowcaseTheListRefreshes) {
    stampMinutesAgo(1);
    Services::instance().remove<HomeController>({}, true);
    ASSERT_FALSE(Services::instance().tryFind<HomeController>());
    list = std::make_unique<LogViewController>();
    const auto home = Services::instance().tryFind<HomeController>();
    ASSERT_TRUE(home) << "making the list makes and registers the home controller";
    EXPECT_TRUE(Services::instance().tryFind<QuestionSuggestionChatController>());
    QSignalSpy showcase(home.get(), &HomeController::sessionChanged);
    list->begin();
    ASSERT_TRUE(test::waitUntil([&] {
        clock.runDue();
        return showcase.count() == 1;
    }));
    // A second list takes the one registered, it makes no other.
    auto second = std::make_unique<LogViewController>();
    EXPECT_EQ(Services::instance().tryFind<HomeController>(), home);
    second.reset();
    list->dispose();
    run(list->backgroundDone());
}

TEST_F(LogViewTest, ThirtyMinutesAndFiftyNineSecondsIsNoPullAndOfflineNeither) {
    store({{"c1", chat("2026-12-27T09:00:00Z",
                       {{"characterId", "mira"}, {"characterName", "Mira"}, {"last_message_preview", "a"}})}});
    stampMinutesAgo(30 + 59.0 / 60);
    const QString stamp = platform::Platform::instance().preferences().getString(stampKey()).value();
    open();
    EXPECT_EQ(platform::Platform::instance().preferences().getString(stampKey()).value(), stamp);

    platform::Platform::instance().preferences().remove(stampKey());
    LogViewController::setNetworkCheck(offline);
    open();
    EXPECT_FALSE(platform::Platform::instance().preferences().getString(stampKey()).has_value());
    EXPECT_EQ(titles(), (QStringList{"Mira"}));
}

TEST_F(LogViewTest, TheFirstLoadClearsItsNotifierWhileThePullItStartedStillRuns) {
    // Nothing stored and no stamp: the first load starts a pull, held here on its network test.
    Completer<bool> network;
    StoragePrefs::setChatNetworkCheck([network]() -> QCoro::Task<bool> {
        Completer<bool> held = network;
        co_return co_await held;
    });
    list = std::make_unique<LogViewController>();
    run(list->initializeDataLoading());
    EXPECT_FALSE(list->loadingNotifier());
    EXPECT_TRUE(list->loadInProgress()) << "the pull it started still runs";
    EXPECT_FALSE(platform::Platform::instance().preferences().getString(stampKey()).has_value());
    EXPECT_TRUE(list->chatHistory().isEmpty());
    network.complete(true);
    run(list->backgroundDone());
    EXPECT_FALSE(list->loadingNotifier());
    EXPECT_FALSE(list->isLoading());
    EXPECT_TRUE(platform::Platform::instance().preferences().getString(stampKey()).has_value()) << "it pulled";
}

TEST_F(LogViewTest, TheListenerSkipsItsFirstSnapshotAndAnUnreadablePictureCacheStopsNothing) {
    platform::Platform::instance().preferences().setString("character_image_cache_map", "c1=%FF%FE");
    stampMinutesAgo(1);
    // In the cloud but not in the local list: the first snapshot repeats the first
    // load's world, so it must not start a pull.
    put("users/" + uid + "/Conversations/cloud_only", {{"characterId", "x"}, {"lastMessage", "hey"}});
    store({{"c1", chat("2026-12-27T09:00:00Z",
                       {{"characterId", "mira"}, {"characterName", "Mira"}, {"last_message_preview", "a"}})}});
    auto &l = open();
    run(l.followUp());
    EXPECT_TRUE(l.listenersRunning());
    EXPECT_TRUE(l.characterImageCache().isEmpty());
    test::settle(200);
    const QString stamp = platform::Platform::instance().preferences().getString(stampKey()).value();
    EXPECT_FALSE(l.loadInProgress());

    // A new conversation after the first snapshot forces a pull.
    put("users/" + uid + "/Conversations/brand_new",
        {{"characterId", "y"}, {"lastMessage", "new"}, {"unreadCount", 2}});
    ASSERT_TRUE(test::waitUntil([&] {
        clock.runDue();
        return platform::Platform::instance().preferences().getString(stampKey()).value() != stamp;
    }));
    run(l.backgroundDone());
    EXPECT_TRUE(keys().contains("brand_new"));
    EXPECT_EQ(l.unreadByConversation().value("brand_new"), 2);
}

TEST_F(LogViewTest, TheInboxSkipsItsFirstSnapshotThenTakesNewAndClearedChats) {
    stampMinutesAgo(1);
    const QDateTime at(QDate(2026, 12, 27), QTime(10, 0), Qt::UTC);
    auto thread = [&](const QString &other, const QString &otherName, const QVariantMap &more) {
        QVariantMap d{{"type", "avatar"},
                      {"participantUserIds", QVariantList{uid, other}},
                      {"participants",
                       QVariantList{QVariantMap{{"userId", uid}, {"avatarId", "a1"}, {"avatarName", "Ada"}},
                                    QVariantMap{{"userId", other}, {"avatarId", "b1"}, {"avatarName", otherName}}}},
                      {"updatedAt", at},
                      {"lastMessage", QVariantMap{{"preview", "hello"}, {"at", at}}}};
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            d.insert(it.key(), it.value());
        return d;
    };
    put("conversations/av1", thread("u2", "Bobby", {{"unreadCounts", QVariantMap{{uid, 2}}}}));
    store({{"av1", chat("2026-12-27T09:00:00Z", {{"type", "avatar"},
                                                 {"user1Id", uid},
                                                 {"user2Id", "u2"},
                                                 {"avatar1Name", "Ada"},
                                                 {"avatar2Name", "Bo"},
                                                 {"last_message_preview", "hi"}})}});
    auto &l = open();
    run(l.followUp());
    test::settle(300);
    // The first snapshot repeats what the first load read: nothing taken from it.
    EXPECT_EQ(titles(), (QStringList{"Bo"}));
    EXPECT_FALSE(l.unreadByConversation().contains("av1"));

    // Cleared at its last message: hidden.
    put("conversations/av1", thread("u2", "Bobby", {{"clearedAt", QVariantMap{{uid, at}}}}));
    ASSERT_TRUE(test::waitUntil([&] {
        clock.runDue();
        return titles().isEmpty();
    }));

    // A new chat: a forced pull.
    const QString stamp = platform::Platform::instance().preferences().getString(stampKey()).value();
    put("conversations/av2", thread("u3", "Cy", {{"updatedAt", at.addSecs(60)}}));
    ASSERT_TRUE(test::waitUntil([&] {
        clock.runDue();
        return platform::Platform::instance().preferences().getString(stampKey()).value() != stamp;
    }));
}

// An avatar chat's picture is its other side's address while that side has an id; once
// the live record names no other user, the card shows the name's letter instead, though
// the record still carries the address.
TEST_F(LogViewTest, AnAvatarChatWhoseOtherSideHasNoIdShowsItsLetterNotItsPicture) {
    stampMinutesAgo(1);
    const QString bo = "https://pics.example/bo.png";
    const QDateTime at(QDate(2026, 12, 27), QTime(10, 0), Qt::UTC);
    auto thread = [&](const QString &other) {
        QVariantMap them{{"avatarId", "b1"}, {"avatarName", "Bo"}, {"imageUrl", bo}};
        if (!other.isEmpty())
            them.insert("userId", other);
        return QVariantMap{
            {"type", "avatar"},
            {"participantUserIds", QVariantList{uid, other}},
            {"participants",
             QVariantList{QVariantMap{{"userId", uid}, {"avatarId", "a1"}, {"avatarName", "Ada"}}, them}},
            {"updatedAt", at},
            {"lastMessage", QVariantMap{{"preview", "hello"}, {"at", at}}}};
    };
    put("conversations/av1", thread("u2"));
    store({{"av1", chat("2026-12-27T09:00:00Z", {{"type", "avatar"},
                                                 {"user1Id", uid},
                                                 {"user2Id", "u2"},
                                                 {"avatar1Name", "Ada"},
                                                 {"avatar2Name", "Bo"},
                                                 {"avatar2ImageUrl", bo},
                                                 {"last_message_preview", "hi"}})}});
    auto &l = open();
    run(l.followUp());
    test::settle(300);
    ASSERT_EQ(l.rows().size(), 1);
    EXPECT_EQ(l.rows()[0].toMap().value("picture").toString(), bo);

    put("conversations/av1", thread(""));
    ASSERT_TRUE(test::waitUntil([&] {
        clock.runDue();
        return l.conversationMetadata().value("av1").value("otherUserId").toString().isEmpty();
    }));
    ASSERT_EQ(l.rows().size(), 1);
    const QVariantMap card = l.rows()[0].toMap();
    EXPECT_EQ(l.conversationMetadata().value("av1").value("imageUrl").toString(), bo);
    EXPECT_EQ(card.value("title").toString(), "Bo");
    EXPECT_EQ(card.value("picture").toString(), "");
    EXPECT_EQ(card.value("letter").toString(), "B");
}

TEST_F(LogViewTest, DeletingAChatRemovesEveryMessageInBatches) {
    stampMinutesAgo(1);
    const QString path = "users/" + uid + "/Conversations/c1";
    put(path, {{"characterId", "mira"}});
    for (int i = 0; i < 450; ++i)
        put(path + QString("/Messages/m%1").arg(i), {{"content", "x"}, {"role", "user"}});
    store({{"c1", chat("2026-12-27T09:00:00Z",
                       {{"characterId", "mira"}, {"characterName", "Mira"}, {"last_message_preview", "a"}})},
           {"c2", chat("2026-12-27T08:00:00Z",
                       {{"characterId", "kit"}, {"characterName", "Kit"}, {"last_message_preview", "b"}})}});
    auto &l = open();
    run(l.deleteConversation("c1"));
    EXPECT_EQ(keys(), (QStringList{"c2"}));
    EXPECT_FALSE(StoragePrefs::readAllConversationsLocal(uid).contains("c1"));
    EXPECT_TRUE(StoragePrefs::readAllConversationsLocal(uid).contains("c2"));
    auto &docs = platform::Platform::instance().documents();
    EXPECT_EQ(run(docs.query(DocumentStore::collection(path + "/Messages"))).size(), 0);
    EXPECT_FALSE(run(docs.get(DocumentStore::doc(path))).exists);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(LogViewTest, DeletingAnAvatarChatAsksTheBackendAndARefusalIsShown) {
    stampMinutesAgo(1);
    server.route("POST", "/api/v1/avatar/conversations/av 1/clear").json(403, QVariantMap{{"error", "no"}});
    store({{"av 1", chat("2026-12-27T09:00:00Z", {{"type", "avatar"},
                                                  {"user1Id", uid},
                                                  {"user2Id", "u2"},
                                                  {"avatar1Name", "Ada"},
                                                  {"avatar2Name", "Bo"}})}});
    auto &l = open();
    ASSERT_EQ(titles(), (QStringList{"Bo"}));
    QSignalSpy snacks(&l, &LogViewController::snack);
    run(l.deleteConversation("av 1"));
    EXPECT_TRUE(keys().isEmpty());
    const auto posts = server.requestsTo("/api/v1/avatar/conversations/av 1/clear");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].target, "/api/v1/avatar/conversations/av%201/clear");
    EXPECT_EQ(posts[0].jsonMap().value("userId"), uid);
    ASSERT_EQ(snacks.count(), 1);
    EXPECT_EQ(snacks[0][0].toString(), "Could not delete the chat. Try again.");
}

TEST_F(LogViewTest, TappingAStoryChatWithUnreadResetsItAndOpensTheStory) {
    stampMinutesAgo(1);
    put("users/" + uid + "/Conversations/c1", {{"characterId", "mira"}, {"unreadCount", 3}, {"lastMessage", "a"}});
    store({{"c1", chat("2026-12-27T09:00:00Z",
                       {{"characterId", "mira"}, {"characterName", "Mira"}, {"last_message_preview", "a"}})}});
    auto &l = open();
    run(l.followUp());
    ASSERT_EQ(l.unreadByConversation().value("c1"), 3);
    QSignalSpy stories(&l, &LogViewController::storyRequested);
    l.openRow("c1");
    ASSERT_EQ(stories.count(), 1);
    EXPECT_EQ(stories[0][0].toMap(), (QVariantMap{{"characterId", "mira"}, {"conversationId", "c1"}}));
    EXPECT_FALSE(l.unreadByConversation().contains("c1"));
    ASSERT_TRUE(test::waitUntil([&] {
        return run(platform::Platform::instance().documents().get(
                       DocumentStore::doc("users/" + uid + "/Conversations/c1")))
                   .data.value("unreadCount") == 0;
    }));
}

TEST_F(LogViewTest, ACloudPreviewThatIsNullGivesWayToTheLastMessage) {
    stampMinutesAgo(1);
    put("users/" + uid + "/Conversations/c1", {{"characterId", "mira"},
                                               {"unreadCount", 1},
                                               {"last_message_preview", QVariant::fromValue(nullptr)},
                                               {"lastMessage", "from the cloud"}});
    store({{"c1", chat("2026-12-27T09:00:00Z",
                       {{"characterId", "mira"}, {"characterName", "Mira"}, {"last_message_preview", "stale"}})}});
    auto &l = open();
    run(l.followUp());
    ASSERT_EQ(l.unreadByConversation().value("c1"), 1);
    const QVariantList rows = l.rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toMap().value("preview"), "from the cloud");
}

TEST_F(LogViewTest, TwentyFiveRowsShowTenThenTwentyThenAll) {
    stampMinutesAgo(1);
    QVariantMap chats;
    for (int i = 0; i < 25; ++i)
        chats.insert(QString("c%1").arg(i), chat(QString("2026-12-%1T09:00:00Z").arg(i + 1, 2, 10, QChar('0')),
                                                 {{"characterId", QString("ch%1").arg(i)},
                                                  {"characterName", QString("N%1").arg(i)},
                                                  {"last_message_preview", "p"}}));
    store(chats);
    auto &l = open();
    EXPECT_EQ(l.rows().size(), 10);
    EXPECT_TRUE(l.canLoadMore());
    l.loadMore();
    EXPECT_EQ(l.rows().size(), 20);
    EXPECT_FALSE(l.canLoadMore()); // the spinner shows for 500 ms
    clock.advance(500);
    EXPECT_TRUE(l.canLoadMore());
    l.loadMore();
    clock.advance(500);
    EXPECT_EQ(l.rows().size(), 25);
    EXPECT_FALSE(l.canLoadMore());
    EXPECT_EQ(l.rows().first().toMap().value("title"), "N24");
}

// Rows past the first ten whose stored threads name nobody are hidden until their entries
// have a name. "Load More" brings them within the shown count, and each entry is read then,
// once: the story thread gets its character's name and shows; the one whose conversation
// is gone from the cloud stays hidden, and its empty answer starts no read again.
TEST_F(LogViewTest, RowsThatLoadMoreBringsInReadTheEntriesTheyLackOnce) {
    auto flaky = std::make_shared<FlakyReads>(
        std::make_shared<platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("docs"))));
    platform::Platform::instance().setDocuments(flaky);
    stampMinutesAgo(1);
    put("characters/mira", {{"name", "Mira"}, {"isPublic", true}});
    put("users/" + uid + "/Conversations/thread",
        {{"type", "character"}, {"characterId", "mira"}, {"last_message_preview", "The deck sways."}});
    QVariantMap chats;
    for (int i = 0; i < 11; ++i)
        chats.insert(QString("c%1").arg(i), chat(QString("2026-12-%1T09:00:00Z").arg(27 - i, 2, 10, QChar('0')),
                                                 {{"characterId", QString("ch%1").arg(i)},
                                                  {"characterName", QString("N%1").arg(i)},
                                                  {"last_message_preview", "p"}}));
    // As a pull leaves story threads in the local store: the character's id, no name.
    chats.insert("thread",
                 chat("2026-12-02T09:00:00Z", {{"characterId", "mira"}, {"last_message_preview", "The deck sways."}}));
    chats.insert("lost", chat("2026-12-01T09:00:00Z", {{"characterId", "kit"}, {"last_message_preview", "Bye."}}));
    store(chats);
    auto &l = open();
    run(l.followUp());
    test::settle(200);
    const QString threadPath = "users/" + uid + "/Conversations/thread";
    const QString lostPath = "users/" + uid + "/Conversations/lost";
    EXPECT_EQ(l.rows().size(), 10);
    EXPECT_EQ(flaky->reads.count(threadPath), 0) << "past the first ten: not read at the start";
    ASSERT_TRUE(l.canLoadMore());

    l.loadMore();
    ASSERT_TRUE(test::waitUntil([&] {
        clock.runDue();
        return l.rows().size() == 12;
    })) << titles().join(",").toStdString()
        << " | " << flaky->reads.join(",").toStdString() << " | " << keys().join(",").toStdString();
    EXPECT_EQ(titles().mid(10), (QStringList{"N10", "Mira"}));
    EXPECT_EQ(l.rows().last().toMap().value("preview"), "The deck sways.");
    clock.advance(500);
    test::settle(200);
    EXPECT_EQ(flaky->reads.count(threadPath), 1);
    EXPECT_EQ(flaky->reads.count(lostPath), 1);
    EXPECT_EQ(titles().size(), 12) << "the lost chat stays hidden";
    EXPECT_FALSE(l.canLoadMore());
}

// Against the real embedded backend and store: a thread made and written through the
// backend, kept locally by the chat's own save, listed beside a story chat, then
// deleted: the backend clears it and a fresh list (a restart) does not show it again.
TEST_F(LogViewTest, AnAvatarChatOfTheRealBackendIsListedAndStaysGoneOnceDeleted) {
    awaitOptions.idleRealMs = 150;
    qunsetenv(ApiClient::kBaseUrlEnvVar);
    platform::EmbeddedBackendOptions options;
    options.modelFile = dir.filePath(QStringLiteral("model.json"));
    options.contextFile = dir.filePath(QStringLiteral("context.md"));
    options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    auto backend = std::make_unique<platform::EmbeddedBackend>(options);
    qputenv(ApiClient::kBaseUrlEnvVar, backend->baseUrl().toUtf8());
    auto becomePerson = [&](const QString &email, const QString &avatarId, const QString &name) {
        signOutIfSignedIn();
        const QString id = StoreTest::signIn(email);
        put("avatars/" + avatarId, {{"userId", id}, {"name", name}, {"imageUrl", ""}});
        put("users/" + id + "/avatars/" + avatarId, {{"name", name}});
        put("users/" + id, {{"currentAvatar", QVariantMap{{"id", avatarId}, {"name", name}}}});
        return id;
    };
    becomePerson("bob.messages@example.com", "av-bob-m", "Bob");
    uid = becomePerson("ada.messages@example.com", "av-ada-m", "Ada");
    const ApiResponse made =
        run(ApiClient::post("/api/v1/avatar/conversations/get-or-create",
                            {{"userId", uid}, {"avatarId", "av-ada-m"}, {"targetAvatarId", "av-bob-m"}}));
    ASSERT_EQ(made.statusCode, 200) << made.text().toStdString();
    const QString thread = made.jsonMap().value("conversationId").toString();
    run(AvatarChatHelpers::sendAvatarMessage(thread, uid, "av-ada-m", "hi", "cm-1", {}, std::nullopt));
    Message hi;
    hi.content = "hi";
    hi.role = "user";
    hi.senderId = uid;
    hi.id = "cm-1";
    hi.time = clock.now().toLocalTime().toString(Qt::ISODateWithMs);
    run(saveAvatarConversationToLocal(thread, {hi}, QString("av-ada-m")));
    run(StoragePrefs::updateAllConversationsLocal(uid, [](QVariantMap &all) {
        all.insert("story1", QVariantMap{{"lastUpdated", "2020-01-01T00:00:00Z"},
                                         {"characterId", "mira"},
                                         {"characterName", "Mira"},
                                         {"last_message_preview", "once upon"}});
    }));
    put("characters/mira", {{"name", "Mira"}});
    stampMinutesAgo(1);

    auto &l = open();
    run(l.followUp());
    ASSERT_EQ(titles(), (QStringList{"Bob", "Mira"}));
    EXPECT_EQ(l.rows()[0].toMap().value("preview"), "hi");

    run(l.deleteConversation(thread));
    EXPECT_EQ(titles(), (QStringList{"Mira"}));
    EXPECT_FALSE(StoragePrefs::readAllConversationsLocal(uid).contains(thread));
    const QVariantMap stored =
        run(platform::Platform::instance().documents().get(DocumentStore::doc("conversations/" + thread))).data;
    EXPECT_TRUE(stored.value("clearedAt").toMap().contains(uid));

    // A restart: a new list over the same stores, its listeners running.
    list.reset();
    auto &again = open();
    run(again.followUp());
    test::settle(300);
    EXPECT_EQ(titles(), (QStringList{"Mira"}));
    list.reset();
    backend.reset();
}

// ---- the screen ----------------------------------------------------------------------

class LogViewScreenTest : public LogViewTest {
protected:
    void SetUp() override {
        LogViewTest::SetUp();
        run(platform::Platform::instance().settings().open());
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        harness.addImportPath(kQmlImportPath);
        stampMinutesAgo(1);
    }
    LogViewController *show() {
        harness.setWindowSize(QSize(560, 760));
        harness.load(QUrl("qrc:/qt/qml/Quillmere/features/main/view/Journal/log_view/LogView.qml"));
        auto *controller =
            qobject_cast<LogViewController *>(harness.rootObject()->property("controller").value<QObject *>());
        EXPECT_NE(controller, nullptr);
        EXPECT_TRUE(harness.waitUntil([&] {
            clock.runDue();
            return controller && !controller->isLoading() && !controller->loadInProgress();
        }));
        EXPECT_TRUE(harness.waitForRendering());
        return controller;
    }
    QStringList problems() const {
        QStringList out = harness.warnings();
        for (const QString &line : test::PrintedMessages::lines())
            if (line.contains("qml", Qt::CaseInsensitive) || line.contains("Component"))
                out << line;
        return out;
    }
    test::PrintedMessages printed;
    test::QmlHarness harness;
};

TEST_F(LogViewScreenTest, TheListShowsAvatarAndStoryChatsWithPreviewAndTime) {
    store({
        {"av1", chat("2026-12-21T10:00:00Z", {{"type", "avatar"},
                                              {"user1Id", uid},
                                              {"user2Id", "u2"},
                                              {"avatar1Name", "Ada"},
                                              {"avatar2Name", "Bo"},
                                              {"last_message_preview", "hi"}})},
        {"c1", chat("2026-12-20T09:00:00Z", {{"characterId", "mira"},
                                             {"characterName", "Mira"},
                                             {"last_message_preview", "**See** you [tomorrow](https://x.y)"}})},
    });
    show();
    EXPECT_EQ(harness.text("logViewTitle"), "Messages");
    // The theme's shared page background, standing still.
    ASSERT_TRUE(harness.isVisible("themedBackground"));
    EXPECT_FALSE(harness.findObject("themedBackgroundField")->property("animate").toBool());
    ASSERT_TRUE(harness.isVisible("logViewCard_1"));
    const auto titlesShown = harness.findAll("logViewCardTitle");
    ASSERT_EQ(titlesShown.size(), 2);
    EXPECT_EQ(titlesShown[0]->property("text").toString(), "Bo");
    EXPECT_EQ(titlesShown[1]->property("text").toString(), "Mira");
    const auto previews = harness.findAll("logViewCardPreview");
    EXPECT_EQ(previews[0]->property("text").toString(), "hi");
    EXPECT_EQ(previews[1]->property("text").toString(), "See you tomorrow");
    EXPECT_FALSE(harness.findAll("logViewCardTime")[0]->property("text").toString().isEmpty());
    test::shootLightAndDark(harness, "messages-list", &clock);
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

// A press on a card spreads ink from where it was pressed, over that card only, and the
// ink has faded 200 ms later; at rest no card has anything drawn over it.
TEST_F(LogViewScreenTest, APressedCardSpreadsInkThatFades) {
    store({{"c1", chat("2026-12-20T09:00:00Z",
                       {{"characterId", "mira"}, {"characterName", "Mira"}, {"last_message_preview", "a"}})},
           {"c2", chat("2026-12-19T09:00:00Z",
                       {{"characterId", "kit"}, {"characterName", "Kit"}, {"last_message_preview", "b"}})}});
    show();
    auto splashOf = [&](int n) {
        const auto found =
            harness.find(QString("logViewCard_%1").arg(n))->findChildren<QQuickItem *>("inkRippleSplash");
        return found.size() == 1 ? found.first() : nullptr;
    };
    ASSERT_NE(splashOf(0), nullptr);
    ASSERT_NE(splashOf(1), nullptr);
    EXPECT_FALSE(splashOf(0)->isVisible());
    EXPECT_FALSE(splashOf(1)->isVisible());
    QQuickItem *card = harness.find("logViewCard_1");
    const QPoint at = card->mapToScene(QPointF(card->width() / 3, card->height() / 2)).toPoint();
    QSignalSpy opened(harness.rootObject()->property("controller").value<QObject *>(),
                      SIGNAL(storyRequested(QVariantMap)));
    QTest::mousePress(harness.window(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(splashOf(1)->isVisible());
    EXPECT_FALSE(splashOf(0)->isVisible());
    // The press is given up (as when a scroll takes it), so the release opens nothing.
    QQuickItem *grabber = harness.window()->mouseGrabberItem();
    ASSERT_NE(grabber, nullptr);
    grabber->ungrabMouse();
    QTest::mouseRelease(harness.window(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(harness.waitUntil([&] { return !splashOf(1)->isVisible(); }, 1000));
    EXPECT_EQ(opened.count(), 0);
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

TEST_F(LogViewScreenTest, ALongPressOffersDeleteAndAConfirmedDeleteRemovesTheCard) {
    store({{"c1", chat("2026-12-20T09:00:00Z",
                       {{"characterId", "mira"}, {"characterName", "Mira"}, {"last_message_preview", "a"}})},
           {"c2", chat("2026-12-19T09:00:00Z",
                       {{"characterId", "kit"}, {"characterName", "Kit"}, {"last_message_preview", "b"}})}});
    show();
    ASSERT_TRUE(harness.isVisible("logViewCard_1"));
    QVariant ignored;
    QMetaObject::invokeMethod(harness.rootObject(), "dialogs", Q_RETURN_ARG(QVariant, ignored));
    QObject *sheets = ignored.value<QObject *>();
    ASSERT_NE(sheets, nullptr);
    QMetaObject::invokeMethod(sheets, "showChatCardActions", Q_ARG(QVariant, "c1"), Q_ARG(QVariant, "Mira"));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("logViewDeleteAction"); }));
    ASSERT_TRUE(harness.waitForRendering());
    test::shootLightAndDark(harness, "messages-actions", &clock);
    harness.click("logViewDeleteAction");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("logViewDeleteYes"); }));
    harness.click("logViewDeleteYes");
    ASSERT_TRUE(harness.waitUntil([&] {
        clock.runDue();
        return !StoragePrefs::readAllConversationsLocal(uid).contains("c1");
    }));
    const auto titlesShown = harness.findAll("logViewCardTitle");
    ASSERT_EQ(titlesShown.size(), 1);
    EXPECT_EQ(titlesShown[0]->property("text").toString(), "Kit");
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

// The list by the keys alone: Tab goes through the cards, each named and ringed, and
// Enter opens one; the menu key (or Shift+F10, or Delete) offers a card's actions with
// the keys on "Delete chat", Escape closes the sheet and its confirmation, and the keys
// are back on the card they left.
TEST_F(LogViewScreenTest, TheKeysOpenAChatAndReachItsActionsAndComeBackToTheCard) {
    store({{"c1", chat("2026-12-20T09:00:00Z",
                       {{"characterId", "mira"}, {"characterName", "Mira"}, {"last_message_preview", "a"}})},
           {"c2", chat("2026-12-19T09:00:00Z",
                       {{"characterId", "kit"}, {"characterName", "Kit"}, {"last_message_preview", "b"}})}});
    LogViewController *controller = show();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(harness.isVisible("logViewCard_1"));
    auto ringOn = [&](const QString &name) {
        QQuickItem *ring = harness.find(name)->findChild<QQuickItem *>("focusRing");
        return ring && ring->isVisible();
    };
    // From the page's refresh, Tab reaches the first card, then the second.
    harness.find("logViewRefresh")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness.window(), Qt::Key_Tab);
    QQuickItem *first = harness.find("logViewCardTap_0");
    ASSERT_TRUE(first->hasActiveFocus());
    EXPECT_TRUE(ringOn("logViewCardTap_0"));
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(first);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->role(), QAccessible::Button);
    EXPECT_EQ(reader->text(QAccessible::Name), "Mira");
    QTest::keyClick(harness.window(), Qt::Key_Tab);
    QQuickItem *second = harness.find("logViewCardTap_1");
    ASSERT_TRUE(second->hasActiveFocus());
    EXPECT_FALSE(ringOn("logViewCardTap_0"));
    EXPECT_TRUE(ringOn("logViewCardTap_1"));
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/messages-card-focus.png");
    QTest::keyClick(harness.window(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(first->hasActiveFocus()) << "Shift+Tab goes back";
    // The arrows go down and up the cards, and no further than the first.
    QTest::keyClick(harness.window(), Qt::Key_Down);
    ASSERT_TRUE(second->hasActiveFocus()) << "Down";
    QTest::keyClick(harness.window(), Qt::Key_Up);
    ASSERT_TRUE(first->hasActiveFocus()) << "Up";
    QTest::keyClick(harness.window(), Qt::Key_Up);
    ASSERT_TRUE(first->hasActiveFocus()) << "Up on the first card stays there";

    // Enter opens the story the card holds.
    QSignalSpy stories(controller, &LogViewController::storyRequested);
    QTest::keyClick(harness.window(), Qt::Key_Return);
    ASSERT_EQ(stories.count(), 1);
    EXPECT_EQ(stories[0][0].toMap().value("conversationId"), "c1");

    // Each of the keys that asks for a card's actions opens the sheet on "Delete chat";
    // Escape closes it and the keys are on the card again.
    struct Ask {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Ask &ask : {Ask{Qt::Key_Menu, Qt::NoModifier}, Ask{Qt::Key_F10, Qt::ShiftModifier},
                           Ask{Qt::Key_Delete, Qt::NoModifier}}) {
        SCOPED_TRACE(int(ask.key));
        second->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(harness.window(), ask.key, ask.modifiers);
        ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("logViewDeleteAction"); }));
        ASSERT_TRUE(harness.waitUntil([&] { return harness.find("logViewDeleteAction")->hasActiveFocus(); }));
        EXPECT_TRUE(ringOn("logViewDeleteAction"));
        QTest::keyClick(harness.window(), Qt::Key_Escape);
        ASSERT_TRUE(harness.waitUntil([&] { return !harness.isVisible("logViewDeleteAction"); }));
        ASSERT_TRUE(harness.waitUntil([&] { return second->hasActiveFocus(); }));
    }
    EXPECT_TRUE(StoragePrefs::readAllConversationsLocal(uid).contains("c2"));

    // Space on "Delete chat" asks to confirm, the keys on Cancel; Escape keeps the chat.
    QTest::keyClick(harness.window(), Qt::Key_Menu);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.find("logViewDeleteAction")->hasActiveFocus(); }));
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/messages-actions-focus.png");
    QTest::keyClick(harness.window(), Qt::Key_Space);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("logViewDeleteYes"); }));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.find("logViewDeleteCancel")->hasActiveFocus(); }));
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.isVisible("logViewDeleteYes"); }));
    ASSERT_TRUE(harness.waitUntil([&] { return second->hasActiveFocus(); }));
    EXPECT_TRUE(StoragePrefs::readAllConversationsLocal(uid).contains("c2"));

    // Again, and Tab then Space on Delete removes the chat.
    QTest::keyClick(harness.window(), Qt::Key_Menu);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.find("logViewDeleteAction")->hasActiveFocus(); }));
    QTest::keyClick(harness.window(), Qt::Key_Return);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.find("logViewDeleteCancel")->hasActiveFocus(); }));
    QTest::keyClick(harness.window(), Qt::Key_Tab);
    ASSERT_TRUE(harness.find("logViewDeleteYes")->hasActiveFocus()) << "Tab goes on to Delete";
    QTest::keyClick(harness.window(), Qt::Key_Space);
    ASSERT_TRUE(harness.waitUntil([&] {
        clock.runDue();
        return !StoragePrefs::readAllConversationsLocal(uid).contains("c2");
    }));
    EXPECT_TRUE(StoragePrefs::readAllConversationsLocal(uid).contains("c1"));
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

// With chats of two of the person's avatars, the filter chips by the keys: Tab from
// Refresh reaches "All", then the current avatar's chip, each a radio button named as
// it reads and ringed; Left and Right go between them; Space or Enter chooses one and
// the list shows that avatar's chats (and the story chats) only, or all of them again.
TEST_F(LogViewScreenTest, TheKeysWalkTheFilterChipsAndChoosingOneFiltersTheList) {
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "a1"}, {"name", "Nova"}}}});
    const auto home = Services::instance().put(std::make_shared<HomeController>(), {}, true);
    ASSERT_TRUE(run(home->getCurrentAvatar(true)).has_value());
    ASSERT_TRUE(home->hasCurrentAvatar());
    auto avatarChat = [&](const QString &updated, const QString &mine, const QString &myName, const QString &other,
                          const QString &preview) {
        return chat(updated, {{"type", "avatar"},
                              {"participants",
                               QVariantList{QVariantMap{{"userId", uid}, {"avatarId", mine}, {"avatarName", myName}},
                                            QVariantMap{{"userId", "u-" + other}, {"avatarName", other}}}},
                              {"last_message_preview", preview}});
    };
    store({{"av1", avatarChat("2026-12-21T10:00:00Z", "a1", "Nova", "Bo", "hi")},
           {"av2", avatarChat("2026-12-20T10:00:00Z", "a2", "Echo", "Cy", "yo")},
           {"c1", chat("2026-12-19T09:00:00Z",
                       {{"characterId", "mira"}, {"characterName", "Mira"}, {"last_message_preview", "a"}})}});
    LogViewController *controller = show();
    ASSERT_NE(controller, nullptr);
    auto shownTitles = [&] {
        QStringList out;
        for (QQuickItem *title : harness.findAll("logViewCardTitle"))
            if (test::QmlHarness::isEffectivelyVisible(title))
                out << title->property("text").toString();
        return out;
    };
    ASSERT_TRUE(harness.waitUntil([&] {
        clock.runDue();
        return harness.isVisible("logViewFilterBar") && shownTitles() == QStringList{"Bo", "Cy", "Mira"};
    })) << shownTitles().join(", ").toStdString();
    QQuickItem *all = harness.find("logViewFilterAllTap");
    QQuickItem *mine = harness.find("logViewFilterMineTap");
    auto reader = [](QQuickItem *item) { return QAccessible::queryAccessibleInterface(item); };

    harness.find("logViewRefresh")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness.window(), Qt::Key_Tab);
    ASSERT_TRUE(all->hasActiveFocus()) << "Tab goes from Refresh to the first chip";
    struct Chip {
        QQuickItem *item;
        const char *name;
    };
    for (const Chip &chip : {Chip{all, "All"}, Chip{mine, "Nova"}}) {
        SCOPED_TRACE(chip.name);
        chip.item->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_NE(reader(chip.item), nullptr);
        EXPECT_EQ(reader(chip.item)->role(), QAccessible::RadioButton);
        EXPECT_EQ(reader(chip.item)->text(QAccessible::Name), chip.name);
        EXPECT_GE(test::ringPixelsAround(harness, chip.item, harness.find("logViewTitle")),
                  int(chip.item->width() + chip.item->height()))
            << "a ring shows round the chip";
        ASSERT_TRUE(harness.waitForRendering());
        harness.screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) +
                           QStringLiteral("/messages-chip-%1-focus.png").arg(chip.name));
    }
    EXPECT_TRUE(reader(all)->state().checked);
    EXPECT_FALSE(reader(mine)->state().checked);
    all->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness.window(), Qt::Key_Tab);
    ASSERT_TRUE(mine->hasActiveFocus()) << "Tab goes on to the avatar's chip";
    QTest::keyClick(harness.window(), Qt::Key_Tab);
    ASSERT_TRUE(harness.find("logViewCardTap_0")->hasActiveFocus()) << "then to the first card";
    QTest::keyClick(harness.window(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(mine->hasActiveFocus()) << "Shift+Tab comes back";
    QTest::keyClick(harness.window(), Qt::Key_Left);
    ASSERT_TRUE(all->hasActiveFocus()) << "Left";
    QTest::keyClick(harness.window(), Qt::Key_Left);
    ASSERT_TRUE(all->hasActiveFocus()) << "Left on the first chip stays there";
    QTest::keyClick(harness.window(), Qt::Key_Right);
    ASSERT_TRUE(mine->hasActiveFocus()) << "Right";
    QTest::keyClick(harness.window(), Qt::Key_Right);
    ASSERT_TRUE(mine->hasActiveFocus()) << "Right on the last chip stays there";
    EXPECT_EQ(shownTitles(), (QStringList{"Bo", "Cy", "Mira"})) << "moving between the chips chooses nothing";

    // Space chooses the avatar: its chats and the story chats; the keys stay on the chip.
    QTest::keyClick(harness.window(), Qt::Key_Space);
    ASSERT_TRUE(harness.waitUntil([&] {
        return shownTitles() == QStringList{"Bo", "Mira"};
    })) << shownTitles().join(", ").toStdString();
    EXPECT_TRUE(reader(mine)->state().checked);
    EXPECT_FALSE(reader(all)->state().checked);
    EXPECT_TRUE(mine->hasActiveFocus());
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/messages-chip-chosen.png");
    // Enter on "All" shows every chat again.
    QTest::keyClick(harness.window(), Qt::Key_Left);
    ASSERT_TRUE(all->hasActiveFocus());
    QTest::keyClick(harness.window(), Qt::Key_Return);
    ASSERT_TRUE(harness.waitUntil([&] {
        return shownTitles() == QStringList{"Bo", "Cy", "Mira"};
    })) << shownTitles().join(", ").toStdString();
    EXPECT_TRUE(reader(all)->state().checked);
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

TEST_F(LogViewScreenTest, ComingBackToTheListReadsTheCountsAgain) {
    store({{"c1", chat("2026-12-20T09:00:00Z",
                       {{"characterId", "mira"}, {"characterName", "Mira"}, {"last_message_preview", "a"}})},
           {"c2", chat("2026-12-19T09:00:00Z",
                       {{"characterId", "kit"}, {"characterName", "Kit"}, {"last_message_preview", "b"}})}});
    put("users/" + uid + "/Conversations/c1", {{"characterId", "mira"}, {"unreadCount", 4}});
    auto *l = show();
    ASSERT_NE(l, nullptr);
    ASSERT_TRUE(harness.waitUntil([&] {
        clock.runDue();
        return l->listenersRunning() && l->unreadByConversation().value("c1") == 4;
    }));
    auto *root = qobject_cast<QQuickItem *>(harness.rootObject());
    QSignalSpy stories(l, &LogViewController::storyRequested);
    l->openRow("c2"); // a tap on Kit's card: its story screen over the list
    ASSERT_EQ(stories.count(), 1);
    root->setVisible(false);
    // Read away elsewhere: the listener keeps the old count of a removed document,
    // only a fresh read of the counts drops it.
    run(platform::Platform::instance().documents().remove(DocumentStore::doc("users/" + uid + "/Conversations/c1")));
    test::settle(200);
    EXPECT_EQ(l->unreadByConversation().value("c1"), 4);
    root->setVisible(true);
    ASSERT_TRUE(harness.waitUntil([&] {
        clock.runDue();
        return !l->unreadByConversation().contains("c1");
    }));
}

// An avatar chat of the person's avatar "mine" with Bo, and Mira's story chat with four unread.
class LogViewSwitchTest : public LogViewScreenTest {
protected:
    void SetUp() override {
        LogViewScreenTest::SetUp();
        // Reads that the test can hold open (a slow network).
        flaky = std::make_shared<FlakyReads>(
            std::make_shared<platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("switch_docs"))));
        platform::Platform::instance().setDocuments(flaky);
        store({{"av1", chat("2026-12-21T10:00:00Z",
                            {{"type", "avatar"},
                             {"participants",
                              QVariantList{QVariantMap{{"userId", uid}, {"avatarId", "mine"}, {"avatarName", "Mine"}},
                                           QVariantMap{{"userId", "u2"}, {"avatarName", "Bo"}}}},
                             {"last_message_preview", "hi"}})},
               {"c1", chat("2026-12-20T09:00:00Z",
                           {{"characterId", "mira"}, {"characterName", "Mira"}, {"last_message_preview", "a"}})}});
        put("users/" + uid + "/Conversations/c1", {{"characterId", "mira"}, {"unreadCount", 4}});
    }
    LogViewController *showCounting() {
        auto *l = show();
        EXPECT_TRUE(harness.waitUntil([&] {
            clock.runDue();
            return l && l->listenersRunning() && l->unreadByConversation().value("c1") == 4;
        }));
        return l;
    }
    // The list covered by what it opened and shown again, Mira's stored count gone
    // meanwhile: whether the list read the counts again on its return.
    bool countsReadOnReturn(LogViewController *l) {
        auto *root = qobject_cast<QQuickItem *>(harness.rootObject());
        root->setVisible(false);
        run(platform::Platform::instance().documents().remove(
            DocumentStore::doc("users/" + uid + "/Conversations/c1")));
        test::settle(200);
        EXPECT_EQ(l->unreadByConversation().value("c1"), 4) << "the listener keeps a removed document's count";
        root->setVisible(true);
        const bool read = harness.waitUntil(
            [&] {
                clock.runDue();
                return !l->unreadByConversation().contains("c1");
            },
            1500);
        put("users/" + uid + "/Conversations/c1", {{"characterId", "mira"}, {"unreadCount", 4}});
        EXPECT_TRUE(harness.waitUntil([&] {
            clock.runDue();
            return l->unreadByConversation().value("c1") == 4;
        }));
        return read;
    }
    std::shared_ptr<FlakyReads> flaky;
};

TEST_F(LogViewSwitchTest, ComingBackFromTheChatTheSwitchOpenedLeavesTheCountsATapsReturnReadsThem) {
    put("users/" + uid + "/avatars/mine", {{"name", "Mine"}, {"imageUrl", ""}});
    put("avatars/mine", {{"userId", uid}, {"name", "Mine"}});
    put("users/" + uid, {{"name", "Sam"}});
    auto *l = showCounting();
    ASSERT_NE(l, nullptr);
    QSignalSpy chats(l, &LogViewController::chatRequested);

    run(l->switchToAvatarAndNavigate("av1"));
    ASSERT_EQ(chats.count(), 1) << "the switch opened the chat";
    EXPECT_FALSE(countsReadOnReturn(l));

    // Now "mine" is the current avatar: a tap opens the same chat directly.
    l->openRow("av1");
    ASSERT_EQ(chats.count(), 2);
    EXPECT_TRUE(countsReadOnReturn(l));
    // Shown again without opening anything since: nothing read.
    EXPECT_FALSE(countsReadOnReturn(l));
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

TEST_F(LogViewSwitchTest, AFailedSwitchSaysSoOnlyWhileItsDialogIsStillShown) {
    // The avatar "mine" is not stored: the switch fails at its read.
    auto *l = show();
    ASSERT_NE(l, nullptr);
    QVariant ignored;
    QMetaObject::invokeMethod(harness.rootObject(), "dialogs", Q_RETURN_ARG(QVariant, ignored));
    QObject *dialogs = ignored.value<QObject *>();
    ASSERT_NE(dialogs, nullptr);
    QObject *dialog = harness.findObject("logViewMismatch");
    ASSERT_NE(dialog, nullptr);
    QSignalSpy snacks(l, &LogViewController::snack);
    const QString avatarPath = "users/" + uid + "/avatars/mine";
    for (const bool dismissed : {false, true}) {
        SCOPED_TRACE(dismissed ? "closed by a tap outside" : "still shown");
        const int readsBefore = int(flaky->reads.count(avatarPath));
        const qsizetype snacksBefore = snacks.count();
        const QVariant info = QVariantMap{
            {"key", "av1"}, {"avatarId", "mine"}, {"avatarName", "Mine"}, {"avatarImageUrl", ""}, {"otherName", "Bo"}};
        QMetaObject::invokeMethod(dialogs, "showAvatarMismatchDialog", Q_ARG(QVariant, info));
        ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("logViewSwitch"); }));
        Completer<> slow;
        flaky->hold = slow;
        harness.click("logViewSwitch");
        ASSERT_TRUE(harness.waitUntil([&] { return int(flaky->reads.count(avatarPath)) == readsBefore + 1; }));
        EXPECT_TRUE(harness.isVisible("logViewSwitching")) << "the spinner while the switch runs";
        if (dismissed)
            QMetaObject::invokeMethod(dialogs, "closeMismatch");
        flaky->hold.reset();
        slow.complete();
        if (!dismissed) {
            ASSERT_TRUE(harness.waitUntil([&] { return snacks.count() == snacksBefore + 1; }));
            EXPECT_EQ(snacks.last().at(0).toString(), "Failed to switch avatar. Please try again.");
            EXPECT_TRUE(snacks.last().at(2).toBool()) << "on red";
        } else {
            test::settle(300);
            EXPECT_EQ(snacks.count(), snacksBefore) << "the dialog had gone: nothing shown";
        }
        EXPECT_TRUE(harness.waitUntil([&] { return !dialog->property("visible").toBool(); }));
    }
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

TEST_F(LogViewScreenTest, AnEmptyStoreShowsTheEmptyState) {
    show();
    EXPECT_TRUE(harness.isVisible("logViewEmpty"));
    EXPECT_EQ(harness.text("logViewEmptyText"), "No chat history found");
    test::shootLightAndDark(harness, "messages-empty", &clock);
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

TEST_F(LogViewScreenTest, TheWorkspacesMessagesDestinationIsThisScreen) {
    EXPECT_EQ(AppNavigator::screenView("LogView"), "features/main/view/Journal/log_view/LogView.qml");
    DesktopShellController::resetForTests();
    DesktopSlots::instance().resetForTests();
    store({{"c1", chat("2026-12-20T09:00:00Z",
                       {{"characterId", "mira"}, {"characterName", "Mira"}, {"last_message_preview", "a"}})}});
    DesktopShellController::ensureRegistered().go(QmDest::messages);
    harness.setWindowSize(QSize(1280, 800));
    harness.loadInline("import QtQuick\nimport Quillmere\n"
                       "DesktopRoot { width: 1280; height: 800\n"
                       "  DesktopWorkspaceView { anchors.fill: parent } }");
    ASSERT_TRUE(harness.waitUntil([&] {
        clock.runDue();
        return harness.isVisible("logViewCard_0");
    }));
    QQuickItem *placeholder = harness.tryFind("destinationPlaceholder");
    EXPECT_TRUE(!placeholder || !test::QmlHarness::isEffectivelyVisible(placeholder));
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/messages-workspace.png");
    DesktopShellController::resetForTests();
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

} // namespace
} // namespace log_view_test
