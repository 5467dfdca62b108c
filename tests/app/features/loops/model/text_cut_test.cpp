// Cutting card texts by code points: an emoji (a surrogate pair) is kept whole or
// left out whole, never split.
#include "features/loops/model/text_cut.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

const QString kSmile = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600, two UTF-16 units

TEST(TextCutTest, CountsCodePoints) {
    EXPECT_EQ(codePointCount(u""), 0);
    EXPECT_EQ(codePointCount(QStringLiteral("abc")), 3);
    EXPECT_EQ(codePointCount(QStringLiteral("a") + kSmile + QStringLiteral("b")), 3);
    // A lone half counts as one.
    EXPECT_EQ(codePointCount(QString(QChar(0xD83D)) + QStringLiteral("a")), 2);
}

TEST(TextCutTest, FirstCodePointsNeverSplitsAPair) {
    const QString text = QStringLiteral("ab") + kSmile + kSmile + QStringLiteral("c");
    struct Case {
        qsizetype count;
        QString expected;
    };
    const Case cases[] = {
        {0, QString()},
        {-3, QString()},
        {2, QStringLiteral("ab")},
        {3, QStringLiteral("ab") + kSmile},
        {4, QStringLiteral("ab") + kSmile + kSmile},
        {5, text},
        {50, text},
    };
    for (const Case &c : cases)
        EXPECT_EQ(firstCodePoints(text, c.count), c.expected) << c.count;
}

TEST(TextCutTest, EllipsisCutKeepsTheLimitInCodePoints) {
    EXPECT_EQ(cutWithEllipsis(QStringLiteral("short"), 5), QStringLiteral("short"));
    EXPECT_EQ(cutWithEllipsis(QStringLiteral("longer text"), 8), QStringLiteral("longer…"));
    // A cut that lands after an emoji keeps it whole; the result stays within the limit.
    const QString emojis = kSmile.repeated(10);
    const QString cut = cutWithEllipsis(emojis, 4);
    EXPECT_EQ(cut, kSmile.repeated(3) + QStringLiteral("…"));
    EXPECT_EQ(codePointCount(cut), 4);
    EXPECT_FALSE(cut.at(cut.size() - 2).isHighSurrogate());
}

} // namespace
