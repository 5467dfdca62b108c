// Skills on disk: front matter cases, the two roots, depth and "synced" rules, reading a
// skill, staging the shipped skills and the registry's answers to the agent.

#include "services/skills/skill_front_matter.h"
#include "services/skills/skill_registry.h"
#include "services/skills/skill_scanner.h"

#include "platform/kv/settings_box.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "support/await.h"
#include "support/store_test.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

QString home(const QString &relative) { return QDir(platform::homeDir()).filePath(relative); }

void writeText(const QString &file, const QString &text) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(text.toUtf8());
}

QString skillText(const QString &name, const QString &description) {
    return "---\nname: " + name + "\ndescription: " + description + "\n---\n\nBody of " + name + ".\n";
}

QStringList names(const QList<Skill> &skills) {
    QStringList out;
    for (const Skill &skill : skills)
        out << skill.name + "@" + skill.source;
    return out;
}

} // namespace

TEST(SkillScanner, ReadsTheFrontMatterCases) {
    struct Case {
        const char *name;
        QString text;
        std::optional<QString> skillName;
        QString description;
        QStringList tools;
    };
    const Case cases[] = {
        {"plain", "---\nname: writing\ndescription: Write well\n---\nbody", "writing", "Write well", {}},
        {"leading blank lines and spaces", "\n  \n---\nName : a\nDESCRIPTION:  b  \n---", "a", "b", {}},
        {"no description", "---\nname: a\n---\n", std::nullopt, {}, {}},
        {"no closing line", "---\nname: a\ndescription: b\n", std::nullopt, {}, {}},
        {"not at the start", "intro\n---\nname: a\ndescription: b\n---", std::nullopt, {}, {}},
        {"quotes removed", "---\nname: \"quoted\"\ndescription: 'single'\n---", "quoted", "single", {}},
        {"an unclosed quote gives no name", "---\nname: \"\ndescription: x\n---", std::nullopt, {}, {}},
        {"quotes keep what YAML keeps",
         "---\nname: 'it''s'\ndescription: \"tab\\there: #1\"\n---",
         "it's",
         "tab\there: #1",
         {}},
        {"inline list", "---\nname: a\ndescription: b\nallowed-tools: [Read, Grep]\n---", "a", "b", {"Read", "Grep"}},
        {"block list",
         "---\nname: a\ndescription: b\nallowed-tools:\n  - Read\n  - Grep\n---",
         "a",
         "b",
         {"Read", "Grep"}},
        {"a text list",
         "---\nname: a\ndescription: b\nallowed-tools: Bash(git add:*), Read\n---",
         "a",
         "b",
         {"Bash(git add:*)", "Read"}},
        {"a deeper line continues the value",
         "---\nname: a\ndescription: b\nallowed-tools: Read\n  - Grep\n---",
         "a",
         "b",
         {"Read - Grep"}},
        {"dashes under another key are not tools", "---\nname: a\ntags:\n  - x\ndescription: b\n---", "a", "b", {}},
        {"colon at the start is no key", "---\n:name: a\nname: b\ndescription: c\n---", "b", "c", {}},
        {"folded block", "---\nname: a\ndescription: >\n  folded\n  text\n---", "a", "folded text", {}},
        {"literal block", "---\nname: a\ndescription: |\n  line one\n  line two\n---", "a", "line one\nline two", {}},
        {"a nested name does not rename",
         "---\nname: real\nmetadata:\n  name: other\n  description: nested\ndescription: top\n---",
         "real",
         "top",
         {}},
        {"a nested name alone is no name", "---\nmetadata:\n  name: other\ndescription: d\n---", std::nullopt, {}, {}},
        {"a map is no name", "---\nname:\n  first: a\ndescription: d\n---", std::nullopt, {}, {}},
        {"windows line ends", "---\r\nname: a\r\ndescription: b\r\n---\r\nbody", "a", "b", {}},
        {"a tab indent is refused",
         "---\nname: a\ndescription: b\nallowed-tools:\n\t- Read\n---",
         std::nullopt,
         {},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Skill> skill = SkillScanner::parse(c.text, "/skills/a", "quillmere");
        ASSERT_EQ(skill.has_value(), c.skillName.has_value());
        if (!skill)
            continue;
        EXPECT_EQ(skill->name, *c.skillName);
        EXPECT_EQ(skill->description, c.description);
        EXPECT_EQ(skill->allowedTools, c.tools);
        EXPECT_EQ(skill->dir, "/skills/a");
        EXPECT_EQ(skill->skillFile(), "/skills/a/SKILL.md");
    }
}

TEST(SkillScanner, ABrokenFileIsToldWithTheParsersReason) {
    // The parser's reason names the line of the file (blank lines and "---" counted).
    struct Broken {
        const char *name;
        QString text;
        QString reason;
    };
    const Broken broken[] = {
        {"a plain value holding \": \"", "---\nname: a\ndescription: Use when: notes\n---\n",
         "line 3, column 22: illegal map value"},
        {"an unclosed flow list", "---\nname: a\ndescription: [unclosed\nmore: x\n---\n",
         "line 4, column 5: end of sequence flow not found"},
        {"after blank lines", "\n\n---\nname: a\n  bad: indent\ndescription: b\n---\n",
         "line 5, column 6: illegal map value"},
        {"a tab indent", "---\nname: a\ndescription: b\nallowed-tools:\n\t- Read\n---",
         "line 5, column 2: illegal block entry"},
        {"a list, not a map", "---\n- name: a\n---\n", "the front matter is not a map of keys"},
        {"nesting past the parser's guard", "---\nname: a\ndescription: " + QString("[").repeated(3000) + "\n---\n",
         "line 3, column 1: its values nest too deep"},
        {"longer than the limit", "---\nname: a\ndescription: " + QString(kMaxSkillFrontMatterBytes, 'x') + "\n---\n",
         "the front matter is longer than 64 KiB"},
    };
    QString problem;
    for (const Broken &b : broken) {
        SCOPED_TRACE(b.name);
        problem.clear();
        EXPECT_FALSE(SkillScanner::parse(b.text, "/skills/a", "claude", &problem));
        EXPECT_EQ(problem, b.reason);
    }
    problem.clear();
    EXPECT_FALSE(SkillScanner::parse("---\nname: a\n---\n", "/skills/a", "claude", &problem));
    EXPECT_EQ(problem, "its front matter gives no description");
    problem.clear();
    EXPECT_FALSE(SkillScanner::parse("---\nname: a\ndescription: b\n", "/skills/a", "claude", &problem));
    EXPECT_EQ(problem, "its front matter has no closing \"---\" line");
    problem.clear();
    EXPECT_FALSE(SkillScanner::parse("no front matter", "/skills/a", "claude", &problem));
    EXPECT_EQ(problem, "");
}

TEST(SkillScanner, SplitsInlineListsOutsideParentheses) {
    EXPECT_EQ(SkillScanner::inlineList("  "), QStringList());
    EXPECT_EQ(SkillScanner::inlineList("[]"), QStringList());
    EXPECT_EQ(SkillScanner::inlineList("[a, , b]"), QStringList({"a", "b"}));
    EXPECT_EQ(SkillScanner::inlineList("Bash(a, b), Read)), Grep"), QStringList({"Bash(a, b)", "Read))", "Grep"}));
    EXPECT_EQ(SkillScanner::inlineList("\"Read\", 'Grep'"), QStringList({"\"Read\"", "'Grep'"}));
}

TEST(SkillScanner, FindsSkillsInBothRootsWithTheirRules) {
    writeText(home(".claude/skills/shared/SKILL.md"), skillText("shared", "theirs"));
    writeText(home(".quillmere/skills/shared/SKILL.md"), skillText("shared", "ours"));
    writeText(home(".claude/skills/synced/x/SKILL.md"), skillText("synced-one", "skipped"));
    writeText(home(".quillmere/skills/synced/SKILL.md"), skillText("own-synced", "kept"));
    writeText(home(".claude/skills/a/b/c/d/e/f/g/SKILL.md"), skillText("deep", "seven folders down"));
    writeText(home(".claude/skills/a/b/c/d/e/f/g/h/SKILL.md"), skillText("deeper", "eight folders down"));
    writeText(home(".claude/skills/lower/skill.md"), skillText("lower", "wrong name"));
    writeText(home(".claude/skills/Zeta/SKILL.md"), skillText("Zeta", "capital"));
    writeText(home(".claude/skills/broken/SKILL.md"), "no front matter");
    writeText(home(".quillmere/skills/bad-yaml/SKILL.md"), "---\nname: bad\ndescription: \"open\n---\nbody\n");

    QList<SkillProblem> problems;
    EXPECT_EQ(names(SkillScanner::scanAll(&problems)),
              QStringList({"Zeta@claude", "deep@claude", "own-synced@quillmere", "shared@quillmere"}));
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems.first().file.endsWith("bad-yaml/SKILL.md"));
    EXPECT_EQ(problems.first().source, "quillmere");
    EXPECT_FALSE(problems.first().reason.isEmpty());
    EXPECT_EQ(SkillScanner::scanAll().last().description, "ours");
    EXPECT_TRUE(SkillScanner::scan(home("nowhere"), "claude").isEmpty());
}

