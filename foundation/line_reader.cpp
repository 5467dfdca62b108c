#include "foundation/line_reader.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <utility>

namespace qm {

bool LineReader::overlong(QByteArrayView piece, const std::function<bool(QByteArrayView line)> &onLine, bool ended,
                          Result *result) {
    if (m_pending.size() + piece.size() <= m_max)
        return false;
    if (m_long == Long::GiveUp) {
        m_pending.clear();
        m_tooLong = true;
        *result = Result::TooLong;
        return true;
    }
    // Cut: the line's first bytes are handed over now, the rest of it is dropped.
    m_pending.append(piece.first(std::min(piece.size(), m_max - m_pending.size())));
    const QByteArray cut = std::exchange(m_pending, QByteArray());
    m_skipping = !ended;
    *result = onLine(cut) ? Result::Read : Result::Stopped;
    return true;
}

namespace {

// Where byte c next stands in bytes at or after from, or bytes.size().
qsizetype nextOf(QByteArrayView bytes, qsizetype from, char c) {
    const void *at = std::memchr(bytes.data() + from, c, static_cast<size_t>(bytes.size() - from));
    return at ? static_cast<const char *>(at) - bytes.data() : bytes.size();
}

} // namespace

LineReader::Result LineReader::feed(QByteArrayView bytes, const std::function<bool(QByteArrayView line)> &onLine) {
    if (m_tooLong)
        return Result::TooLong;
    qsizetype start = 0;
    const qsizetype size = bytes.size();
    // The next LF and the next CR, each looked for again only once passed, so a piece of
    // megabytes is read once whatever its line ends.
    qsizetype nextLf = -1;
    qsizetype nextCr = -1;
    for (qsizetype i = 0; i < size; ++i) {
        if (m_skipLf) {
            m_skipLf = false;
            if (bytes[i] == '\n') {
                start = i + 1;
                continue;
            }
        }
        if (nextLf < i)
            nextLf = nextOf(bytes, i, '\n');
        if (nextCr < i)
            nextCr = nextOf(bytes, i, '\r');
        i = std::min(nextLf, nextCr);
        if (i == size)
            break;
        const char c = bytes[i];
        m_skipLf = c == '\r';
        const QByteArrayView piece = bytes.sliced(start, i - start);
        start = i + 1;
        if (m_skipping) {
            m_skipping = false;
            continue;
        }
        Result result = Result::Read;
        if (overlong(piece, onLine, true, &result)) {
            if (result != Result::Read)
                return result;
            continue;
        }
        bool more = true;
        if (m_pending.isEmpty()) {
            more = onLine(piece);
        } else {
            m_pending.append(piece);
            const QByteArray whole = std::exchange(m_pending, QByteArray());
            more = onLine(whole);
        }
        if (!more)
            return Result::Stopped;
    }
    if (m_skipping)
        return Result::Read;
    Result result = Result::Read;
    if (overlong(bytes.sliced(start), onLine, false, &result))
        return result;
    m_pending.append(bytes.sliced(start));
    return Result::Read;
}

QByteArray LineReader::takeRest() { return std::exchange(m_pending, QByteArray()); }

QString LineReader::limitText() const {
    const qsizetype mib = 1024 * 1024;
    const QString size = m_max >= mib && m_max % mib == 0 ? QStringLiteral("%1 MiB").arg(m_max / mib)
                                                          : QStringLiteral("%1 bytes").arg(m_max);
    return QStringLiteral("longer than ") + size + QStringLiteral(" without a line end");
}

} // namespace qm
