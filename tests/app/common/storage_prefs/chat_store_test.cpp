#include "common/storage_prefs/chat_store.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "models/chat_message.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "support/await.h"
#include "support/test_accounts.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sp = qm::StoragePrefs;
using qm::platform::DocumentReference;
using qm::platform::Platform;

namespace {

const QString kUid = QStringLiteral("u1");

qm::platform::PreferencesStore &prefs() { return Platform::instance().preferences(); }

void put(const QString &path, const QVariantMap &data) {
    qm::test::await(Platform::instance().documents().set(DocumentReference(path), data));
}

QVariantMap read(const QString &path) {
    return qm::test::await(Platform::instance().documents().get(DocumentReference(path))).data;
}

int countDocs(const QString &collection) {
    return qm::test::await(Platform::instance().documents().query(qm::platform::CollectionReference(collection)))
        .size();
}

QString convPath(const QString &cid) { return QStringLiteral("users/%1/Conversations/%2").arg(kUid, cid); }

QDateTime at(const QString &iso) { return QDateTime::fromString(iso, Qt::ISODate); }

// The network test answers what the fixture says, optionally after a gate opens.
struct NetworkFixture : ::testing::Test {
    QTemporaryDir dir;
    qm::test::VirtualClock clock;
    qm::ScopedClock use{&clock};
    bool online = true;
    int checks = 0;
    std::optional<qm::Completer<void>> gate;

    void SetUp() override {
        // Stores of the case's own: nothing of an earlier case is there.
        Platform::instance().setDocuments(
            std::make_shared<qm::platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("docs"))));
        Platform::instance().setPreferences(
            std::make_shared<qm::platform::FilePreferencesStore>(dir.filePath(QStringLiteral("prefs"))));
        sp::setChatNetworkCheck([this]() -> QCoro::Task<bool> {
            ++checks;
            if (gate) {
                const qm::Completer<void> wait = *gate;
                co_await wait;
            }
            co_return online;
        });
    }
    void TearDown() override {
        sp::setChatNetworkCheck({});
        Platform::instance().reset();
    }

    QVariantList localMessages(const QString &cid) {
        return sp::readAllConversationsLocal(kUid).value(cid).toMap().value("messages").toList();
    }
};

using ChatStoreTest = NetworkFixture;

} // namespace

