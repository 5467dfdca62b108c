#include "services/agent/turn/system_prompt.h"

#include "services/device/approvals/user_folders.h"
#include "services/device/approvals/user_folders_prompt.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

using Tools = QSet<QString>;

const QString kEditorsJoin = "OPENING AN EDITOR OR A BOARD needs the person";
const QString kResearchException = ", except keeping research on a board with `research_board`, which opens nothing";

QString body(const Tools &tools, PromptShell shell = PromptShell::Posix, const QString &program = "sh") {
    return SystemPrompt::basePrompt(tools, shell, program);
}

SystemPromptInputs inputs(const Tools &tools) {
    SystemPromptInputs in;
    in.offeredTools = tools;
    in.foldersSection = userFoldersPromptSection(UserFolders::forHome("/home/ann"));
    return in;
}

} // namespace

TEST(SystemPromptBody, WithNoToolOnlyTheAlwaysPiecesAndTheLookVariant) {
    const QString p = body({});
    for (const char *always : {"You are the user's Quillmere assistant — the same one they have on their phone",
                               "Proactive and practical — you act and follow through.",
                               "## WHO YOU ARE, WHICHEVER MACHINE THEY OPEN",
                               "Same person here as on their phone; the tools change, you do not.",
                               "## WHAT IS DIFFERENT HERE",
                               "Prefer doing to explaining.",
                               "## HOW TO LAY OUT AN ANSWER",
                               "**Lead with the answer**",
                               "Never open with a preamble about what you are about to do.",
                               "no summary of the summary",
                               "## LINKING TO THEIR THINGS",
                               "## THE EDITORS ARE YOUR PRODUCTION TEAM — `ask_editor`, NOT CLICKING",
                               "SAY WHAT YOU WILL DO, THEN DO ONLY THAT.",
                               "## SHEETS — a table on a board (tabs, typed columns, rows; exports .xlsx/.csv)",
                               "## THE CONTENT LOOP",
                               "\n\n## MAKING A VIDEO\n",
                               "Around it, on this computer:",
                               "## BROWSERS",
                               "## LOCAL APPS",
                               "## KEEP THE CURRENT JOB",
                               "## WORK IT OUT — YOU ARE EXPECTED TO",
                               "DO NOT ASK PERMISSION IN CHAT",
                               "## HOW YOU WORK",
                               "Unanswered questions are a no; answered ones mean keep going.",
                               "## THE USER'S LIFE BOARD",
                               "## WRITING A POST",
                               "## ABOUT QUILLMERE ITSELF"}) {
        EXPECT_TRUE(p.contains(QString::fromUtf8(always))) << always;
    }
    EXPECT_TRUE(p.contains("## WORK IT OUT — YOU ARE EXPECTED TO\nLook before you guess,"));
    EXPECT_TRUE(p.contains("Reach. From here you reach their Quillmere editors, their Activity board"));
    EXPECT_TRUE(p.contains(kEditorsJoin + ": they asked for it in so"));
    EXPECT_TRUE(p.endsWith("Be brief. The user is watching this happen and does not need it narrated."));
    for (const char *absent :
         {"POWERSHELL", "## CODE", "RESEARCH ON A BOARD", "## ONE PICTURE", "## ONE SONG", "## PLUGINS, MCP AND SKILLS",
          "This computer answers nearly any question", "On this computer you can work with their files"}) {
        EXPECT_FALSE(p.contains(QString::fromUtf8(absent))) << absent;
    }
}

TEST(SystemPromptBody, EachOptionalPieceFollowsItsTool) {
    struct Case {
        const char *tool;
        const char *piece;
    };
    const Case cases[] = {
        {"code", "\n\n## CODE\nWork on a code project with `code` (its description has the rules), not by hand."},
        {"image_generation", "\n\n## ONE PICTURE\nOne image, another version of one, or a change to one is one "
                             "`image_generation` call answered in the chat"},
        {"music_generation", "\n\n## ONE SONG\nA song, or another version of one in this chat, is one "
                             "`music_generation` call — not an editor job."},
        {"mcp_call",
         "\n\n## PLUGINS, MCP AND SKILLS\nTools are capabilities; skills are methods; MCP connects optional "
         "applications."},
        {"research_board", "\n\nRESEARCH ON A BOARD\n"},
        {"bash", "## THE SHELL HERE IS SH, NOT POWERSHELL"},
    };
    for (const Case &c : cases) {
        const QString piece = QString::fromUtf8(c.piece);
        EXPECT_TRUE(body({c.tool}).contains(piece)) << c.tool;
        EXPECT_FALSE(body({}).contains(piece)) << c.tool;
        // The other tools never bring it.
        Tools others;
        for (const Case &o : cases) {
            if (QString::fromUtf8(o.tool) != QString::fromUtf8(c.tool))
                others.insert(o.tool);
        }
        EXPECT_FALSE(body(others).contains(piece)) << c.tool;
    }
}

