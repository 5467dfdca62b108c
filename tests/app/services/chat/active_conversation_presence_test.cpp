#include "services/chat/active_conversation_presence.h"

#include "features/main/services/avatar_chat_helpers.h"
#include "foundation/async.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "support/await.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

using qm::ActiveConversationPresence;
using qm::platform::Platform;

namespace {

struct PresenceTest : ::testing::Test {
    qm::test::VirtualClock clock;
    qm::ScopedClock use{&clock};
    QStringList writes;
    int clears = 0;
    ActiveConversationPresence presence{[this](QString id) -> QCoro::Task<void> {
                                            writes.append(id);
                                            co_return;
                                        },
                                        [this]() -> QCoro::Task<void> {
                                            ++clears;
                                            co_return;
                                        }};

    void run(QCoro::Task<void> task) { qm::test::await(std::move(task), &clock); }
};

} // namespace

TEST_F(PresenceTest, OpenWritesAtOnceThenOnlyWhenDue) {
    run(presence.open("t1"));
    EXPECT_EQ(writes, QStringList{"t1"});
    clock.advance(10'000);
    run(presence.open("t1"));
    EXPECT_EQ(writes.size(), 1);
    clock.advance(5'000);
    run(presence.open("t1"));
    EXPECT_EQ(writes, (QStringList{"t1", "t1"}));
    run(presence.open("t2"));
    EXPECT_EQ(writes.last(), "t2");
}

TEST_F(PresenceTest, HeartbeatRefreshesAtMostEveryFifteenSeconds) {
    run(presence.open("t1"));
    for (int i = 0; i < 6; ++i) { // 30 s of 5 s heartbeats
        clock.advance(5'000);
        run(presence.tick("t1", true, true));
    }
    EXPECT_EQ(writes.size(), 3); // at 0, 15 and 30 s
    clock.advance(15'000);
    run(presence.tick("t1", false, true));
    run(presence.tick("other", true, true));
    EXPECT_EQ(writes.size(), 3) << "background and other threads write nothing";
    run(presence.activity(true));
    EXPECT_EQ(writes.size(), 4);
    run(presence.activity(true));
    EXPECT_EQ(writes.size(), 4);
}

TEST_F(PresenceTest, TickOffTopOrInTheBackground) {
    run(presence.tick("t1", true, false));
    EXPECT_FALSE(presence.activeConversationId().has_value());
    run(presence.tick("t1", false, true));
    EXPECT_EQ(presence.activeConversationId(), QString("t1"));
    EXPECT_TRUE(writes.isEmpty());
    run(presence.tick("t1", true, true));
    EXPECT_EQ(writes, QStringList{"t1"});
}

TEST_F(PresenceTest, CloseClearsOnlyAMarkedActiveThread) {
    run(presence.tick("t1", false, true));
    run(presence.close("other"));
    EXPECT_EQ(presence.activeConversationId(), QString("t1"));
    run(presence.close("t1"));
    EXPECT_FALSE(presence.activeConversationId().has_value());
    EXPECT_EQ(clears, 0);
    run(presence.open("t2"));
    run(presence.close("t2"));
    EXPECT_EQ(clears, 1);
    EXPECT_FALSE(presence.lastWriteUs().has_value());
}

TEST_F(PresenceTest, WriteTimeIsRecordedBeforeTheActionRuns) {
    qm::Completer<void> slow;
    int started = 0;
    ActiveConversationPresence blocking(
        [&](QString) -> QCoro::Task<void> {
            ++started;
            const qm::Completer<void> wait = slow;
            co_await wait;
        },
        []() -> QCoro::Task<void> { co_return; });
    qm::spawn(blocking.open("t1"));
    qm::spawn(blocking.tick("t1", true, true));
    EXPECT_EQ(started, 1);
    slow.complete();
}

TEST_F(PresenceTest, TheAppPresenceWritesTheAccountDocument) {
    const QString uid =
        qm::test::await(Platform::instance().auth().createUserWithEmailAndPassword("p@example.com", "secret-pass"))
            .user.uid;
    const qm::platform::DocumentReference ref("users/" + uid + "/presence/chat");
    auto &appPresence = qm::AvatarChatHelpers::presence();
    run(appPresence.open("thread-9"));
    auto doc = qm::test::await(Platform::instance().documents().get(ref));
    EXPECT_EQ(doc.data.value("activeConversationId"), "thread-9");
    EXPECT_EQ(doc.data.value("lastActive").toDateTime(), clock.now());
    clock.advance(20'000);
    run(appPresence.close("thread-9"));
    doc = qm::test::await(Platform::instance().documents().get(ref));
    EXPECT_FALSE(doc.data.contains("activeConversationId"));
    EXPECT_EQ(doc.data.value("lastActive").toDateTime(), clock.now());
}