TEST(SkillScanner, ReadsASkillWithAtMostFortyOfItsFiles) {
    const QString dir = home(".quillmere/skills/big");
    writeText(dir + "/SKILL.md", "---\nname: big\ndescription: b\nallowed-tools: [Read]\n---\nAll of it.\n");
    for (int i = 0; i < 50; ++i)
        writeText(dir + QStringLiteral("/refs/file-%1.md").arg(i), "x");
    const Skill skill = *SkillScanner::parseFile(dir + "/SKILL.md", "quillmere");
    const QVariantMap read = SkillScanner::read(skill);
    EXPECT_EQ(read.value("ok"), true);
    EXPECT_EQ(read.value("content"), "---\nname: big\ndescription: b\nallowed-tools: [Read]\n---\nAll of it.\n");
    EXPECT_EQ(read.value("files").toStringList().size(), 40);
    EXPECT_TRUE(read.value("files").toStringList().first().startsWith("refs/file-"));
    EXPECT_EQ(read.value("allowed_tools"), QStringList{"Read"});

    const QVariantMap bare = SkillScanner::read(Skill{"gone", "d", home("nothing"), "claude", {}});
    EXPECT_EQ(bare.value("ok"), false);
    EXPECT_TRUE(bare.value("error").toString().startsWith("Could not read it: "));
}

