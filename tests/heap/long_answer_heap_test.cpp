// What a long answer's save holds at once beside its words, and that the bytes it makes
// are the ones it always made.

#include "foundation/values.h"
#include "services/agent/conversations/message_pieces.h"
#include "support/heap_peak/heap_peak.h"

#include <QCryptographicHash>
#include <QString>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <cstdio>

namespace qm {
namespace {

// About `chars` UTF-16 units of varied words: ASCII, accented letters, CJK and emoji.
QString longAnswer(qsizetype chars) {
    const QString line = QStringLiteral("The answer goes on: café, naïve, 東京の夜 🙂🚀 and `code` here.\n");
    QString text;
    text.reserve(chars + line.size());
    while (text.size() < chars)
        text += line;
    return text;
}

// The digest as it was always worked out: SHA-256 of the whole UTF-8.
QString wholeDigest(const QString &words) {
    return QString::fromLatin1(QCryptographicHash::hash(words.toUtf8(), QCryptographicHash::Sha256).toHex());
}

struct DigestCase {
    const char *name;
    QString words;
};

TEST(LongAnswerHeapTest, TheDigestIsTheWholeUtf8sForEveryKindOfText) {
    const QString high(QChar(0xD83D));
    const QString low(QChar(0xDE42));
    // A pair standing across where the text is hashed in stretches, and lone halves there.
    const QString a16k = QString(16 * 1024 - 1, QLatin1Char('a'));
    const QList<DigestCase> cases{
        {"empty", QString()},
        {"ascii", QStringLiteral("Plain words, and a line end.\n")},
        {"outside the basic plane", QStringLiteral("🙂😀𝄞🚀")},
        {"a lone high half", QStringLiteral("before") + high + QStringLiteral("after")},
        {"a lone low half", low + QStringLiteral("after")},
        {"ends on a high half", QStringLiteral("words") + high},
        {"a pair across the stretch", a16k + high + low + QStringLiteral("tail")},
        {"a lone high half at the stretch's end", a16k + high + QStringLiteral("x")},
        {"a lone low half after the stretch", a16k + QLatin1Char('b') + low},
        {"two highs across the stretch", a16k + high + high + low},
        {"very long", longAnswer(3 * 1024 * 1024 + 7)},
    };
    for (const DigestCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(message_pieces::digest(c.words), wholeDigest(c.words));
    }
}

TEST(LongAnswerHeapTest, TheDigestOfAThirteenMegabyteAnswerHoldsNoCopyOfIt) {
    const QString words = longAnswer(13 * 1000 * 1000);
    test::startHeapPeak();
    const QString digest = message_pieces::digest(words);
    const std::size_t peak = test::heapPeakSinceStart();
    EXPECT_EQ(digest.size(), 64);
    std::printf("digest of %lld characters held at once: %zu bytes\n", qlonglong(words.size()), peak);
    // A stretch's UTF-8 at a time: far under a tenth of the words' own 26 MB.
    EXPECT_LT(peak, std::size_t(1024 * 1024)) << "held at once: " << peak;
}

TEST(LongAnswerHeapTest, CuttingAThirteenMegabyteAnswerHoldsAboutOneCopyOfItsWords) {
    const QString words = longAnswer(13 * 1000 * 1000);
    const QVariantMap row{
        {QStringLiteral("role"), QStringLiteral("assistant")},
        {QStringLiteral("text"), words},
        {QStringLiteral("blocks"),
         QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), words}}}}};
    const std::size_t wordsBytes = std::size_t(words.size()) * sizeof(QChar);
    test::startHeapPeak();
    {
        const message_pieces::Cut cut = message_pieces::cut(row);
        ASSERT_GT(cut.pieces.size(), 1);
    }
    const std::size_t peak = test::heapPeakSinceStart();
    std::printf("cut of words of %zu bytes held at once: %zu bytes\n", wordsBytes, peak);
    // The pieces are one copy of the words; the rest of the cut holds little beside them.
    EXPECT_LT(peak, wordsBytes + wordsBytes / 4) << "held at once: " << peak << " for words of " << wordsBytes;
}

} // namespace
} // namespace qm
