// The sheets' answers go through the agent chat controller: without one registered an
// answer fails with words for the sheet, rather than going out some other way.
#include "features/main/controller/search_agent_controller.h"
#include "foundation/services.h"
#include "shell/approval_wiring.h"
#include "support/store_test.h"

#include <stdexcept>

#include <gtest/gtest.h>

// Its own namespace: the test files build as one unit.
namespace approval_wiring_test {

using namespace qm;

class ApprovalWiringTest : public test::StoreTest {};

TEST_F(ApprovalWiringTest, WithoutTheAgentChatAnAnswerFailsWithWordsForTheSheet) {
    Services::instance().remove<SearchAgentController>({}, true);
    ActionRequiredItem item;
    item.eventId = QStringLiteral("ev-story");
    ActionRequiredAnswer answer;
    answer.approve = true;
    answer.decision = QStringLiteral("approve");
    bool failed = false;
    try {
        run(respondThroughAgentChat(item, answer));
    } catch (const std::runtime_error &e) {
        failed = true;
        EXPECT_STREQ(e.what(), "the agent chat is not ready");
    }
    EXPECT_TRUE(failed);
}

} // namespace approval_wiring_test
