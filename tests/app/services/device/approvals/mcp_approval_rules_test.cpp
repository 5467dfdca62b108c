#include "services/device/approvals/mcp_approval_rules.h"

#include <gtest/gtest.h>

using qm::ApprovalClass;
using qm::McpApprovalRules;

namespace {

const QString kDot = QString::fromUtf8(" \u00b7 ");
const QString kEllipsis = QString::fromUtf8("\u2026");

struct Call {
    QString app = "Notes";
    QString tool;
    QVariantMap args;
    std::optional<QVariantMap> annotations;
    QString description = "Does a thing.";
    QString pageUrl;
    QString targetText;
};

struct FactsCase {
    const char *label;
    Call call;
    std::optional<ApprovalClass> cls; // none: no approval needed
    QString what;                     // checked when not empty
};

QString label(const FactsCase &c) { return QString::fromUtf8(c.label); }

TEST(McpApprovalRulesTest, FactsOfCalls) {
    const QString stripe = "https://checkout.stripe.com/c/pay/cs_test_123";
    const QList<FactsCase> cases{
        // Reads.
        {"a read verb", {.tool = "get_page_text"}, std::nullopt, {}},
        {"a read verb, then and, then delete",
         {.tool = "getAndDeleteItems"},
         ApprovalClass::appAction,
         "Run \"getAndDeleteItems\" in Notes"},
        {"a read verb without a joiner, though its name says orders", {.tool = "list_orders"}, std::nullopt, {}},
        {"a read verb, a joiner and no consequential verb", {.tool = "search_then_find"}, std::nullopt, {}},
        {"a read verb, a joiner and pay", {.tool = "list_and_pay"}, ApprovalClass::purchase, "Pay or buy on a page"},
        // Annotations.
        {"read-only hint",
         {.tool = "archive_item", .annotations = QVariantMap{{"readOnlyHint", true}}},
         std::nullopt,
         {}},
        {"read-only hint as text is not a hint",
         {.tool = "archive_item",
          .args = {{"what", "delete the old ones"}},
          .annotations = QVariantMap{{"readOnlyHint", "true"}}},
         ApprovalClass::appAction,
         {}},
        {"destructive hint beats a read verb",
         {.tool = "get_status", .annotations = QVariantMap{{"destructiveHint", true}}},
         ApprovalClass::appAction,
         "Run \"get_status\" in Notes"},
        {"read-only hint on a payment page",
         {.tool = "click", .annotations = QVariantMap{{"readOnlyHint", true}}, .pageUrl = stripe},
         ApprovalClass::purchase,
         "Pay or buy on a page"},
        // Payment pages.
        {"click on a payment page",
         {.app = "BrowserOS", .tool = "click", .pageUrl = stripe},
         ApprovalClass::purchase,
         "Pay or buy on a page"},
        {"scroll on a payment page", {.app = "BrowserOS", .tool = "scroll", .pageUrl = stripe}, std::nullopt, {}},
        {"a pure read chained with a joiner on a payment page",
         {.tool = "get_and_click", .pageUrl = stripe},
         ApprovalClass::purchase,
         {}},
        {"Facebook billing",
         {.tool = "click", .pageUrl = "https://www.facebook.com/ads/manager/billing_hub/"},
         ApprovalClass::purchase,
         {}},
        {"Meta pay segment",
         {.tool = "click", .pageUrl = "https://business.facebook.com/pay/?act=1"},
         ApprovalClass::purchase,
         {}},
        {"a payment link in the arguments",
         {.tool = "click", .args = {{"url", "https://buy.stripe.com/abc"}}},
         ApprovalClass::purchase,
         {}},
        {"a screenshot of a payment link",
         {.tool = "screenshot", .args = {{"url", "https://buy.stripe.com/abc"}}},
         std::nullopt,
         {}},
        {"a look-alike host",
         {.tool = "click", .pageUrl = "https://facebook.com.example.io/billing"},
         std::nullopt,
         {}},
        // Consequential verbs and words.
        {"send_message",
         {.app = "Slack", .tool = "send_message"},
         ApprovalClass::appAction,
         "Run \"send_message\" in Slack"},
        {"transfer is money", {.tool = "transfer_funds"}, ApprovalClass::purchase, "Pay or buy on a page"},
        {"order is money", {.tool = "order_pizza"}, ApprovalClass::purchase, {}},
        {"place your order in the arguments",
         {.tool = "click", .args = {{"text", "Place your order"}}},
         ApprovalClass::purchase,
         "Pay or buy on a page"},
        {"delete in the target text", {.tool = "click", .targetText = "Delete account"}, ApprovalClass::appAction, {}},
        {"sender is not send", {.tool = "click", .args = {{"label", "Sender info"}}}, std::nullopt, {}},
        {"resend is not send", {.tool = "click", .targetText = "Resend"}, std::nullopt, {}},
        {"a JSON line break before send",
         {.tool = "type_text", .args = {{"text", "ok\nsend"}}},
         ApprovalClass::appAction,
         {}},
        {"payday is not pay", {.tool = "type_text", .args = {{"note", "payday"}}}, std::nullopt, {}},
        {"pay as a word", {.tool = "type_text", .args = {{"note", "pay later"}}}, ApprovalClass::purchase, {}},
        {"camelCase arguments", {.tool = "click", .args = {{"action", "placeOrder"}}}, ApprovalClass::purchase, {}},
        {"an ordinary write", {.tool = "create_issue", .args = {{"title", "Bug"}}}, std::nullopt, {}},
        {"the app's own name counts", {.app = "Deploy Bot", .tool = "start"}, ApprovalClass::appAction, {}},
        // Code.
        {"browser_evaluate",
         {.app = "BrowserOS", .tool = "browser_evaluate", .args = {{"script", "document.title"}}},
         ApprovalClass::system,
         "Run code in BrowserOS"},
        {"run_command by its pattern", {.tool = "run_command"}, ApprovalClass::system, "Run code in Notes"},
        {"execute by its pattern", {.tool = "Execute"}, ApprovalClass::system, {}},
        {"a description that runs arbitrary JavaScript",
         {.tool = "do_it", .description = "Executes arbitrary JavaScript in the page."},
         ApprovalClass::system,
         {}},
        {"a description that runs a shell command",
         {.tool = "helper", .description = "Use a shell command here"},
         ApprovalClass::system,
         {}},
        {"a description that merely mentions code",
         {.tool = "helper", .description = "Formats code nicely"},
         std::nullopt,
         {}},
        {"a consequential code runner is an app action", {.tool = "execute_and_send"}, ApprovalClass::appAction, {}},
    };
    for (const FactsCase &c : cases) {
        const auto facts = McpApprovalRules::facts(c.call.app, c.call.tool, c.call.args, c.call.annotations,
                                                   c.call.description, c.call.pageUrl, c.call.targetText);
        ASSERT_EQ(facts.has_value(), c.cls.has_value()) << label(c).toStdString();
        if (!facts)
            continue;
        EXPECT_EQ(facts->approvalClass, *c.cls) << label(c).toStdString();
        if (!c.what.isEmpty()) {
            EXPECT_EQ(facts->what, c.what) << label(c).toStdString();
        }
        EXPECT_TRUE(facts->creates.isEmpty());
        EXPECT_TRUE(facts->removes.isEmpty());
        EXPECT_EQ(facts->rememberNote, std::nullopt);
        EXPECT_FALSE(facts->askOncePerRun);
        // Consequential and money calls only ask; the others run or fall to code.
        EXPECT_EQ(McpApprovalRules::isConsequential(c.call.app, c.call.tool, c.call.args, c.call.annotations,
                                                    c.call.pageUrl, c.call.targetText),
                  *c.cls != ApprovalClass::system)
            << label(c).toStdString();
    }
}

TEST(McpApprovalRulesTest, ReasonsAndTargets) {
    const auto send = McpApprovalRules::facts("Slack", "send_message", {{"channel", "#team"}, {"text", "Hi"}},
                                              std::nullopt, "", "https://app.slack.com/client", "Send");
    ASSERT_TRUE(send);
    EXPECT_EQ(send->reason, "it sends, publishes or removes something in Slack");
    EXPECT_EQ(send->target, "Slack" + kDot +
                                "send_message (channel: #team, text: Hi)\nOn: Send\nPage: "
                                "https://app.slack.com/client");

    const auto pay =
        McpApprovalRules::facts("BrowserOS", "click", {}, std::nullopt, "", "https://www.paypal.com/checkoutnow", "");
    ASSERT_TRUE(pay);
    EXPECT_EQ(pay->reason, "it spends real money");
    EXPECT_EQ(pay->target, "BrowserOS" + kDot + "click\nPage: https://www.paypal.com/checkoutnow");

    const QString longTarget = QString("x").repeated(199) + "!";
    const auto cut = McpApprovalRules::facts("Shop", "click", {}, std::nullopt, "", "", "Delete " + longTarget);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->target.split('\n').at(1), "On: " + ("Delete " + longTarget).left(160) + kEllipsis);

