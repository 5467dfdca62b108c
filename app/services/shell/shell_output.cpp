#include "services/shell/shell_output.h"

#include <QStringDecoder>

namespace qm {

QStringList ShellOutputLines::feed(const QByteArray &chunk) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < chunk.size(); ++i) {
        const char byte = chunk.at(i);
        if (byte == '\n') {
            // The LF of a CR LF pair whose CR already ended the line.
            const bool pairedWithCr = m_lastWasCr && i == start;
            m_lastWasCr = false;
            if (pairedWithCr) {
                start = i + 1;
                continue;
            }
            lines << decodeShellBytes(m_carry + chunk.mid(start, i - start));
            m_carry.clear();
            start = i + 1;
        } else if (byte == '\r') {
            lines << decodeShellBytes(m_carry + chunk.mid(start, i - start));
            m_carry.clear();
            start = i + 1;
            m_lastWasCr = true;
        } else {
            m_lastWasCr = false;
        }
    }
    m_carry += chunk.mid(start);
    return lines;
}

QStringList ShellOutputLines::finish() {
    QStringList lines;
    if (!m_carry.isEmpty())
        lines << decodeShellBytes(m_carry);
    m_carry.clear();
    m_lastWasCr = false;
    return lines;
}

QString decodeShellBytes(const QByteArray &bytes) {
    if (bytes.isEmpty())
        return {};
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // This computer's code page is UTF-8, which has just failed; the console form of
    // older programs is Windows-1252.
    return decodeWindows1252(bytes);
}

QString decodeWindows1252(const QByteArray &bytes) {
    static constexpr char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto value = static_cast<unsigned char>(c);
        if (value >= 0x80 && value <= 0x9F)
            text += QChar(high[value - 0x80]);
        else
            text += QChar(static_cast<char16_t>(value));
    }
    return text;
}

QProcessEnvironment childTextEnvironment(const QProcessEnvironment &environment) {
    const auto hasValue = [&environment](const QString &name) {
        for (const QString &key : environment.keys()) {
            if (key.compare(name, Qt::CaseInsensitive) == 0 && !environment.value(key).isEmpty())
                return true;
        }
        return false;
    };
    QProcessEnvironment additions;
    if (!hasValue(QStringLiteral("PYTHONUTF8")))
        additions.insert(QStringLiteral("PYTHONUTF8"), QStringLiteral("1"));
    if (!hasValue(QStringLiteral("PYTHONIOENCODING")))
        additions.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    return additions;
}

} // namespace qm
