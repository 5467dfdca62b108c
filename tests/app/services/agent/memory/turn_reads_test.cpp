#include "services/agent/memory/turn_reads.h"

#include "services/agent/memory/agent_memory.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class TurnReadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("Notes.md");
        write("one\ntwo\n");
    }
    void write(const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // A read of args that ran, and its folding into a note by compaction.
    void readAndFold(const QVariantMap &args, const QString &note = "Read earlier: notes, 2 lines.") {
        reads.noteRead("read", args, QVariantMap{{"success", true}, {"content", "one\ntwo"}});
        reads.folded({{readKey(args), note}});
    }

    QTemporaryDir dir;
    QString path;
    ReadsOfThisTurn reads;
};

} // namespace

TEST_F(TurnReadsTest, AFoldedReadOfAnUnchangedFileIsAnsweredFromItsNote) {
    const QVariantMap args{{"path", path}, {"offset", 1}, {"max_lines", 50}};
    readAndFold(args);
    const auto answer = reads.answerFromNote("read", args);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value("success"), true);
    EXPECT_EQ(answer->value("already_read"), true);
    EXPECT_EQ(answer->value("path").toString(), path);
    EXPECT_EQ(answer->value("note").toString(), "Read earlier: notes, 2 lines.");
    EXPECT_EQ(answer->value("message").toString(),
              "Not read again: you read this earlier in this turn and the file has not changed since. What was kept "
              "of it is in \"note\". If you need more, read only the part you need (offset and max_lines) or search "
              "it, and write down what you need from it before you read anything else.");
}

TEST_F(TurnReadsTest, AChangedFileIsReadAgainAndTheFreshReadIsStamped) {
    const QVariantMap args{{"path", path}};
    readAndFold(args);
    write("one\ntwo\nthree\n");
    EXPECT_FALSE(reads.answerFromNote("read", args).has_value());
    reads.noteRead("read", args, QVariantMap{{"success", true}});
    EXPECT_TRUE(reads.answerFromNote("read", args).has_value());
}

TEST_F(TurnReadsTest, ASameSizeWriteWithANewTimeIsReadAgain) {
    const QVariantMap args{{"path", path}};
    readAndFold(args);
    write("ONE\nTWO\n");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(1000000000000LL), QFileDevice::FileModificationTime));
    f.close();
    EXPECT_FALSE(reads.answerFromNote("read", args).has_value());
}

TEST_F(TurnReadsTest, OtherSpansNeverFoldedReadsAndOtherToolsRun) {
    readAndFold({{"path", path}, {"offset", 1}, {"max_lines", 50}});
    EXPECT_FALSE(reads.answerFromNote("read", {{"path", path}, {"offset", 51}, {"max_lines", 50}}).has_value());
    EXPECT_FALSE(reads.answerFromNote("read", {{"path", path}, {"offset", 1}}).has_value());
    // Read but never folded.
    const QString other = dir.filePath("other.md");
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    reads.noteRead("read", {{"path", other}}, QVariantMap{{"success", true}});
    EXPECT_FALSE(reads.answerFromNote("read", {{"path", other}}).has_value());
    // A page note is kept but never answers.
    const QVariantMap page{{"url", "https://example.com"}};
    reads.folded({{readKey(page), "Read earlier: https://example.com."}});
    EXPECT_TRUE(reads.notes().contains(readKey(page)));
    EXPECT_FALSE(reads.answerFromNote("fetch_page", page).has_value());
}

TEST_F(TurnReadsTest, TheKeyIsNormalisedButTheStampUsesThePathAsGiven) {
    QStringList stamped;
    ReadsOfThisTurn recording([&stamped](const QString &p) {
        stamped.append(p);
        return QString("1|2");
    });
    recording.noteRead("read", {{"path", "C:\\Work\\A.md"}}, QVariantMap{{"success", true}});
    recording.folded({{readKey({{"path", "c:/work/a.md"}}), "note"}});
    EXPECT_TRUE(recording.answerFromNote("read", {{"path", "c:/WORK/a.md"}}).has_value());
    EXPECT_EQ(stamped, QStringList({"C:\\Work\\A.md", "c:/WORK/a.md"}));
}

TEST_F(TurnReadsTest, FailedAndAnsweredReadsRecordNothing) {
    const QVariantMap args{{"path", path}};
    reads.noteRead("read", args, QVariantMap{{"success", false}});
    reads.noteRead("read", args, QVariantMap{{"ok", false}});
    reads.noteRead("grep", args, QVariantMap{{"success", true}});
    EXPECT_TRUE(reads.stamps().isEmpty());
    reads.folded({{readKey(args), "note"}});
    EXPECT_FALSE(reads.answerFromNote("read", args).has_value());

    // An answer from a note does not renew the stamp.
    readAndFold(args);
    const QString stamp = reads.stamps().value(readKey(args));
    write("changed size\n");
    reads.noteRead("read", args, QVariantMap{{"success", true}, {"already_read", true}});
    EXPECT_EQ(reads.stamps().value(readKey(args)), stamp);
    EXPECT_FALSE(reads.answerFromNote("read", args).has_value());
}

TEST_F(TurnReadsTest, AMissingFileHasNoStamp) {
    EXPECT_EQ(ReadsOfThisTurn::sizeAndTime(dir.filePath("gone.md")), "");
    const QString stamp = ReadsOfThisTurn::sizeAndTime(path);
    EXPECT_TRUE(stamp.startsWith("8|"));
    const QVariantMap args{{"path", path}};
    readAndFold(args);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(reads.answerFromNote("read", args).has_value());
}