    const auto code = McpApprovalRules::facts("Blender", "execute_blender_code", {{"code", "  import bpy\n"}},
                                              std::nullopt, "", "", "");
    ASSERT_TRUE(code);
    EXPECT_EQ(code->approvalClass, ApprovalClass::system);
    EXPECT_EQ(code->target, "Blender" + kDot + "execute_blender_code\nimport bpy");
    EXPECT_EQ(code->reason, "it runs code or commands in Blender, and the rules cannot see what they will do");

    const auto described = McpApprovalRules::facts("Web", "do_it", {{"x", 1}}, std::nullopt,
                                                   "Executes arbitrary JavaScript in the page.", "", "");
    ASSERT_TRUE(described);
    EXPECT_EQ(described->target, "Web" + kDot + "do_it (x: 1)");
}

TEST(McpApprovalRulesTest, OutboundOnly) {
    struct Case {
        const char *label;
        QString tool;
        QVariantMap args;
        QString pageUrl;
        QString targetText;
        bool outbound;
    };
    const QList<Case> cases{
        {"a click on Post", "click", {}, "", "Post", true},
        {"send and publish are outbound", "send_message", {{"text", "Publish this"}}, "", "", true},
        {"a click that deletes", "click", {}, "", "Delete post", false},
        {"a click that boosts", "click", {}, "", "Boost post", false},
        {"a payment page", "click", {}, "https://checkout.stripe.com/x", "Post", false},
        {"a payment link in the arguments", "click", {{"href", "https://rzp.io/l/abc"}}, "", "Post", false},
        {"money in the arguments", "click", {{"text", "Buy now"}}, "", "", false},
        {"a tool that transfers", "transfer", {}, "", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(McpApprovalRules::isOutboundOnly(c.tool, c.args, c.pageUrl, c.targetText), c.outbound) << c.label;
}

TEST(McpApprovalRulesTest, PaymentPages) {
    for (const QString &host : McpApprovalRules::paymentHosts()) {
        QString address = "https://" + host;
        if (address.endsWith('.'))
            address += "com";
        EXPECT_TRUE(McpApprovalRules::isPaymentUrl(address + "/session/1")) << host.toStdString();
        EXPECT_TRUE(McpApprovalRules::isPaymentUrl(address.toUpper())) << host.toStdString();
    }
    struct Case {
        QString url;
        bool payment;
    };
    const QList<Case> cases{
        {"", false},
        {"https://example.com/checkout", false},
        {"https://www.facebook.com/ads/manager/billing_hub/", true},
        {"https://www.facebook.com/settings?tab=payments", true},
        {"https://www.meta.com/meta_pay/", true},
        {"https://accounts.meta.com/facebook_pay", true},
        {"https://business.facebook.com/ads/add_funds?x=1", true},
        {"https://business.facebook.com/ads/addfunds", true},
        {"https://www.instagram.com/accounts/prepay", true},
        {"https://www.facebook.com/pay", true},
        {"https://www.facebook.com/pay/", true},
        {"https://www.facebook.com/pay?id=1", true},
        {"https://www.facebook.com/payday_loans", false},
        {"https://www.facebook.com/groups/paying", false},
        {"https://www.facebook.com/", false},
        {"https://notfacebook.com/billing", false},
        {"https://facebook.com.example.io/billing", false},
        {"https://www.instagram.com/p/abc \"billing\"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(McpApprovalRules::isPaymentUrl(c.url), c.payment) << c.url.toStdString();

    EXPECT_TRUE(McpApprovalRules::onPaymentSurface({{"links", QVariantList{"https://PAYPAL.com/x"}}}));
    EXPECT_TRUE(McpApprovalRules::onPaymentSurface({{"url", "https://www.facebook.com/pay"}}));
    EXPECT_FALSE(McpApprovalRules::onPaymentSurface({{"url", "https://example.org/pay"}}));
    EXPECT_FALSE(McpApprovalRules::onPaymentSurface({}));
}

TEST(McpApprovalRulesTest, RunsCode) {
    struct Case {
        QString tool;
        QString description;
        bool code;
    };
    QList<Case> cases;
    for (const QString &name : McpApprovalRules::codeRunnerToolNames())
        cases << Case{name, "", true};
    cases << Case{"Run Code", "", true} << Case{"browser.run-code", "", true} << Case{" EXEC ", "", true}
          << Case{"my_eval_tool", "", true} << Case{"run_js", "", true} << Case{"run_javascript_now", "", true}
          << Case{"execution_log", "", false} << Case{"runner", "", false} << Case{"run_tests", "", false}
          << Case{"shellfish", "", false} << Case{"tool", "Runs any Python script you give it", true}
          << Case{"tool", "Evaluates the JS", true} << Case{"tool", "Runs your custom raw commands", true}
          << Case{"tool", "Executes a shell", true} << Case{"tool", "Opens a Shell Command prompt", true}
          << Case{"tool", "Runs quickly", false} << Case{"tool", "Execute the plan", false}
          << Case{"tool", "Runs scripture lookups", false};
    for (const Case &c : cases)
        EXPECT_EQ(McpApprovalRules::runsCode(c.tool, c.description), c.code)
            << c.tool.toStdString() << " / " << c.description.toStdString();
}

TEST(McpApprovalRulesTest, TokensAndWords) {
    struct TokenCase {
        QString text;
        QStringList tokens;
    };
    for (const TokenCase &c : QList<TokenCase>{{"sendMessage", {"send", "message"}},
                                               {"getAndDeleteItems", {"get", "and", "delete", "items"}},
                                               {"HTTPRequest", {"httprequest"}},
                                               {"v2Upload", {"v2", "upload"}},
                                               {"  get_page-text.v2 ", {"get", "page", "text", "v2"}},
                                               {"Café au lait", {"caf", "au", "lait"}},
                                               {"", {}}})
        EXPECT_EQ(McpApprovalRules::tokens(c.text), c.tokens) << c.text.toStdString();

    struct WordCase {
        QString text;
        QStringList words;
        bool found;
    };
    const QList<WordCase> cases{
        {"Check out now", {"check out"}, true},
        {"checkout", {"check out"}, false},
        {"checked out", {"check out"}, false},
        {"PAY", {"pay "}, true},
        {"repay", {"pay "}, false},
        {R"({"a":"x\nsend"})", {"send"}, true},
        {R"({"a":"\u00e9send"})", {"send"}, true},
        {R"({"a":"x\tdrop table users"})", {"drop table"}, true},
        {"dropTable", {"drop table"}, true},
        {"drop tables", {"drop table"}, false},
        {"", {"send"}, false},
    };
    for (const WordCase &c : cases)
        EXPECT_EQ(McpApprovalRules::hasWords(c.text, c.words), c.found) << c.text.toStdString();
}

TEST(McpApprovalRulesTest, DescribingACallAndItsCode) {
    EXPECT_EQ(McpApprovalRules::describe("Slack", "send_message", {}), "Slack" + kDot + "send_message");
    const QVariantMap args{
        {"text", QString(70, 'a')}, {"channel", "#general"}, {"attachments", QVariantList{1, 2}}, {"zz", "not shown"}};
    EXPECT_EQ(McpApprovalRules::describe("Slack", "send_message", args),
              "Slack" + kDot + "send_message (attachments: [1,2], channel: #general, text: " + QString(60, 'a') +
                  kEllipsis + ")");
    EXPECT_EQ(McpApprovalRules::describe("A", "t", {{"flag", true}, {"n", QVariant()}}),
              "A" + kDot + "t (flag: true, n: null)");

    struct Case {
        QVariantMap args;
        QString code; // empty: describe()
    };
    const QList<Case> cases{
        {{{"code", "  print(1)  "}, {"script", "other"}}, "print(1)"},
        {{{"code", "   "}, {"script", "run()"}}, "run()"},
        {{{"code", 12}, {"expression", "1+1"}}, "1+1"},
        {{{"function", "() => 1"}, {"source", "src"}}, "src"},
        {{{"code", QString(700, 'c')}}, QString(600, 'c') + kEllipsis},
        {{{"query", "select 1"}}, ""},
    };
    for (const Case &c : cases) {
        const QString expected =
            c.code.isEmpty() ? McpApprovalRules::describe("Db", "exec", c.args) : "Db" + kDot + "exec\n" + c.code;
        EXPECT_EQ(McpApprovalRules::codeOf("Db", "exec", c.args), expected);
    }
}

TEST(McpApprovalRulesTest, WordListsAndPatterns) {
    EXPECT_EQ(McpApprovalRules::moneyWords().size(), 28);
    EXPECT_EQ(McpApprovalRules::moneyOrDestructiveWords().size(), 51);
    EXPECT_EQ(McpApprovalRules::outboundBlockingWords().size(), 49);
    EXPECT_FALSE(McpApprovalRules::outboundBlockingWords().contains("send"));
    EXPECT_FALSE(McpApprovalRules::outboundBlockingWords().contains("publish"));
    EXPECT_EQ(McpApprovalRules::readVerbs().size(), 15);
    EXPECT_EQ(McpApprovalRules::consequentialVerbs().size(), 16);
    EXPECT_EQ(McpApprovalRules::pureReadFirstTokens().size(), 12);
    EXPECT_EQ(McpApprovalRules::codeRunnerToolNames().size(), 18);
    EXPECT_EQ(McpApprovalRules::codeArgumentKeys(),
              QStringList({"code", "script", "command", "source", "expression", "function"}));
    EXPECT_EQ(McpApprovalRules::paymentHosts().size(), 25);
    QStringList hosts = McpApprovalRules::paymentHosts();
    EXPECT_EQ(hosts.removeDuplicates(), 0);
    for (const QRegularExpression &pattern : McpApprovalRules::patterns())
        EXPECT_TRUE(pattern.isValid()) << pattern.pattern().toStdString() << ": "
                                       << pattern.errorString().toStdString();
}

} // namespace
