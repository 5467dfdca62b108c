#pragma once
// The events of a server-sent event stream ("text/event-stream") out of bytes that
// arrive in pieces of any size. Lines end at LF, CR or CRLF (the LineReader below does
// the splitting); a line is a field ("data: x", "event: y", "id: 3", "retry: 1000"),
// a comment (":" first) or blank, and a blank line hands over the event built so far.
// A single space after the field's colon is not part of the value; a field without a
// colon is a field with an empty value; "data" lines of one event are joined with line
// feeds; a stream that starts with a byte order mark does not count it.
//
// One limit holds both a line and an event's data: a peer that sends more without a
// line end or a blank line makes the reader give up instead of holding more and more
// memory.
//
// Some peers write one whole event on each line and no blank lines between them (the
// backend's model stream, the local service's job events). Their readers ask for
// EventStreamRules::Framing::DataLines: each line that begins with the rule's prefix
// ("data: " with its blank, or "data:") is one event, handed over when its line ends;
// every other line carries none, and a line that begins "data:" without the blank is
// not an event where the prefix asks for the blank.

#include "foundation/line_reader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace qm {

struct StreamEvent {
    QByteArray type; // the "event" field; empty for a plain message
    QByteArray data; // the "data" lines, joined with line feeds
    QByteArray id;   // the last event id the stream gave (it holds for the events after it)
};

// How a reader's peer frames its events.
struct EventStreamRules {
    enum class Framing {
        Blocks,    // the format's own: field lines up to a blank line make one event
        DataLines, // each line that begins with dataPrefix is one whole event
    };
    Framing framing = Framing::Blocks;
    // For DataLines: what a line that carries an event begins with; the event's data is
    // the rest of the line, as sent.
    QByteArray dataPrefix = "data: ";

    static EventStreamRules dataLines(QByteArray prefix) { return {Framing::DataLines, std::move(prefix)}; }
};

class EventStreamReader {
public:
    enum class Result {
        Read,    // every whole event was handed over; the rest waits for more
        Stopped, // a handler asked to stop; the bytes after that line are dropped
        TooLong, // a line or an event outgrew the limit: nothing more is read
    };

    using OnEvent = std::function<bool(const StreamEvent &event)>;
    // Blocks: the text of a comment line, without its ':' and one space after it.
    // DataLines: every line that carries no event, whole (blank lines too), so that a
    // reader with an idle limit counts every line as a sign of life.
    using OnComment = std::function<bool(QByteArrayView text)>;

    explicit EventStreamReader(qsizetype maxBytes, EventStreamRules rules = {})
        : m_lines(maxBytes), m_max(maxBytes), m_rules(std::move(rules)) {}

    // Hands each event that ends in bytes to onEvent and each comment to onComment, in
    // order, until one of them gives false.
    Result feed(QByteArrayView bytes, const OnEvent &onEvent, const OnComment &onComment = {});

    // At the end of the stream: the event under way, when its blank line never came (its
    // last line may lack its end too). The format drops such an event; a reader whose peer
    // may end its body without the last blank line takes it from here.
    std::optional<StreamEvent> finish();

    qsizetype maxBytes() const { return m_max; }
    const EventStreamRules &rules() const { return m_rules; }
    bool tooLong() const { return m_tooLong; }
    // Whether one line passed the limit (otherwise an event's data did).
    bool lineTooLong() const { return m_lines.tooLong(); }
    // "longer than 16 MiB without a line end" for a line, "longer than 16 MiB" for an event.
    QString limitText() const;

    const QByteArray &lastEventId() const { return m_lastId; }
    // The wait before reconnecting the stream last asked for, in milliseconds.
    std::optional<qint64> retryMs() const { return m_retryMs; }

private:
    // One whole line; false when a handler asked to stop or the event grew too long.
    bool line(QByteArrayView line, const OnEvent &onEvent, const OnComment &onComment);
    bool dataLine(QByteArrayView line, const OnEvent &onEvent, const OnComment &onComment);
    QByteArrayView withoutByteOrderMark(QByteArrayView bytes);

    LineReader m_lines;
    qsizetype m_max;
    EventStreamRules m_rules;
    QByteArray m_head; // the first bytes of the stream, until they show whether a byte order mark leads
    bool m_atStart = true;
    bool m_tooLong = false;
    QByteArray m_type;
    QByteArray m_data; // each data line with a line feed after it
    QByteArray m_lastId;
    std::optional<qint64> m_retryMs;
};

} // namespace qm
