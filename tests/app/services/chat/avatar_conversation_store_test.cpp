#include "services/chat/avatar_conversation_store.h"

#include "foundation/clock.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/avatar/live_avatar_names.h"
#include "support/await.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

using qm::AvatarConversationStore;
using qm::platform::DocumentReference;
using qm::platform::Platform;

namespace avatar_conversation_store_test {

void put(const QString &path, const QVariantMap &data) {
    qm::test::await(Platform::instance().documents().set(DocumentReference(path), data));
}

qm::platform::QuerySnapshot run(const qm::platform::Query &query) {
    return qm::test::await(Platform::instance().documents().query(query));
}

QDateTime base() { return QDateTime::fromString("2026-01-01T00:00:00Z", Qt::ISODate); }

QVariantMap thread(const QString &uid, int minute, const QString &type = "avatar") {
    return {{"type", type},
            {"participantUserIds", QVariantList{uid, "other"}},
            {"participants", QVariantList{QVariantMap{{"userId", uid}, {"avatarId", "av-me"}},
                                          QVariantMap{{"userId", "other"}, {"avatarId", "av-other"}}, "junk"}},
            {"updatedAt", base().addSecs(60 * minute)}};
}

TEST(AvatarConversationStoreTest, InboxListsThirtyNewestAvatarThreads) {
    auto batch = Platform::instance().documents().batch();
    for (int i = 0; i < 32; ++i)
        batch.set(DocumentReference(QStringLiteral("conversations/t%1").arg(i, 2, 10, QChar('0'))), thread("me", i));
    batch.set(DocumentReference("conversations/agent"), thread("me", 99, "chat"));
    batch.set(DocumentReference("conversations/foreign"), thread("someone", 98));
    qm::test::await(batch.commit());

    const auto inbox = run(AvatarConversationStore::inbox("me"));
    ASSERT_EQ(inbox.size(), 30);
    EXPECT_EQ(inbox.documents.first().id, "t31");
    EXPECT_EQ(inbox.documents.last().id, "t02");
    for (const auto &doc : inbox.documents)
        EXPECT_EQ(doc.data.value("type"), "avatar");
}

TEST(AvatarConversationStoreTest, MessagePagesFollowTheCursor) {
    for (int i = 0; i < 45; ++i)
        put(QStringLiteral("conversations/t1/messages/m%1").arg(i, 2, 10, QChar('0')),
            {{"content", QString::number(i)}, {"createdAt", base().addSecs(i)}});
    const auto newest = run(AvatarConversationStore::newestMessages("t1"));
    ASSERT_EQ(newest.size(), 30);
    EXPECT_EQ(newest.documents.first().id, "m44");
    EXPECT_EQ(newest.documents.last().id, "m15");
    const auto older = run(AvatarConversationStore::olderMessages("t1", std::nullopt, newest.documents.last()));
    ASSERT_EQ(older.size(), 15);
    EXPECT_EQ(older.documents.first().id, "m14");

    // After a cleared time only later messages are listed.
    const auto afterClear = run(AvatarConversationStore::newestMessages("t1", base().addSecs(40)));
    EXPECT_EQ(afterClear.size(), 4);
}

TEST(AvatarConversationStoreTest, MessageFromADocument) {
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    qm::LiveAvatarNames::clear();
    qm::LiveAvatarNames::remember("av-live", "Live Name");
    auto role = [](const std::optional<QString> &sender) {
        return sender == QString("av-me") ? QStringLiteral("user") : QStringLiteral("assistant");
    };

    qm::platform::DocumentSnapshot full;
    full.id = "m1";
    full.exists = true;
    full.data = {{"senderAvatarId", "av-me"},
                 {"senderAvatarName", "Stored"},
                 {"senderUserId", "u1"},
                 {"content", "hello"},
                 {"createdAt", base().addSecs(5)},
                 {"attachments", QVariantList{QVariantMap{{"url", "https://x/a.png"}, {"kind", "image"}}}},
                 {"replyToMessageId", "m0"},
                 {"replyPreview", "earlier"}};
    const qm::Message a = AvatarConversationStore::messageFrom(full, role);
    EXPECT_EQ(a.content, "hello");
    EXPECT_EQ(a.role, "user");
    EXPECT_EQ(a.senderId, QString("u1"));
    EXPECT_EQ(a.senderDisplayName, QString("Stored"));
    EXPECT_EQ(a.time, qm::chatTimeText(base().addSecs(5)));
    EXPECT_EQ(a.id, QString("m1"));
    ASSERT_EQ(a.attachments.size(), 1);
    EXPECT_EQ(a.replyToMessageId, QString("m0"));
    EXPECT_EQ(a.replySenderName, std::nullopt);

    qm::platform::DocumentSnapshot sparse;
    sparse.id = "m2";
    sparse.exists = true;
    sparse.data = {{"senderAvatarId", "av-live"}, {"createdAt", 12345}};
    const qm::Message b = AvatarConversationStore::messageFrom(sparse, role);
    EXPECT_EQ(b.content, "");
    EXPECT_EQ(b.role, "assistant");
    EXPECT_EQ(b.senderDisplayName, QString("Live Name"));
    EXPECT_EQ(b.time, qm::chatTimeNow()) << "a number is no time: the time of now, to the microsecond";
    EXPECT_EQ(AvatarConversationStore::readTime({{"createdAt", "2026-02-03T04:05:06Z"}}),
              QDateTime::fromString("2026-02-03T04:05:06Z", Qt::ISODate));
}

TEST(AvatarConversationStoreTest, ParticipantNamesLoadAndWatchersFireOnRenames) {
    qm::LiveAvatarNames::clear();
    put("avatars/av-me", {{"name", "Me"}});
    put("avatars/av-other", {{"name", "Other"}});
    put("conversations/t1", thread("me", 1));
    EXPECT_EQ(AvatarConversationStore::participantIds(thread("me", 1)), (QStringList{"av-me", "av-other"}));
    EXPECT_TRUE(AvatarConversationStore::participantIds({}).isEmpty());

    qm::test::await(AvatarConversationStore::loadNames(thread("me", 1)));
    EXPECT_EQ(qm::LiveAvatarNames::name("av-other"), QString("Other"));

    int events = 0;
    qm::StreamHandlers<qm::platform::QuerySnapshot> handlers;
    handlers.onValue = [&](const qm::platform::QuerySnapshot &) { ++events; };
    qm::StreamSubscription sub = AvatarConversationStore::watchInbox("me")(handlers);
    ASSERT_TRUE(qm::test::waitUntil([&] { return events == 1; }));
    put("avatars/av-other", {{"name", "Renamed"}});
    ASSERT_TRUE(qm::test::waitUntil([&] { return events == 2; }));
    EXPECT_EQ(qm::LiveAvatarNames::name("av-other"), QString("Renamed"));
    sub.cancel();
    put("avatars/av-other", {{"name", "Again"}});
    ASSERT_TRUE(qm::test::settle());
    EXPECT_EQ(events, 2);
}

} // namespace avatar_conversation_store_test