class SkillRegistryTest : public PlatformResetTest {
protected:
    void SetUp() override {
        await(platform::Platform::instance().settings().open());
        SkillRegistry::instance().resetForTests();
    }
    void TearDown() override {
        SkillRegistry::instance().resetForTests();
        PlatformResetTest::TearDown();
    }
};

TEST_F(SkillRegistryTest, StagesTheShippedSkillsAndRestoresAnEditedOne) {
    SkillRegistry &registry = SkillRegistry::instance();
    await(registry.load());
    QStringList shipped;
    for (const Skill &skill : registry.skills())
        shipped << skill.name + "@" + skill.source;
    EXPECT_EQ(shipped,
              QStringList({"avatar-production@quillmere", "carousel-design@quillmere", "life-operations@quillmere",
                           "motion-graphics-video@quillmere", "video-production@quillmere"}));
    for (const Skill &skill : registry.skills())
        EXPECT_FALSE(skill.allowedTools.isEmpty()) << skill.name.toStdString();

    const QString file = home(".quillmere/skills/video-production/SKILL.md");
    QFile asset(":/qt/qml/Quillmere/assets/skills/video-production/SKILL.md");
    ASSERT_TRUE(asset.open(QIODevice::ReadOnly));
    const QByteArray original = asset.readAll();
    writeText(file, "edited");
    QFile::remove(home(".quillmere/skills/carousel-design/SKILL.md"));
    await(registry.load());
    QFile restored(file);
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
    EXPECT_EQ(restored.readAll(), original);
    EXPECT_EQ(registry.skills().size(), 5);
}

