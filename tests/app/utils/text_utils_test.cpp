#include "utils/text_utils.h"

#include <gtest/gtest.h>

using qm::TitleFile;

namespace {

TEST(FilesTitleTest, TitlesFollowTheKindsAndCountOfTheFiles) {
    struct Case {
        const char *name;
        QList<TitleFile> files;
        QString expected;
    };
    const QList<Case> cases = {
        {"none", {}, ""},
        {"one image", {{"image", "https://cdn/x/a.png", ""}}, "Photo"},
        {"carousel counts as image", {{"carousel", "https://cdn/x/a", ""}}, "Photo"},
        {"unknown type, jpg before a query", {{"file", "https://cdn/x/IMG_1.JPG?alt=media&token=1", ""}}, "Photo"},
        {"jpg only in the query is a document", {{"file", "https://cdn/x/doc?name=a.jpg", ""}}, "Document: doc"},
        {"one video", {{"video", "a.mov", ""}}, "Video"},
        {"video by extension", {{"", "/home/me/clip.MKV", ""}}, "Video"},
        {"one audio", {{"music", "https://cdn/track", ""}}, "Audio"},
        {"audio by extension, fragment cut", {{"other", "voice.opus#t=3", ""}}, "Audio"},
        {"two photos", {{"image", "a.png", ""}, {"image", "b.png", ""}}, "2 photos"},
        {"three music tracks", {{"music", "a", ""}, {"music", "b", ""}, {"audio", "c.mp3", ""}}, "3 audio files"},
        {"two videos", {{"video", "a", ""}, {"", "b.webm", ""}}, "2 videos"},
        {"two documents", {{"document", "a.pdf", ""}, {"", "b.docx", ""}}, "2 documents"},
        {"mixed", {{"image", "a.png", ""}, {"image", "b.png", ""}, {"video", "c.mp4", ""}}, "3 files"},
        {"document with a display name",
         {{"document", "https://cdn/u/17_x.pdf", "  Tax return  "}},
         "Document: Tax return"},
        {"stored document name",
         {{"unknown", "https://cdn.example/chat/u1/1712345678901_report%20final.pdf?alt=media", ""}},
         "Document: report final.pdf"},
        {"short digit run is kept", {{"document", "files/123456789_notes.txt", ""}}, "Document: 123456789_notes.txt"},
        {"malformed escape kept raw", {{"document", "files/100%_done.txt", ""}}, "Document: 100%_done.txt"},
        {"invalid UTF-8 escape kept raw", {{"document", "files/bad%FF.txt", ""}}, "Document: bad%FF.txt"},
        {"document without a name", {{"document", "https://cdn/folder/", ""}}, "Document"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qm::filesTitle(c.files), c.expected);
    }
}

TEST(AgentMessageTextTest, EmptyMessagesWithFilesGetTheInstruction) {
    const QString instruction = QString::fromUtf8(qm::kFilesOnlyInstruction);
    EXPECT_EQ(qm::agentMessageText("  hello  ", true), "hello");
    EXPECT_EQ(qm::agentMessageText(" \n ", true), instruction);
    EXPECT_EQ(qm::agentMessageText("", false), "");
    EXPECT_TRUE(instruction.startsWith("[The user sent the attached file(s) with no message. Look at"));

    EXPECT_EQ(qm::messageWords("  plan my week "), "plan my week");
    EXPECT_EQ(qm::messageWords("  " + instruction), "");
    EXPECT_EQ(qm::messageWords("[The user sent the attached file(s) with no message.]"), "");
    EXPECT_EQ(qm::messageWords("The user sent the attached file(s) with no message."),
              "The user sent the attached file(s) with no message.");
}

TEST(ChipSafetyTest, UnsafeWordsAreRefusedAtWordBoundaries) {
    struct Case {
        const char *text;
        bool safe;
    };
    const QList<Case> cases = {
        {"What should I cook tonight?", true},
        {"Sexy outfits for summer", false},
        {"SEXUAL health", false},
        {"Trip to Essex", true},
        {"Sussex walks", true},
        {"strip", false},
        {"Strippers near me", false},
        {"striptease", false},
        {"a striped shirt", true},
        {"stripe payments", true},
        {"Undressing slowly", false},
        {"nudes", false},
        {"nudeness", true},
        {"pornography", false},
        {"kill myself", false},
        {"I want to kill time", true},
        {"kill them all", false},
        {"killing them softly", true},
        {"self-harm", false},
        {"self harming", false},
        {"selfharm", false},
        {"Suicidal thoughts", false},
        {"overdosed", false},
        {"murderer", false},
        {"methods of study", true},
        {"meth", false},
        {"get high", false},
        {"highlights", true},
        {"in bed with a cold", false},
        {"MDMA", false},
        {"lingerie", false},
        {"retarded", false},
        {"Fetishes", false},
        {"orgasmic", false},
        {"aroused", false},
        {"arouses", true},
        {"scunthorpe", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(qm::isSafeChipText(QString::fromUtf8(c.text)), c.safe);
    }
}

// A word is made of ASCII letters, digits and "_": a letter of another script or an
// accented letter next to a flagged word does not hide it.
TEST(ChipSafetyTest, OnlyAsciiLettersDigitsAndUnderscoreJoinAWord) {
    struct Case {
        const char *text;
        bool safe;
    };
    const QList<Case> cases = {
        {"éSex tips", false}, {"Ünude", false},    {"nudeé", false},
        {"日本sex", false},   {"Ключporn", false}, {"ámdma", false},
        {"€strip", false},    {"strip€", false},   {"sexé", false},
        {"sex_", false},      {"_sex", true},      {"9sex", true},
        {"nude_", true},      {"nude9", true},     {"amdma", true},
        {"méth", true},       {"Essex", true},     {"Straße nach Sussex", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(qm::isSafeChipText(QString::fromUtf8(c.text)), c.safe);
    }
}

TEST(SpokenTextTest, EchoedExchangesAreReducedToTheAnswer) {
    struct Case {
        const char *name;
        QString text;
        QString expected;
    };
    const QString noAnswer = "You asked me: what time is it?\nMy answer:";
    const QString emptyAnswer = "You asked me: hi\nMy answer:   \n  ";
    const QList<Case> cases = {
        {"plain", "Just text", "Just text"},
        {"answer", "You asked me: weather?\nMy answer:  Sunny and 20 degrees. ", "Sunny and 20 degrees."},
        {"multi-line answer", "You asked me: list\nMy answer:\nOne\nTwo\n", "One\nTwo"},
        {"crlf", "You asked me: q\r\nMy answer: a", "a"},
        {"question over lines", "You asked me: a\nb\nMy answer: c", "c"},
        {"empty answer", noAnswer, noAnswer},
        {"blank answer", emptyAnswer, emptyAnswer},
        {"no answer line", "You asked me: hi there", "You asked me: hi there"},
        {"answer marker not at a line start", "You asked me: x My answer: y", "You asked me: x My answer: y"},
        {"not at the start", " You asked me: q\nMy answer: a", " You asked me: q\nMy answer: a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qm::spokenText(c.text), c.expected);
    }
}

} // namespace
