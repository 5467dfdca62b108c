#include "foundation/line_reader.h"

#include <QString>

#include <utility>

namespace qm {

LineReader::Result LineReader::feed(QByteArrayView bytes, const std::function<bool(QByteArrayView line)> &onLine) {
    if (m_tooLong)
        return Result::TooLong;
    qsizetype start = 0;
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (m_skipLf) {
            m_skipLf = false;
            if (c == '\n') {
                start = i + 1;
                continue;
            }
        }
        if (c != '\n' && c != '\r')
            continue;
        m_skipLf = c == '\r';
        const QByteArrayView piece = bytes.sliced(start, i - start);
        start = i + 1;
        if (m_pending.size() + piece.size() > m_max) {
            m_pending.clear();
            m_tooLong = true;
            return Result::TooLong;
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
    if (m_pending.size() + (size - start) > m_max) {
        m_pending.clear();
        m_tooLong = true;
        return Result::TooLong;
    }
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
