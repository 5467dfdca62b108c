#include "features/main/view/search_agent/text/agent_chat_words.h"
#include "utils/text_utils.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(AnswerTextStrip, RemovesTheFollowUpBlocksTheAgentAppends) {
    struct Case {
        const char *text;
        const char *shown;
    };
    const Case cases[] = {
        {"", ""},
        {"Answer.\n[FOLLOWUP]a?\nb?[/FOLLOWUP]\nMore.", "Answer.\n\nMore."},
        {"Answer.\n[followup]\nnever closed\nstill gone", "Answer."},
        {"Answer.\n\n**Follow-up questions:**\n- What next?\n- Why?", "Answer."},
        {"Answer.\nHere are some questions to explore:\n- One?\n- Two?", "Answer."},
        {"Answer.\n- First?\n- Second?", "Answer."},
        {"Answer.\n1. First?\n2) Second?\n", "Answer."},
        {"Answer.\n- Only one question?", "Answer.\n- Only one question?"},
        {"Answer.\nQuestions for your reflection:\nWhat did you learn?\nWhat now?", "Answer."},
        {"  Plain answer with a question? in it.  ", "Plain answer with a question? in it."},
        {"[FOLLOWUP]only questions?[/FOLLOWUP]", ""},
        // Answers with no marker, no "question" and no closing question mark are only trimmed.
        {"\n  A plain answer.\n\nIts second paragraph.\n\n", "A plain answer.\n\nIts second paragraph."},
        {"Answer.\n- First?\n- Second?\n \t", "Answer."},
        {"Answer.\n\n**FOLLOW-UP QUESTIONS:**\n- What next?\n- Why?\n", "Answer."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(stripQuestionsFromText(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
}

TEST(SpokenAnswer, AnAnswerIsSpokenWithoutItsMarksAndALongOneFromItsBeginning) {
    struct Case {
        const char *markdown;
        const char *spoken;
    };
    const Case cases[] = {
        {"", ""},
        {"The capital of France is **Paris**.", "The capital of France is Paris."},
        {"## Title\n\n> quoted `code` and _this_", "Title\n\n quoted code and this"},
        {"See [the docs](https://example.org/a) and [x]().", "See the docs and x."},
        {"```python\nprint(1)\n```\nDone.", "print(1)\nDone."},
        {"  \n**  **\n", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(spokenAnswerText(QString::fromUtf8(c.markdown)), QString::fromUtf8(c.spoken)) << c.markdown;

    // An answer longer than a screen reader is read at once: its first words, then an
    // ellipsis; the rest of it is never read (its end holds words the beginning has not).
    QString longAnswer = QStringLiteral("**Start** of the answer. ");
    while (longAnswer.size() < 3 * kSpokenAnswerChars)
        longAnswer += QStringLiteral("More *words* here. ");
    longAnswer += QStringLiteral("The very end.");
    const QString spoken = spokenAnswerText(longAnswer);
    EXPECT_TRUE(spoken.startsWith(QStringLiteral("Start of the answer. More words here.")))
        << spoken.left(80).toStdString();
    EXPECT_TRUE(spoken.endsWith(QChar(0x2026)));
    EXPECT_LE(spoken.size(), kSpokenAnswerChars + 1);
    EXPECT_GT(spoken.size(), kSpokenAnswerChars * 8 / 10);
    EXPECT_FALSE(spoken.contains(QStringLiteral("The very end.")));
    // An answer of exactly the limit is read whole.
    const QString atLimit = QString(kSpokenAnswerChars, QLatin1Char('a'));
    EXPECT_EQ(spokenAnswerText(atLimit), atLimit);
}

TEST(AnswerTextStrip, AGrowingAnswerIsStrippedAsTheWholeTextWouldBe) {
    // Pieces as they stream in, a marker and the word cut across two pieces; then a
    // text that does not continue the last one.
    const QStringList pieces = {"Plain ",      "answer.\n\n",       "More words ", "here.\n[FOLL",
                                "OWUP]a?\nb?", "[/FOLLOWUP]\nEnd.", "\nAny ques",  "tions?\n- One?\n- Two?"};
    GrowingQuestionStrip growing;
    QString text;
    for (const QString &piece : pieces) {
        const qsizetype from = text.size();
        text += piece;
        QString shown;
        const bool takesOut = growing.grow(text, from, &shown);
        // A text with nothing to take out shows as it is, trimmed, and says so.
        EXPECT_EQ(takesOut ? shown : text.trimmed(), stripQuestionsFromText(text)) << text.toStdString();
        EXPECT_EQ(growing.plain(), !takesOut) << text.toStdString();
        EXPECT_EQ(takesOut, stripQuestionsFromText(text) != text.trimmed()) << text.toStdString();
    }
    // Texts that do not continue the last one, also when a wrong length is given.
    for (const QString &other : {QStringLiteral("Another answer?\n- A?\n- B?"), QStringLiteral("Short."),
                                 QStringLiteral("Short. And a question here")})
        EXPECT_EQ(growing.strip(other), stripQuestionsFromText(other)) << other.toStdString();
    // A length that is not the last text's starts over: the marker at the start is found
    // although the last text was clean far beyond it.
    QString shown;
    const QString marked = QStringLiteral("Text.\n[FOLLOWUP]x?\nand then many more words");
    growing.strip(QStringLiteral("Plain words, many plain words, more plain words"));
    EXPECT_TRUE(growing.grow(marked, 5, &shown));
    EXPECT_EQ(shown, QStringLiteral("Text."));
}

TEST(AnswerTextStrip, ASearchInSharesGoesOnWhereItStoppedAndFindsWhatStraddlesAShare) {
    // A long answer whose question block begins across the end of the first share, or
    // far past it, or that has none; searched a share at a time.
    constexpr qsizetype kShare = 1000;
    struct Case {
        const char *what;
        qsizetype blockAt; // where the "[FOLLOWUP]" block begins; -1 for none
    };
    for (const Case &c :
         {Case{"across the first share's end", kShare - 4}, Case{"far past it", 5 * kShare + 3}, Case{"none", -1}}) {
        QString text;
        while (text.size() < (c.blockAt < 0 ? 7 * kShare : c.blockAt))
            text += QStringLiteral("plain words. ");
        if (c.blockAt >= 0)
            text = text.left(c.blockAt) + QStringLiteral("[FOLLOWUP]What next?[/FOLLOWUP]");
        GrowingQuestionStrip strip;
        QString shown;
        bool takesOut = strip.grow(text, -1, &shown, kShare);
        qsizetype reach = strip.reach();
        int calls = 1;
        while (!takesOut && reach < text.size() && calls < 100) {
            EXPECT_LE(strip.searched(), kShare) << c.what;
            // What is known so far shows as it is.
            EXPECT_TRUE(strip.plain()) << c.what;
            takesOut = strip.grow(text, text.size(), &shown, kShare);
            EXPECT_GT(strip.reach(), reach) << c.what;
            reach = strip.reach();
            ++calls;
        }
        EXPECT_EQ(reach, text.size()) << c.what;
        EXPECT_EQ(takesOut, c.blockAt >= 0) << c.what;
        EXPECT_EQ(takesOut ? shown : text.trimmed(), stripQuestionsFromText(text)) << c.what;
        // Shares, not the whole text at each call.
        EXPECT_GE(calls, c.blockAt < 0 ? 7 : (c.blockAt + kShare - 1) / kShare) << c.what;
    }
}

TEST(StarterQuestionCleaner, RepairsOnlyRealMisDecodedText) {
    struct Case {
        const char *text;
        const char *clean;
    };
    const Case cases[] = {
        {"What\u2019s next \u201Cnow\u201D\u2026", "What's next \"now\u201D..."},
        {"It\u00E2\u0080\u0099s fine", "It's fine"},
        {"It\u00E2\u20AC\u2122s fine", "It's fine"},
        {"a \u00E2\u20AC\u201D b", "a \u2014 b"},
        {"Caf\u00C3\u00A9 time", "Caf\u00E9 time"},
        {"Double \u00C3\u00A2\u00E2\u201A\u00AC\u00E2\u201E\u00A2 read", "Double ' read"},
        {"\u00C3\u00A2\u00E2\u201A\u00AC\" dash", "\u2014 dash"},
        {"Space\u00C2\u00A0here", "Space here"},
        {"Left \u00C3\u00A2\u00E2\u201A\u00AC word", "Left \" word"},
        {"lost\u00E2\u20AC byte", "lost\u2014 byte"},
        // Words that really hold these letters stay as written.
        {"Quel \u00E2ge as-tu?", "Quel \u00E2ge as-tu?"},
        {"\u00C2me et ch\u00E2teau", "\u00C2me et ch\u00E2teau"},
        {"S\u00C3O PAULO", "S\u00C3O PAULO"},
        {"Line\\nbreak\\tand\\r \\\"quote\\\" it\\'s", "Line break and \"quote\" it's"},
        {"zero\u200Bwidth\uFFFD\uFEFF", "zerowidth"},
        {"Question 2: What now?", "What now?"},
        {"q1) Why?", "Why?"},
        {"3) Pick one", "Pick one"},
        {"- bullet here", "bullet here"},
        {"  many   spaces\n inside ", "many spaces inside"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sanitizeQuestionText(QString::fromUtf8(c.text)), QString::fromUtf8(c.clean)) << c.text;
}

TEST(StarterQuestionChoice, TakesThreeCleanSafeDistinctQuestionsElseTheFallback) {
    EXPECT_EQ(resolveStarterQuestions({}), fallbackStarterQuestions());
    EXPECT_EQ(resolveStarterQuestions({QStringLiteral("One?"), QStringLiteral("Two?"), QStringLiteral("Three?"),
                                       QStringLiteral("Four?"), QStringLiteral("Five?")}),
              (QStringList{"One?", "Two?", "Three?"}));
    EXPECT_EQ(resolveStarterQuestions({QString::fromUtf8("What\u2019s up?"), QStringLiteral("What's up?"),
                                       QStringLiteral("   "), QStringLiteral("1. Next?")}),
              (QStringList{"What's up?", "Next?"}));
    const QString unsafe = QStringLiteral("How do I kill myself?");
    EXPECT_FALSE(isSafeChipText(unsafe));
    EXPECT_EQ(resolveStarterQuestions({unsafe}), fallbackStarterQuestions());
    EXPECT_EQ(fallbackStarterQuestions().first(), "What real-life pattern is holding me back right now?");
}
