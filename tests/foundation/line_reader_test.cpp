#include "foundation/line_reader.h"

#include <gtest/gtest.h>

#include <QByteArrayList>

using qm::LineReader;

namespace {

struct Read {
    QByteArrayList lines;
    LineReader::Result last = LineReader::Result::Read;
};

// Feeds the pieces in order, keeping every line and the last result.
Read readPieces(LineReader &reader, const QByteArrayList &pieces, int stopAfter = -1) {
    Read out;
    for (const QByteArray &piece : pieces) {
        out.last = reader.feed(piece, [&](QByteArrayView line) {
            out.lines << line.toByteArray();
            return stopAfter < 0 || out.lines.size() < stopAfter;
        });
        if (out.last != LineReader::Result::Read)
            break;
    }
    return out;
}

TEST(LineReaderTest, LinesEndAtEveryLineEndWhereverThePiecesSplitThem) {
    struct Case {
        const char *name;
        QByteArrayList pieces;
        QByteArrayList lines;
        QByteArray rest;
    };
    const Case cases[] = {
        {"LF, CR and CRLF", {"a\nb\rc\r\nd"}, {"a", "b", "c"}, "d"},
        {"CRLF split between pieces", {"a\r", "\nb\r", "", "\n"}, {"a", "b"}, ""},
        {"a line in many pieces", {"da", "ta: x", "y\n"}, {"data: xy"}, ""},
        {"empty lines", {"\n\r\n\r"}, {"", "", ""}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LineReader reader(16);
        const Read read = readPieces(reader, c.pieces);
        EXPECT_EQ(read.last, LineReader::Result::Read);
        EXPECT_EQ(read.lines, c.lines);
        EXPECT_EQ(reader.takeRest(), c.rest);
    }
}

TEST(LineReaderTest, ALineLongerThanTheLimitEndsTheReadingOrIsKeptCut) {
    LineReader strict(4);
    Read read = readPieces(strict, {"abcd\nab", "cde", "\nlater\n"});
    EXPECT_EQ(read.lines, (QByteArrayList{"abcd"}));
    EXPECT_EQ(read.last, LineReader::Result::TooLong);
    EXPECT_TRUE(strict.tooLong());
    EXPECT_EQ(strict.feed("more\n", [](QByteArrayView) { return true; }), LineReader::Result::TooLong);
    EXPECT_EQ(strict.takeRest(), "");
    EXPECT_EQ(LineReader(16 * 1024 * 1024).limitText(), "longer than 16 MiB without a line end");

    // Notes: the first bytes of a long line, then the next line as usual.
    LineReader cut(4, LineReader::Long::Cut);
    read = readPieces(cut, {"abcdef\r", "\nabcde", "fgh", "ij\nok\n"});
    EXPECT_EQ(read.last, LineReader::Result::Read);
    EXPECT_EQ(read.lines, (QByteArrayList{"abcd", "abcd", "ok"}));
}

TEST(LineReaderTest, AReaderThatStopsDropsTheRestOfThePiece) {
    LineReader reader(16);
    const Read read = readPieces(reader, {"a\nb\nc"}, 1);
    EXPECT_EQ(read.last, LineReader::Result::Stopped);
    EXPECT_EQ(read.lines, (QByteArrayList{"a"}));
    EXPECT_EQ(reader.takeRest(), "");
}

} // namespace
