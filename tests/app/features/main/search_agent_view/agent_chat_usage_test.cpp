// The agent drawer's opening in the person's usage record: one "agent_chat_initiated"
// entry per opened drawer, with the length of the query it opened with.

#include "app/features/main/search_agent_view/search_agent_drawer_fixture.h"

#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/usage/user_activity_service.h"

using namespace qm;

namespace {

const char *kDrawerWithQuery = R"(
import QtQuick
import Quillmere

SearchAgentDrawer {
    width: 900; height: 760
    controller: chat
    initialQuery: "What is in a.md?"
}
)";

class AgentChatUsageTest : public test::SearchAgentDrawerTest {
protected:
    // The "agent_chat_initiated" entries of today's usage document once there are `count`
    // (or what there are after the write had its chance).
    QList<QVariantMap> openings(int count) {
        auto &store = platform::Platform::instance().documents();
        const QString day = UserActivityService::dayKey(Clock::instance().now().toLocalTime());
        QList<QVariantMap> found;
        for (int i = 0; i < 100; ++i) {
            const auto snapshot =
                run(store.get(platform::DocumentStore::doc(QStringLiteral("users/%1/usage/%2").arg(uid, day))));
            found.clear();
            for (const QVariant &entry : snapshot.data.value(QStringLiteral("activities")).toList())
                if (entry.toMap().value(QStringLiteral("action")) == QStringLiteral("agent_chat_initiated"))
                    found.append(entry.toMap());
            if (found.size() >= count)
                break;
            pass(10);
        }
        return found;
    }
};

TEST_F(AgentChatUsageTest, ADrawerOpenedWithAQueryRecordsItsLength) {
    load(kDrawerWithQuery);
    const QList<QVariantMap> entries = openings(1);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].value(QStringLiteral("query_length")).toLongLong(), 16);
    EXPECT_FALSE(entries[0].value(QStringLiteral("timestamp")).toString().isEmpty());
}

TEST_F(AgentChatUsageTest, ADrawerOpenedEmptyRecordsOnlyTheOpening) {
    load();
    const QList<QVariantMap> entries = openings(1);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(QStringList(entries[0].keys()), (QStringList{"action", "timestamp"}));
    // The screen starts once: redrawing it records nothing more.
    settle();
    pass(100);
    EXPECT_EQ(openings(2).size(), 1);
}

} // namespace