TEST(SystemPromptBody, ResearchBoardCarriesTheExceptionAndTheBoardsLine) {
    const QString p = body({"research_board"});
    EXPECT_TRUE(p.contains(kEditorsJoin + kResearchException + ": they asked for it in so"));
    EXPECT_TRUE(p.contains("SAME CHAT, SAME BOARD"));
    EXPECT_TRUE(p.contains("Here, sub-agents are `task` and pages are read with `fetch_page`."));
    const QString full = SystemPrompt::build(inputs({"research_board"}));
    EXPECT_TRUE(full.contains("\n\n## Context for this turn\n\nBoards: a computer is on.\n"));
    EXPECT_FALSE(SystemPrompt::build(inputs({})).contains("Boards: a computer is on."));
}

TEST(SystemPromptBody, TheShellPieceTellsTheTruthAboutThisPlatformsShell) {
    const QString posix = body({"bash"}, PromptShell::Posix, "bash");
    EXPECT_TRUE(posix.contains("\n\n## THE SHELL HERE IS BASH, NOT POWERSHELL\nOn this computer every `bash` call "
                               "runs in `bash`, a POSIX shell on Linux"));
    EXPECT_TRUE(posix.contains("`2>/dev/null`, `&&`"));
    EXPECT_FALSE(posix.contains("On Windows every `bash` call runs in PowerShell."));
    EXPECT_TRUE(posix.contains("On this computer you can work with their files, run shell commands and\nPython"));
    EXPECT_TRUE(posix.contains("This computer answers nearly any question about itself: look before you guess,"));

    const QString windows = body({"bash"}, PromptShell::PowerShell);
    EXPECT_TRUE(windows.contains("\n\n## THE SHELL HERE IS POWERSHELL, NOT BASH\nOn Windows every `bash` call runs in "
                                 "PowerShell."));
    for (const char *swap :
         {"`2>$null`, not `2>/dev/null`", "`$env:USERPROFILE`, not `~`", "`Get-ChildItem`, not `ls -la`",
          "`Get-Content -Tail`, not `tail`", "`Get-Process`, not `ps aux`", "`Get-PSDrive`, not `df`"})
        EXPECT_TRUE(windows.contains(QString::fromUtf8(swap))) << swap;
    EXPECT_FALSE(windows.contains("NOT POWERSHELL"));

#ifndef Q_OS_WIN
    EXPECT_EQ(SystemPrompt::platformShell(), PromptShell::Posix);
    const QString live = SystemPrompt::forTurn({"bash"}, std::nullopt, "", {});
    EXPECT_TRUE(live.contains("NOT POWERSHELL"));
    EXPECT_TRUE(live.contains("runs in `" + SystemPrompt::posixShellName() + "`"));
#endif
}

TEST(SystemPromptBody, PiecesKeepTheirOrder) {
    const QString p = body({"bash", "code", "research_board", "image_generation", "music_generation", "mcp_call"});
    const char *order[] = {"## WHO YOU ARE",
                           "## WHAT IS DIFFERENT HERE",
                           "Reach. On this computer",
                           "Prefer doing to explaining.",
                           "## THE SHELL HERE IS",
                           "## HOW TO LAY OUT AN ANSWER",
                           "## LINKING TO THEIR THINGS",
                           "## CODE",
                           "## THE EDITORS ARE YOUR PRODUCTION TEAM",
                           ", except keeping research",
                           "SAY WHAT YOU WILL DO",
                           "RESEARCH ON A BOARD",
                           "## ONE PICTURE",
                           "## ONE SONG",
                           "## SHEETS",
                           "## THE CONTENT LOOP",
                           "## MAKING A VIDEO",
                           "Around it, on this computer:",
                           "## BROWSERS",
                           "## PLUGINS, MCP AND SKILLS",
                           "## LOCAL APPS",
                           "## KEEP THE CURRENT JOB",
                           "## WORK IT OUT",
                           "This computer answers",
                           "## HOW YOU WORK",
                           "## THE USER'S LIFE BOARD",
                           "## WRITING A POST",
                           "## ABOUT QUILLMERE ITSELF",
                           "Be brief."};
    qsizetype last = -1;
    for (const char *piece : order) {
        const qsizetype at = p.indexOf(QString::fromUtf8(piece));
        EXPECT_GT(at, last) << piece;
        last = at;
    }
}

