#pragma once
// Lines out of a stream of bytes that arrive in pieces of any size (an event stream, a
// line-delimited answer): a line ends at LF, at CR or at CRLF (the pair read as one
// end, even when it is split between two pieces). What has not ended yet is kept for
// the next piece, up to a limit: a peer that sends a line longer than that without its
// end makes the reader give up instead of holding more and more memory (or, for lines
// that are only notes, hand over the line's first bytes and drop the rest of it).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

namespace qm {

class LineReader {
public:
    enum class Result {
        Read,    // every whole line was handed over; the rest waits for more
        Stopped, // onLine asked to stop; the bytes after that line are dropped
        TooLong, // a line outgrew the limit: nothing was kept and nothing more is read
    };

    enum class Long {
        GiveUp, // a longer line ends the reading (TooLong)
        Cut,    // a longer line is handed over cut to its first maxLineBytes
    };

    explicit LineReader(qsizetype maxLineBytes, Long longLines = Long::GiveUp)
        : m_max(maxLineBytes), m_long(longLines) {}

    // Hands each line that ends in bytes to onLine (without its end), in order, until
    // onLine gives false.
    Result feed(QByteArrayView bytes, const std::function<bool(QByteArrayView line)> &onLine);
    // The bytes after the last line end (at the end of the stream: its last line).
    QByteArray takeRest();

    qsizetype maxLineBytes() const { return m_max; }
    bool tooLong() const { return m_tooLong; }
    // "... longer than 16 MiB without a line end", for the messages of the readers.
    QString limitText() const;

private:
    // Whether piece makes the line under way too long; then what became of it.
    bool overlong(QByteArrayView piece, const std::function<bool(QByteArrayView line)> &onLine, bool ended,
                  Result *result);

    QByteArray m_pending;
    qsizetype m_max;
    Long m_long;
    bool m_skipLf = false;
    bool m_skipping = false; // the rest of a line handed over cut
    bool m_tooLong = false;
};

} // namespace qm
