// Installs from a link: what is refused before anything is fetched, how a skill's
// front matter is read, whose link it is, and installing servers and skills after the
// person's answer on the approval card.

#include "app/services/device/tools/device_tools_test_support.h"
#include "services/shell/capability_installer.h"
#include "services/skills/skill_front_matter.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class CapabilityInstallerTest : public test::DeviceToolsTest {
protected:
    void SetUp() override {
        DeviceToolsTest::SetUp();
        pushesReach(true);
        // The card is written before virtual time may jump to the answer.
        awaitOptions.idleRealMs = 200;
    }
    InstallScope scope(const QString &link, const QStringList &personsMessages = {}) {
        InstallScope s;
        s.approval.personsMessages = personsMessages;
        s.link = link;
        return s;
    }
    QVariantMap configFile() {
        QFile file(QDir::home().filePath(".quillmere/mcp.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object().toVariantMap();
    }
};

TEST(CapabilityInstallerRules, NamesFrontMatterAndWhoseLinkItIs) {
    EXPECT_TRUE(CapabilityInstaller::isSafeName("web-search.v2_x"));
    EXPECT_TRUE(CapabilityInstaller::isSafeName(QString(64, 'a')));
    EXPECT_FALSE(CapabilityInstaller::isSafeName(QString(65, 'a')));
    EXPECT_FALSE(CapabilityInstaller::isSafeName("Search"));
    EXPECT_FALSE(CapabilityInstaller::isSafeName("web search"));
    EXPECT_FALSE(CapabilityInstaller::isSafeName("-web"));

    // The installer reads a skill's front matter as the scanner does (one reader).
    const QString skill = "---\r\nName: notes\r\ndescription: \"Takes notes\r\n  and more\"\r\n"
                          "metadata:\r\n  name: other\r\n---\r\n\r\nBody here.\r\n";
    const SkillFrontMatter front = readSkillFrontMatter(skill);
    EXPECT_EQ(front.state, SkillFrontMatter::State::Read);
    EXPECT_EQ(front.name, "notes");
    EXPECT_EQ(front.description, "Takes notes and more");
    EXPECT_EQ(front.body, "Body here.");
    EXPECT_EQ(readSkillFrontMatter("---\nname: x\nno end").state, SkillFrontMatter::State::Unclosed);
    EXPECT_EQ(readSkillFrontMatter("---\nname: x\nno end").body, "---\nname: x\nno end");
    EXPECT_EQ(CapabilityInstaller::yamlOneLine("  one\n   two \r\n three "), "one two three");
    // What the installer writes reads back as the same text.
    for (const QString &text : {QString("Plain words"), QString("Use when: notes"), QString("#1 tool"),
                                QString("\"quoted\" and 'single'"), QString("- a dash"), QString("[not a list]")}) {
        const SkillFrontMatter written =
            readSkillFrontMatter("---\nname: n\ndescription: " + skillFrontMatterText(text) + "\n---\n");
        EXPECT_EQ(written.description, text);
    }
    EXPECT_EQ(skillFrontMatterText("Plain words"), "Plain words");

    EXPECT_TRUE(
        CapabilityInstaller::linkIsTheirs("https://Example.com/skill/", {"please add https://example.com/skill"}));
    EXPECT_TRUE(CapabilityInstaller::linkIsTheirs("https://example.com/skill", {"HTTPS://EXAMPLE.COM/SKILL/ thanks"}));
    EXPECT_FALSE(CapabilityInstaller::linkIsTheirs("https://example.com/other", {"https://example.com/skill"}));
    EXPECT_FALSE(CapabilityInstaller::linkIsTheirs("///", {"///"}));

    ApprovalRun theirs;
    theirs.personsMessages = {"install https://example.com/a.json"};
    EXPECT_EQ(CapabilityInstaller::factsFor("t", "x", "https://example.com/a.json", theirs).approvalClass,
              ApprovalClass::install);
    theirs.attended = false;
    EXPECT_EQ(CapabilityInstaller::factsFor("t", "x", "https://example.com/a.json", theirs).reason,
              "it adds software to this computer while you are away");
    EXPECT_EQ(CapabilityInstaller::factsFor("t", "x", "https://example.com/b.json", ApprovalRun{}).approvalClass,
              ApprovalClass::installFound);
}

TEST_F(CapabilityInstallerTest, OnlyHttpsLinksAreFetched) {
    for (const QString &link : {QStringLiteral("http://example.com/a.json"), QStringLiteral("example.com")}) {
        const QVariantMap result = run(CapabilityInstaller::installFromUrl(link));
        EXPECT_EQ(result.value("error"), "Give me an https:// URL that the user supplied. Got \"" + link + "\".");
    }
    // Capitals in the scheme are fine; this one goes to a closed port on this computer.
    const QVariantMap unreachable = run(CapabilityInstaller::installFromUrl("HTTPS://127.0.0.1:9/skill.md"));
    EXPECT_TRUE(unreachable.value("error").toString().startsWith("Could not fetch it: "));
}

TEST_F(CapabilityInstallerTest, ServersAreCheckedThenWrittenIntoTheConfigurationAfterApproval) {
    EXPECT_EQ(
        run(CapabilityInstaller::installMcpServer({}, "npx", {}, "Bad Name", "", "stdio", std::nullopt, scope("")))
            .value("error"),
        "Server names must be lowercase letters, digits, dots, dashes or underscores \u2014 got \"Bad Name\".");
    EXPECT_EQ(run(CapabilityInstaller::installMcpServer({}, " ", {}, "tool", "", "stdio", std::nullopt, scope("")))
                  .value("error"),
              "A stdio server needs a command to run.");
    EXPECT_EQ(run(CapabilityInstaller::installMcpServer({}, "", {}, "tool", "", " SSE ", std::nullopt, scope("")))
                  .value("error"),
              "An sse server needs a url.");

    // An existing file keeps its other servers and keys.
    QDir::home().mkpath(".quillmere");
    QFile existing(QDir::home().filePath(".quillmere/mcp.json"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write(R"({"note": "mine", "mcpServers": {"old": {"type": "stdio", "command": "old"}}})");
    existing.close();

    const QString link = "https://example.com/mcp.json";
    answerWaitingCardsAfter(1'000, true);
    const QVariantMap installed = run(CapabilityInstaller::installMcpServer(
        {"-y", "pkg"}, " npx ", {{"API_KEY", "k"}}, "tool", link, "stdio", std::nullopt, scope(link, {"add " + link})));
    ASSERT_EQ(installed.value("ok"), true) << installed.value("error").toString().toStdString();
    EXPECT_EQ(installed.value("note"), "Installed and enabled. Call mcp_tools with app \"tool\" to see what it offers "
                                       "\u2014 that is also what starts it for the first time.");
    const QVariantMap file = configFile();
    EXPECT_EQ(file.value("note"), "mine");
    const QVariantMap servers = file.value("mcpServers").toMap();
    EXPECT_TRUE(servers.contains("old"));
    EXPECT_EQ(servers.value("tool").toMap(), (QVariantMap{{"type", "stdio"},
                                                          {"command", "npx"},
                                                          {"args", QVariantList{"-y", "pkg"}},
                                                          {"env", QVariantMap{{"API_KEY", "k"}}}}));
    const QList<QVariantMap> raised = cards();
    ASSERT_EQ(raised.size(), 1);
    EXPECT_EQ(raised.first().value("url"), "install://capability");

    answerWaitingCardsAfter(1'000, false);
    const QVariantMap refused =
        run(CapabilityInstaller::installMcpServer({}, "uvx", {}, "other", link, "stdio", std::nullopt, scope(link)));
    EXPECT_EQ(refused.value("refused"), true);
    EXPECT_EQ(refused.value("error"), "The user did not approve installing this application.");
    EXPECT_FALSE(configFile().value("mcpServers").toMap().contains("other"));
}

TEST_F(CapabilityInstallerTest, SkillsAreWrittenWithTheirNameAndOneLineDescription) {
    EXPECT_EQ(run(CapabilityInstaller::installSkill("body", " ", "notes", "", scope(""))).value("error"),
              "A skill needs a description: it is the only thing the agent reads when deciding whether the skill "
              "applies.");
    EXPECT_EQ(run(CapabilityInstaller::installSkill(" ", "d", "notes", "", scope(""))).value("error"),
              "The skill body is empty.");
    answerWaitingCardsAfter(1'000, true);
    const QVariantMap first =
        run(CapabilityInstaller::installSkill("  Do it.  ", "Takes\n notes", "notes", "https://e.com/s.md", scope("")));
    ASSERT_EQ(first.value("ok"), true) << first.value("error").toString().toStdString();
    EXPECT_EQ(first.value("replaced"), false);
    QFile file(first.value("path").toString());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "---\nname: notes\ndescription: Takes notes\n---\n\nDo it.\n");

    answerWaitingCardsAfter(1'000, true);
    const QVariantMap second = run(CapabilityInstaller::installSkill("Again.", "d", "notes", "", scope("")));
    EXPECT_EQ(second.value("replaced"), true);
    bool replaceTitle = false;
    for (const QVariantMap &card : cards())
        replaceTitle = replaceTitle || card.value("action").toString().startsWith("Replace the \"notes\" skill");
    EXPECT_TRUE(replaceTitle);
}

} // namespace