TEST_F(SkillRegistryTest, AdvertisesAndReadsOnlySwitchedOnSkills) {
    writeText(home(".claude/skills/long/SKILL.md"), skillText("long", QString(400, 'd')));
    SkillRegistry &registry = SkillRegistry::instance();
    registry.setEnabled("life-operations", false);
    EXPECT_EQ(platform::Platform::instance().settings().get(SkillRegistry::kDisabledKey).toStringList(),
              QStringList{"life-operations"});
    // A skill from the other tools' folder is offered once the person switches it on.
    await(registry.load());
    EXPECT_FALSE(registry.isEnabled("long"));
    registry.setEnabled("long", true);

    const QVariantList advertised = await(registry.advertisedSkills());
    QStringList advertisedNames;
    for (const QVariant &skill : advertised)
        advertisedNames << skill.toMap().value("name").toString();
    EXPECT_EQ(advertisedNames, QStringList({"avatar-production", "carousel-design", "long", "motion-graphics-video",
                                            "video-production"}));
    EXPECT_EQ(advertised[2].toMap().value("description"), QString(300, 'd') + QString::fromUtf8("\u2026"));
    const QVariantList status = await(registry.status());
    EXPECT_EQ(status.size(), 6);
    EXPECT_EQ(status[2].toMap().value("enabled"), false);
    EXPECT_EQ(status[3].toMap().value("description"), QString(400, 'd'));

    EXPECT_EQ(await(registry.readSkill("long")).value("ok"), true);
    const QVariantMap off = await(registry.readSkill("life-operations"));
    EXPECT_EQ(off.value("ok"), false);
    EXPECT_EQ(off.value("error"),
              "No skill called \"life-operations\" is installed and enabled. Installed skills: avatar-production, "
              "carousel-design, long, motion-graphics-video, video-production. Apps such as BrowserOS are not skills: "
              "`plugins` lists them, then `mcp_tools` with the app name.");
}

TEST_F(SkillRegistryTest, SkillsFromAnotherProgramsFolderStartSwitchedOff) {
    writeText(home(".claude/skills/foreign/SKILL.md"), skillText("foreign", "Someone else's method"));
    writeText(home(".quillmere/skills/mine/SKILL.md"), skillText("mine", "My own method"));
    SkillRegistry &registry = SkillRegistry::instance();
    await(registry.load());
    EXPECT_FALSE(registry.isEnabled("foreign"));
    EXPECT_TRUE(registry.isEnabled("mine"));

    QStringList advertised;
    for (const QVariant &skill : await(registry.advertisedSkills()))
        advertised << skill.toMap().value("name").toString();
    EXPECT_TRUE(advertised.contains("mine"));
    EXPECT_FALSE(advertised.contains("foreign"));
    EXPECT_EQ(await(registry.readSkill("foreign")).value("ok"), false);
    QVariantMap foreign;
    QVariantMap mine;
    for (const QVariant &row : await(registry.status())) {
        if (row.toMap().value("name") == "foreign")
            foreign = row.toMap();
        if (row.toMap().value("name") == "mine")
            mine = row.toMap();
    }
    EXPECT_EQ(foreign.value("offReason"), "Found in " + home(".claude/skills/foreign") +
                                              ", the skills of another program. Quillmere offers it to the agent only "
                                              "after you switch it on.");
    EXPECT_FALSE(mine.contains("offReason"));

    // The person's switch holds: a skill seen once is not switched off again.
    registry.setEnabled("foreign", true);
    await(registry.load());
    EXPECT_TRUE(registry.isEnabled("foreign"));
    EXPECT_EQ(await(registry.readSkill("foreign")).value("ok"), true);
    QDir(home(".claude/skills/foreign")).removeRecursively();
    QDir(home(".quillmere/skills/mine")).removeRecursively();
}