TEST(ChatStoreLocalTest, ReadingTheLocalValueToleratesBadValues) {
    struct Case {
        const char *name;
        std::function<void()> store;
        QVariantMap expected;
    };
    const QList<Case> cases{
        {"missing", [] { prefs().remove("local_chats_u1"); }, {}},
        {"not json", [] { prefs().setString("local_chats_u1", "{not json"); }, {}},
        {"a list", [] { prefs().setString("local_chats_u1", "[1,2]"); }, {}},
        {"a number kind", [] { prefs().setInt("local_chats_u1", 5); }, {}},
        {"an object",
         [] { prefs().setString("local_chats_u1", R"({"c1":{"title":"Chat"}})"); },
         {{"c1", QVariantMap{{"title", "Chat"}}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.store();
        EXPECT_EQ(sp::readAllConversationsLocal(kUid), c.expected);
    }
}

TEST(ChatStoreLocalTest, SavingCleansTimesAndKeepsAccountsApart) {
    const QDateTime when = at("2026-03-04T05:06:07.089Z");
    sp::saveAllConversationsLocal({{"c1", QVariantMap{{"created_at", when}, {"messages", QVariantList{}}}}}, "a");
    sp::saveAllConversationsLocal({{"c2", QVariantMap{}}}, "b");
    const QVariantMap a = sp::readAllConversationsLocal("a");
    EXPECT_EQ(a.value("c1").toMap().value("created_at"), qm::chatTimeText(when));
    EXPECT_EQ(sp::readAllConversationsLocal("b").keys(), QStringList{"c2"});
    sp::flushConversationsLocal("a");
    EXPECT_TRUE(prefs().containsKey("local_chats_a"));
}

TEST(ChatStoreLocalTest, SanitizeKeepsTheShapeAndTurnsTimesIntoText) {
    const QDateTime t1 = at("2026-01-02T03:04:05Z");
    const QDateTime t2 = at("2026-01-03T03:04:05Z");
    const QVariantMap input{{"list", QVariantList{QVariantMap{{"at", t1}, {"n", 3}}, QVariantMap{{"at", t2}}}},
                            {"nothing", QVariant()},
                            {"flag", true},
                            {"inc", qm::platform::FieldValue::increment(1)}};
    const QVariantMap out = sp::sanitizeFirestoreData(input).toMap();
    const QVariantList list = out.value("list").toList();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].toMap().value("at"), qm::chatTimeText(t1));
    EXPECT_EQ(list[0].toMap().value("n"), 3);
    EXPECT_EQ(list[1].toMap().value("at"), qm::chatTimeText(t2));
    EXPECT_TRUE(out.contains("nothing"));
    EXPECT_TRUE(out.value("nothing").isNull());
    EXPECT_EQ(out.value("flag"), true);
    EXPECT_NE(qm::platform::FieldValue::from(out.value("inc")), nullptr);
}

TEST(ChatStoreLocalTest, UnionByIdKeepsTheFirstOfEachIdInOrder) {
    const QList<QList<QString>> lists{{"a1", "b1"}, {"b2", "c1"}, {"a3"}};
    const auto merged = sp::unionById(lists, [](const QString &s) { return s.left(1); });
    EXPECT_EQ(merged, (QList<QString>{"a1", "b1", "c1"}));
}

TEST(ChatStoreLocalTest, StoryThreadsAndPreviews) {
    struct Case {
        QVariantMap doc;
        bool story;
    };
    const QList<Case> cases{
        {{{"type", "character"}}, true},
        {{{"type", "scenario"}}, true},
        {{{"type", "avatar"}, {"characterId", "x"}}, false},
        {{{"type", "chat"}, {"scenarioId", "s"}}, true},
        {{{"scenarioId", "s"}}, true},
        {{{"type", "chat"}, {"characterId", ""}}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sp::isStoryThread(c.doc), c.story) << qm::json::encode(c.doc).toStdString();
    EXPECT_EQ(sp::messagePreview(QString(50, 'x')), QString(50, 'x'));
    EXPECT_EQ(sp::messagePreview(QString(51, 'x')), QString(47, 'x') + "...");
    EXPECT_EQ(sp::chatWatermarkKey("u"), "chat_sync_watermark_u");
    EXPECT_EQ(sp::chatSyncKey("u"), "last_chat_sync_u");
}

TEST_F(ChatStoreTest, AddingOfflineChangesOnlyTheLocalValue) {
    online = false;
    const QVariantMap message{{"content", "hello"}, {"role", "user"}, {"time", "2026-01-01T10:00:00.000"}};
    qm::test::await(sp::addMessageToConversation("c1", message, kUid), &clock);
    const QVariantMap entry = sp::readAllConversationsLocal(kUid).value("c1").toMap();
    EXPECT_EQ(entry.value("conversationId"), "c1");
    EXPECT_EQ(entry.value("messages").toList(), QVariantList{message});
    EXPECT_EQ(entry.value("lastUpdated"), qm::isoString(clock.now()));
    EXPECT_FALSE(read(convPath("c1")).contains("conversationId"));
}

TEST_F(ChatStoreTest, AddingWritesLocallyThenTheCloudAndSkipsDuplicates) {
    sp::saveAllConversationsLocal({{"c1", QVariantMap{{"conversationId", "c1"},
                                                      {"title", "Luna"},
                                                      {"characterImageUrl", "https://img/luna.png"},
                                                      {"scenarioImageUrl", ""},
                                                      {"messages", QVariantList{}}}}},
                                  kUid);
    const QString longText(51, 'a');
    const QVariantMap message{
        {"content", longText}, {"role", "assistant"}, {"time", "2026-01-01T10:00:00.000"}, {"sender_id", "assistant"}};
    qm::test::await(sp::addMessageToConversation("c1", message, kUid), &clock);
    clock.advance(1000);
    qm::test::await(sp::addMessageToConversation("c1", message, kUid), &clock);

    EXPECT_EQ(localMessages("c1").size(), 1);
    const QVariantMap doc = read(convPath("c1"));
    EXPECT_EQ(doc.value("conversationId"), "c1");
    EXPECT_EQ(doc.value("characterName"), "Luna");
    EXPECT_EQ(doc.value("characterImageUrl"), "https://img/luna.png");
    EXPECT_FALSE(doc.contains("scenarioImageUrl"));
    EXPECT_TRUE(doc.contains("characterId"));
    EXPECT_TRUE(doc.value("characterId").isNull());
    EXPECT_EQ(doc.value("last_message"), "assistant");
    EXPECT_EQ(doc.value("last_message_preview"), QString(47, 'a') + "...");
    EXPECT_EQ(doc.value("messageCount").toLongLong(), 2) << "the count grows also when the cloud held the message";
    EXPECT_EQ(doc.value("updated_at").typeId(), QMetaType::QDateTime);

    const auto messages = qm::test::await(
        Platform::instance().documents().query(qm::platform::CollectionReference(convPath("c1") + "/Messages")));
    ASSERT_EQ(messages.size(), 1);
    const QVariantMap stored = messages.documents[0].data;
    EXPECT_EQ(stored.value("content"), longText);
    EXPECT_EQ(stored.value("sender_id"), "assistant");
    EXPECT_EQ(stored.value("sender_display_name"), "");
    EXPECT_EQ(stored.value("timestamp").typeId(), QMetaType::QDateTime);
}

TEST_F(ChatStoreTest, WritersOfOneAccountWaitForTheLockHolder) {
    auto lock = qm::test::await(sp::lockLocalChats(kUid));
    bool done = false;
    auto add = [&]() -> QCoro::Task<void> {
        const QVariantMap message{{"content", "x"}, {"role", "user"}, {"time", "t"}};
        co_await sp::addMessageToConversation("c1", message, kUid);
        done = true;
    };
    online = false;
    qm::spawn(add());
    QCoreApplication::processEvents();
    EXPECT_TRUE(localMessages("c1").isEmpty());
    // The lock holder's own change is kept, then the waiting writer adds its message.
    sp::saveAllConversationsLocal({{"c0", QVariantMap{{"title", "kept"}}}}, kUid);
    lock.release();
    ASSERT_TRUE(qm::test::waitUntil([&] { return done; }));
    const QVariantMap all = sp::readAllConversationsLocal(kUid);
    EXPECT_TRUE(all.contains("c0"));
    EXPECT_EQ(localMessages("c1").size(), 1);
}

TEST_F(ChatStoreTest, FirstPullReadsEverythingAndStoresTheWatermark) {
    put(convPath("c1"), {{"type", "chat"}, {"title", "One"}, {"updated_at", at("2026-01-01T08:00:00Z")}});
    put(convPath("c2"), {{"type", "chat"}, {"title", "Two"}, {"updated_at", at("2026-01-01T09:00:00Z")}});
    put(convPath("c1") + "/Messages/m1", {{"content", "hi"},
                                          {"role", "user"},
                                          {"time", "2026-01-01T07:00:00.000"},
                                          {"timestamp", at("2026-01-01T07:00:00Z")}});

    qm::test::await(sp::sync_conversations(false, kUid), &clock);

    const QVariantMap local = sp::readAllConversationsLocal(kUid);
    EXPECT_EQ(local.keys(), (QStringList{"c1", "c2"}));
    const QVariantMap c1 = local.value("c1").toMap();
    EXPECT_EQ(c1.value("title"), "One");
    EXPECT_EQ(c1.value("remoteSyncedAt"), qm::chatTimeText(at("2026-01-01T08:00:00Z")));
    EXPECT_EQ(c1.value("lastUpdated"), qm::chatTimeText(at("2026-01-01T08:00:00Z")));
    ASSERT_EQ(c1.value("messages").toList().size(), 1);
    EXPECT_EQ(c1.value("messages").toList()[0].toMap().value("timestamp"),
              qm::chatTimeText(at("2026-01-01T07:00:00Z")));
    EXPECT_EQ(prefs().getInt("chat_sync_watermark_u1"), at("2026-01-01T09:00:00Z").toMSecsSinceEpoch());
    EXPECT_EQ(prefs().getString("last_chat_sync_u1"), qm::chatTimeText(clock.now()));

    // The next pull asks only for documents changed after the watermark minus two minutes.
    put(convPath("c1"), {{"type", "chat"}, {"title", "One renamed"}, {"updated_at", at("2026-01-01T08:57:00Z")}});
    put(convPath("c2"), {{"type", "chat"}, {"title", "Two renamed"}, {"updated_at", at("2026-01-01T09:10:00Z")}});
    put(convPath("c3"), {{"type", "chat"}, {"title", "Three"}, {"updated_at", at("2026-01-01T08:59:00Z")}});
    qm::test::await(sp::sync_conversations(true, kUid), &clock);
    const QVariantMap after = sp::readAllConversationsLocal(kUid);
    EXPECT_EQ(after.value("c1").toMap().value("title"), "One");
    EXPECT_EQ(after.value("c2").toMap().value("title"), "Two renamed");
    EXPECT_EQ(after.value("c3").toMap().value("title"), "Three");
    EXPECT_EQ(prefs().getInt("chat_sync_watermark_u1"), at("2026-01-01T09:10:00Z").toMSecsSinceEpoch());
}

TEST_F(ChatStoreTest, WatermarkPullsPageThroughFullPages) {
    for (int total : {200, 201}) {
        SCOPED_TRACE(total);
        const QString uid = QStringLiteral("page%1").arg(total);
        prefs().setInt("chat_sync_watermark_" + uid, at("2026-01-01T00:00:00Z").toMSecsSinceEpoch());
        auto batch = Platform::instance().documents().batch();
        for (int i = 0; i < total; ++i) {
            batch.set(
                DocumentReference(QStringLiteral("users/%1/Conversations/c%2").arg(uid).arg(i, 3, 10, QChar('0'))),
                {{"type", "character"}, {"updated_at", at("2026-01-01T01:00:00Z").addSecs(i)}});
        }
        qm::test::await(batch.commit());
        qm::test::await(sp::sync_conversations(true, uid), &clock);
        EXPECT_EQ(sp::readAllConversationsLocal(uid).size(), total);
        EXPECT_EQ(prefs().getInt("chat_sync_watermark_" + uid),
                  at("2026-01-01T01:00:00Z").addSecs(total - 1).toMSecsSinceEpoch());
    }
}

TEST_F(ChatStoreTest, PlainPullsAreThrottledForThirtyMinutes) {
    put(convPath("c1"), {{"type", "chat"}, {"updated_at", at("2025-12-31T23:00:00Z")}});
    qm::test::await(sp::sync_conversations(false, kUid), &clock);
    const int checksAfterFirst = checks;
    put(convPath("c2"), {{"type", "chat"}, {"updated_at", clock.now()}});

    clock.advance(29 * 60 * 1000);
    qm::test::await(sp::sync_conversations(false, kUid), &clock);
    EXPECT_EQ(checks, checksAfterFirst) << "a throttled pull reads nothing";
    EXPECT_FALSE(sp::readAllConversationsLocal(kUid).contains("c2"));

    qm::test::await(sp::sync_conversations(true, kUid), &clock);
    EXPECT_TRUE(sp::readAllConversationsLocal(kUid).contains("c2"));

    clock.advance(31 * 60 * 1000);
    put(convPath("c3"), {{"type", "chat"}, {"updated_at", clock.now()}});
    qm::test::await(sp::sync_conversations(false, kUid), &clock);
    EXPECT_TRUE(sp::readAllConversationsLocal(kUid).contains("c3"));
}

TEST_F(ChatStoreTest, CallsJoinTheRunningPull) {
    put(convPath("c1"), {{"type", "chat"}, {"updated_at", at("2026-01-01T08:00:00Z")}});
    gate = qm::Completer<void>();
    int finished = 0;
    auto call = [&](bool force) -> QCoro::Task<void> {
        co_await sp::sync_conversations(force, kUid);
        ++finished;
    };
    qm::spawn(call(false));
    qm::spawn(call(false));
    EXPECT_EQ(sp::chatSyncInFlightSlots(), QStringList{"u1|plain"});
    qm::spawn(call(true));
    EXPECT_EQ(sp::chatSyncInFlightSlots(), (QStringList{"u1|forced", "u1|plain"}));
    qm::spawn(call(false)); // joins the forced pull
    QCoreApplication::processEvents();
    EXPECT_EQ(checks, 1) << "the forced pull waits for the plain one";

    gate->complete();
    ASSERT_TRUE(qm::test::waitUntil([&] { return finished == 4; }));
    EXPECT_EQ(checks, 2);
    EXPECT_TRUE(sp::chatSyncInFlightSlots().isEmpty());
}

TEST_F(ChatStoreTest, AFailedPullKeepsTheStampsAndReportsTheFailure) {
    prefs().setString("last_chat_sync_u1", "2020-01-01T00:00:00.000");
    sp::setChatNetworkCheck([]() -> QCoro::Task<bool> { co_return true; });
    // A conversation path that the store refuses makes the fetch fail.
    const QString badUid = QStringLiteral("bad/uid");
    EXPECT_THROW(qm::test::await(sp::sync_conversations(true, badUid), &clock), std::exception);
    EXPECT_FALSE(prefs().containsKey("last_chat_sync_bad/uid"));
    EXPECT_TRUE(sp::chatSyncInFlightSlots().isEmpty());
}

TEST_F(ChatStoreTest, StoryThreadsKeepLocalMessagesAndReadNoMessages) {
    const QVariantList localMsgs{
        QVariantMap{{"content", "mine"}, {"role", "user"}, {"time", "2026-01-01T01:00:00.000"}}};
    sp::saveAllConversationsLocal(
        {{"s1", QVariantMap{{"messages", localMsgs}, {"lastUpdated", "2026-01-01T01:00:00.000"}}},
         {"s2", QVariantMap{{"messages", localMsgs}, {"lastUpdated", "2026-01-01T01:00:00.000"}}}},
        kUid);
    put(convPath("s1"), {{"type", "character"}, {"characterId", "ch"}, {"updated_at", at("2026-02-01T00:00:00Z")}});
    put(convPath("s2"), {{"scenarioId", "sc"}, {"title", "Scene"}, {"updated_at", at("2026-02-01T00:00:00Z")}});
    for (const char *cid : {"s1", "s2"})
        put(convPath(cid) + "/Messages/m",
            {{"content", "cloud"}, {"role", "assistant"}, {"timestamp", at("2026-02-01T00:00:00Z")}});

    qm::test::await(sp::sync_conversations(true, kUid), &clock);
    const QVariantMap local = sp::readAllConversationsLocal(kUid);
    for (const char *cid : {"s1", "s2"}) {
        SCOPED_TRACE(cid);
        const QVariantMap entry = local.value(cid).toMap();
        EXPECT_EQ(entry.value("messages").toList(), localMsgs);
        EXPECT_FALSE(entry.contains("remoteSyncedAt"));
        EXPECT_EQ(entry.value("updated_at"), qm::chatTimeText(at("2026-02-01T00:00:00Z")));
    }
    EXPECT_EQ(local.value("s1").toMap().value("characterId"), "ch");
    EXPECT_EQ(local.value("s2").toMap().value("title"), "Scene");
}

TEST_F(ChatStoreTest, MergeDropsDuplicatesAndKeepsOfflineMessages) {
    online = false;
    const QVariantMap offline{{"content", "sent offline"}, {"role", "user"}, {"time", "2026-01-01T12:00:00.000"}};
    const QVariantMap echoed{{"content", "same"},
                             {"role", "user"},
                             {"time", "2026-01-01T10:00:00.000"},
                             {"timestamp", "2026-01-01T10:00:01.000"}};
    qm::test::await(sp::addMessageToConversation("c1", offline, kUid), &clock);
    qm::test::await(sp::addMessageToConversation("c1", echoed, kUid), &clock);
    EXPECT_EQ(localMessages("c1").size(), 2);

    online = true;
    put(convPath("c1"), {{"type", "chat"}, {"updated_at", clock.now().addSecs(60)}});
    // Same content and role, other time, equal timestamp: a duplicate.
    put(convPath("c1") + "/Messages/dup", {{"content", "same"},
                                           {"role", "user"},
                                           {"time", "2026-01-01T10:00:05.000"},
                                           {"timestamp", "2026-01-01T10:00:01.000"}});
    put(convPath("c1") + "/Messages/new",
        {{"content", "from phone"}, {"role", "assistant"}, {"time", "2026-01-01T11:00:00.000"}, {"timestamp", "x"}});
    const QVariantMap doc = read(convPath("c1"));
    ASSERT_TRUE(doc.contains("updated_at"));

    qm::test::await(sp::sync_conversations(true, kUid), &clock);
    QStringList contents;
    for (const QVariant &m : localMessages("c1"))
        contents << m.toMap().value("content").toString();
    EXPECT_EQ(contents, (QStringList{"same", "from phone", "sent offline"}));
}

TEST_F(ChatStoreTest, UpToDateConversationsAreSkipped) {
    sp::saveAllConversationsLocal(
        {{"c1", QVariantMap{{"title", "local"}, {"lastUpdated", "2026-06-01T00:00:00.000Z"}}}}, kUid);
    put(convPath("c1"), {{"type", "chat"}, {"title", "cloud"}, {"updated_at", at("2026-01-01T00:00:00Z")}});
    qm::test::await(sp::sync_conversations(true, kUid), &clock);
    EXPECT_EQ(sp::readAllConversationsLocal(kUid).value("c1").toMap().value("title"), "local");
    EXPECT_EQ(prefs().getInt("chat_sync_watermark_u1"), at("2026-01-01T00:00:00Z").toMSecsSinceEpoch());
}

TEST_F(ChatStoreTest, NoNetworkPullChangesNoKeys) {
    online = false;
    put(convPath("c1"), {{"type", "chat"}, {"updated_at", at("2026-01-01T00:00:00Z")}});
    qm::test::await(sp::sync_conversations(true, kUid), &clock);
    EXPECT_FALSE(prefs().containsKey("last_chat_sync_u1"));
    EXPECT_FALSE(prefs().containsKey("chat_sync_watermark_u1"));
    EXPECT_TRUE(sp::readAllConversationsLocal(kUid).isEmpty());
    EXPECT_EQ(countDocs(convPath("c1") + "/Messages"), 0);
}

// ---- the account's map in memory and its writer ------------------------------------

namespace {

QVariantMap chatEntry(const QString &cid, int messages) {
    QVariantList list;
    for (int i = 0; i < messages; ++i)
        list.append(
            QVariantMap{{"content", QStringLiteral("%1 says %2").arg(cid).arg(i)},
                        {"role", i % 2 ? "user" : "assistant"},
                        {"time", QStringLiteral("2026-01-01T10:%1:00.000").arg(i % 60, 2, 10, QLatin1Char('0'))}});
    return {{"conversationId", cid}, {"title", cid}, {"messages", list}};
}

std::optional<QString> storedText(const QString &uid) { return prefs().getString(sp::localChatsKey(uid)); }

QVariantMap storedMap(const QString &uid) {
    const std::optional<QString> text = storedText(uid);
    return text ? qm::json::decodeMap(text->toUtf8()).value_or(QVariantMap()) : QVariantMap();
}

} // namespace

TEST(ChatStoreMemoryTest, ASaveIsReadAtOnceAndItsTextLandsLaterInTheSameForm) {
    const QString uid = qm::test::testUid("u");
    const QDateTime when = at("2026-03-04T05:06:07.089Z");
    QVariantMap chats{{"c1", chatEntry("c1", 3)}, {"c2", chatEntry("c2", 2)}};
    QVariantMap withTime = chats;
    withTime.insert("c3", QVariantMap{{"created_at", when}, {"count", 4}});
    sp::saveAllConversationsLocal(withTime, uid);

    // Readers see the save straight away, already in its stored form.
    const QVariantMap read = sp::readAllConversationsLocal(uid);
    EXPECT_EQ(read.value("c3").toMap().value("created_at"), qm::chatTimeText(when));
    EXPECT_EQ(read.value("c1"), chats.value("c1"));
    EXPECT_FALSE(storedText(uid).has_value()) << "the text is encoded off the UI thread";

    qm::test::await(sp::conversationsLocalWritten(uid));
    ASSERT_TRUE(storedText(uid).has_value());
    // The same key and the same text a reader of the preference always found.
    EXPECT_EQ(storedText(uid)->toUtf8(), qm::json::encode(sp::sanitizeFirestoreData(withTime)));
    EXPECT_EQ(storedMap(uid), read);
}

TEST(ChatStoreMemoryTest, RacingSavesLoseNothingAndTheLastOneLands) {
    const QString uid = qm::test::testUid("u");
    sp::saveAllConversationsLocal({{"c0", chatEntry("c0", 5)}}, uid);
    // Twenty writers each add their own conversation while earlier writes are still
    // being encoded; every one reads the others' changes through the lock.
    int finished = 0;
    auto addOne = [&](int i) -> QCoro::Task<void> {
        const QString cid = QStringLiteral("c%1").arg(i);
        std::function<void(QVariantMap &)> add = [cid](QVariantMap &all) { all.insert(cid, chatEntry(cid, 4)); };
        co_await sp::updateAllConversationsLocal(uid, add);
        ++finished;
    };
    for (int i = 1; i <= 20; ++i)
        qm::spawn(addOne(i));
    ASSERT_TRUE(qm::test::waitUntil([&] { return finished == 20; }));
    QStringList expected{"c0"};
    for (int i = 1; i <= 20; ++i)
        expected << QStringLiteral("c%1").arg(i);
    expected.sort();
    EXPECT_EQ(sp::readAllConversationsLocal(uid).keys(), expected);
    qm::test::await(sp::conversationsLocalWritten(uid));
    EXPECT_EQ(storedMap(uid).keys(), expected);

    // A burst of saves in one turn: the one being encoded lands, the queued ones give
    // way to the newest, which lands last.
    QStringList writes;
    const QMetaObject::Connection watch =
        QObject::connect(&prefs(), &qm::platform::PreferencesStore::changed, [&](const QString &key) {
            if (key == sp::localChatsKey(uid))
                writes << storedText(uid).value_or(QString());
        });
    for (int i = 21; i <= 40; ++i) {
        QVariantMap all = sp::readAllConversationsLocal(uid);
        const QString cid = QStringLiteral("c%1").arg(i);
        all.insert(cid, chatEntry(cid, 4));
        sp::saveAllConversationsLocal(all, uid);
        expected << cid;
    }
    expected.sort();
    qm::test::await(sp::conversationsLocalWritten(uid));
    QObject::disconnect(watch);
    EXPECT_EQ(storedMap(uid).keys(), expected);
    ASSERT_FALSE(writes.isEmpty());
    EXPECT_LE(writes.size(), 2);
    EXPECT_EQ(writes.last(), storedText(uid).value_or(QString()));
}

TEST(ChatStoreMemoryTest, AfterAFlushTheReopenedFileHoldsEveryEntry) {
    const QString uid = qm::test::testUid("u");
    auto *file = dynamic_cast<qm::platform::FilePreferencesStore *>(&prefs());
    ASSERT_NE(file, nullptr);
    for (int i = 0; i < 30; ++i) {
        QVariantMap all = sp::readAllConversationsLocal(uid);
        all.insert(QStringLiteral("c%1").arg(i), chatEntry(QStringLiteral("c%1").arg(i), 10));
        sp::saveAllConversationsLocal(all, uid);
    }
    const QVariantMap inMemory = sp::readAllConversationsLocal(uid);
    sp::flushConversationsLocal(uid);

    // As after a crash: a second store reads the file this one wrote, nothing else.
    const QFileInfo path(file->filePath());
    qm::platform::FilePreferencesStore reopened(path.absolutePath(), path.completeBaseName());
    const std::optional<QString> text = reopened.getString(sp::localChatsKey(uid));
    ASSERT_TRUE(text.has_value());
    const QVariantMap fromFile = qm::json::decodeMap(text->toUtf8()).value_or(QVariantMap());
    EXPECT_EQ(fromFile.size(), 30);
    EXPECT_EQ(fromFile, inMemory);
}

TEST(ChatStoreMemoryTest, SignOutWritesTheAccountsMapAndForgetsItOthersStayUntouched) {
    const QString uid = qm::test::await(qm::test::signInOrCreate(qm::test::testUid("a") + "@example.com"));
    const QString other = qm::test::testUid("other");
    sp::saveAllConversationsLocal({{"o1", chatEntry("o1", 3)}}, other);
    sp::flushConversationsLocal(other);
    const std::optional<QString> otherBefore = storedText(other);
    ASSERT_TRUE(otherBefore.has_value());

    sp::saveAllConversationsLocal({{"c1", chatEntry("c1", 3)}}, uid);
    QVariantMap all = sp::readAllConversationsLocal(uid);
    all.insert("c2", chatEntry("c2", 3));
    sp::saveAllConversationsLocal(all, uid);
    qm::test::await(Platform::instance().auth().signOut());

    // Written at once, before any worker could hand its text back.
    EXPECT_EQ(storedMap(uid).keys(), (QStringList{"c1", "c2"}));
    // The memory copy went: a value put in the file now is what the next read finds.
    prefs().setString(sp::localChatsKey(uid), R"({"c9":{"title":"restored"}})");
    EXPECT_EQ(sp::readAllConversationsLocal(uid).keys(), QStringList{"c9"});
    EXPECT_EQ(storedText(other), otherBefore);
    EXPECT_EQ(sp::readAllConversationsLocal(other).keys(), QStringList{"o1"});
}

TEST(ChatStoreMemoryTest, AnotherWriterOfThePreferenceOvertakesAPendingSave) {
    const QString uid = qm::test::testUid("u");
    sp::saveAllConversationsLocal({{"c1", chatEntry("c1", 2)}}, uid);
    // Removed before the writer came back (as sign-out's clean-up does): the pending
    // save must not bring it back.
    prefs().setString(sp::localChatsKey(uid), "{}");
    prefs().remove(sp::localChatsKey(uid));
    EXPECT_TRUE(sp::readAllConversationsLocal(uid).isEmpty());
    ASSERT_TRUE(qm::test::waitUntil([] { return qm::workerJobsRunning() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(storedText(uid).has_value());
}
