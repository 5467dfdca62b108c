#include "foundation/event_stream_reader.h"

#include <algorithm>
#include <utility>

namespace qm {

namespace {

constexpr QByteArrayView kByteOrderMark("\xEF\xBB\xBF");

QByteArrayView afterOneSpace(QByteArrayView value) { return value.startsWith(' ') ? value.sliced(1) : value; }

} // namespace

QByteArrayView EventStreamReader::withoutByteOrderMark(QByteArrayView bytes) {
    // The head is kept until three bytes show whether the stream starts with the mark.
    const qsizetype wanted = std::min(bytes.size(), kByteOrderMark.size() - m_head.size());
    m_head.append(bytes.first(wanted));
    bytes = bytes.sliced(wanted);
    if (m_head.size() < kByteOrderMark.size() && kByteOrderMark.startsWith(m_head))
        return {};
    m_atStart = false;
    if (m_head == kByteOrderMark)
        m_head.clear();
    return bytes;
}

EventStreamReader::Result EventStreamReader::feed(QByteArrayView bytes, const OnEvent &onEvent,
                                                  const OnComment &onComment) {
    if (m_tooLong)
        return Result::TooLong;
    if (m_atStart) {
        bytes = withoutByteOrderMark(bytes);
        if (m_atStart)
            return Result::Read;
        if (!m_head.isEmpty()) {
            const QByteArray head = std::exchange(m_head, QByteArray());
            const Result read = feed(head, onEvent, onComment);
            if (read != Result::Read)
                return read;
        }
    }
    const LineReader::Result read =
        m_lines.feed(bytes, [&](QByteArrayView text) { return line(text, onEvent, onComment); });
    if (read == LineReader::Result::TooLong)
        m_tooLong = true;
    if (m_tooLong) {
        m_type.clear();
        m_data.clear();
        return Result::TooLong;
    }
    return read == LineReader::Result::Stopped ? Result::Stopped : Result::Read;
}

bool EventStreamReader::dataLine(QByteArrayView text, const OnEvent &onEvent, const OnComment &onComment) {
    if (!text.startsWith(m_rules.dataPrefix))
        return !onComment || onComment(text);
    const StreamEvent event{QByteArray(), text.sliced(m_rules.dataPrefix.size()).toByteArray(), m_lastId};
    return onEvent(event);
}

bool EventStreamReader::line(QByteArrayView text, const OnEvent &onEvent, const OnComment &onComment) {
    if (m_rules.framing == EventStreamRules::Framing::DataLines)
        return dataLine(text, onEvent, onComment);
    if (text.isEmpty()) {
        if (m_data.isEmpty()) {
            m_type.clear();
            return true;
        }
        m_data.chop(1);
        const StreamEvent event{std::exchange(m_type, QByteArray()), std::exchange(m_data, QByteArray()), m_lastId};
        return onEvent(event);
    }
    if (text.front() == ':')
        return !onComment || onComment(afterOneSpace(text.sliced(1)));
    const qsizetype colon = text.indexOf(':');
    const QByteArrayView field = colon < 0 ? text : text.first(colon);
    const QByteArrayView value = colon < 0 ? QByteArrayView() : afterOneSpace(text.sliced(colon + 1));
    if (field == "data") {
        if (m_type.size() + m_data.size() + value.size() + 1 > m_max) {
            m_tooLong = true;
            return false;
        }
        m_data.append(value);
        m_data.append('\n');
    } else if (field == "event") {
        if (value.size() + m_data.size() > m_max) {
            m_tooLong = true;
            return false;
        }
        m_type = value.toByteArray();
    } else if (field == "id") {
        if (!value.contains('\0'))
            m_lastId = value.toByteArray();
    } else if (field == "retry") {
        if (!value.isEmpty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            bool ok = false;
            const qint64 ms = value.toLongLong(&ok);
            if (ok)
                m_retryMs = ms;
        }
    }
    // Any other field is not one of the format's and is passed over.
    return true;
}

std::optional<StreamEvent> EventStreamReader::finish() {
    if (m_tooLong)
        return std::nullopt;
    QByteArray rest = m_atStart ? std::exchange(m_head, QByteArray()) : m_lines.takeRest();
    m_atStart = false;
    if (m_rules.framing == EventStreamRules::Framing::DataLines) {
        // A last line without its end still counts as a line.
        std::optional<StreamEvent> last;
        if (rest.startsWith(m_rules.dataPrefix))
            last = StreamEvent{QByteArray(), rest.sliced(m_rules.dataPrefix.size()), m_lastId};
        return last;
    }
    if (!rest.isEmpty()) {
        // A last line without its end still counts as a line.
        const auto keep = [](const StreamEvent &) { return true; };
        line(rest, keep, {});
        if (m_tooLong)
            return std::nullopt;
    }
    if (m_data.isEmpty()) {
        m_type.clear();
        return std::nullopt;
    }
    m_data.chop(1);
    return StreamEvent{std::exchange(m_type, QByteArray()), std::exchange(m_data, QByteArray()), m_lastId};
}

QString EventStreamReader::limitText() const {
    if (m_lines.tooLong())
        return m_lines.limitText();
    const qsizetype mib = 1024 * 1024;
    const QString size = m_max >= mib && m_max % mib == 0 ? QStringLiteral("%1 MiB").arg(m_max / mib)
                                                          : QStringLiteral("%1 bytes").arg(m_max);
    return QStringLiteral("longer than ") + size;
}

} // namespace qm
