#include "features/main/view/s_page_navbar/helpers/avatar_conversation_view.h"

#include "common/storage_prefs/chat_store.h"
#include "foundation/async.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/avatar/live_avatar_names.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using qm::AvatarConversationView;
using qm::Message;
using qm::platform::DocumentReference;
using qm::platform::Platform;

namespace {

QVariantMap side(const QString &user, const QString &avatar, const QString &name) {
    return {{"userId", user}, {"avatarId", avatar}, {"avatarName", name}, {"imageUrl", "https://img/" + avatar}};
}

QVariantMap thread(const QVariantList &participants) {
    return {{"participants", participants},
            {"title", "A & B"},
            {"lastMessage", QVariantMap{{"preview", "hey"},
                                        {"senderAvatarId", "b1"},
                                        {"senderAvatarName", "Bee"},
                                        {"id", "m9"},
                                        {"at", "2026-03-05T10:00:00Z"}}},
            {"unreadCounts", QVariantMap{{"ua", 3.9}, {"ub", 1}}},
            {"readCursors", QVariantMap{{"ub", QDateTime::fromString("2026-03-05T09:00:00Z", Qt::ISODate)}}},
            {"clearedAt", QVariantMap{{"ua", "2026-03-01T00:00:00Z"}}},
            {"messageCount", 12},
            {"updatedAt", QDateTime::fromString("2026-03-05T10:00:01Z", Qt::ISODate)}};
}

struct AvatarConversationViewTest : qm::test::StoreTest {
    void SetUp() override { qm::LiveAvatarNames::clear(); }
    void TearDown() override {
        qm::LiveAvatarNames::clear();
        StoreTest::TearDown();
    }
};

} // namespace

TEST_F(AvatarConversationViewTest, SidesAreSortedForTheViewer) {
    struct Case {
        const char *name;
        QVariantList participants;
        QString viewer;
        std::optional<QString> avatarId;
        std::optional<std::pair<QString, QString>> sides; // my avatar, other avatar
    };
    const QVariantList pair{side("ub", "b1", "Bee"), side("ua", "a1", "Ay")};
    const QVariantList same{side("ua", "a1", "Ay"), side("ua", "a2", "Two")};
    const QList<Case> cases{
        {"viewer second in the list", pair, "ua", std::nullopt, std::pair<QString, QString>{"a1", "b1"}},
        {"viewer first", pair, "ub", std::nullopt, std::pair<QString, QString>{"b1", "a1"}},
        {"one participant", {side("ua", "a1", "Ay")}, "ua", std::nullopt, std::nullopt},
        {"all other users", {side("ux", "x", "X"), side("uy", "y", "Y")}, "ua", std::nullopt, std::nullopt},
        {"same person, no avatar id", same, "ua", std::nullopt, std::pair<QString, QString>{"a1", "a2"}},
        {"same person, second avatar", same, "ua", QString("a2"), std::pair<QString, QString>{"a2", "a1"}},
        {"avatar id matching no entry", pair, "ua", QString("zz"), std::nullopt},
        {"non-map elements skipped",
         {QString("junk"), 7, side("ua", "a1", "Ay"), side("ub", "b1", "Bee")},
         "ua",
         std::nullopt,
         std::pair<QString, QString>{"a1", "b1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto view = AvatarConversationView::from("c1", thread(c.participants), c.viewer, c.avatarId);
        ASSERT_EQ(view.has_value(), c.sides.has_value());
        if (view) {
            EXPECT_EQ(view->myAvatarId, c.sides->first);
            EXPECT_EQ(view->otherAvatarId, c.sides->second);
        }
    }
    EXPECT_FALSE(AvatarConversationView::from("c1", {{"participants", "not a list"}}, "ua").has_value());
}

TEST_F(AvatarConversationViewTest, FieldsAndCacheEntry) {
    qm::LiveAvatarNames::remember("b1", "Bea Live");
    const auto view =
        AvatarConversationView::from("c1", thread({side("ub", "b1", "Bee"), side("ua", "a1", "Ay")}), "ua");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->otherAvatarName, "Bea Live");
    EXPECT_EQ(view->lastSenderName, "Bea Live");
    EXPECT_EQ(view->myAvatarName, "Ay");
    EXPECT_EQ(view->unreadCount, 3);
    EXPECT_EQ(view->messageCount, 12);
    EXPECT_EQ(view->otherReadAt, QDateTime::fromString("2026-03-05T09:00:00Z", Qt::ISODate));
    EXPECT_EQ(view->clearedAt, QDateTime::fromString("2026-03-01T00:00:00Z", Qt::ISODate));
    EXPECT_EQ(view->lastMessageAt, QDateTime::fromString("2026-03-05T10:00:00Z", Qt::ISODate));

    const QVariantMap entry = view->toLocalCacheEntry();
    EXPECT_EQ(entry.size(), 18);
    EXPECT_EQ(entry["type"], "avatar");
    EXPECT_EQ(entry["user1Id"], "ua");
    EXPECT_EQ(entry["user2Id"], "ub");
    EXPECT_EQ(entry["avatar1Id"], "a1");
    EXPECT_EQ(entry["avatar2Name"], "Bea Live");
    EXPECT_EQ(entry["avatar2ImageUrl"], "https://img/b1");
    EXPECT_EQ(entry["last_message_preview"], "hey");
    EXPECT_EQ(entry["last_sender"], "Bea Live");
    EXPECT_EQ(entry["lastMessageId"], "m9");
    EXPECT_EQ(entry["unreadCount"], 3);
    const QVariantList parts = entry["participants"].toList();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].toMap(), (QVariantMap{{"userId", "ua"},
                                             {"avatarId", "a1"},
                                             {"avatarName", "Ay"},
                                             {"imageUrl", "https://img/a1"},
                                             {"type", "avatar"}}));
    EXPECT_EQ(parts[1].toMap()["avatarName"], "Bea Live");
    EXPECT_EQ(QDateTime::fromString(entry["lastUpdated"].toString(), Qt::ISODateWithMs),
              QDateTime::fromString("2026-03-05T10:00:01Z", Qt::ISODate).toLocalTime());
}

