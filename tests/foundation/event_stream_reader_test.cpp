#include "foundation/event_stream_reader.h"

#include <gtest/gtest.h>

#include <QByteArrayList>

#include <optional>
#include <ostream>

using qm::EventStreamReader;
using qm::StreamEvent;

namespace {

struct SeenEvent {
    QByteArray type, data, id;
    bool operator==(const SeenEvent &) const = default;
};

std::ostream &operator<<(std::ostream &out, const SeenEvent &s) {
    return out << "{type=" << s.type.toStdString() << " data=" << s.data.toStdString() << " id=" << s.id.toStdString()
               << "}";
}

struct EventsRead {
    QList<SeenEvent> events;
    QByteArrayList comments;
    std::optional<SeenEvent> unfinished;
    EventStreamReader::Result last = EventStreamReader::Result::Read;
};

SeenEvent seenEvent(const StreamEvent &e) { return {e.type, e.data, e.id}; }

// Feeds the pieces in order, then ends the stream.
EventsRead readEventPieces(EventStreamReader &reader, const QByteArrayList &pieces) {
    EventsRead out;
    for (const QByteArray &piece : pieces) {
        out.last = reader.feed(
            piece,
            [&](const StreamEvent &e) {
                out.events << seenEvent(e);
                return true;
            },
            [&](QByteArrayView text) {
                out.comments << text.toByteArray();
                return true;
            });
        if (out.last != EventStreamReader::Result::Read)
            break;
    }
    if (const std::optional<StreamEvent> rest = reader.finish())
        out.unfinished = seenEvent(*rest);
    return out;
}

// The same bytes whole, cut in two at every byte, and one byte at a time.
QList<QByteArrayList> splitsOf(const QByteArray &bytes) {
    QList<QByteArrayList> all{{bytes}};
    for (qsizetype i = 1; i < bytes.size(); ++i)
        all << QByteArrayList{bytes.first(i), bytes.sliced(i)};
    QByteArrayList single;
    for (const char c : bytes)
        single << QByteArray(1, c);
    if (!single.isEmpty())
        all << single;
    return all;
}

} // namespace

TEST(EventStreamReaderTest, ReadsEveryFieldTheSameWhereverThePiecesSplitTheStream) {
    struct Case {
        const char *name;
        QByteArray stream;
        QList<SeenEvent> events;
        QByteArrayList comments = {};
        std::optional<SeenEvent> unfinished = std::nullopt;
    };
    const Case cases[] = {
        {"LF", "data: a\n\ndata: b\n\n", {{"", "a", ""}, {"", "b", ""}}},
        {"CRLF", "data: a\r\n\r\ndata: b\r\n\r\n", {{"", "a", ""}, {"", "b", ""}}},
        {"CR", "data: a\r\rdata: b\r\r", {{"", "a", ""}, {"", "b", ""}}},
        {"line ends mixed", "data: a\r\ndata: b\rdata: c\n\r\n", {{"", "a\nb\nc", ""}}},
        {"no space after the colon", "data:a\n\n", {{"", "a", ""}}},
        {"only one space is dropped", "data:  a \n\n", {{"", " a ", ""}}},
        {"a colon inside the value", "data: {\"a\":1}\n\n", {{"", "{\"a\":1}", ""}}},
        {"data lines joined with line feeds", "data: a\ndata:\ndata: b\n\n", {{"", "a\n\nb", ""}}},
        {"a field without a colon", "data\n\n", {{"", "", ""}}},
        {"event name and id", "event: ping\nid: 7\ndata: x\n\n", {{"ping", "x", "7"}}},
        {"the id holds for later events, the name does not",
         "event: a\nid: 7\ndata: x\n\ndata: y\n\nid\ndata: z\n\n",
         {{"a", "x", "7"}, {"", "y", "7"}, {"", "z", ""}}},
        {"an id with a NUL is passed over",
         QByteArray("id: 1\ndata: x\n\nid: 2") + '\0' + "\ndata: y\n\n",
         {{"", "x", "1"}, {"", "y", "1"}}},
        {"comments", ": hello\n:\n:  two\ndata: x\n\n", {{"", "x", ""}}, {"hello", "", " two"}},
        {"a blank line without data hands over nothing and forgets the name",
         "event: a\n\n\n\ndata: y\n\n",
         {{"", "y", ""}}},
        {"other fields are passed over", "foo: bar\ndata: x\nData: no\n\n", {{"", "x", ""}}},
        {"a byte order mark first",
         "\xEF\xBB\xBF"
         "data: x\n\n",
         {{"", "x", ""}}},
        {"a byte order mark later is part of the line",
         "data: x\n\n\xEF\xBB\xBF"
         "data: y\n\n",
         {{"", "x", ""}}},
        {"the end of the stream in the middle of an event",
         "data: a\n\ndata: b\n",
         {{"", "a", ""}},
         {},
         SeenEvent{"", "b", ""}},
        {"the end of the stream in the middle of a line",
         "data: a\n\nevent: e\ndata: b",
         {{"", "a", ""}},
         {},
         SeenEvent{"e", "b", ""}},
        {"the end of the stream after a name only", "data: a\n\nevent: e\n", {{"", "a", ""}}},
        {"a stream of a partial byte order mark", "\xEF\xBB", {}},
        {"nothing", "", {}},
    };
    for (const Case &c : cases) {
        for (const QByteArrayList &pieces : splitsOf(c.stream)) {
            SCOPED_TRACE(testing::Message() << c.name << " in " << pieces.size() << " pieces, first "
                                            << pieces.first().size() << " bytes");
            EventStreamReader reader(64);
            const EventsRead read = readEventPieces(reader, pieces);
            EXPECT_EQ(read.last, EventStreamReader::Result::Read);
            EXPECT_EQ(read.events, c.events);
            EXPECT_EQ(read.comments, c.comments);
            EXPECT_EQ(read.unfinished, c.unfinished);
            if (testing::Test::HasFailure())
                return;
        }
    }
}

