#include "services/device/browser_secret_guard.h"

#include "app/services/device/tools/device_tools_test_support.h"
#include "services/device/approvals/mcp_approval_rules.h"
#include "services/mcp/mcp_config.h"
#include "services/mcp/mcp_registry.h"

#include <QFile>
#include <QTemporaryDir>

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace qm;

namespace secret_guard_test {
namespace {

const QString kApp = QStringLiteral("browseros");

// A guard of its own, knowing payment pages as the process's guard does.
struct Guard : BrowserSecretGuard {
    Guard() : BrowserSecretGuard([](const QString &url) { return McpApprovalRules::isPaymentUrl(url); }) {}
};

QString refused(const QString &leadIn) { return leadIn + QLatin1Char(' ') + BrowserSecretGuard::handOverText(); }

QVariantMap json(const char *text) { return QJsonDocument::fromJson(QByteArray(text)).toVariant().toMap(); }

// An MCP answer whose content is one text.
QVariantMap answer(const QString &text) {
    return {{"ok", true},
            {"result", QVariantMap{{"content", QVariantList{QVariantMap{{"type", "text"}, {"text", text}}}}}}};
}

// A Luhn-valid Visa test number and the same digits with the checksum broken.
const QString kCard = QStringLiteral("4111111111111111");
const QString kNotCard = QStringLiteral("4111111111111112");

TEST(BrowserSecretGuardTest, CardNumbersAreLuhnCheckedWithTheirLayout) {
    struct Case {
        QString text;
        bool any;
        bool formatted;
    };
    const QList<Case> cases{
        {kCard, true, false},
        {"pay 4111 1111 1111 1111 now", true, true},
        {"4111-1111-1111-1111", true, true},
        {kNotCard, false, false},
        {"4111 1111 1111 1112", false, false},
        {"411111111111", false, false},         // 12 digits never are
        {"5500 0000 0000 0004", true, true},    // Mastercard
        {"3782 822463 10005", true, true},      // Amex layout 4-6-5
        {"9111111111111111", false, false},     // no card prefix
        {"41111111111111111111", false, false}, // 20 digits
        {"order 4111111111111111x", true, false},
        {"4111  1111 1111 1111", false, false}, // two spaces break the run
        {"call 0123456789012 today", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(BrowserSecretGuard::containsCardNumber(c.text), c.any) << c.text.toStdString();
        EXPECT_EQ(BrowserSecretGuard::containsCardNumber(c.text, true), c.formatted) << c.text.toStdString();
    }
}

TEST(BrowserSecretGuardTest, BrowserAppsAreKnownByTheirLetters) {
    for (const char *name :
         {"browseros", "BrowserOS", "My-Browser.App", "play wright", "Puppeteer", "chrome-dev.tools", "brows er"})
        EXPECT_TRUE(BrowserSecretGuard::isBrowserApp(QString::fromLatin1(name))) << name;
    for (const char *name : {"filesystem", "github", "chrome", "brow-sing"})
        EXPECT_FALSE(BrowserSecretGuard::isBrowserApp(QString::fromLatin1(name))) << name;
}

TEST(BrowserSecretGuardTest, TheRulesFireInOrderWithOneHandOverText) {
    struct Case {
        const char *name;
        QString app;
        QString tool;
        QVariantMap args;
        std::optional<QString> leadIn;
    };
    const QList<Case> cases{
        // Saved secrets by tool name, in any app.
        {"payment alone", "github", "payment", {}, "Refused: \"payment\" uses the browser's saved cards."},
        {"camel-case cards",
         "notes",
         "getPaymentCards",
         {},
         "Refused: \"getPaymentCards\" uses the browser's saved cards."},
        {"payment methods pass", kApp, "payment_methods", {}, std::nullopt},
        {"autofill",
         "notes",
         "autofill_address",
         {},
         "Refused: \"autofill_address\" uses the browser's saved passwords."},
        {"credentials",
         kApp,
         "list_credentials",
         {},
         "Refused: \"list_credentials\" uses the browser's saved passwords."},
        // Scripts, browser apps only.
        {"script saved cards",
         kApp,
         "run",
         {{"code", "await chrome.paymentCards ()"}},
         "Refused: this script uses the browser's saved cards or saved passwords."},
        {"script in another app", "shell", "run", {{"code", "x.fill('4111 1111 1111 1111')"}}, std::nullopt},
        {"script card layout anywhere",
         kApp,
         "run",
         {{"script", "const note = '4111 1111 1111 1111'"}},
         "Refused: this script contains what looks like a card number."},
        {"script bare card outside a write",
         kApp,
         "run",
         {{"script", "const n = '" + kCard + "'; go()"}},
         std::nullopt},
        {"script writes a bare card",
         kApp,
         "run",
         {{"script", "go(); el.value = '" + kCard + "'"}},
         "Refused: this script types what looks like a card number."},
        {"script fills #password",
         kApp,
         "run",
         {{"js", "page.fill('#password', 'hello')"}},
         "Refused: this script types into a password, card, PIN or code field."},
        {"blank script falls to the next key",
         kApp,
         "run",
         {{"code", "   "}, {"source", "page.fill('#password', 'x')"}},
         "Refused: this script types into a password, card, PIN or code field."},
        // Typing, browser apps only.
        {"sensitive",
         kApp,
         "fill",
         {{"kind", "fill"}, {"text", "hello"}, {"sensitive", true}},
         "Refused: you marked this value as secret."},
        {"card value", kApp, "browser_type", {{"text", kCard}}, "Refused: that looks like a card number."},
        {"card in fields",
         kApp,
         "fill_form",
         {{"fields", QVariantList{QVariantMap{{"value", kCard}}}}},
         "Refused: that looks like a card number."},
        {"numeric card value",
         kApp,
         "type_text",
         {{"value", qint64(4111111111111111LL)}},
         "Refused: that looks like a card number."},
        {"broken checksum types", kApp, "type_text", {{"text", kNotCard}}, std::nullopt},
        {"payment url argument",
         kApp,
         "act",
         {{"kind", "type"}, {"text", "Jo"}, {"url", "https://checkout.stripe.com/c/pay"}},
         "Refused: this is a payment page, and everything typed on it is the person's to type."},
        {"password field",
         kApp,
         "act",
         {{"kind", "fill"}, {"text", "x"}, {"element", "Password"}},
         "Refused: that field is \"Password\"."},
        {"one-time code",
         kApp,
         "input_text",
         {{"text", "123456"}, {"label", "Enter the code"}},
         "Refused: that field is \"Enter the code\"."},
        {"otp placeholder",
         kApp,
         "type",
         {{"kind", "type"}, {"text", "1"}, {"placeholder", "OTP"}},
         "Refused: that field is \"OTP\"."},
        {"field names in a list",
         kApp,
         "fill_form",
         {{"fields", QVariantList{QVariantMap{{"name", "email"}, {"value", "a@b.c"}},
                                  QVariantMap{{"label", "CVV"}, {"value", "1"}}}}},
         "Refused: that field is \"CVV\"."},
        {"fields as a text",
         kApp,
         "fill",
         {{"kind", "fill"}, {"text", "x"}, {"fields", "Card number"}},
         "Refused: that field is \"Card number\"."},
        {"a label quoted as the step gave it",
         kApp,
         "type",
         {{"kind", "type"}, {"text", "x"}, {"label", " Password "}},
         "Refused: that field is \" Password \"."},
        {"a click on a password field", kApp, "click", {{"kind", "click"}, {"element", "Password"}}, std::nullopt},
        {"typing elsewhere", kApp, "type", {{"kind", "type"}, {"text", "hello"}, {"element", "Search"}}, std::nullopt},
        {"not a browser app", "notes", "type", {{"kind", "type"}, {"text", kCard}}, std::nullopt},
    };
    for (const Case &c : cases) {
        Guard guard;
        const std::optional<QString> got = guard.check(c.app, c.tool, c.args);
        if (c.leadIn)
            EXPECT_EQ(got, refused(*c.leadIn)) << c.name;
        else
            EXPECT_EQ(got, std::nullopt) << c.name;
    }
}

TEST(BrowserSecretGuardTest, LongLabelsAreCutAtEightyCodePoints) {
    Guard guard;
    // 100 characters, each outside the basic plane: a cut on UTF-16 units would split one.
    QString label = QStringLiteral("Password ");
    while (label.size() < 9 + 2 * 91)
        label += QString::fromUcs4(U"\U0001F511");
    const std::optional<QString> got = guard.check(kApp, "type", {{"kind", "type"}, {"text", "x"}, {"label", label}});
    QString cut = QStringLiteral("Password ");
    for (int i = 0; i < 71; ++i)
        cut += QString::fromUcs4(U"\U0001F511");
    EXPECT_EQ(got, refused("Refused: that field is \"" + cut + QStringLiteral("\u2026\".")));

    const QString exactly80 = QStringLiteral("Password") + QString(72, 'x');
    EXPECT_EQ(guard.check(kApp, "type", {{"kind", "type"}, {"text", "x"}, {"label", exactly80}}),
              refused("Refused: that field is \"" + exactly80 + "\"."));
}

TEST(BrowserSecretGuardTest, ASnapshotTeachesLabelsAndTheLastTouchedFieldIsJudged) {
    Guard guard;
    guard.observe(kApp, "snapshot", {{"page", 3}},
                  answer("[page 3 origin=https://shop.example/checkout]\n"
                         "- textbox \"Card number\" [ref=e12] required\n"
                         "- button \"Pay\" [ref=e13]\n"));
    EXPECT_EQ(guard.pageUrl(kApp, {{"page", "3"}}), "https://shop.example/checkout");

    // A click on the card field, then keyboard-only typing on the same page.
    EXPECT_EQ(guard.check(kApp, "click", {{"page", 3}, {"kind", "click"}, {"ref", "e12"}}), std::nullopt);
    const QVariantMap typing{{"page", 3}, {"kind", "type"}, {"text", "hello"}};
    EXPECT_EQ(guard.check(kApp, "act", typing),
              refused("Refused: that field is \"textbox \"Card number\" required\"."));
    EXPECT_EQ(guard.targetText(kApp, typing), "textbox \"Card number\" required");

    // Naming fields, even none, never falls back to the last touched element.
    QVariantMap withFields = typing;
    withFields.insert("fields", QVariantList());
    EXPECT_EQ(guard.check(kApp, "act", withFields), std::nullopt);

    // Another app with the same page id is another page.
    EXPECT_EQ(guard.check("playwright", "act", typing), std::nullopt);

    // A navigation clears the last touched element.
    guard.observe(kApp, "navigate", {{"page", 3}, {"url", "https://shop.example/thanks"}}, answer("done"));
    EXPECT_EQ(guard.check(kApp, "act", typing), std::nullopt);
    EXPECT_EQ(guard.pageUrl(kApp, {{"page", 3}}), "https://shop.example/thanks");
}

TEST(BrowserSecretGuardTest, PaymentPagesAreNamedByTheirHost) {
    Guard guard;
    guard.observe(kApp, "list_pages", {},
                  answer("[7] https://checkout.stripe.com/c/pay/cs_1\n[8] https://example.org/"));
    const QVariantMap typing{{"pageId", "7"}, {"kind", "fill"}, {"text", "Jo Doe"}, {"element", "Name"}};
    EXPECT_EQ(guard.check(kApp, "act", typing),
              refused("Refused: this is a payment page (checkout.stripe.com), and everything typed on it is the "
                      "person's to type."));
    // A click on a payment page is not typing.
    EXPECT_EQ(guard.check(kApp, "act", {{"pageId", "7"}, {"kind", "click"}, {"ref", "e1"}}), std::nullopt);
    QVariantMap other = typing;
    other.insert("pageId", 8);
    EXPECT_EQ(guard.check(kApp, "act", other), std::nullopt);
}

TEST(BrowserSecretGuardTest, TargetTextNamesTheTargetNeverTheTypedText) {
    Guard guard;
    EXPECT_EQ(guard.targetText(kApp, {{"element", "  Search box "}, {"text", "secret words"}}), "Search box");
    EXPECT_EQ(guard.targetText(kApp, {{"element", "A"}, {"name", "B"}, {"label", 3}, {"selector", "#c"}}),
              "A | B | #c");
    EXPECT_EQ(guard.pageUrl(kApp, {{"url", "https://a.example/"}}), "");
}

TEST(BrowserSecretGuardTest, SixtyPagesAreRememberedTheOldestLeavesFirst) {
    Guard guard;
    for (int id = 1; id <= 60; ++id)
        guard.observe(kApp, "navigate", {{"page", id}, {"url", QString("https://p%1.example/").arg(id)}}, answer(""));
    EXPECT_EQ(guard.pageKeys().size(), 60);
    // Seeing page 1 again makes it the newest; page 2 is then the oldest.
    guard.observe(kApp, "snapshot", {{"page", 1}}, answer("nothing"));
    guard.observe(kApp, "navigate", {{"page", 61}, {"url", "https://p61.example/"}}, answer(""));
    EXPECT_EQ(guard.pageKeys().size(), 60);
    EXPECT_FALSE(guard.pageView(kApp, "2").has_value());
    EXPECT_TRUE(guard.pageView(kApp, "1").has_value());
    EXPECT_EQ(guard.pageKeys().first(), "browseros#3");
    EXPECT_EQ(guard.pageKeys().last(), "browseros#61");
    // Checking a step adds no page; a non-browser app teaches nothing.
    guard.check(kApp, "click", {{"page", 99}, {"kind", "click"}, {"ref", "e1"}});
    guard.observe("notes", "navigate", {{"page", 5}, {"url", "https://n.example/"}}, answer(""));
    EXPECT_FALSE(guard.pageView(kApp, "99").has_value());
    EXPECT_FALSE(guard.pageView("notes", "5").has_value());
}

TEST(BrowserSecretGuardTest, RefsMergeAndAreTrimmedToTheirBound) {
    Guard guard;
    QString first;
    for (int i = 0; i < 2990; ++i)
        first += QString("- item %1 [ref=e%1]\n").arg(i);
    guard.observe(kApp, "snapshot", {{"page", 1}}, answer(first));
    // A merge of 25 new references (and one known, which keeps its place and takes its new label).
    QString more = "- renamed [ref=e0]\n";
    for (int i = 5000; i < 5025; ++i)
        more += QString("- extra %1 [ref=e%1]\n").arg(i);
    guard.observe(kApp, "click", {{"page", 1}}, answer(more));
    std::optional<BrowserSecretGuard::PageView> page = guard.pageView(kApp, "1");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->refs.size(), 3000);
    EXPECT_EQ(page->labels.size(), 3000);
    // The oldest 15 went: e0 was the oldest, so it left with its new label.
    EXPECT_EQ(page->refs.first(), "e15");
    EXPECT_EQ(page->refs.last(), "e5024");
    EXPECT_FALSE(page->labels.contains("e0"));

    // A snapshot replaces the references; labels are made one line.
    guard.observe(kApp, "snapshot", {{"page", 1}},
                  answer("  - link  \"Home\"\t[ref=e1]   (top)\n- heading [ref=e2]\n- link [ref=e1] again"));
    page = guard.pageView(kApp, "1");
    EXPECT_EQ(page->refs, QStringList({"e1", "e2"}));
    EXPECT_EQ(page->labels.value("e1"), "link again");
    EXPECT_EQ(page->labels.value("e2"), "heading");
}

TEST(BrowserSecretGuardTest, AnOpenedPageAndStructuredContentAreRead) {
    Guard guard;
    const QVariantMap opened{
        {"result", QVariantMap{{"content", QVariantList{QVariantMap{{"text", "Done: opened page 12"}}}},
                               {"structuredContent", QVariantMap{{"tree", "- textbox \"PIN\" [ref=e4]"}}}}}};
    guard.observe(kApp, "new_page", {{"url", "https://bank.example/"}}, opened);
    const std::optional<BrowserSecretGuard::PageView> page = guard.pageView(kApp, "12");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, "https://bank.example/");
    // A plain-text result is read too; an unreadable answer teaches nothing.
    guard.observe(kApp, "tabs", {}, QVariantMap{{"result", "[4] https://a.example/x"}});
    EXPECT_EQ(guard.pageUrl(kApp, {{"tabId", 4}}), "https://a.example/x");
    guard.observe(kApp, "tabs", {}, json("{\"result\": 5}"));
    EXPECT_EQ(guard.pageKeys().size(), 2);
}

TEST(BrowserSecretGuardTest, TheProcesssGuardKnowsPaymentPages) {
    BrowserSecretGuard &guard = BrowserSecretGuard::instance();
    EXPECT_EQ(&guard, &BrowserSecretGuard::instance());
    EXPECT_EQ(guard.check(kApp, "type", {{"kind", "type"}, {"text", "Jo"}, {"url", "https://buy.stripe.com/x"}}),
              refused("Refused: this is a payment page, and everything typed on it is the person's to type."));
}

TEST(BrowserSecretGuardTest, TasksNamingSecretsAreRefused) {
    EXPECT_EQ(BrowserSecretGuard::checkTask("Buy it with card 4111 1111 1111 1111"),
              refused("Refused: the goal contains what looks like a card number."));
    EXPECT_EQ(BrowserSecretGuard::checkTask("Sign in; my password is hunter2"),
              refused("Refused: the goal contains a password, PIN or code."));
    EXPECT_EQ(BrowserSecretGuard::checkTask("use OTP: 123456"),
              refused("Refused: the goal contains a password, PIN or code."));
    EXPECT_EQ(BrowserSecretGuard::checkTask("Find the password reset page of example.com"), std::nullopt);
    EXPECT_EQ(BrowserSecretGuard::checkTask("Order number 4111111111111112"), std::nullopt);
}

// The guard in front of a real browser app (the test MCP server under a browser's name):
// what one call's answer shows decides a later step.
class SecretGuardCallTest : public test::DeviceToolsTest {
protected:
    void SetUp() override {
        DeviceToolsTest::SetUp();
        McpRegistry::instance().reset();
        const QVariantMap servers{
            {"TestBrowser", QVariantMap{{"command", "python3"},
                                        {"args", QVariantList{QString(QM_TEST_SUPPORT_DIR) + "/mcp_test_server.py"}},
                                        {"env", QVariantMap{{"MCP_TEST_LOG", scratch.filePath("requests.jsonl")}}}}}};
        QFile config(McpConfig::quillmereConfigFile());
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(json::encode(QVariantMap{{"mcpServers", servers}}));
        awaitOptions.realTimeoutMs = 90'000;
    }
    void TearDown() override {
        McpRegistry::instance().reset();
        QFile::remove(McpConfig::quillmereConfigFile());
        DeviceToolsTest::TearDown();
    }
    DeviceToolResult mcp(const QString &tool, const QVariantMap &arguments) {
        return run(tools.execute("mcp_call", {{"app", "TestBrowser"}, {"tool", tool}, {"arguments", arguments}}, {}),
                   10000);
    }
    QTemporaryDir scratch;
};

TEST_F(SecretGuardCallTest, WhatAnAnswerShowedDecidesALaterTypingStep) {
    const QString pageId = QStringLiteral("7341");
    // The app's answer (its arguments echoed) shows the card number field as e7 on the page.
    const DeviceToolResult shown = mcp("echo", {{"page", pageId}, {"tree", "- textbox \"Card number\" [ref=e7]"}});
    ASSERT_TRUE(shown.ok) << shown.error.toStdString();
    ASSERT_EQ(shown.result.value("ok"), true) << json::encode(shown.result).toStdString();
    ASSERT_TRUE(BrowserSecretGuard::instance().pageView("TestBrowser", pageId).has_value());

    // A click on it is not refused (the app has no such tool, which is its own answer)...
    const DeviceToolResult click = mcp("click", {{"page", pageId}, {"kind", "click"}, {"ref", "e7"}});
    EXPECT_NE(click.result.value("refused"), "hand_over");
    // ...and the keyboard-only typing that follows is handed to the person.
    const DeviceToolResult typing = mcp("act", {{"page", pageId}, {"kind", "type"}, {"text", "hello"}});
    EXPECT_EQ(typing.result.value("refused"), "hand_over");
    EXPECT_TRUE(typing.result.value("error").toString().startsWith("Refused: that field is \""));
    EXPECT_TRUE(typing.result.value("error").toString().contains("Card number"));
}

} // namespace
} // namespace secret_guard_test
