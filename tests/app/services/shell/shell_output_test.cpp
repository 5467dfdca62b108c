// Console output of child programs: line splitting across chunks, decoding, and the
// text settings children get.

#include "services/shell/shell_output.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

QStringList splitAll(const QList<QByteArray> &chunks) {
    ShellOutputLines lines;
    QStringList out;
    for (const QByteArray &chunk : chunks)
        out += lines.feed(chunk);
    out += lines.finish();
    return out;
}

} // namespace

TEST(ShellOutputLines, BreaksAcrossChunks) {
    struct Case {
        const char *name;
        QList<QByteArray> chunks;
        QStringList lines;
    };
    const QList<Case> cases{
        {"LF", {"a\nb\n"}, {"a", "b"}},
        {"CR LF split over two chunks is one break", {"a\r", "\nb"}, {"a", "b"}},
        {"CR CR LF gives the text and one empty line", {"text\r\r\n"}, {"text", ""}},
        {"a lone CR ends a line", {"a\rb"}, {"a", "b"}},
        {"a line cut across chunks is carried over", {"hel", "lo\nwor", "ld"}, {"hello", "world"}},
        {"an LF after other bytes is a break of its own", {"a\r", "x\n"}, {"a", "x"}},
        {"empty lines are kept", {"\n\n"}, {"", ""}},
        {"nothing", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitAll(c.chunks), c.lines);
    }
}

TEST(ShellOutputLines, DecodesUtf8FirstAndWindows1252Otherwise) {
    EXPECT_EQ(decodeShellBytes(QByteArray()), QString());
    EXPECT_EQ(decodeShellBytes("caf\xc3\xa9"), QString::fromUtf8("café"));
    // Not UTF-8: 0x80 is the euro sign, 0x81 keeps its own value, 0xE9 is é.
    EXPECT_EQ(decodeShellBytes("\x80\x81 caf\xe9"), QString(QChar(0x20AC)) + QChar(0x81) + QString::fromUtf8(" café"));
    EXPECT_EQ(decodeWindows1252("\x9d\x9f\x8a"), QString(QChar(0x9D)) + QChar(0x178) + QChar(0x160));
    // A UTF-8 sequence split over two chunks is carried over, never decoded half.
    EXPECT_EQ(splitAll({"caf\xc3", "\xa9\n"}), QStringList{QString::fromUtf8("café")});
}

TEST(ShellOutputLines, ChildrenGetTheTextVariablesTheyLack) {
    QProcessEnvironment none;
    QProcessEnvironment additions = childTextEnvironment(none);
    EXPECT_EQ(additions.value("PYTHONUTF8"), "1");
    EXPECT_EQ(additions.value("PYTHONIOENCODING"), "utf-8");

    QProcessEnvironment lower;
    lower.insert("pythonioencoding", "latin-1");
    lower.insert("PYTHONUTF8", "");
    additions = childTextEnvironment(lower);
    EXPECT_FALSE(additions.contains("PYTHONIOENCODING"));
    EXPECT_EQ(additions.value("PYTHONUTF8"), "1");
    EXPECT_EQ(lower.keys().size(), 2); // the given environment is not changed
}