TEST(EventStreamReaderTest, RetryTakesOnlyDigits) {
    EventStreamReader reader(64);
    readEventPieces(reader, {"retry: 1500\n", "retry: 15x\n", "retry:\n", "data: x\n\n"});
    EXPECT_EQ(reader.retryMs(), 1500);
    EventStreamReader none(64);
    readEventPieces(none, {"retry: -1\n\n"});
    EXPECT_FALSE(none.retryMs().has_value());
}

TEST(EventStreamReaderTest, ALineOrAnEventLongerThanTheLimitEndsTheReading) {
    struct Case {
        const char *name;
        QByteArray stream;
        QList<SeenEvent> before; // the events handed over before the limit was passed
        bool line;
        QString text;
    };
    const Case cases[] = {
        {"a line without its end",
         "data: a\n\ndata: 0123456789",
         {{"", "a", ""}},
         true,
         "longer than 12 bytes without a line end"},
        {"a long line with its end",
         "data: 0123456789\n\ndata: b\n\n",
         {},
         true,
         "longer than 12 bytes without a line end"},
        {"an event of many short lines", "data: 12345\ndata: 12345\ndata: b\n\n", {}, false, "longer than 12 bytes"},
        {"a long name with data", "data:1234567\nevent:12345\n\n", {}, false, "longer than 12 bytes"},
    };
    for (const Case &c : cases) {
        for (const QByteArrayList &pieces : splitsOf(c.stream)) {
            SCOPED_TRACE(testing::Message() << c.name << " in " << pieces.size() << " pieces");
            EventStreamReader reader(12);
            const EventsRead read = readEventPieces(reader, pieces);
            EXPECT_EQ(read.last, EventStreamReader::Result::TooLong);
            EXPECT_EQ(read.events, c.before);
            EXPECT_FALSE(read.unfinished.has_value());
            EXPECT_TRUE(reader.tooLong());
            EXPECT_EQ(reader.lineTooLong(), c.line);
            EXPECT_EQ(reader.limitText(), c.text);
            EXPECT_EQ(reader.feed("data: x\n\n", [](const StreamEvent &) { return true; }),
                      EventStreamReader::Result::TooLong);
            if (testing::Test::HasFailure())
                return;
        }
    }
    EventStreamReader mebibytes(16 * 1024 * 1024);
    readEventPieces(mebibytes, {"data: ", QByteArray(16 * 1024 * 1024, 'x')});
    EXPECT_EQ(mebibytes.limitText(), "longer than 16 MiB without a line end");
}