TEST_F(AvatarConversationViewTest, MissingAndUnreadableValues) {
    QVariantMap data{{"participants", QVariantList{side("ua", "a1", "Ay"), side("ub", "b1", "Bee")}},
                     {"unreadCounts", QVariantMap{{"ub", 4}}},
                     {"messageCount", "many"},
                     {"lastMessage", QVariantMap{{"at", "not a time"}}},
                     {"readCursors", "junk"},
                     {"clearedAt", QVariantMap{{"ua", "soon"}}}};
    const auto view = AvatarConversationView::from("c1", data, "ua");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->unreadCount, 0);
    EXPECT_EQ(view->messageCount, 0);
    EXPECT_FALSE(view->lastMessageAt);
    EXPECT_FALSE(view->otherReadAt);
    EXPECT_FALSE(view->clearedAt);
    EXPECT_FALSE(view->updatedAt);
    EXPECT_EQ(view->toLocalCacheEntry()["lastUpdated"], qm::chatTimeText(clock.now()));
}

TEST_F(AvatarConversationViewTest, StoredConversationCarriesTheShownMessages) {
    Message first;
    first.content = "hi";
    first.role = "user";
    first.senderId = "ua";
    first.senderDisplayName = "Ay";
    first.id = "m1";
    first.time = "2026-03-05T10:00:00.000";
    Message second = first;
    second.id = "m2";
    second.role = "assistant";
    second.replyToMessageId = "m1";
    second.replyPreview = "hi";
    second.attachments = {qm::MessageAttachment{"https://x/a.png", "a.png", "image", 10}};
    const QVariantMap stored = qm::storedAvatarConversation({{"type", "chat"}, {"title", "T"}}, {first, second});
    EXPECT_EQ(stored["type"], "avatar");
    EXPECT_EQ(stored["lastUpdated"], qm::isoString(clock.now().toUTC()));
    EXPECT_TRUE(stored["lastUpdated"].toString().endsWith('Z'));
    const QVariantList messages = stored["messages"].toList();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(Message::fromMap(messages[0].toMap()), first);
    EXPECT_EQ(Message::fromMap(messages[1].toMap()), second);
}

