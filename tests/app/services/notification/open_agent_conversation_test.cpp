// Opening a conversation in the agent chat from the activity page: through the
// screens' agent chat request, with the id and title trimmed, nothing for a blank id,
// and a failure (nobody to open it, or the chat could not load it) only logged.
#include "services/notification/notification_service.h"

#include "core/screen_requests.h"
#include "foundation/diagnostics.h"
#include "support/await.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace qm;

namespace {

class OpenAgentConversationTest : public ::testing::Test {
protected:
    void TearDown() override { screens::installAgentConversationOpener(nullptr); }
};

TEST_F(OpenAgentConversationTest, HandsTheTrimmedConversationToTheAgentChat) {
    QStringList opened;
    screens::installAgentConversationOpener([&opened](QString id, QString title) -> QCoro::Task<void> {
        opened << id + "|" + title;
        co_return;
    });
    test::await(NotificationService::openAgentConversation("  c_legacy_abc ", "  Trip plans "));
    test::await(NotificationService::openAgentConversation(" \t", "Nothing"));
    test::await(NotificationService::openAgentConversation("c_def"));
    EXPECT_EQ(opened, QStringList({"c_legacy_abc|Trip plans", "c_def|"}));
}

TEST_F(OpenAgentConversationTest, FailuresAreLoggedNotThrown) {
    QStringList printed;
    log::setPrintSink([&printed](const QString &line) { printed << line; });
    // Nobody handles the request.
    EXPECT_NO_THROW(test::await(NotificationService::openAgentConversation("c_abc", "Chat")));
    screens::installAgentConversationOpener([](QString, QString) -> QCoro::Task<void> {
        throw std::runtime_error("the agent chat could not load the conversation");
        co_return;
    });
    EXPECT_NO_THROW(test::await(NotificationService::openAgentConversation("c_abc", "Chat")));
    log::setPrintSink(nullptr);
    const QString lines = printed.join("\n");
    EXPECT_TRUE(lines.contains("no agent chat is installed")) << lines.toStdString();
    EXPECT_TRUE(lines.contains("could not load the conversation")) << lines.toStdString();
}

} // namespace
