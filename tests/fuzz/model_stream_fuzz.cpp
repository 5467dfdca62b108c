// Fuzz target: the model's event stream as the backend and the agent read it. The
// input arrives in pieces of sizes the input itself chooses; the line reader must hand
// over exactly the lines a one-piece reading finds (or give up on a line past its
// limit), the event reader must hand over the same events whatever the pieces, and every
// "data:" line and every event goes through the stream translator, whatever it holds.

#include "foundation/event_stream_reader.h"
#include "foundation/line_reader.h"
#include "platform/backend/relay/chat_completions.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

constexpr qsizetype kLimit = 512;

// The lines of a whole stream, read at once: the reference the pieces must agree with
// (cut: each line as its first kLimit bytes, a last one without its end too when it is
// longer, which is then not kept).
QList<QByteArray> referenceLines(const QByteArray &bytes, bool cut, bool *tooLong, QByteArray *rest) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    *tooLong = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n' && bytes[i] != '\r')
            continue;
        if (i - start > kLimit && !cut) {
            *tooLong = true;
            return lines;
        }
        lines << bytes.mid(start, std::min(i - start, kLimit));
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (bytes.size() - start > kLimit) {
        if (cut)
            lines << bytes.mid(start, kLimit);
        else
            *tooLong = true;
    } else {
        *rest = bytes.mid(start);
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const qsizetype step = 1 + data[0] % 64;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, static_cast<qsizetype>(size) - 1);

    qm::LineReader reader(kLimit);
    qm::platform::ChatStreamTranslator translator;
    QList<QByteArray> lines;
    bool gaveUp = false;
    for (qsizetype at = 0; at < bytes.size() && !gaveUp; at += step) {
        const auto read =
            reader.feed(QByteArrayView(bytes).sliced(at, std::min(step, bytes.size() - at)), [&](QByteArrayView line) {
                check(line.size() <= kLimit);
                lines << line.toByteArray();
                if (line.startsWith("data:") && !translator.ended())
                    translator.feed(line.sliced(5).trimmed().toByteArray());
                return true;
            });
        gaveUp = read == qm::LineReader::Result::TooLong;
    }
    bool tooLong = false;
    QByteArray expectedRest;
    const QList<QByteArray> expected = referenceLines(bytes, false, &tooLong, &expectedRest);
    check(gaveUp == tooLong);
    check(lines == expected);
    if (!gaveUp) {
        check(reader.takeRest() == expectedRest);
        translator.finish();
    }

    // Lines that are only notes are kept cut instead.
    qm::LineReader notes(kLimit, qm::LineReader::Long::Cut);
    QList<QByteArray> noteLines;
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        const auto read =
            notes.feed(QByteArrayView(bytes).sliced(at, std::min(step, bytes.size() - at)), [&](QByteArrayView line) {
                noteLines << line.toByteArray();
                return true;
            });
        check(read == qm::LineReader::Result::Read);
    }
    QByteArray expectedNotesRest;
    check(noteLines == referenceLines(bytes, true, &tooLong, &expectedNotesRest));
    check(notes.takeRest() == expectedNotesRest);
    // The events of the stream are the same whatever the pieces, and each goes through
    // the translator.
    const auto eventsOf = [&](qsizetype piece, bool translate) {
        qm::EventStreamReader events(kLimit);
        qm::platform::ChatStreamTranslator eventTranslator;
        QList<QByteArray> seen;
        const auto take = [&](const qm::StreamEvent &event) {
            check(event.data.size() + event.type.size() <= kLimit);
            seen << event.type + '\0' + event.data + '\0' + event.id;
            if (translate && !eventTranslator.ended())
                eventTranslator.feed(event.data);
            return true;
        };
        bool stopped = false;
        for (qsizetype at = 0; at < bytes.size() && !stopped; at += piece)
            stopped = events.feed(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)), take) !=
                      qm::EventStreamReader::Result::Read;
        if (const std::optional<qm::StreamEvent> last = events.finish())
            take(*last);
        seen << (events.tooLong() ? "too long" : "read");
        return seen;
    };
    check(eventsOf(step, true) == eventsOf(std::max<qsizetype>(1, bytes.size()), false));

    // The same bytes as a whole (not streamed) answer.
    qm::platform::ChatStreamTranslator().completion(bytes);
    qm::platform::providerErrorMessage(bytes);
    return 0;
}
