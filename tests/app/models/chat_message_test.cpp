#include "models/agent/agent_display_message.h"
#include "models/chat_message.h"
#include "models/lyrics_line.h"

#include "foundation/clock.h"
#include "support/microsecond_clock.h"
#include "support/virtual_clock.h"

#include <QSet>
#include <QTimeZone>

#include <gtest/gtest.h>

using qm::ChatOption;
using qm::Message;
using qm::MessageAttachment;

namespace {

QVariantMap base(QVariantMap extra = {}) {
    QVariantMap map{{"content", "Hello"}, {"role", "assistant"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

TEST(ChatMessageTest, SenderKeysAreReadInEitherSpelling) {
    struct Case {
        const char *name;
        QVariantMap extra;
        std::optional<QString> senderId;
        std::optional<QString> displayName;
    };
    const QList<Case> cases = {
        {"snake id as number, avatar name", {{"sender_id", 42}, {"senderAvatarName", "Nova"}}, "42", "Nova"},
        {"camel wins",
         {{"senderId", "u1"}, {"sender_id", "u2"}, {"senderDisplayName", "A"}, {"senderAvatarName", "B"}},
         "u1",
         "A"},
        {"null camel falls through",
         {{"senderId", QVariant()}, {"sender_id", "u2"}, {"sender_display_name", "C"}},
         "u2",
         "C"},
        {"none", {}, std::nullopt, std::nullopt},
        {"bool and double as text", {{"senderId", true}, {"senderDisplayName", 3.0}}, "true", "3.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Message m = Message::fromMap(base(c.extra));
        EXPECT_EQ(m.senderId, c.senderId);
        EXPECT_EQ(m.senderDisplayName, c.displayName);
    }
}

TEST(ChatMessageTest, ContentAndRoleMustBeText) {
    for (const QVariantMap &bad :
         {QVariantMap{{"role", "user"}}, QVariantMap{{"content", "x"}}, QVariantMap{{"content", 5}, {"role", "user"}},
          QVariantMap{{"content", "x"}, {"role", QVariant()}}}) {
        EXPECT_THROW(Message::fromMap(bad), qm::RecordFormatError);
    }
}

TEST(ChatMessageTest, TimesAreKeptAsTextOrTurnedIntoLocalIsoText) {
    qm::test::VirtualClock clock(QDateTime::fromString("2026-03-04T05:06:07.089Z", Qt::ISODateWithMs));
    qm::test::MicrosecondClock fine(clock, 654);
    qm::ScopedClock use(&fine);
    const QDateTime stamp = QDateTime::fromString("2025-12-31T23:59:58.500Z", Qt::ISODateWithMs);
    // A message made now carries the clock's microseconds.
    const QString nowText = clock.now().toLocalTime().toString("yyyy-MM-ddTHH:mm:ss") + ".089654";

    struct Case {
        const char *name;
        QVariant time;
        QString expected;
    };
    const QList<Case> cases = {
        {"text unchanged", "2024-01-02T03:04:05Z", "2024-01-02T03:04:05Z"},
        {"free text unchanged", "yesterday", "yesterday"},
        {"timestamp as local text", stamp, stamp.toLocalTime().toString("yyyy-MM-ddTHH:mm:ss.zzz")},
        {"missing", QVariant(), nowText},
        {"number", 1767225600000LL, nowText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap map = base();
        if (c.time.isValid())
            map.insert("time", c.time);
        EXPECT_EQ(Message::fromMap(map).time, c.expected);
    }
    EXPECT_FALSE(nowText.endsWith('Z'));
}

TEST(ChatMessageTest, ANewMessagesTimeIsToTheMicrosecondAndReadsAndSortsAmongMillisecondTimes) {
    qm::test::VirtualClock clock(QDateTime::fromString("2026-03-04T05:06:07.089Z", Qt::ISODateWithMs));
    struct Case {
        int us;
        const char *fraction;
    };
    for (const Case &c : {Case{0, ".089000"}, Case{7, ".089007"}, Case{999, ".089999"}}) {
        SCOPED_TRACE(c.us);
        qm::test::MicrosecondClock fine(clock, c.us);
        qm::ScopedClock use(&fine);
        const QString text = qm::chatTimeNow();
        EXPECT_EQ(text, clock.now().toLocalTime().toString("yyyy-MM-ddTHH:mm:ss") + c.fraction);
        // Read back as local time, to the nearest millisecond.
        const QDateTime read = QDateTime::fromString(text, Qt::ISODateWithMs);
        ASSERT_TRUE(read.isValid());
        EXPECT_NEAR(read.toMSecsSinceEpoch(), clock.now().toMSecsSinceEpoch(), 1); // rounded to the ms
        // As text it sorts after the same millisecond's time and before the next one's.
        EXPECT_LE(qm::chatTimeText(clock.now()), text);
        EXPECT_LT(text, qm::chatTimeText(clock.now().addMSecs(1)));
        EXPECT_LT(qm::chatTimeText(clock.now().addMSecs(-1)), text);
    }
}

TEST(ChatMessageTest, AttachmentsAreReadTolerantly) {
    const QVariantList raw = {
        QVariantMap{{"name", "no url"}, {"kind", "image"}},
        QVariantMap{{"url", "https://x/a.png"}, {"name", "a.png"}, {"kind", "IMAGE"}, {"bytes", 1024}},
        QVariantMap{{"url", "https://x/r.pdf"}, {"kind", "PDF"}, {"bytes", "2048"}},
        QVariantMap{{"url", "https://x/v"}, {"kind", "video"}, {"bytes", "lots"}},
        QVariantMap{{"url", "https://x/s"}, {"bytes", 12.5}},
        "not a map",
        7,
    };
    const QList<MessageAttachment> list = MessageAttachment::listFrom(raw);
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0], (MessageAttachment{"https://x/a.png", "a.png", "image", 1024}));
    EXPECT_TRUE(list[0].isImage());
    EXPECT_EQ(list[1], (MessageAttachment{"https://x/r.pdf", "", "document", 2048}));
    EXPECT_EQ(list[2], (MessageAttachment{"https://x/v", "", "video", std::nullopt}));
    EXPECT_EQ(list[3], (MessageAttachment{"https://x/s", "", "document", std::nullopt}));
    EXPECT_FALSE(list[1].isImage());

    EXPECT_TRUE(MessageAttachment::listFrom(QVariantMap{{"url", "x"}}).isEmpty());
    EXPECT_TRUE(MessageAttachment::listFrom(QVariant()).isEmpty());

    EXPECT_EQ(list[0].toMap(),
              (QVariantMap{{"url", "https://x/a.png"}, {"name", "a.png"}, {"kind", "image"}, {"bytes", qint64(1024)}}));
    EXPECT_FALSE(list[2].toMap().contains("bytes"));
    EXPECT_EQ(MessageAttachment::fromMap(list[1].toMap()), list[1]);
}

TEST(ChatMessageTest, OptionsComeFromMapsOrText) {
    struct Case {
        const char *name;
        QVariant option;
        QString expected;
    };
    const QList<Case> cases = {
        {"map with text", QVariantMap{{"text", "Tell me more"}, {"chakra", "heart"}, {"energy", "high"}},
         "Tell me more"},
        {"map without text", QVariantMap{{"chakra", "root"}}, "Option"},
        {"map with a number", QVariantMap{{"text", 3}}, "3"},
        {"plain text", "Let's go", "Let's go"},
        {"doubled braces and escaped quotes", "{{\\\"text\\\": \\\"Go on\\\"}}", "Go on"},
        {"quoted JSON", "\"{\\\"text\\\": \\\"Quoted\\\"}\"", "Quoted"},
        {"plain JSON", "{\"text\": \"Plain\", \"energy\": \"calm\"}", "Plain"},
        {"braces that are not JSON", "use {curly} braces", "use {curly} braces"},
        {"JSON with a bad chakra", "{\"text\": \"X\", \"chakra\": 4}", "{\"text\": \"X\", \"chakra\": 4}"},
        {"number", 12, "12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Message m = Message::fromMap(base({{"options", QVariantList{c.option}}}));
        ASSERT_TRUE(m.options.has_value());
        ASSERT_EQ(m.options->size(), 1);
        EXPECT_EQ(m.options->first().text, c.expected);
    }
    EXPECT_FALSE(Message::fromMap(base({{"options", "not a list"}})).options.has_value());
    EXPECT_THROW(ChatOption::fromMap({{"text", "x"}, {"energy", 5}}), qm::RecordFormatError);
}

TEST(ChatMessageTest, PreviewSummarisesAttachmentsWhenThereIsNoText) {
    const auto files = [](QStringList kinds) {
        QVariantList list;
        for (const QString &kind : kinds)
            list.append(QVariantMap{{"url", "https://x/" + kind}, {"kind", kind}});
        return list;
    };
    struct Case {
        const char *name;
        QString content;
        QVariantList attachments;
        QString expected;
    };
    const QList<Case> cases = {
        {"text wins", "  Hi there \n", files({"image"}), "Hi there"},
        {"nothing", "  ", {}, ""},
        {"one photo", "", files({"image"}), "Photo"},
        {"three photos", "", files({"image", "image", "image"}), "3 photos"},
        {"one video", "", files({"video"}), "Video"},
        {"two videos", "", files({"video", "video"}), "2 videos"},
        {"one audio", "", files({"audio"}), "Audio"},
        {"two audio", "", files({"audio", "audio"}), "2 audio files"},
        {"one document", "", files({"document"}), "Attachment"},
        {"two documents", "", files({"document", "document"}), "2 attachments"},
        {"image and document", "", files({"image", "document"}), "2 attachments"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            Message::fromMap({{"content", c.content}, {"role", "user"}, {"attachments", c.attachments}}).previewText(),
            c.expected);
    }
}

TEST(ChatMessageTest, LocalFormRoundTrips) {
    const QVariantMap stored{
        {"content", "See this"},
        {"role", "user"},
        {"time", "2026-01-01T10:00:00.000"},
        {"senderId", "u1"},
        {"senderAvatarName", "Nova"},
        {"id", "m1"},
        {"message_type", "text"},
        {"attachments", QVariantList{QVariantMap{{"url", "https://x/a.png"}, {"name", "a"}, {"kind", "image"}}}},
        {"replyToMessageId", "m0"},
        {"replyPreview", "Earlier"},
        {"replySenderName", "Ada"}};
    const Message m = Message::fromMap(stored);
    QVariantMap expected = stored;
    expected.remove("message_type");
    EXPECT_EQ(m.toMap(), expected);
    EXPECT_EQ(Message::fromMap(m.toMap()).replyPreview, "Earlier");

    const QVariantMap bare = Message::fromMap({{"content", "x"}, {"role", "user"}, {"time", "t"}}).toMap();
    EXPECT_EQ(bare.keys(), (QStringList{"content", "id", "role", "senderAvatarName", "senderId", "time"}));
    EXPECT_FALSE(bare.value("id").isValid());
}

TEST(LyricsLineTest, TimestampsAreFormattedAsMinutesSecondsAndHundredths) {
    const QList<std::pair<qint64, QString>> cases = {
        {65'200, "[1:05.20]"}, {59'999, "[0:59.99]"}, {3'600'000, "[60:00.00]"}, {0, "[0:00.00]"}, {4'505, "[0:04.50]"},
    };
    for (const auto &[ms, expected] : cases)
        EXPECT_EQ((qm::LyricsLine{ms, "la"}.formattedTimestamp()), expected) << ms;
    EXPECT_EQ((qm::LyricsLine{65'200, "Hello"}.toString()), "[1:05.20] Hello");

    const qm::LyricsLine a{1000, "x"}, b{1000, "x"}, c{1000, "y"}, d{1001, "x"};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ((QSet<qm::LyricsLine>{a, b, c, d}.size()), 3);
}

TEST(AgentDisplayMessageTest, IdsAndTimesAreFilledAndCopiesChangeOnlyTheText) {
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    using qm::agentchat::MessageSender;
    using qm::agentchat::MessageType;

    const qm::agentchat::Message first("Hel", MessageSender::Assistant, MessageType::StreamingText);
    const qm::agentchat::Message second("Hi", MessageSender::User);
    EXPECT_FALSE(first.id.isEmpty());
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.timestamp, clock.now());
    EXPECT_EQ(second.type, MessageType::Text);

    const qm::agentchat::Message given("x", MessageSender::User, MessageType::Text, "m-7",
                                       QDateTime::fromMSecsSinceEpoch(5, Qt::UTC));
    EXPECT_EQ(given.id, "m-7");
    EXPECT_EQ(given.timestamp.toMSecsSinceEpoch(), 5);

    clock.advance(1000);
    const qm::agentchat::Message grown = first.copyWith("Hello");
    EXPECT_EQ(grown.text, "Hello");
    EXPECT_EQ(grown.id, first.id);
    EXPECT_EQ(grown.sender, MessageSender::Assistant);
    EXPECT_EQ(grown.type, MessageType::StreamingText);
    EXPECT_EQ(grown.timestamp, first.timestamp);
    EXPECT_EQ(first.text, "Hel");
}

} // namespace
