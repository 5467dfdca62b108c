// The words a card shows: its title (placeholders, delegated runs, quoted names, cuts
// on whole characters, tool titles), archiving and its block reasons, the main and
// editor button labels, and the plain words of an approval reason.
#include "features/loops/model/card_presentation.h"
#include "features/loops/model/text_cut.h"

#include <gtest/gtest.h>

using namespace qm;

namespace card_presentation_test {

const LoopTime kNow = *LoopTime::parse(u"2026-05-01T12:00:00.000Z");

Loop card(const QVariantMap &data, const QString &id = QStringLiteral("lp_0123456789abcdef0123456789abcdef")) {
    return Loop::fromFirestore(id, data);
}

QVariantMap delegated(const QString &text, const QVariantMap &extra = {}) {
    QVariantMap data = extra;
    data.insert("text", text);
    data.insert("run", QVariantMap{{"status", "completed"}, {"parent_run_id", "run_parent"}});
    return data;
}

// A text with no half of a surrogate pair left on its own.
bool wholeCharacters(const QString &text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (text.at(i).isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

QString repeated(const QString &piece, int times) { return piece.repeated(times); }

const QString kEmoji = QString::fromUtf8("😀");

TEST(CardPresentationTest, Titles) {
    const QString long130 = repeated(QStringLiteral("word "), 26).trimmed(); // 129 characters
    const QString exactly120 = repeated(QStringLiteral("a"), 120);
    struct Case {
        const char *name;
        QVariantMap data;
        QString title;
    };
    const Case cases[] = {
        {"plain text", {{"text", "Call the dentist"}}, "Call the dentist"},
        {"a plain card keeps its whole text",
         {{"text", "Call the dentist. Then the vet."}},
         "Call the dentist. Then the vet."},
        {"tool title with a parenthesis",
         {{"text", "Run render_composition (final cut)"}},
         "Render the video (final cut)"},
        {"tool title, any case, straight parenthesis",
         {{"text", "run IMG_GENERATE(cat on a sofa)"}},
         "Generate an image(cat on a sofa)"},
        {"unknown tool question", {{"text", "Run export_clip?"}}, "Run export clip?"},
        {"unknown tool question with trailing blanks", {{"text", "Run export_clip?  "}}, "Run export clip?  "},
        {"tool followed by a plain word stays", {{"text", "Run render_composition now"}}, "Run render_composition now"},
        {"a question mark not at the end stays", {{"text", "Run export_clip? later"}}, "Run export_clip? later"},
        {"placeholder falls back to the run prompt's first sentence",
         {{"text", "New board"},
          {"run", QVariantMap{{"status", "running"}, {"prompt", "Draw the storyboard. Then export it."}}}},
         "Draw the storyboard."},
        {"placeholder falls back to the agent task's prompt",
         {{"text", "Untitled video"}, {"agent_task", QVariantMap{{"prompt", "Run img_generate (a fox)\nand more"}}}},
         "Generate an image (a fox)"},
        {"a placeholder prompt does not stand in",
         {{"text", "New board"}, {"agent_task", QVariantMap{{"prompt", "Untitled"}}}},
         "New board"},
        {"placeholder without prompts stays", {{"text", "New board"}}, "New board"},
        {"delegated: the context's content title",
         delegated("Make it", {{"context", QVariantMap{{"content_title", "  Spring launch  "}}}}), "Spring launch"},
        {"delegated: a placeholder content title is passed over",
         delegated("Write the intro. Then stop.", {{"context", QVariantMap{{"content_title", "Untitled"}}}}),
         "Write the intro."},
        {"delegated: a name in curly quotes",
         delegated(QString::fromUtf8("Please make a document named “ Quarterly notes ” with the figures.")),
         "Quarterly notes"},
        {"delegated: titled exactly, straight quotes",
         delegated(QStringLiteral("Write the doc TITLED exactly \"Plan B\". Then send it.")), "Plan B"},
        {"delegated: a quote across a line break is no name",
         delegated(QStringLiteral("A document named \"Plan\nB\" today")), "A document named \"Plan"},
        {"delegated: the first sentence", delegated(QStringLiteral("Summarise the call! Then file it.")),
         "Summarise the call!"},
        {"delegated: a long first sentence is cut", delegated(long130 + QStringLiteral(". Next.")),
         firstCodePoints(long130, 117).trimmed() + QStringLiteral("…")},
        {"delegated: 120 characters stay whole", delegated(exactly120), exactly120},
        {"delegated: the quoted name becomes a tool title",
         delegated(QStringLiteral("a document named \"Run inspect_media (refs)\"")), "Inspect reference media (refs)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CardPresentation::title(card(c.data)), c.title) << c.name;
}

TEST(CardPresentationTest, TitleCutsKeepWholeCharacters) {
    // 116 letters then emoji: character 117 is an emoji, whose two halves stay together.
    const QString text = repeated(QStringLiteral("a"), 116) + repeated(kEmoji, 10);
    const QString title = CardPresentation::title(card(delegated(text)));
    EXPECT_EQ(title, repeated(QStringLiteral("a"), 116) + kEmoji + QStringLiteral("…"));
    EXPECT_TRUE(wholeCharacters(title));

    // 120 emoji are 240 UTF-16 units but 120 characters: not cut.
    const QString emoji120 = repeated(kEmoji, 120);
    EXPECT_EQ(CardPresentation::cutTitle(emoji120), emoji120);
    const QString cut = CardPresentation::cutTitle(repeated(kEmoji, 121));
    EXPECT_EQ(cut, repeated(kEmoji, 117) + QStringLiteral("…"));
    EXPECT_TRUE(wholeCharacters(cut));

    // A quoted name counts 160 characters, not UTF-16 units.
    const QString name160 = repeated(kEmoji, 160);
    EXPECT_EQ(CardPresentation::title(card(delegated(QStringLiteral("a document named \"") + name160 + u'"'))),
              CardPresentation::cutTitle(name160));
    const QString name161 = repeated(kEmoji, 161);
    const QString tooLong = QStringLiteral("a document named \"") + name161 + u'"';
    EXPECT_EQ(CardPresentation::title(card(delegated(tooLong))), CardPresentation::cutTitle(tooLong));
}

TEST(CardPresentationTest, FirstSentence) {
    struct Case {
        const char *text;
        const char *sentence;
    };
    const Case cases[] = {
        {"  One. Two.", "One."},
        {"Is it? Yes", "Is it?"},
        {"Wow!\tNext", "Wow!"},
        {"line one\nline two", "line one"},
        {"v1.2 is out. Next", "v1.2 is out."},
        {"", ""},
        {"   \n  x. y", "x."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CardPresentation::firstSentence(QString::fromUtf8(c.text)), QString::fromUtf8(c.sentence)) << c.text;
}

TEST(CardPresentationTest, ArchivingAndItsBlockReasons) {
    struct Case {
        const char *name;
        QString id;
        QVariantMap data;
        bool archived;
        const char *reason;
    };
    const QString stored = QStringLiteral("lp_0123456789abcdef0123456789abcdef");
    const QVariantMap question{{"status", "needs_input"}, {"needs", "Which colour?"}};
    const Case cases[] = {
        {"filed and idle", stored, {{"filed", true}, {"state", "done"}}, true, ""},
        {"filed, run queued again",
         stored,
         {{"filed", true}, {"run", QVariantMap{{"status", "queued"}}}},
         false,
         "Stop the task before archiving."},
        {"filed, run asks the person",
         stored,
         {{"filed", true}, {"run", question}},
         false,
         "Answer this request before archiving."},
        {"filed, run interrupted (no decision)",
         stored,
         {{"filed", true}, {"run", QVariantMap{{"status", "needs_input"}, {"needs_kind", "interrupted"}}}},
         true,
         ""},
        {"virtual card",
         QStringLiteral("ar_evt1"),
         {{"run", QVariantMap{{"status", "running"}}}},
         false,
         "Review this request before archiving."},
        {"scheduled, not done",
         stored,
         {{"next_fire_at", "2026-05-02T08:00:00.000Z"}},
         false,
         "Remove the schedule before archiving."},
        {"scheduled but done", stored, {{"state", "done"}, {"next_fire_at", "2026-05-02T08:00:00.000Z"}}, false, ""},
        {"approval request, not done",
         stored,
         {{"source_ref", "draft:ev9"}},
         false,
         "Review or dismiss this request first."},
        {"approval request, done", stored, {{"source_ref", "draft:ev9"}, {"state", "done"}}, false, ""},
        {"plain open card", stored, {{"text", "x"}}, false, ""},
    };
    for (const Case &c : cases) {
        const Loop loop = card(c.data, c.id);
        EXPECT_EQ(CardPresentation::isArchived(loop), c.archived) << c.name;
        EXPECT_EQ(CardPresentation::archiveBlockReason(loop), QString::fromUtf8(c.reason)) << c.name;
    }
}

TEST(CardPresentationTest, PrimaryLabels) {
    struct Case {
        const char *name;
        QVariantMap data;
        const char *label;
    };
    const Case cases[] = {
        {"archived", {{"filed", true}, {"state", "done"}}, "View details"},
        {"proposed idea", {{"state", "proposed"}, {"source_ref", "idea:ev1"}}, "Review idea"},
        {"proposed task", {{"state", "proposed"}}, "Add to my tasks"},
        {"question waits", {{"run", QVariantMap{{"status", "needs_input"}, {"needs", "Pick one"}}}}, "Review request"},
        {"approval without a run", {{"source_ref", "gate:ev2"}}, "Review request"},
        {"approval with a finished run",
         {{"source_ref", "gate:ev2"}, {"state", "done"}, {"run", QVariantMap{{"status", "completed"}}}},
         "View result"},
        {"run failed", {{"run", QVariantMap{{"status", "failed"}}}}, "Review & resume"},
        {"run stopped by the person", {{"run", QVariantMap{{"status", "stopped"}}}}, "Review & resume"},
        {"done", {{"state", "done"}}, "View result"},
        {"no run", {{"text", "x"}}, "View task"},
        {"running", {{"run", QVariantMap{{"status", "running"}, {"updated_at", kNow.text()}}}}, "View progress"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CardPresentation::primaryLabel(card(c.data), kNow), QString::fromUtf8(c.label)) << c.name;
}

TEST(CardPresentationTest, EditorLabelsAndEditorChats) {
    struct Case {
        const char *name;
        QVariantMap run;
        const char *label;
    };
    const Case cases[] = {
        {"editor agent music", {{"editor_agent_id", "music"}, {"agent_id", "board"}}, "Open music"},
        {"agent studio", {{"agent_id", "studio"}}, "Open video"},
        {"agent video", {{"agent_id", "video"}}, "Open video"},
        {"agent board", {{"agent_id", "board"}}, "Open board"},
        {"agent image", {{"agent_id", "image"}}, "Open image"},
        {"scene list, music mode", {{"editor_url", "https://q.example/edit?fromSceneList=1&mode=music"}}, "Open music"},
        {"scene list, other mode", {{"editor_url", "https://q.example/edit?fromSceneList&mode=film"}}, "Open video"},
        {"board path", {{"editor_url", "https://q.example/Board/42"}}, "Open board"},
        {"image path", {{"editor_url", "https://q.example/image/1"}}, "Open image"},
        {"openreel path", {{"editor_url", "https://q.example/OpenReel/x"}}, "Open video"},
        {"music path", {{"editor_url", "https://q.example/music"}}, "Open music"},
        {"board only in the query", {{"editor_url", "https://q.example/x?to=/board"}}, "Open editor"},
        {"no address", {{"agent_id", "primary"}}, "Open editor"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CardPresentation::editorLabel(card({{"run", c.run}})), QString::fromUtf8(c.label)) << c.name;

    const QVariantMap editorRun{{"status", "running"}, {"editor_url", "https://q.example/board/1"}};
    EXPECT_TRUE(CardPresentation::chatLivesInEditor(card({{"run", editorRun}, {"conversation_id", "c_board_12"}})));
    QVariantMap runConversation = editorRun;
    runConversation.insert("conversation_id", "c_studio_9");
    EXPECT_TRUE(CardPresentation::chatLivesInEditor(card({{"run", runConversation}})));
    EXPECT_FALSE(CardPresentation::chatLivesInEditor(card({{"run", editorRun}, {"conversation_id", "c_Board_12"}})));
    EXPECT_FALSE(CardPresentation::chatLivesInEditor(card({{"run", editorRun}, {"conversation_id", "chat_12"}})));
    EXPECT_FALSE(CardPresentation::chatLivesInEditor(
        card({{"run", QVariantMap{{"status", "running"}}}, {"conversation_id", "c_board_12"}})));
}

TEST(CardPresentationTest, PlainReasons) {
    struct Case {
        const char *reason;
        const char *plain;
    };
    const Case cases[] = {
        {"  Publishing needs approval for this account", "Publishing always waits for your OK."},
        {"THIS METHOD IS DRAFT-ONLY", "Your settings keep publishing in your hands."},
        {"This method preauthorizes Instagram — not TikTok.",
         "Publishing to TikTok is not pre-approved in your settings."},
        {"This method preauthorizes a — not b — not YouTube Shorts.",
         "Publishing to YouTube Shorts is not pre-approved in your settings."},
        {"this method preauthorizes Instagram — not TikTok.", "this method preauthorizes Instagram — not TikTok."},
        {"This method preauthorizes specific destinations only",
         "Publishing without a named destination waits for your OK."},
        {"This method preauthorizes Instagram — not TikTok", "This method preauthorizes Instagram — not TikTok"},
        {"  Something else  ", "Something else"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(plainReason(QString::fromUtf8(c.reason)), QString::fromUtf8(c.plain)) << c.reason;
}

TEST(CardPresentationTest, EveryToolTitle) {
    const std::pair<const char *, const char *> table[] = {
        {"gen_scene_audio", "Generate scene dialogue and audio"},
        {"board_generate_media", "Generate storyboard media"},
        {"img_generate", "Generate an image"},
        {"image_generation", "Generate an image"},
        {"create_media", "Generate media"},
        {"video_generation", "Generate a video"},
        {"music_generation", "Generate music"},
        {"carousel_generation", "Generate the carousel"},
        {"inspect_media", "Inspect reference media"},
        {"render_composition", "Render the video"},
        {"export_video", "Export the video"},
        {"export_project", "Export the video"},
        {"record_app_demo", "Record the app"},
    };
    for (const auto &[tool, words] : table) {
        EXPECT_EQ(permissionTitle(QStringLiteral("Run %1 (x)").arg(QString::fromLatin1(tool))),
                  QString::fromLatin1(words) + QStringLiteral(" (x)"))
            << tool;
        EXPECT_EQ(permissionTitle(QStringLiteral("Run %1?").arg(QString::fromLatin1(tool))),
                  QString::fromLatin1(words) + u'?')
            << tool;
    }
    // A tool name needs two characters and must start with a letter.
    EXPECT_EQ(permissionTitle(QStringLiteral("Run a (x)")), QStringLiteral("Run a (x)"));
    EXPECT_EQ(permissionTitle(QStringLiteral("Run 9lives (x)")), QStringLiteral("Run 9lives (x)"));
    EXPECT_EQ(permissionTitle(QStringLiteral("Please Run img_generate (x)")),
              QStringLiteral("Please Run img_generate (x)"));
}

} // namespace card_presentation_test