TEST(EventStreamReaderTest, AHandlerStopsTheReading) {
    EventStreamReader reader(64);
    QList<SeenEvent> events;
    const auto untilStop = [&](const StreamEvent &e) {
        events << seenEvent(e);
        return e.data != "stop";
    };
    EXPECT_EQ(reader.feed("data: a\n\ndata: stop\n\ndata: later\n\n", untilStop), EventStreamReader::Result::Stopped);
    EXPECT_EQ(events, (QList<SeenEvent>{{"", "a", ""}, {"", "stop", ""}}));

    EventStreamReader byComment(64);
    int handed = 0;
    EXPECT_EQ(byComment.feed(
                  ": enough\ndata: a\n\n",
                  [&](const StreamEvent &) {
                      ++handed;
                      return true;
                  },
                  [](QByteArrayView) { return false; }),
              EventStreamReader::Result::Stopped);
    EXPECT_EQ(handed, 0);
}

TEST(EventStreamReaderTest, DataLinesMakeEachLineWithThePrefixOneEvent) {
    using qm::EventStreamRules;
    struct Case {
        const char *name;
        QByteArray prefix;
        QByteArray bytes;
        QList<SeenEvent> events;
        QByteArrayList others; // the lines without an event, whole
        std::optional<SeenEvent> unfinished;
    };
    const QList<Case> cases{
        {"each line ending alone ends an event",
         "data: ",
         "data: a\ndata: b\rdata: c\r\ndata: d",
         {{"", "a", ""}, {"", "b", ""}, {"", "c", ""}},
         {},
         SeenEvent{"", "d", ""}},
        {"a blank line is a line without an event",
         "data: ",
         "data: a\n\ndata: b\n",
         {{"", "a", ""}, {"", "b", ""}},
         {""},
         std::nullopt},
        {"without the blank the prefix does not match",
         "data: ",
         "data:a\ndata: b\n",
         {{"", "b", ""}},
         {"data:a"},
         std::nullopt},
        {"fields and comments carry nothing",
         "data: ",
         "event: x\nid: 3\n: ping\ndata: y\n",
         {{"", "y", ""}},
         {"event: x", "id: 3", ": ping"},
         std::nullopt},
        {"the rest of the line is kept as sent",
         "data: ",
         "data:  two blanks \n",
         {{"", " two blanks ", ""}},
         {},
         std::nullopt},
        {"a prefix without the blank takes both",
         "data:",
         "data:a\ndata: b\nother\n",
         {{"", "a", ""}, {"", " b", ""}},
         {"other"},
         std::nullopt},
        {"a byte order mark at the start is not counted",
         "data: ",
         "\xEF\xBB\xBF"
         "data: a\n",
         {{"", "a", ""}},
         {},
         std::nullopt},
        {"a last line that is not an event is dropped",
         "data: ",
         "data: a\nevent: x",
         {{"", "a", ""}},
         {},
         std::nullopt},
    };
    for (const Case &c : cases) {
        for (const QByteArrayList &pieces : splitsOf(c.bytes)) {
            SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(pieces.size()) + " pieces");
            EventStreamReader reader(64, EventStreamRules::dataLines(c.prefix));
            const EventsRead read = readEventPieces(reader, pieces);
            EXPECT_EQ(read.last, EventStreamReader::Result::Read);
            EXPECT_EQ(read.events, c.events);
            EXPECT_EQ(read.comments, c.others);
            EXPECT_EQ(read.unfinished, c.unfinished);
        }
    }
}

TEST(EventStreamReaderTest, DataLinesHandEachEventOverWhenItsLineEnds) {
    // No blank line is awaited: the event is there before the next byte comes.
    EventStreamReader reader(64, qm::EventStreamRules::dataLines("data: "));
    QList<SeenEvent> events;
    const auto take = [&](const StreamEvent &e) {
        events << seenEvent(e);
        return true;
    };
    reader.feed("data: a\r", take);
    EXPECT_EQ(events, (QList<SeenEvent>{{"", "a", ""}}));
    reader.feed("\ndata: b\n", take);
    EXPECT_EQ(events, (QList<SeenEvent>{{"", "a", ""}, {"", "b", ""}}));
    // The same bytes in the format's own framing wait for the blank line.
    EventStreamReader blocks(64);
    QList<SeenEvent> blockEvents;
    blocks.feed("data: a\r", [&](const StreamEvent &e) {
        blockEvents << seenEvent(e);
        return true;
    });
    EXPECT_TRUE(blockEvents.isEmpty());
}