TEST(SystemPromptTail, FoldersOnlyWithFileOrShellTools) {
    const QString folders = userFoldersPromptSection(UserFolders::forHome("/home/ann"));
    EXPECT_TRUE(folders.startsWith("\n\n## THIS COMPUTER\nHome: /home/ann\nDocuments: /home/ann/Documents\n"));
    EXPECT_TRUE(userFoldersPromptSection(UserFolders::forHome("")).isEmpty());
    for (const char *tool : {"read", "write", "bash"})
        EXPECT_TRUE(SystemPrompt::build(inputs({tool})).contains(folders)) << tool;
    EXPECT_FALSE(SystemPrompt::build(inputs({"glob", "code"})).contains("## THIS COMPUTER"));
    EXPECT_TRUE(SystemPrompt::build(inputs({})).endsWith("\n\n## Context for this turn\n"));
}

TEST(SystemPromptTail, NameSections) {
    for (const char *unnamed : {"Companion", " Your AI Assistant "}) {
        const QString s = SystemPrompt::nameSection(unnamed);
        EXPECT_TRUE(s.startsWith("\n\n## YOUR NAME\n")) << unnamed;
        EXPECT_TRUE(s.contains("Companion")) << unnamed;
        EXPECT_TRUE(s.endsWith("Quillmere is the product you are part of, not your name.")) << unnamed;
    }
    EXPECT_EQ(SystemPrompt::nameSection(" Nova "),
              "\n\n## YOUR NAME\nYou are Nova. That is what the user calls you and what they see above this "
              "conversation. Quillmere is the product you are part of, not your name \u2014 say \"Nova\" when asked "
              "who you are.");
    EXPECT_EQ(SystemPrompt::nameSection("  "), "");
}

TEST(SystemPromptTail, BriefSkillsAndContextFollowInOrder) {
    EXPECT_EQ(SystemPrompt::briefSection(" \n "), "");
    EXPECT_EQ(
        SystemPrompt::briefSection("  Focus on running.\nKeep it short.  "),
        "\n\n## WHAT THIS PARTICULAR AGENT IS FOR\nThe user wrote the following brief for you. Follow it, within "
        "everything above \u2014 it narrows what you specialise in, it does not relax any rule.\n<brief>\nFocus on "
        "running.\nKeep it short.\n</brief>");

    const QVariantList skills{QVariantMap{{"name", " weekly-review "}, {"description", " How I review my week "}},
                              QVariantMap{{"name", "taxes"}, {"description", ""}}};
    const QString section = SystemPrompt::skillsSection(skills);
    EXPECT_TRUE(
        section.startsWith("\n\n## YOUR SKILLS (2)\nMethods installed on this machine \u2014 how this user wants "
                           "a particular job done."));
    EXPECT_TRUE(section.contains("THIS LIST IS COMPLETE: a skill not named here is not installed, so never search the "
                                 "disk for one."));
    EXPECT_TRUE(section.contains("\n  \u2022 weekly-review \u2014 How I review my week\n  \u2022 taxes\n1. "));
    EXPECT_TRUE(section.contains("`read_skill`"));
    EXPECT_TRUE(section.endsWith("3. If none fits, ignore the list."));
    EXPECT_EQ(SystemPrompt::skillsSection({}), "");

    SystemPromptInputs in = inputs({});
    in.speaker = PromptSpeaker{"a1", "Nova", "Be kind."};
    in.skillIndex = skills;
    in.contextText = "\n\n## WHAT WE KNOW\nLikes tea.";
    const QString p = SystemPrompt::build(in);
    const qsizetype name = p.indexOf("## YOUR NAME");
    const qsizetype brief = p.indexOf("## WHAT THIS PARTICULAR AGENT IS FOR");
    const qsizetype skill = p.indexOf("## YOUR SKILLS (2)");
    EXPECT_GT(name, p.indexOf("## Context for this turn"));
    EXPECT_GT(brief, name);
    EXPECT_GT(skill, brief);
    EXPECT_TRUE(p.endsWith("3. If none fits, ignore the list.\n\n## WHAT WE KNOW\nLikes tea."));

    in.speaker.reset();
    in.skillIndex.clear();
    in.contextText.clear();
    const QString bare = SystemPrompt::build(in);
    EXPECT_FALSE(bare.contains("## YOUR NAME"));
    EXPECT_FALSE(bare.contains("## YOUR SKILLS"));
}

