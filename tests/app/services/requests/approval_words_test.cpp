// The words of a device ask: its question, the answer labels by the kind of action,
// what a Python program does, and the line on who asked.

#include "services/requests/approval_words.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(ApprovalWords, TheQuestionAndAnswersFollowTheKindOfAction) {
    struct Case {
        QString action, target, what;
        QString question, yes, no;
    };
    const QString python = "import os\nprint(os.listdir('.'))";
    const QList<Case> cases{
        {"", "rm ~/Documents/a.txt", "Delete files", "Delete files?", "Delete", "Keep them"},
        {"", "rm a.txt", "Delete a file in your Quillmere folder.", "Delete a file in your Quillmere folder?", "Delete",
         "Keep it"},
        {"", "rm a.txt", "Delete one file", "Delete one file?", "Delete", "Keep it"},
        {"", "ls", "Run a command", "Run this command?", "Run it", "Don't run"},
        {"", "pip install rich httpx", "Install packages", "Install rich, httpx with pip?", "Install", "Don't install"},
        {"", "pip install a b c d", "Install packages", "Install packages?", "Install", "Don't install"},
        {"", python, "Write a file", "Run this Python program?", "Run it", "Don't run"},
        {"", "", "Open the settings!?", "Open the settings?", "Allow", "Don't allow"},
        {"Send the form.", "", "", "Send the form?", "Allow", "Don't allow"},
        {QString(61, 'a'), "", "", "Allow this step?", "Allow", "Don't allow"},
        // Sixty characters outside the basic plane are sixty, not a hundred and twenty.
        {QString(60, 'x').replace("x", QString::fromUtf8("\xF0\x9F\x93\xA8")), "", "",
         QString(60, 'x').replace("x", QString::fromUtf8("\xF0\x9F\x93\xA8")) + "?", "Allow", "Don't allow"},
    };
    for (const Case &c : cases) {
        const ApprovalWords words = ApprovalWords::of(c.action, c.target, c.what);
        EXPECT_EQ(words.title, c.question) << qPrintable(c.what + " / " + c.target);
        EXPECT_EQ(words.yes, c.yes) << qPrintable(c.what);
        EXPECT_EQ(words.no, c.no) << qPrintable(c.what);
    }
}

TEST(ApprovalWords, APythonProgramSaysWhatItDoes) {
    const QString program = "import shutil\nshutil.copy('a', 'b')";
    EXPECT_EQ(ApprovalWords::of("", program, "Write a copy of a file.").body, "Writes a copy of a file.");
    EXPECT_EQ(ApprovalWords::of("", program, "Run a program that only reads").body,
              "It only reads. It writes nothing.");
    EXPECT_EQ(ApprovalWords::of("", program, "Run a program that sends mail").body, "That sends mail.");
    EXPECT_EQ(ApprovalWords::of("", "print(1)", "Write a file").body, "") << "one line is not a program";
}

TEST(ApprovalWords, TheReasonLineSaysWhoAskedAndWhy) {
    struct Case {
        ApprovalAsker asker;
        QString line;
    };
    const QString elsewhere = "It was asked for from another device.";
    const QList<Case> cases{
        {{std::nullopt, true, "It deletes files outside the Quillmere folder.", std::nullopt},
         "It deletes files outside the Quillmere folder."},
        {{QString("Nova"), true, "", std::nullopt}, ""},
        {{std::nullopt, true, elsewhere, std::nullopt}, "Another device asked for this."},
        {{QString("Nova"), false, "", std::nullopt}, "Nova asked for this while you were away."},
        {{QString("Nova"), true, elsewhere, QString("your phone")}, "Your phone asked for this."},
        {{QString("Nova"), false, "It came after reading a web page.", std::nullopt},
         "Nova asked for this after the agent read a web page or someone else's text."},
        {{QString("Nova"), false, "It deletes files.", std::nullopt}, "Nova asked for this. It deletes files."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ApprovalWords::of("", "rm x", "Delete files", c.asker).reasonLine, c.line) << qPrintable(c.line);
}
