#include "services/agent/profiles/agent_profile.h"

#include <gtest/gtest.h>

using qm::AgentProfile;
using qm::AgentProfileError;

namespace {

QVariantList numbers(std::initializer_list<qint64> values) {
    QVariantList list;
    for (qint64 v : values)
        list << QVariant::fromValue<qint64>(v);
    return list;
}

TEST(AgentProfileTest, NameIsTrimmedAndBlankOrTheOldDefaultReadsAsCompanion) {
    struct Case {
        QVariant stored; // invalid: no "name" key
        QString name;
    };
    const QList<Case> cases{
        {QVariant(), "Companion"},
        {QVariant::fromValue(nullptr), "Companion"},
        {QString("   "), "Companion"},
        {QString(""), "Companion"},
        {QString("Your AI Assistant"), "Companion"},
        {QString("Your AI Assistant "), "Companion"},
        {QString("your ai assistant"), "your ai assistant"},
        {QString("  Juniper "), "Juniper"},
    };
    for (const Case &c : cases) {
        QVariantMap data;
        if (c.stored.isValid())
            data.insert("name", c.stored);
        EXPECT_EQ(AgentProfile::fromDoc("a1", data).name, c.name) << c.stored.toString().toStdString();
    }
}

TEST(AgentProfileTest, KindPrimaryFlagAndTextFields) {
    struct Case {
        const char *label;
        QVariantMap data;
        QString kind;
        bool isPrimary;
        std::optional<QString> imageUrl;
        std::optional<QString> tagline;
        std::optional<QString> systemPrompt;
    };
    const QList<Case> cases{
        {"nothing stored", {}, "personal", false, std::nullopt, std::nullopt, std::nullopt},
        {"kind with spaces", {{"kind", " object "}}, "object", false, std::nullopt, std::nullopt, std::nullopt},
        {"kind in capitals", {{"kind", "Object"}}, "personal", false, std::nullopt, std::nullopt, std::nullopt},
        {"kind other", {{"kind", "robot"}}, "personal", false, std::nullopt, std::nullopt, std::nullopt},
        {"primary true", {{"isPrimary", true}}, "personal", true, std::nullopt, std::nullopt, std::nullopt},
        {"primary as text", {{"isPrimary", "true"}}, "personal", false, std::nullopt, std::nullopt, std::nullopt},
        {"primary as number",
         {{"isPrimary", QVariant::fromValue<qint64>(1)}},
         "personal",
         false,
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"texts trimmed",
         {{"imageUrl", " https://x/a.png "}, {"tagline", " Hi "}, {"systemPrompt", "\nBe brief\n"}},
         "personal",
         false,
         QString("https://x/a.png"),
         QString("Hi"),
         QString("Be brief")},
        {"blank texts",
         {{"imageUrl", "  "}, {"tagline", ""}, {"systemPrompt", " "}},
         "personal",
         false,
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"null image", {{"imageUrl", QVariant()}}, "personal", false, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        const AgentProfile p = AgentProfile::fromDoc("doc9", c.data);
        EXPECT_EQ(p.id, "doc9") << c.label;
        EXPECT_EQ(p.kind, c.kind) << c.label;
        EXPECT_EQ(p.isPrimary, c.isPrimary) << c.label;
        EXPECT_EQ(p.imageUrl, c.imageUrl) << c.label;
        EXPECT_EQ(p.tagline, c.tagline) << c.label;
        EXPECT_EQ(p.systemPrompt, c.systemPrompt) << c.label;
    }
}

TEST(AgentProfileTest, ScopeListsReadEveryElementAsTextAndNonListsAsUnrestricted) {
    QVariantMap data{
        {"tools", numbers({3, 14})}, {"mcpApps", "slack"}, {"skills", QVariantList{"write", true, QVariant(), 2.5}}};
    const AgentProfile p = AgentProfile::fromDoc("a", data);
    EXPECT_EQ(p.tools, QStringList({"3", "14"}));
    EXPECT_EQ(p.mcpApps, std::nullopt);
    EXPECT_EQ(p.skills, QStringList({"write", "true", "null", "2.5"}));

    const AgentProfile empty = AgentProfile::fromDoc("b", {{"tools", QVariantList()}});
    EXPECT_EQ(empty.tools, QStringList());
    EXPECT_EQ(empty.skills, std::nullopt);
}

TEST(AgentProfileTest, ScopeChecks) {
    AgentProfile p;
    EXPECT_TRUE(p.allows("shell"));
    EXPECT_TRUE(p.allowsMcpApp("Slack"));
    EXPECT_TRUE(p.allowsSkill("anything"));
    p.tools = QStringList();
    p.mcpApps = QStringList{"Slack"};
    p.skills = QStringList{"write"};
    EXPECT_FALSE(p.allows("shell"));
    EXPECT_TRUE(p.allowsMcpApp("Slack"));
    EXPECT_FALSE(p.allowsMcpApp("slack"));
    EXPECT_FALSE(p.allowsSkill("writer"));
    EXPECT_TRUE(p.allowsSkill("write"));
}

TEST(AgentProfileTest, ATextFieldHoldingSomethingElseFailsTheReadNamingTheDocument) {
    const QList<QVariantMap> bad{
        {{"name", QVariant::fromValue<qint64>(42)}}, {{"imageUrl", true}}, {{"kind", QVariantList{"object"}}},
        {{"systemPrompt", QVariantMap{{"a", 1}}}},   {{"tagline", 1.5}},
    };
    for (const QVariantMap &data : bad) {
        try {
            AgentProfile::fromDoc("broken", data);
            ADD_FAILURE() << "read " << data.firstKey().toStdString();
        } catch (const AgentProfileError &error) {
            EXPECT_EQ(error.documentId(), "broken");
            EXPECT_TRUE(error.message().contains(data.firstKey())) << error.message().toStdString();
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains("broken"));
        }
    }
}

TEST(AgentProfileTest, StoredFormWritesOptionalFieldsOnlyWhenPresentAndReadsBack) {
    EXPECT_EQ(
        AgentProfile::defaultPrimary().toMap(),
        QVariantMap({{"name", "Companion"}, {"imageUrl", QVariant()}, {"isPrimary", true}, {"kind", "personal"}}));

    AgentProfile full;
    full.id = "x1";
    full.name = "Scout";
    full.imageUrl = "https://img/s.png";
    full.kind = "personal";
    full.tools = QStringList{"shell", "files"};
    full.mcpApps = QStringList();
    full.skills = QStringList{"notes"};
    full.tagline = "Finds things";
    full.systemPrompt = "Search well.";
    const QVariantMap stored = full.toMap();
    EXPECT_EQ(stored.value("tools"), QVariant(QVariantList{"shell", "files"}));
    EXPECT_EQ(stored.value("mcpApps"), QVariant(QVariantList()));
    EXPECT_EQ(stored.value("tagline"), "Finds things");
    EXPECT_EQ(AgentProfile::fromDoc("x1", stored), full);
}

TEST(AgentProfileTest, DisplayOrderPutsPrimaryFirstThenNamesInLowerCaseCodeOrder) {
    auto named = [](const QString &id, const QString &name, bool primary = false) {
        AgentProfile p;
        p.id = id;
        p.name = name;
        p.isPrimary = primary;
        return p;
    };
    QList<AgentProfile> list{named("b", "beta"),  named("z", "Zed"),    named("p", "Companion", true),
                             named("a", "Alpha"), named("u", "_under"), named("a2", "alpha")};
    AgentProfile::sortForDisplay(list);
    QStringList ids;
    for (const AgentProfile &p : list)
        ids << p.id;
    // "_" (0x5F) sorts before lower-case letters; equal names keep their order.
    EXPECT_EQ(ids, QStringList({"p", "u", "a", "a2", "b", "z"}));
}

TEST(AgentProfileTest, ObjectAgentsAreFixed) {
    QStringList ids, names;
    for (const AgentProfile &p : AgentProfile::objectAgents()) {
        ids << p.id;
        names << p.name;
        EXPECT_EQ(p.kind, "object");
        EXPECT_FALSE(p.isPrimary);
        EXPECT_TRUE(p.allows("anything"));
        EXPECT_EQ(p.imageUrl, std::nullopt);
    }
    EXPECT_EQ(ids, QStringList({"video", "music", "board", "image"}));
    EXPECT_EQ(names, QStringList({"Video agent", "Music agent", "Board agent", "Image agent"}));
}

} // namespace
