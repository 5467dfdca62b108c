// The agent chat's history list: shown from the person's local copy at once, synced
// in the background at most every 20 s, filtered by source without specialist
// threads, paged with time cursors, and kept per account (gone at sign-out).

#include "services/agent/conversations/agent_chat_list_service.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/agent/conversations/agent_chat_storage_service.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;
using platform::DocumentStore;

namespace {

using Rows = QList<AgentChatConversation>;

QStringList idsOf(const Rows &rows) {
    QStringList ids;
    for (const auto &row : rows)
        ids << row.id;
    return ids;
}

class ChatListTest : public test::StoreTest {
protected:
    ChatListTest() { awaitOptions = test::AwaitOptions{10000, 0, 0}; }

    void SetUp() override { AgentChatListService::resetForTests(); }
    void TearDown() override {
        AgentChatListService::resetForTests();
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    // Each test has accounts of its own, so tests may share one store file.
    QString signIn(const QString &address) {
        return StoreTest::signIn(test::currentTestName().toLower() + QLatin1Char('.') + address);
    }
    void signOut() { run(platform::Platform::instance().auth().signOut()); }
    platform::PreferencesStore &prefs() { return platform::Platform::instance().preferences(); }

    // A stored conversation updated minutesAgo minutes before now.
    void store(const QString &uid, const QString &id, int minutesAgo, const QString &source = {},
               const QString &chatKind = {}) {
        const QDateTime at = clock.now().addSecs(-60LL * minutesAgo);
        QVariantMap doc{{"id", id},
                        {"title", QStringLiteral("Title ") + id},
                        {"createdAt", at.addSecs(-3600)},
                        {"updatedAt", at},
                        {"messageCount", 2},
                        {"lastMessagePreview", QStringLiteral("hello")},
                        {"lastMessageRole", QStringLiteral("assistant")},
                        {"source", source},
                        {"chatKind", chatKind},
                        {"visible", true}};
        run(platform::Platform::instance().documents().set(
            DocumentStore::doc(QStringLiteral("users/%1/conversations/%2").arg(uid, id)), doc));
    }
    AgentChatConversation row(const QString &uid, const QString &id, int minutesAgo, const QString &source = {},
                              const QString &chatKind = {}) {
        AgentChatConversation c;
        c.id = id;
        c.title = QStringLiteral("Cached ") + id;
        c.updatedAt = clock.now().addSecs(-60LL * minutesAgo);
        c.createdAt = c.updatedAt.addSecs(-3600);
        c.userId = uid;
        if (!source.isEmpty())
            c.source = source;
        if (!chatKind.isEmpty())
            c.chatKind = chatKind;
        return c;
    }
    static QByteArray jsonOf(const Rows &rows) {
        QVariantList list;
        for (const auto &r : rows)
            list << r.toJson();
        return json::encode(list);
    }
    // The account's copy as the list keeps it: sealed.
    void putCache(const QString &uid, const Rows &rows) {
        EXPECT_TRUE(run(AgentChatListService::unlockCache()));
        prefs().setString(AgentChatListService::cacheKey(uid), AgentChatListService::sealedCopy(uid, jsonOf(rows)));
    }
    QStringList cachedIds(const QString &uid) {
        const auto text = prefs().getString(AgentChatListService::cacheKey(uid));
        QStringList ids;
        if (!text)
            return ids;
        EXPECT_TRUE(text->startsWith("sealed:1:")) << "the copy is kept sealed";
        const std::optional<QByteArray> plain = AgentChatListService::openedCopy(uid, *text);
        EXPECT_TRUE(plain) << "the copy opens";
        for (const QVariant &item : json::decode(plain.value_or(QByteArray())).value_or(QVariant()).toList())
            ids << item.toMap().value("id").toString();
        return ids;
    }
};

TEST_F(ChatListTest, ShowsTheCachedRowsAtOnceAndTheSyncedPageLater) {
    const QString uid = signIn(QStringLiteral("list@example.com"));
    Rows cached;
    for (int i = 0; i < 15; ++i)
        cached << row(uid, QStringLiteral("chat_c%1").arg(i, 2, 10, QLatin1Char('0')), i, i % 5 == 4 ? "web" : "");
    cached << row(uid, QStringLiteral("chat_spec"), 0, {}, QStringLiteral("specialist"));
    putCache(uid, cached);
    for (int i = 0; i < 22; ++i)
        store(uid, QStringLiteral("chat_s%1").arg(i, 2, 10, QLatin1Char('0')), 100 + i, i == 1 ? "cloud" : "",
              i == 0 ? QStringLiteral("specialist") : QString());

    std::optional<Rows> synced;
    const Rows shown = run(AgentChatListService::loadConversations(false, 11, QStringLiteral("cloud"),
                                                                   [&synced](const Rows &rows) { synced = rows; }));

    // The 11 newest cloud rows of the copy, without the specialist and web rows.
    EXPECT_EQ(idsOf(shown), (QStringList{"chat_c00", "chat_c01", "chat_c02", "chat_c03", "chat_c05", "chat_c06",
                                         "chat_c07", "chat_c08", "chat_c10", "chat_c11", "chat_c12"}));
    EXPECT_FALSE(synced);
    ASSERT_TRUE(test::waitUntil([&] { return synced.has_value(); }));
    QStringList expected;
    for (int i = 1; i <= 11; ++i)
        expected << QStringLiteral("chat_s%1").arg(i, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(idsOf(*synced), expected);
    // The copy now holds the whole page of 20, specialist thread included.
    const QStringList copy = cachedIds(uid);
    EXPECT_EQ(copy.size(), 20);
    EXPECT_TRUE(copy.contains("chat_s00"));
    EXPECT_TRUE(AgentChatListService::lastSyncWasFull());
    EXPECT_TRUE(prefs().getString(AgentChatListService::lastSyncKey(uid)).has_value());
}

TEST_F(ChatListTest, ASyncRestsTwentySecondsAfterItFinished) {
    const QString uid = signIn(QStringLiteral("list@example.com"));
    putCache(uid, {row(uid, "chat_a", 1)});
    store(uid, "chat_b", 2);
    std::optional<Rows> got;
    auto listener = [&got](const Rows &rows) { got = rows; };

    run(AgentChatListService::loadConversations(false, 11, QStringLiteral("cloud"), listener));
    ASSERT_TRUE(test::waitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(idsOf(*got), QStringList{"chat_b"});
    EXPECT_FALSE(AgentChatListService::lastSyncWasFull());

    // A newer conversation arrives; 5 s later the list answers from the copy.
    store(uid, "chat_new", 0);
    clock.advance(5000);
    got.reset();
    run(AgentChatListService::loadConversations(false, 11, QStringLiteral("cloud"), listener));
    ASSERT_TRUE(test::waitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(idsOf(*got), QStringList{"chat_b"});

    // After the rest, the store is read again.
    clock.advance(15000);
    got.reset();
    run(AgentChatListService::loadConversations(false, 11, QStringLiteral("cloud"), listener));
    ASSERT_TRUE(test::waitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(idsOf(*got), (QStringList{"chat_new", "chat_b"}));
}

TEST_F(ChatListTest, AForcedRefreshKeepsOnlyTheShownRows) {
    const QString uid = signIn(QStringLiteral("list@example.com"));
    putCache(uid, {row(uid, "chat_old", 1)});
    store(uid, "chat_1", 1);
    store(uid, "chat_2", 2, QStringLiteral("web"));
    store(uid, "chat_3", 3, {}, QStringLiteral("specialist"));
    store(uid, "chat_4", 4, QStringLiteral("cloud"));
    bool called = false;
    const Rows shown = run(AgentChatListService::loadConversations(true, 10, QStringLiteral("cloud"),
                                                                   [&called](const Rows &) { called = true; }));
    EXPECT_EQ(idsOf(shown), (QStringList{"chat_1", "chat_4"}));
    EXPECT_EQ(cachedIds(uid), (QStringList{"chat_1", "chat_4"}));
    ASSERT_TRUE(test::settle());
    EXPECT_FALSE(called);

    const Rows web = run(AgentChatListService::loadConversations(true, 10, QStringLiteral("web")));
    EXPECT_EQ(idsOf(web), QStringList{"chat_2"});
    const Rows all = run(AgentChatListService::loadConversations(true, 10));
    EXPECT_EQ(idsOf(all), (QStringList{"chat_1", "chat_2", "chat_4"}));
}

TEST_F(ChatListTest, SourceFilterRules) {
    struct Case {
        std::optional<QString> filter;
        std::optional<QString> source;
        bool kept;
    };
    const QList<Case> cases = {
        {QStringLiteral("cloud"), std::nullopt, true},
        {QStringLiteral("cloud"), QString(), true},
        {QStringLiteral("cloud"), QStringLiteral("cloud"), true},
        {QStringLiteral("cloud"), QStringLiteral("web"), false},
        {QStringLiteral("web"), QStringLiteral("web"), true},
        {QStringLiteral("web"), std::nullopt, false},
        {QStringLiteral("web"), QStringLiteral("Web"), false},
        {std::nullopt, QStringLiteral("anything"), true},
        {std::nullopt, std::nullopt, true},
    };
    for (const auto &c : cases) {
        AgentChatConversation conversation;
        conversation.source = c.source;
        EXPECT_EQ(AgentChatListService::matchesSourceFilter(conversation, c.filter), c.kept)
            << c.filter.value_or("<none>").toStdString() << " / " << c.source.value_or("<none>").toStdString();
    }
}

TEST_F(ChatListTest, SignedOutTheListIsEmpty) {
    EXPECT_TRUE(run(AgentChatListService::loadConversations(false, 11)).isEmpty());
    EXPECT_TRUE(run(AgentChatListService::getConversationsPage(11, "chat_1", clock.now())).isEmpty());
}

TEST_F(ChatListTest, TheLocalCopyBelongsToOneAccountAndGoesAtSignOut) {
    // A copy left by an older version for whoever was signed in.
    prefs().setString(QStringLiteral("agent_chats_cache"), QStringLiteral("[]"));
    const QString ada = signIn(QStringLiteral("ada@example.com"));
    store(ada, "chat_ada", 1);
    EXPECT_EQ(idsOf(run(AgentChatListService::loadConversations(false, 11))), QStringList{"chat_ada"});
    EXPECT_EQ(cachedIds(ada), QStringList{"chat_ada"});

    signOut();
    EXPECT_FALSE(prefs().containsKey(AgentChatListService::cacheKey(ada)));
    EXPECT_FALSE(prefs().containsKey(AgentChatListService::lastSyncKey(ada)));
    EXPECT_FALSE(prefs().containsKey(QStringLiteral("agent_chats_cache")));

    const QString bob = signIn(QStringLiteral("bob@example.com"));
    ASSERT_NE(ada, bob);
    std::optional<Rows> synced;
    const Rows shown =
        run(AgentChatListService::loadConversations(false, 11, std::nullopt, [&synced](const Rows &r) { synced = r; }));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(cachedIds(bob).isEmpty());
    ASSERT_TRUE(test::settle());
    EXPECT_FALSE(synced);
}

TEST_F(ChatListTest, PagingContinuesAfterTheLastShownRow) {
    const QString uid = signIn(QStringLiteral("list@example.com"));
    for (int i = 0; i < 25; ++i)
        store(uid, QStringLiteral("chat_p%1").arg(i, 2, 10, QLatin1Char('0')), i, i == 12 ? "web" : "",
              i == 13 ? QStringLiteral("specialist") : QString());
    const Rows first = run(AgentChatListService::loadConversations(true, 11));
    ASSERT_EQ(first.size(), 11);
    const auto last = AgentChatListService::getLastDocumentId(first);
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, QStringLiteral("chat_p10"));
    EXPECT_FALSE(AgentChatListService::getLastDocumentId({}));

    // The cursor of the last shown id wins over the time passed in.
    const Rows next = run(AgentChatListService::getConversationsPage(11, *last, clock.now().addYears(-1)));
    QStringList expected{"chat_p11"};
    for (int i = 14; i <= 23; ++i)
        expected << QStringLiteral("chat_p%1").arg(i);
    EXPECT_EQ(idsOf(next), expected);

    // An id never listed uses the time passed in.
    const Rows byTime =
        run(AgentChatListService::getConversationsPage(2, "chat_unknown", clock.now().addSecs(-60 * 20 - 30)));
    EXPECT_EQ(idsOf(byTime), (QStringList{"chat_p21", "chat_p22"}));
}

TEST_F(ChatListTest, PagingOverSpecialistThreadsStopsAfterSixLoads) {
    const QString uid = signIn(QStringLiteral("list@example.com"));
    for (int i = 0; i < 35; ++i)
        store(uid, QStringLiteral("chat_x%1").arg(i, 2, 10, QLatin1Char('0')), i + 1, {}, QStringLiteral("specialist"));
    // A cloud row older than all of them, reached only by a seventh load.
    store(uid, "chat_far", 60);
    EXPECT_TRUE(run(AgentChatListService::getConversationsPage(5, "chat_none", clock.now())).isEmpty());
    // With room for more loads the same walk finds it.
    EXPECT_EQ(idsOf(run(AgentChatListService::getConversationsPage(10, "chat_none", clock.now()))),
              QStringList{"chat_far"});
}

TEST_F(ChatListTest, ForgettingAndClearingTheCopy) {
    const QString uid = signIn(QStringLiteral("list@example.com"));
    putCache(uid, {row(uid, "chat_1", 1), row(uid, "chat_2", 2)});
    AgentChatListService::forgetCachedConversation(QStringLiteral("chat_9"));
    EXPECT_EQ(cachedIds(uid), (QStringList{"chat_1", "chat_2"}));
    AgentChatListService::forgetCachedConversation(QStringLiteral("chat_1"));
    EXPECT_EQ(cachedIds(uid), QStringList{"chat_2"});

    prefs().setString(AgentChatListService::cacheKey(uid), QStringLiteral("{\"not\":\"a list\"}"));
    AgentChatListService::forgetCachedConversation(QStringLiteral("chat_2"));
    EXPECT_EQ(prefs().getString(AgentChatListService::cacheKey(uid)), QStringLiteral("{\"not\":\"a list\"}"));
    // An unreadable copy lists as empty and the store is read instead.
    store(uid, "chat_s", 1);
    EXPECT_EQ(idsOf(run(AgentChatListService::loadConversations(false, 11))), QStringList{"chat_s"});

    AgentChatListService::clearCache();
    EXPECT_FALSE(prefs().containsKey(AgentChatListService::cacheKey(uid)));
    EXPECT_FALSE(prefs().containsKey(AgentChatListService::lastSyncKey(uid)));
}

// The account's end clears the copy through the storage service: the person's own and
// the one older versions shared, while another account's stays until nobody is
// signed in (then every copy goes).
TEST_F(ChatListTest, TheStorageServiceClearsTheListsCopy) {
    const QString uid = signIn(QStringLiteral("gone@example.com"));
    putCache(uid, {row(uid, "chat_1", 1)});
    prefs().setString(AgentChatListService::lastSyncKey(uid), QStringLiteral("1"));
    prefs().setString(QStringLiteral("agent_chats_cache"), QStringLiteral("[]"));
    prefs().setString(QStringLiteral("agent_chats_last_sync"), QStringLiteral("1"));
    const QString other = QStringLiteral("someone-else");
    prefs().setString(AgentChatListService::cacheKey(other), QStringLiteral("[]"));

    AgentChatStorageService::clearCache();
    EXPECT_FALSE(prefs().containsKey(AgentChatListService::cacheKey(uid)));
    EXPECT_FALSE(prefs().containsKey(AgentChatListService::lastSyncKey(uid)));
    EXPECT_FALSE(prefs().containsKey(QStringLiteral("agent_chats_cache")));
    EXPECT_FALSE(prefs().containsKey(QStringLiteral("agent_chats_last_sync")));
    EXPECT_TRUE(prefs().containsKey(AgentChatListService::cacheKey(other)));

    signOut();
    prefs().setString(AgentChatListService::cacheKey(other), QStringLiteral("[]"));
    AgentChatStorageService::clearCache();
    EXPECT_FALSE(prefs().containsKey(AgentChatListService::cacheKey(other)));
}

// The copy holds titles and previews: sealed at rest under the documents' key, bound to
// its account's preferences key, and an older version's plain copy is sealed once read.
TEST_F(ChatListTest, TheLocalCopyIsSealedAtRest) {
    const QString uid = signIn(QStringLiteral("sealed@example.com"));
    store(uid, "chat_secret_plans", 1);
    EXPECT_EQ(idsOf(run(AgentChatListService::loadConversations(false, 11))), QStringList{"chat_secret_plans"});
    const QString stored = prefs().getString(AgentChatListService::cacheKey(uid)).value_or(QString());
    EXPECT_TRUE(stored.startsWith("sealed:1:")) << stored.toStdString();
    EXPECT_FALSE(stored.contains("chat_secret_plans"));
    EXPECT_FALSE(stored.contains("Title"));
    EXPECT_EQ(cachedIds(uid), QStringList{"chat_secret_plans"});

    // The same bytes under another account's key, or changed in one place, do not open.
    const QString other = QStringLiteral("someone_else");
    EXPECT_FALSE(AgentChatListService::openedCopy(other, stored));
    QString changed = stored;
    changed[changed.size() - 5] = changed[changed.size() - 5] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    EXPECT_FALSE(AgentChatListService::openedCopy(uid, changed));
    // A copy that does not open lists as empty and the store is read instead.
    prefs().setString(AgentChatListService::cacheKey(uid), changed);
    store(uid, "chat_after", 0);
    EXPECT_EQ(idsOf(run(AgentChatListService::loadConversations(false, 11))),
              (QStringList{"chat_after", "chat_secret_plans"}));
    EXPECT_EQ(cachedIds(uid), (QStringList{"chat_after", "chat_secret_plans"}));

    // An older version's plain copy is shown and sealed in place.
    prefs().setString(AgentChatListService::cacheKey(uid), QString::fromUtf8(jsonOf({row(uid, "chat_plain", 3)})));
    EXPECT_EQ(idsOf(run(AgentChatListService::loadConversations(false, 11))), QStringList{"chat_plain"});
    EXPECT_EQ(cachedIds(uid), QStringList{"chat_plain"});
    ASSERT_TRUE(test::settle());
}

TEST_F(ChatListTest, SavedConversationsMergeIntoTheirOwnersCopy) {
    const QString uid = signIn(QStringLiteral("list@example.com"));
    putCache(uid, {row(uid, "chat_1", 10), row(uid, "chat_2", 20)});
    AgentChatConversation updated = row(uid, "chat_2", 0);
    updated.title = QStringLiteral("Renamed");
    AgentChatListService::mergeSaved(updated);
    EXPECT_EQ(cachedIds(uid), (QStringList{"chat_2", "chat_1"}));
    AgentChatListService::mergeSaved(row(QStringLiteral("someone_else"), "chat_3", 0));
    EXPECT_EQ(cachedIds(uid), (QStringList{"chat_2", "chat_1"}));
}

TEST_F(ChatListTest, TheCopyOfASavedConversationHoldsItsRowNotItsWords) {
    const QString uid = signIn(QStringLiteral("list@example.com"));
    putCache(uid, {row(uid, "chat_1", 10)});
    AgentChatConversation saved = row(uid, "chat_2", 0);
    AgentChatMessage question;
    question.id = QStringLiteral("u1");
    question.role = QStringLiteral("user");
    question.content = QStringLiteral("Tell me everything");
    question.timestamp = clock.now();
    AgentChatMessage answer = question;
    answer.id = QStringLiteral("a1");
    answer.role = QStringLiteral("assistant");
    answer.content = QStringLiteral("A long answer. ").repeated(100'000);
    saved.messages = {question, answer};
    AgentChatListService::mergeSaved(saved);

    const auto text = prefs().getString(AgentChatListService::cacheKey(uid));
    ASSERT_TRUE(text);
    // The words are the store's: the copy stays the size of a few rows.
    EXPECT_LT(text->size(), 8 * 1024);
    const Rows listed = run(AgentChatListService::loadConversations(false, 11));
    ASSERT_EQ(idsOf(listed), (QStringList{"chat_2", "chat_1"}));
    EXPECT_TRUE(listed.first().messages.isEmpty());
    EXPECT_EQ(listed.first().lastMessagePreview.value_or(QString()), answer.content.left(300));
    EXPECT_EQ(listed.first().messageCount.value_or(-1), 2);
    EXPECT_EQ(listed.first().title, saved.title);
}

TEST_F(ChatListTest, ASavedConversationAndItsStoredFormAreOneEntry) {
    const QString uid = signIn(QStringLiteral("list@example.com"));
    const QString app = QStringLiteral("chat_8232774399999");
    const QString stored = QStringLiteral("c_legacy_") + app;
    putCache(uid, {row(uid, stored, 10), row(uid, "chat_2", 20)});
    AgentChatListService::mergeSaved(row(uid, app, 0));
    EXPECT_EQ(cachedIds(uid), (QStringList{app, "chat_2"}));
    AgentChatListService::forgetCachedConversation(stored);
    EXPECT_EQ(cachedIds(uid), QStringList{"chat_2"});
}

TEST_F(ChatListTest, ASaveThroughTheStorageServiceReachesTheCopy) {
    const QString uid = signIn(QStringLiteral("list@example.com"));
    AgentChatListService::install();
    AgentChatConversation conversation = row(uid, QStringLiteral("draft-1"), 0);
    AgentChatMessage hello;
    hello.id = QStringLiteral("u1");
    hello.role = QStringLiteral("user");
    hello.content = QStringLiteral("hello there");
    hello.timestamp = clock.now();
    conversation.messages = {hello};
    ASSERT_TRUE(run(AgentChatStorageService::saveConversation(conversation)));
    const QStringList ids = cachedIds(uid);
    ASSERT_EQ(ids.size(), 1);
    EXPECT_TRUE(ids[0].startsWith(QStringLiteral("chat_")));
    EXPECT_NE(ids[0], QStringLiteral("draft-1"));
}

} // namespace
