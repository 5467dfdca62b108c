// The cadence of live progress writes, on the virtual clock.

#include "app/services/agent/conversations/conversation_blocks_adapter_test_support.h"

using qm::StreamingProgressWriter;

namespace qm::test {
namespace {

class ProgressCadenceTest : public ConversationStoreTest {
protected:
    void SetUp() override {
        ConversationStoreTest::SetUp();
        ASSERT_TRUE(save(a, "c1", {user("q", "hello")}));
        baseline = a.store->commits;
    }
    int writes() const { return a.store->commits - baseline; }
    QString stored() { return data(convPath("c1")).value("streamingProgress").toMap().value("transcript").toString(); }
    void settle() { clock.advance(0); }

    int baseline = 0;
};

TEST_F(ProgressCadenceTest, AtMostEveryFiveSecondsAndOnlyOnChange) {
    StreamingProgressWriter writer("c1", uid);
    writer.update("H", {});
    settle();
    EXPECT_EQ(writes(), 1); // the first write goes out at once
    EXPECT_EQ(stored(), "H");

    clock.advance(1000);
    writer.update("He", {});
    clock.advance(1000);
    writer.update("Hel", {});
    clock.advance(2900);
    EXPECT_EQ(writes(), 1);
    clock.advance(100); // five seconds after the first write
    EXPECT_EQ(writes(), 2);
    EXPECT_EQ(stored(), "Hel");

    // Nothing new: nothing is written.
    clock.advance(20000);
    EXPECT_EQ(writes(), 2);

    // A change of the same length but one more event counts.
    writer.update("Hel", {QVariantMap{{"type", "tool_call"}}});
    settle();
    EXPECT_EQ(writes(), 3);
    auto events = data(convPath("c1")).value("streamingProgress").toMap();
    EXPECT_EQ(events.value("events").toList().size(), 1);
    EXPECT_TRUE(events.contains("updated_at"));
}

TEST_F(ProgressCadenceTest, LargeProgressSlowsToEightSeconds) {
    StreamingProgressWriter writer("c1", uid);
    QVariantList events;
    for (int i = 0; i < 10; ++i)
        events.append(QVariantMap{{"type", "thinking_step"}});
    const QString big(24576 - 256 * 10, 'x');
    writer.update(big, events);
    settle();
    EXPECT_EQ(writes(), 1);
    writer.update(big + "y", events);
    clock.advance(5000);
    EXPECT_EQ(writes(), 1);
    clock.advance(3000);
    EXPECT_EQ(writes(), 2);
}

TEST_F(ProgressCadenceTest, OneWriteAtATimeFlushAndClear) {
    a.store->delayMs = 7000; // a slow store: each write takes seven seconds
    StreamingProgressWriter writer("c1", uid);
    writer.update("a", {});
    settle();
    clock.advance(1000);
    writer.update("ab", {});
    clock.advance(5000); // due, but the first write still runs
    EXPECT_EQ(writer.writesStarted(), 1);
    clock.advance(1000); // the first write ends; the next one starts at once
    EXPECT_EQ(writer.writesStarted(), 2);
    clock.advance(7000);
    EXPECT_EQ(stored(), "ab");

    a.store->delayMs = 0;
    writer.update("abc", {});
    run(writer.flushNow());
    EXPECT_EQ(stored(), "abc");
    EXPECT_EQ(writer.writesStarted(), 3);

    writer.update("abcd", {});
    run(writer.clear());
    clock.advance(20000);
    EXPECT_FALSE(data(convPath("c1")).contains("streamingProgress"));
    EXPECT_EQ(writer.writesStarted(), 3);
}

TEST_F(ProgressCadenceTest, AFailedWriteIsIgnored) {
    StreamingProgressWriter writer("missing", uid);
    writer.update("x", {});
    settle();
    EXPECT_EQ(writer.writesStarted(), 1);
    EXPECT_FALSE(read(convPath("missing")).exists);
}

} // namespace
} // namespace qm::test
