// The wording pieces of a browser run.
#include "app/services/browser/browser_worker_test_support.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test::browser_worker;

namespace browser_use_wording_test {

TEST_F(BrowserUseToolTest, WordingHelpers) {
    EXPECT_EQ(BrowserUseTool::friendlyError("HTTP 429 Too Many Requests"), "The model is rate limited right now.");
    EXPECT_EQ(BrowserUseTool::friendlyError("Navigation Timed Out"), "The page took too long to respond.");
    EXPECT_EQ(BrowserUseTool::friendlyError("500 from the model"), "The model service returned an error.");
    EXPECT_EQ(BrowserUseTool::friendlyError(QString(150, QLatin1Char('z'))), QString(140, QLatin1Char('z')) + "\u2026");
    EXPECT_EQ(BrowserUseTool::friendlyError("nope"), "nope");
    EXPECT_EQ(BrowserUseTool::actionLabel("go_to_url"), "Opening page");
    EXPECT_EQ(BrowserUseTool::actionLabel("extract_content"), "Reading page");
    EXPECT_EQ(BrowserUseTool::actionLabel("done"), "Finishing up");
    EXPECT_EQ(BrowserUseTool::approvalSentence("Pay", "", "not an address"),
              "The browser wants to Pay. Approve it to continue.");
    EXPECT_EQ(BrowserUseTool::saveScreenshot("!!!", "r1", 7), std::nullopt);
    EXPECT_EQ(BrowserUseTool::saveScreenshot(QString::fromLatin1(kPng), "r1", 7),
              ".agent-cache/browser/r1/step_07.png");
    EXPECT_EQ(BrowserUseTool::saveScreenshot(QString::fromLatin1(kPng), "r1", 123),
              ".agent-cache/browser/r1/step_123.png");
}

} // namespace browser_use_wording_test
