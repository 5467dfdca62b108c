// This computer's close copy of a running turn: its pace, its order, its removal and
// how a recovery picks between it and the document's record.

#include "services/agent/conversations/live_turn_copy.h"

#include "foundation/values.h"
#include "support/store_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using qm::LiveTurnCopy;

namespace qm::test {
namespace {

class LiveTurnCopyTest : public StoreTest {
protected:
    void TearDown() override {
        QFile::remove(LiveTurnCopy::fileFor("u1", "c1"));
        QFile::remove(LiveTurnCopy::fileFor("u1", "c2"));
        StoreTest::TearDown();
    }
    // Lets due writes start and the worker finish them.
    void settle(LiveTurnCopy &copy) {
        clock.advance(0);
        ASSERT_TRUE(waitUntil([&] { return !copy.busy(); }, 10000));
    }
    static QString onDisk(const char *conversation) {
        QFile file(LiveTurnCopy::fileFor("u1", QString::fromLatin1(conversation)));
        if (!file.open(QIODevice::ReadOnly))
            return "(none)";
        return json::decodeMap(file.readAll()).value_or(QVariantMap()).value("transcript").toString();
    }
    static QVariantMap progress(const QString &transcript, int events = 0) {
        QVariantList list;
        for (int i = 0; i < events; ++i)
            list.append(QVariantMap{{"type", "chunk"}, {"delta", "x"}});
        return {{"transcript", transcript}, {"events", list}};
    }
};

TEST_F(LiveTurnCopyTest, FollowsTheAnswerAtAQuarterSecondAndKeepsOnlyTheLatest) {
    LiveTurnCopy copy;
    QString text = "H";
    int taken = 0;
    const auto record = [&] {
        ++taken;
        return progress(text);
    };
    copy.changed("u1", "c1", record);
    settle(copy);
    EXPECT_EQ(onDisk("c1"), "H") << "the first change is written at once";

    text = "He";
    copy.changed("u1", "c1", record);
    clock.advance(100);
    text = "Hel";
    copy.changed("u1", "c1", record);
    clock.advance(100);
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(onDisk("c1"), "H") << "not before a quarter second";
    clock.advance(50);
    settle(copy);
    EXPECT_EQ(onDisk("c1"), "Hel");
    EXPECT_EQ(taken, 2) << "the record is taken once per write, not per change";

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(LiveTurnCopy::fileFor("u1", "c1")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(LiveTurnCopy::fileFor("u1", "c1")).absolutePath()).constData(), &info),
              0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(LiveTurnCopyTest, ALongAnswersCopyIsWrittenAtThePaceOfItsSize) {
    LiveTurnCopy copy;
    // About 8 MiB of record: the next write waits half a second, not a quarter.
    QString text = QString(8 * 1024 * 1024, QLatin1Char('w'));
    int taken = 0;
    const auto record = [&] {
        ++taken;
        return progress(text);
    };
    copy.changed("u1", "c1", record);
    settle(copy);
    ASSERT_EQ(taken, 1);
    const qint64 pace = (qint64(8) * 1024 * 1024 + 64) * 1000 / LiveTurnCopy::kBytesPerSecond;
    ASSERT_GT(pace, LiveTurnCopy::kIntervalMs + 200);
    for (qint64 at = 0; at < pace - 50; at += 50) {
        text += QLatin1Char('x');
        copy.changed("u1", "c1", record);
        clock.advance(50);
    }
    EXPECT_EQ(taken, 1) << "not before the pace of the last write's size";
    clock.advance(100);
    settle(copy);
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(onDisk("c1").size(), text.size());
}

TEST_F(LiveTurnCopyTest, AGrowingAnswerIsNotHeldByItsCopyAndOnlyItsNewWordsAreCopied) {
    LiveTurnCopy copy;
    // A long answer with a quote, a backslash, a line break and a pair of surrogates in
    // it, as the file must spell them.
    QString text = QString(4 * 1024 * 1024, QLatin1Char('w')) + QStringLiteral("\"a\\b\n\U0001F600");
    quint64 version = 1;
    const auto record = [&] { return progress(text, 2); };
    const auto versionOf = [&]() -> std::optional<quint64> { return version; };
    copy.changed("u1", "c1", record, versionOf);
    clock.advance(0);
    // The record taken lets go of the answer at once, while its write is still under way:
    // the next piece added to it grows it in place (a hold made it copy all of it).
    EXPECT_TRUE(text.isDetached());
    settle(copy);
    EXPECT_EQ(onDisk("c1"), text);
    EXPECT_EQ(copy.copiedChars(), text.size());

    // Grown (one piece ending in half a pair of surrogates: that half waits for the rest).
    const QString emoji = QStringLiteral("\U0001F680");
    text += QStringLiteral(" more") + emoji.at(0);
    copy.changed("u1", "c1", record, versionOf);
    clock.advance(LiveTurnCopy::kIntervalMs + 1000);
    EXPECT_TRUE(text.isDetached());
    settle(copy);
    EXPECT_EQ(onDisk("c1"), text.chopped(1));
    EXPECT_EQ(copy.copiedChars(), text.size() - 1) << "only the new words are copied";
    text += emoji.at(1) + QStringLiteral(" end");
    copy.changed("u1", "c1", record, versionOf);
    clock.advance(LiveTurnCopy::kIntervalMs + 1000);
    settle(copy);
    EXPECT_EQ(onDisk("c1"), text);
    const std::optional<QVariantMap> read = run(LiveTurnCopy::read("u1", "c1"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value("events").toList().size(), 2);
    EXPECT_EQ(copy.copiedChars(), text.size());

    // Replaced (another version): the whole new text, nothing of the old one.
    text = QStringLiteral("another answer");
    ++version;
    copy.changed("u1", "c1", record, versionOf);
    clock.advance(LiveTurnCopy::kIntervalMs + 1000);
    settle(copy);
    EXPECT_EQ(onDisk("c1"), "another answer");
    // No version known: the whole text each time.
    text += QStringLiteral(" grown");
    copy.changed("u1", "c1", record);
    clock.advance(LiveTurnCopy::kIntervalMs + 1000);
    settle(copy);
    EXPECT_EQ(onDisk("c1"), "another answer grown");
    // After a discard the same version starts afresh.
    copy.discard("u1", "c1");
    settle(copy);
    text = QStringLiteral("x");
    copy.changed("u1", "c1", record, versionOf);
    clock.advance(LiveTurnCopy::kIntervalMs + 1000);
    settle(copy);
    EXPECT_EQ(onDisk("c1"), "x");
}

TEST_F(LiveTurnCopyTest, TheWordsHandedOverAsTheAnswerGrowsAreWrittenWithoutACopy) {
    LiveTurnCopy copy;
    QString text = QStringLiteral("The answer");
    quint64 version = 1;
    const auto record = [&] { return progress(text, 1); };
    const auto versionOf = [&]() -> std::optional<quint64> { return version; };
    // Grows the answer by a piece and hands the piece over, as the chat does.
    const auto grow = [&](const QString &piece) {
        text += piece;
        copy.grew(piece);
        copy.changed("u1", "c1", record, versionOf);
    };
    const auto nextWrite = [&] {
        clock.advance(LiveTurnCopy::kIntervalMs + 1000);
        settle(copy);
    };
    copy.changed("u1", "c1", record, versionOf);
    settle(copy);
    ASSERT_EQ(onDisk("c1"), text);
    const qsizetype first = copy.copiedChars();
    ASSERT_EQ(first, text.size());

    const QString emoji = QStringLiteral("\U0001F680");
    const struct {
        const char *name;
        QStringList pieces;
        QString onDisk; // the words past the text before (a half waits for the rest)
    } steps[]{
        {"pieces with escapes", {QStringLiteral(" goes \"on\""), QStringLiteral("\n\\ café 東京")}, {}},
        {"a pair split between two pieces",
         {QStringLiteral(" a ") + emoji.at(0), emoji.at(1) + QStringLiteral(" b")},
         {}},
        {"ends on half a pair", {QStringLiteral(" c ") + emoji.at(0)}, QStringLiteral(" c ")},
        {"its other half", {emoji.at(1) + QStringLiteral(" end.")}, {}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        const QString before = text;
        for (const QString &piece : step.pieces)
            grow(piece);
        nextWrite();
        const QString expected = step.onDisk.isNull() ? text : before + step.onDisk;
        EXPECT_EQ(onDisk("c1"), expected);
        EXPECT_EQ(copy.copiedChars(), first) << "no words copied out of the answer";
    }

    // Grown by more than was handed over: the new end is copied out of the answer.
    const QString before = text;
    text += QStringLiteral(" unseen");
    grow(QStringLiteral(" seen"));
    nextWrite();
    EXPECT_EQ(onDisk("c1"), text);
    EXPECT_EQ(copy.copiedChars(), first + text.size() - before.size());
    // Replaced, with a piece handed over: the whole new text is copied.
    text = QStringLiteral("Another");
    ++version;
    grow(QStringLiteral(" answer"));
    nextWrite();
    EXPECT_EQ(onDisk("c1"), "Another answer");
    EXPECT_EQ(copy.copiedChars(), first + 12 + text.size());
    // Once the turn is discarded, pieces handed over are not kept.
    copy.discard("u1", "c1");
    settle(copy);
    copy.grew(QStringLiteral(" late"));
    text = QStringLiteral("x");
    copy.changed("u1", "c1", record, versionOf);
    settle(copy);
    EXPECT_EQ(onDisk("c1"), "x");
}

TEST_F(LiveTurnCopyTest, ADiscardDropsThePendingWriteAndRemovesTheFile) {
    LiveTurnCopy copy;
    copy.changed("u1", "c1", [] { return progress("first"); });
    settle(copy);
    ASSERT_EQ(onDisk("c1"), "first");
    copy.changed("u1", "c1", [] { return progress("second"); });
    copy.discard("u1", "c1");
    clock.advance(1000);
    settle(copy);
    EXPECT_EQ(onDisk("c1"), "(none)");
    EXPECT_EQ(run(LiveTurnCopy::read("u1", "c1")), std::nullopt);
}

TEST_F(LiveTurnCopyTest, AnotherTurnWritesTheLastOfTheOneBefore) {
    LiveTurnCopy copy;
    copy.changed("u1", "c1", [] { return progress("one"); });
    settle(copy);
    copy.changed("u1", "c1", [] { return progress("one more"); });
    copy.changed("u1", "c2", [] { return progress("two"); });
    clock.advance(1000);
    settle(copy);
    EXPECT_EQ(onDisk("c1"), "one more");
    EXPECT_EQ(onDisk("c2"), "two");
}

TEST_F(LiveTurnCopyTest, ReadGivesTheCopyAndRemovesLeftOversOfLongAgo) {
    LiveTurnCopy copy;
    copy.changed("u1", "c2", [] { return progress("old turn"); });
    settle(copy);
    QFile old(LiveTurnCopy::fileFor("u1", "c2"));
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    ASSERT_TRUE(old.setFileTime(clock.now().addDays(-2), QFileDevice::FileModificationTime));
    old.close();
    copy.changed("u1", "c1", [] { return progress("now"); });
    clock.advance(LiveTurnCopy::kIntervalMs);
    settle(copy);

    const std::optional<QVariantMap> read = run(LiveTurnCopy::read("u1", "c1"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value("transcript"), "now");
    EXPECT_FALSE(QFile::exists(LiveTurnCopy::fileFor("u1", "c2")));
    EXPECT_EQ(run(LiveTurnCopy::read("u1", "")), std::nullopt);

    // Unreadable text is no copy.
    QFile broken(LiveTurnCopy::fileFor("u1", "c1"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("{not json");
    broken.close();
    EXPECT_EQ(run(LiveTurnCopy::read("u1", "c1")), std::nullopt);
}

TEST(FullerProgress, TheRecordHoldingMoreOfTheAnswerWins) {
    const auto record = [](const char *text, int events) {
        QVariantList list;
        for (int i = 0; i < events; ++i)
            list.append(QVariantMap{{"type", "chunk"}});
        return QVariantMap{{"transcript", QString::fromLatin1(text)}, {"events", list}, {"tag", events}};
    };
    struct Case {
        QVariantMap a, b;
        QString winner;
    };
    const QList<Case> cases{
        {record("Hello", 1), record("Hello there", 2), "Hello there"},
        {record("Hello there", 2), record("Hello", 9), "Hello there"},
        {record("Hi", 1), record("Hi", 3), "Hi/3"},
        {record("Hi", 3), record("Hi", 3), "Hi/3"},
        {QVariantMap(), record("Hi", 1), "Hi/1"},
        {record("Hi", 1), QVariantMap(), "Hi/1"},
    };
    for (const Case &c : cases) {
        const QVariantMap won = fullerProgress(c.a, c.b);
        const QString got = c.winner.contains('/')
                                ? won.value("transcript").toString() + "/" + won.value("tag").toString()
                                : won.value("transcript").toString();
        EXPECT_EQ(got, c.winner);
    }
}

} // namespace
} // namespace qm::test
