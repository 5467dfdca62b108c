#include "utils/code_points.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(CodePoints, CountsAndCutsWholeCharacters) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString text = "ab" + emoji + "c" + emoji;
    EXPECT_EQ(text.size(), 7);
    EXPECT_EQ(codePointCount(text), 5);
    EXPECT_EQ(codePointCount(u""), 0);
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

TEST(CodePoints, EllipsisCutKeepsTheLimitInCodePoints) {
    EXPECT_EQ(cutWithEllipsis(QStringLiteral("short"), 5), QStringLiteral("short"));
    EXPECT_EQ(cutWithEllipsis(QStringLiteral("longer text"), 8), QStringLiteral("longer…"));
    // A cut that lands after an emoji keeps it whole; the result stays within the limit.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString emojis = emoji.repeated(10);
    const QString cut = cutWithEllipsis(emojis, 4);
    EXPECT_EQ(cut, emoji.repeated(3) + QStringLiteral("…"));
    EXPECT_EQ(codePointCount(cut), 4);
    EXPECT_FALSE(cut.at(cut.size() - 2).isHighSurrogate());
}
