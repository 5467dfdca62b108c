#include "services/agent/contract/contract_tables.h"
#include "services/device/approvals/intent_check.h"

#include "support/await.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace qm;

namespace {

struct TextCase {
    const char *name;
    QString got;
    QString expected;
};

QStringList keysOf(const ContractValue &map) {
    QStringList keys;
    for (const auto &entry : map.entries())
        keys.append(entry.first);
    return keys;
}

// Every text value of a table, with its path.
void collectTexts(const ContractValue &value, const QString &path, QList<QPair<QString, QString>> &out) {
    if (value.isText())
        out.append({path, value.toText()});
    for (const auto &entry : value.entries())
        collectTexts(entry.second, path + QLatin1Char('.') + entry.first, out);
    int i = 0;
    for (const auto &item : value.items())
        collectTexts(item, path + QStringLiteral("[%1]").arg(i++), out);
}

} // namespace

TEST(ContractTables, TopLevelEntriesInOrder) {
    EXPECT_EQ(keysOf(Contract::activityTable()),
              QStringList({"version", "groups", "tones", "statuses", "inTurn", "requestKinds", "eventKinds",
                           "placement", "questions", "platformLabels", "jobFacts", "cards", "words", "devices",
                           "retiredWords", "limits", "badge"}));
    EXPECT_EQ(keysOf(Contract::permissionsTable()),
              QStringList({"version", "modes", "defaultMode", "settings", "decisions", "decisionNotes", "classes",
                           "spend", "preauthorized", "tools", "reviewedFree", "personOnlyCardKinds", "cards", "reasons",
                           "taint", "intent"}));
    EXPECT_EQ(Contract::activityTable().at("version").toWhole(), 1);
    EXPECT_EQ(Contract::permissionsTable().at("version").toWhole(), 1);
}

TEST(ContractTables, TableSizesAndOrders) {
    const ContractValue &a = Contract::activityTable();
    const ContractValue &p = Contract::permissionsTable();
    EXPECT_EQ(a.at("groups").items().size(), 4u);
    EXPECT_EQ(a.at("groups").items()[2].at("title").toText(), "Up next");
    EXPECT_EQ(a.at("placement").items().size(), 12u);
    EXPECT_EQ(a.at("retiredWords").items().size(), 16u);
    EXPECT_EQ(a.at("words").entries().size(), 60u);
    EXPECT_EQ(keysOf(a.at("limits")),
              QStringList({"commandPreviewLines", "bodyMaxPaneShare", "quietAfterDays", "phonePinned", "rowOptionsMax",
                           "questionOptionsMax", "titleMaxChars", "staleBeatSeconds", "deviceAskLapseSeconds",
                           "workingPinned", "donePage", "countMax"}));
    EXPECT_EQ(a.at("badge").at("rules").items().size(), 5u);
    EXPECT_EQ(keysOf(a.at("platformLabels")).first(), "instagram");
    EXPECT_EQ(keysOf(a.at("platformLabels")).last(), "quillmere");

    EXPECT_EQ(p.at("reviewedFree").entries().size(), 51u);
    EXPECT_EQ(p.at("cards").entries().size(), 30u);
    EXPECT_EQ(keysOf(p.at("classes")), QStringList({"A0", "A1", "A3", "A4", "A5", "A6", "A7", "A8", "A9", "A10", "C"}));
    const QStringList tools = keysOf(p.at("tools"));
    EXPECT_EQ(tools.first(), "create_media");
    EXPECT_EQ(tools.indexOf("ads_management"), 22);
    EXPECT_EQ(tools.last(), "android_destroy");
    EXPECT_EQ(tools.size(), 22 + 37 + 9);
    EXPECT_EQ(keysOf(p.at("tools").at("ads_management").at("when")),
              QStringList({"search_ad_library", "pause_campaign", "create_campaign", "create_adset", "create_ad",
                           "promote_media", "create_search_campaign", "set_budget", "update_campaign",
                           "update_ad_status", "activate_campaign", "delete_campaign", "update_settings"}));
    EXPECT_EQ(Contract::at(p, {"tools", "publish", "when", "publish_video", "card"}).toText(), "publish");
    EXPECT_EQ(Contract::at(p, {"classes", "A5", "autoTainted"}).toText(), "covered");
    EXPECT_EQ(Contract::at(p, {"classes", "C", "careful"}).toText(), "device");
    EXPECT_TRUE(Contract::at(p, {"tools", "feed_post", "carriedOut"}).toBool());
}

