#include "utils/code_points.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(CodePoints, CountsAndCutsWholeCharacters) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString text = "ab" + emoji + "c" + emoji;
    EXPECT_EQ(text.size(), 7);
    EXPECT_EQ(codePointCount(text), 5);
    EXPECT_EQ(codePointCount(""), 0);
    struct Case {
        qsizetype count;
        QString expected;
    };
    const QList<Case> cases = {{-1, ""},  {0, ""},   {2, "ab"}, {3, "ab" + emoji}, {4, "ab" + emoji + "c"},
                               {5, text}, {99, text}};
    for (const Case &c : cases)
        EXPECT_EQ(firstCodePoints(text, c.count), c.expected) << c.count;
    // A lone surrogate counts as one character and is cut as one.
    const QString lone = QString(QChar(0xD83D)) + "x";
    EXPECT_EQ(codePointCount(lone), 2);
    EXPECT_EQ(firstCodePoints(lone, 1), QString(QChar(0xD83D)));
}