TEST(SystemPromptTail, SpeakerIdFallsBackToTheAgentIdThenPrimary) {
    EXPECT_EQ(SystemPrompt::speakerId(PromptSpeaker{"a7", "Nova", ""}, "card-agent"), "a7");
    EXPECT_EQ(SystemPrompt::speakerId(std::nullopt, "card-agent"), "card-agent");
    EXPECT_EQ(SystemPrompt::speakerId(std::nullopt, ""), "primary");
}

TEST(SystemPromptAttachments, BlockLines) {
    struct Case {
        QVariantMap attachment;
        QString line; // empty: no block
    };
    const Case cases[] = {
        {{{"url", "  https://f/a.png "},
          {"type", "image"},
          {"title", ""},
          {"metadata", QVariantMap{{"original_filename", "a.png"}, {"size_bytes", 2621440}}}},
         "  - type: image, filename: a.png, size: 2.5 MB, URL: https://f/a.png"},
        {{{"url", "https://f/b"}, {"title", " Notes "}}, "  - type: file, filename: Notes, URL: https://f/b"},
        {{{"url", "https://f/c"}, {"type", "pdf"}, {"metadata", QVariantMap{{"size_bytes", 0}}}},
         "  - type: pdf, URL: https://f/c"},
        {{{"url", "https://f/d"}, {"type", "pdf"}, {"metadata", QVariantMap{{"size_bytes", "2048"}}}},
         "  - type: pdf, URL: https://f/d"},
        {{{"url", "https://f/e"}, {"type", "pdf"}, {"metadata", "not a map"}}, "  - type: pdf, URL: https://f/e"},
        {{{"type", "image"}, {"title", "no url"}}, ""},
        {{{"url", "  "}, {"type", "image"}}, ""},
    };
    for (const Case &c : cases) {
        const QString block = SystemPrompt::attachmentBlock({c.attachment});
        if (c.line.isEmpty()) {
            EXPECT_EQ(block, "");
            continue;
        }
        EXPECT_TRUE(block.startsWith("\n\n[Files attached to this message:\n" + c.line + "\n\n"))
            << c.line.toStdString();
        EXPECT_TRUE(block.endsWith("the result comes back as a new picture.]"));
        EXPECT_TRUE(block.contains("real, fetchable URLs"));
        EXPECT_TRUE(block.contains("image_generation with is_edit true"));
    }
    const QString two = SystemPrompt::attachmentBlock(
        {QVariantMap{{"url", "https://f/1"}}, QVariantMap{{"title", "skip"}}, QVariantMap{{"url", "https://f/2"}}});
    EXPECT_TRUE(two.contains("  - type: file, URL: https://f/1\n  - type: file, URL: https://f/2\n\n"));
}

TEST(SystemPromptDevices, TheLineIsAReplaceableFunction) {
    EXPECT_EQ(SystemPrompt::devicesLine()(true), "");
    SystemPrompt::devicesLine() = [](bool typed) { return typed ? QString("typed here") : QString("elsewhere"); };
    EXPECT_EQ(SystemPrompt::devicesLine()(true), "typed here");
    EXPECT_EQ(SystemPrompt::devicesLine()(false), "elsewhere");
    SystemPrompt::resetDevicesLine();
    EXPECT_EQ(SystemPrompt::devicesLine()(false), "");
}