// Saves that overlap, with each other and with other writers of the same account's
// local conversations, keep every entry.
TEST_F(AvatarConversationViewTest, OverlappingSavesKeepEveryEntry) {
    const QString uid = signIn("view-a@example.com");
    auto &documents = Platform::instance().documents();
    for (const QString id : {"t1", "t2", "t3"})
        run(documents.set(DocumentReference("conversations/" + QString(id)),
                          thread({side(uid, "a1", "Ay"), side("ub", "b1", "Bee")})));
    qm::StoragePrefs::saveAllConversationsLocal({{"story", QVariantMap{{"title", "Story"}}}}, uid);

    Message m;
    m.content = "hello";
    m.role = "user";
    m.senderId = uid;
    m.id = "m1";
    m.time = "2026-03-05T10:00:00.000";
    // A pull holds the lock: it read the whole map before the saves started and writes
    // it back after they have had every chance to run.
    auto lock = std::make_shared<qm::StoragePrefs::LocalChatsLock>(run(qm::StoragePrefs::lockLocalChats(uid)));
    QVariantMap pulled = qm::StoragePrefs::readAllConversationsLocal(uid);
    std::vector<QCoro::Task<void>> saves;
    saves.emplace_back(qm::saveAvatarConversationToLocal("t1", {m}, std::nullopt));
    saves.emplace_back(qm::saveAvatarConversationToLocal("t2", {m, m}, std::nullopt));
    saves.emplace_back(qm::saveAvatarConversationToLocal("t3", {}, std::nullopt));
    run(qm::delay(50));
    pulled.insert("pulled", QVariantMap{{"title", "Pulled"}});
    qm::StoragePrefs::saveAllConversationsLocal(pulled, uid);
    lock.reset();
    for (auto &save : saves)
        run(std::move(save));
    const QVariantMap all = qm::StoragePrefs::readAllConversationsLocal(uid);
    EXPECT_EQ(QSet<QString>(all.keyBegin(), all.keyEnd()), (QSet<QString>{"story", "pulled", "t1", "t2", "t3"}));
    EXPECT_EQ(all["t1"].toMap()["messages"].toList().size(), 1);
    EXPECT_EQ(all["t2"].toMap()["messages"].toList().size(), 2);
    EXPECT_EQ(all["t1"].toMap()["avatar2Id"], "b1");
}

TEST_F(AvatarConversationViewTest, SaveNeedsAnAccountAndAThreadWithTwoSides) {
    Message m;
    m.content = "x";
    m.role = "user";
    m.time = "2026-03-05T10:00:00.000";
    run(qm::saveAvatarConversationToLocal("t1", {m}, std::nullopt)); // nobody signed in
    const QString uid = signIn("view-b@example.com");
    run(Platform::instance().documents().set(DocumentReference("conversations/lonely"),
                                             thread({side(uid, "a1", "Ay")})));
    run(qm::saveAvatarConversationToLocal("lonely", {m}, std::nullopt));
    run(qm::saveAvatarConversationToLocal("missing", {m}, std::nullopt));
    EXPECT_TRUE(qm::StoragePrefs::readAllConversationsLocal(uid).isEmpty());

    // The metadata read names the viewer's cleared time.
    run(Platform::instance().documents().set(DocumentReference("conversations/t9"),
                                             thread({side("ub", "b1", "Bee"), side("ua", "a1", "Ay")})));
    const auto metadata = run(qm::fetchAvatarConversationMetadata("t9", "ua", QString("a1")));
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->clearedAt, QDateTime::fromString("2026-03-01T00:00:00Z", Qt::ISODate));
    EXPECT_EQ(metadata->entry["avatar2Id"], "b1");
}