TEST(ContractTables, ConnectorsCallPatternCompiles) {
    const QString pattern =
        Contract::at(Contract::permissionsTable(), {"tools", "connectors", "when", "call", "pattern"}).toText();
    const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
    ASSERT_TRUE(re.isValid()) << re.errorString().toStdString();
    EXPECT_TRUE(re.match("gmail.send_message").hasMatch());
    EXPECT_TRUE(re.match("post").hasMatch());
    EXPECT_TRUE(re.match("list_messages").hasMatch());
    EXPECT_FALSE(re.match("list_channels").hasMatch());
    EXPECT_FALSE(re.match("resend").hasMatch());
}

TEST(ContractTables, TextLookupsWithDefaultsAndPlaceholders) {
    const QList<TextCase> cases = {
        {"word filled", Contract::word("showAll", {{"n", 12}}), "Show all (12 lines)"},
        {"unknown placeholder stays", Contract::word("answeredAt", {{"answer", "Yes"}}), "You said Yes · {time}"},
        {"word without values", Contract::word("toast"), "{agent} needs your OK: {question}"},
        {"missing word", Contract::word("nope"), ""},
        {"device install", Contract::question("device", "install", {{"names", "numpy, pandas"}, {"tool", "pip"}}),
         "Install numpy, pandas with pip?"},
        {"job unfilled", Contract::question("approval", "job"), "'{title}' needs your OK. Go ahead?"},
        {"missing group", Contract::question("nope", "x"), ""},
        {"review question", Contract::reviewQuestion("post", {{"platforms", "X and Threads"}}),
         "Post to X and Threads?"},
        {"value not filled again", Contract::word("jump", {{"n", "{n}"}}), "{n} waiting on you"},
        {"two placeholders", Contract::word("stepOf", {{"n", 2}, {"m", 5}}), "step 2 of 5"},
        {"in turn", Contract::inTurn(), "Waiting for your OK"},
        {"request kind", Contract::requestKindLabel("problem"), "Could not finish"},
        {"missing request kind", Contract::requestKindLabel("nope"), ""},
        {"platform", Contract::platformLabel("twitter"), "X"},
        {"platform case-sensitive", Contract::platformLabel("Twitter"), ""},
        {"editor noun", Contract::editorNoun("image"), "image editor"},
        {"missing noun", Contract::editorNoun("sheet"), ""},
        {"interaction card", Contract::interactionCardKey("dm"), "send"},
        {"interaction fallback", Contract::interactionCardKey("poke"), "generic"},
        {"placeholder text through path", Contract::question("problem", "failed", {{"title", "Weekly recap"}}),
         "'Weekly recap' could not finish. Try again?"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(ContractTables, FillWordsOnePassLeftToRight) {
    EXPECT_EQ(Contract::fillWords("{a}{b} {a} {c}", {{"a", "{b}"}, {"b", "B"}}), "{b}B {b} {c}");
    EXPECT_EQ(Contract::fillWords("{ n } {n-1} {}", {{"n", 1}}), "{ n } {n-1} {}");
    EXPECT_EQ(Contract::fillWords("plain", {}), "plain");
}

TEST(ContractTables, StatusesGiveLabelAndTone) {
    const ContractStatus scheduled = Contract::status("scheduled");
    EXPECT_EQ(scheduled.label, "{due}");
    EXPECT_EQ(scheduled.tone, "neutral");
    const ContractStatus yours = Contract::status("yours");
    EXPECT_EQ(yours.label, "Waiting on you");
    EXPECT_EQ(yours.tone, "accent");
    const ContractStatus unknown = Contract::status("unknown");
    EXPECT_EQ(unknown.label, "");
    EXPECT_EQ(unknown.tone, "neutral");
    const QString asText = Contract::status("stopping");
    EXPECT_EQ(asText, "Stopping…");
}

TEST(ContractTables, Limits) {
    EXPECT_EQ(Contract::limit("countMax", 5), 9);
    EXPECT_EQ(Contract::limit("missing", 5), 5);
    EXPECT_EQ(Contract::limit("bodyMaxPaneShare", 1), 0);
    EXPECT_EQ(Contract::limit("deviceAskLapseSeconds", 1), 300);
    ASSERT_TRUE(Contract::limitValue().has_value());
    EXPECT_DOUBLE_EQ(*Contract::limitValue(), 0.4);
}

TEST(ContractTables, CardWordsFromEitherTable) {
    struct Case {
        const char *kind;
        std::optional<CardWords> expected;
    };
    const QList<Case> cases = {
        {"review", CardWords{"Approve", "Ask for changes"}},
        {"delete", CardWords{"Delete", "Keep it"}},
        {"post", CardWords{"Post", "Not now"}},
        {"device_delete_many", CardWords{"Delete", "Keep them"}},
        {"turn_off", CardWords{"Turn off", "Keep it on"}},
        {"note", std::nullopt},
        {"unknown", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Contract::cardWords(c.kind), c.expected) << c.kind;
}

TEST(ContractTables, PermissionsLookups) {
    EXPECT_EQ(Contract::intentEndpoint(), "/api/agent/intent-check");
    EXPECT_EQ(Contract::intentReplyEndpoint(), "/api/agent/approval-reply");
    EXPECT_EQ(Contract::intentMaxMessages(), 12);
    EXPECT_EQ(Contract::intentMaxActionChars(), 200);
    EXPECT_EQ(Contract::intentTimeout(), std::chrono::seconds(6));
    EXPECT_EQ(Contract::intent().value("maxMessageChars").toInt(), 2000);
    EXPECT_EQ(Contract::modeField(), "mode");
    EXPECT_EQ(Contract::settings().value("saveEndpoint").toString(), "/api/studio/approval-policy");
    EXPECT_EQ(Contract::settingsSection(), "When should it ask you?");
    EXPECT_EQ(Contract::modeLabel("careful"), "Ask me first");
    EXPECT_EQ(Contract::modeLabel("auto"), "Run automatically");
    EXPECT_EQ(Contract::modeLabel("ask"), "");
    EXPECT_EQ(Contract::modeDescription("careful"),
              "It asks before it changes things on your computer, and before it sends or posts anything.");
    EXPECT_FALSE(Contract::modeDescription("auto").isEmpty());
    EXPECT_EQ(Contract::taintResultFlag(), "untrusted");
    EXPECT_EQ(Contract::taint().value("rememberSeconds").toInt(), 3600);
    EXPECT_EQ(Contract::taintNameFragments(), QStringList({"feed", "comment", "document", "web", "page", "import",
                                                           "scrape", "inbox", "email", "whatsapp", "sheet"}));
    const QSet<QString> taintTools = Contract::taintTools();
    EXPECT_EQ(taintTools.size(), 21);
    EXPECT_TRUE(taintTools.contains("plugins"));
    EXPECT_TRUE(taintTools.contains("connectors"));
    EXPECT_FALSE(taintTools.contains("run_command"));
    EXPECT_EQ(Contract::reason("careful"), "You chose \"Ask me first\", so this waits for your OK.");
}

TEST(ContractTables, NamedSpendIsTheMediaMakingTools) {
    struct Case {
        const char *tool;
        bool expected;
    };
    const QList<Case> cases = {
        {" create_media ", true}, {"story_redraw_picture", true}, {"music_generation", true},
        {"publish", false},       {"ads_management", false},      {"feed_post", false},
        {"run_command", false},   {"connectors", false},          {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Contract::isNamedSpend(c.tool), c.expected) << c.tool;
}

TEST(ContractTables, MapAndListHelpers) {
    EXPECT_TRUE(Contract::mapOf(QVariant("text")).isEmpty());
    EXPECT_EQ(Contract::mapOf(QVariantMap{{"a", 1}}).value("a").toInt(), 1);
    EXPECT_EQ(Contract::listOf(QVariantList{"a", 2, true}), QStringList({"a", "2", "true"}));
    EXPECT_TRUE(Contract::listOf(QVariant("a")).isEmpty());
}

TEST(ContractTables, NoTextIsBlankAndPlaceholdersAreWellFormed) {
    QList<QPair<QString, QString>> texts;
    collectTexts(Contract::activityTable(), "activity", texts);
    collectTexts(Contract::permissionsTable(), "permissions", texts);
    static const QRegularExpression brokenBrace(QStringLiteral("\\{(?!\\w+\\})"));
    for (const auto &[path, text] : texts) {
        // The one empty key is the needs kind "" → "question"; its value is not empty.
        EXPECT_FALSE(text.trimmed().isEmpty()) << path.toStdString();
        EXPECT_FALSE(brokenBrace.match(text).hasMatch()) << path.toStdString() << ": " << text.toStdString();
    }
}

TEST(IntentCheckDefault, NothingIsCoveredUntilACheckIsInstalled) {
    ApprovalFacts facts;
    facts.approvalClass = ApprovalClass::system;
    facts.what = "Run a system command";
    auto check = IntentCheck::instance();
    ASSERT_TRUE(check);
    EXPECT_FALSE(test::await(check->coversFacts({"please restart the service"}, facts)));
    EXPECT_FALSE(test::await(check->covers({"post it"}, "Post to the Quillmere feed")));

    class Always final : public IntentCheck {
    public:
        QCoro::Task<bool> coversFacts(QStringList, ApprovalFacts) override { co_return true; }
        QCoro::Task<bool> covers(QStringList, QString) override { co_return true; }
    };
    IntentCheck::setInstance(std::make_shared<Always>());
    EXPECT_TRUE(test::await(IntentCheck::instance()->covers({"x"}, "y")));
    IntentCheck::setInstance(nullptr);
    EXPECT_FALSE(test::await(IntentCheck::instance()->covers({"x"}, "y")));
}
