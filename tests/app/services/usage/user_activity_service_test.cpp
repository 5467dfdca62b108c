#include "services/usage/user_activity_service.h"

#include "foundation/clock.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using qm::UserActivityService;

namespace {

QDateTime localAt(int y, int m, int d, int h, int min, int s, int ms) {
    return QDateTime(QDate(y, m, d), QTime(h, min, s, ms), Qt::LocalTime).toUTC();
}

class UserActivityTest : public qm::test::StoreTest {
protected:
    UserActivityTest() : StoreTest(localAt(2025, 3, 7, 23, 59, 59, 500)) {
        awaitOptions = qm::test::AwaitOptions{10000, 3600 * 1000, 0};
    }
    void TearDown() override {
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    QString signIn() { return StoreTest::signIn(QStringLiteral("ada@example.com")); }
    // The activities of one day document once it holds `count` entries (or what
    // it holds after the writes had their chance).
    QVariantList activities(const QString &uid, const QString &day, int count) {
        auto &store = qm::platform::Platform::instance().documents();
        QVariantList list;
        for (int i = 0; i < 100; ++i) {
            const auto snapshot =
                run(store.get(qm::platform::DocumentStore::doc(QStringLiteral("users/%1/usage/%2").arg(uid, day))));
            list = snapshot.data.value(QStringLiteral("activities")).toList();
            if (list.size() >= count)
                break;
            run(qm::delay(10));
        }
        return list;
    }
};

TEST_F(UserActivityTest, NothingIsRecordedWhileSignedOut) {
    const QString uid = signIn();
    run(qm::platform::Platform::instance().auth().signOut());
    clock.setNow(localAt(2025, 5, 1, 12, 0, 0, 0));
    UserActivityService::trackAppOpened();
    UserActivityService::trackError(QStringLiteral("voice"), QStringLiteral("mic"));
    EXPECT_TRUE(activities(uid, QStringLiteral("2025-05-01"), 1).isEmpty());
}

TEST_F(UserActivityTest, EventsEitherSideOfLocalMidnightGoToTwoDayDocuments) {
    const QString uid = signIn();
    UserActivityService::trackAppOpened();
    clock.advance(1000); // 00:00:00.500 on the next local day
    UserActivityService::trackAppBackgrounded();

    const QVariantList before = activities(uid, QStringLiteral("2025-03-07"), 1);
    const QVariantList after = activities(uid, QStringLiteral("2025-03-08"), 1);
    ASSERT_EQ(before.size(), 1);
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(before[0].toMap(),
              (QVariantMap{{QStringLiteral("action"), QStringLiteral("app_opened")},
                           {QStringLiteral("timestamp"), QStringLiteral("2025-03-07T23:59:59.500")}}));
    EXPECT_EQ(after[0].toMap().value(QStringLiteral("action")).toString(), QStringLiteral("app_backgrounded"));
    EXPECT_EQ(after[0].toMap().value(QStringLiteral("timestamp")).toString(),
              QStringLiteral("2025-03-08T00:00:00.500"));

    auto &store = qm::platform::Platform::instance().documents();
    const auto day =
        run(store.get(qm::platform::DocumentStore::doc(QStringLiteral("users/%1/usage/2025-03-07").arg(uid))));
    EXPECT_TRUE(day.data.contains(QStringLiteral("last_updated")));
}

TEST_F(UserActivityTest, EntriesOfOneDayAccumulateWithTheirMetadata) {
    const QString uid = signIn();
    clock.setNow(localAt(2025, 4, 10, 10, 0, 0, 0));
    UserActivityService::trackAgentChatInitiated();
    clock.advance(1);
    UserActivityService::trackAgentChatUsage(QStringLiteral("completed"), QStringLiteral("conv-9"), std::nullopt, 12);
    clock.advance(1);
    UserActivityService::trackAgentChatInitiated(QStringLiteral("hello"));
    clock.advance(1);
    UserActivityService::trackVoiceRecordingUsed(42);

    const QVariantList list = activities(uid, QStringLiteral("2025-04-10"), 4);
    ASSERT_EQ(list.size(), 4);
    QMap<QString, QVariantMap> byAction;
    QList<QVariantMap> initiated;
    for (const QVariant &v : list) {
        const QVariantMap entry = v.toMap();
        if (entry.value(QStringLiteral("action")) == QStringLiteral("agent_chat_initiated"))
            initiated.append(entry);
        else
            byAction.insert(entry.value(QStringLiteral("action")).toString(), entry);
    }
    ASSERT_EQ(initiated.size(), 2);
    const QVariantMap bare = initiated[0].contains(QStringLiteral("query_length")) ? initiated[1] : initiated[0];
    const QVariantMap withQuery = initiated[0].contains(QStringLiteral("query_length")) ? initiated[0] : initiated[1];
    EXPECT_EQ(bare.keys(), (QStringList{QStringLiteral("action"), QStringLiteral("timestamp")}));
    EXPECT_EQ(withQuery.value(QStringLiteral("query_length")).toLongLong(), 5);

    const QVariantMap completed = byAction.value(QStringLiteral("agent_chat_completed"));
    EXPECT_EQ(completed.value(QStringLiteral("conversation_id")).toString(), QStringLiteral("conv-9"));
    EXPECT_EQ(completed.value(QStringLiteral("agent_chat_document_id")).toString(), QStringLiteral("conv-9"));
    EXPECT_EQ(completed.value(QStringLiteral("message_count")).toLongLong(), 12);
    EXPECT_FALSE(completed.contains(QStringLiteral("query_length")));
    EXPECT_EQ(
        byAction.value(QStringLiteral("voice_recording_used")).value(QStringLiteral("duration_seconds")).toLongLong(),
        42);
}

TEST(UserActivityFormat, TimestampCarriesMicrosecondsOnlyWhenThereAreSome) {
    const QDateTime t(QDate(2025, 1, 2), QTime(3, 4, 5, 67), Qt::LocalTime);
    EXPECT_EQ(UserActivityService::localTimestamp(t), QStringLiteral("2025-01-02T03:04:05.067"));
    EXPECT_EQ(UserActivityService::localTimestamp(t, 8), QStringLiteral("2025-01-02T03:04:05.067008"));
    EXPECT_EQ(UserActivityService::dayKey(t), QStringLiteral("2025-01-02"));
}

} // namespace
