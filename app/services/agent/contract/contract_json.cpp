#include "services/agent/contract/contract_json.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>

#include <QtGlobal>

namespace qm {

namespace {

class Reader {
public:
    explicit Reader(const QByteArray &text) : m_text(text) {}

    std::optional<ContractValue> document() {
        skipSpace();
        std::optional<ContractValue> value = readValue();
        if (!value)
            return std::nullopt;
        skipSpace();
        if (m_at < m_text.size())
            return fail(QStringLiteral("unexpected text after the value"));
        return value;
    }

    QString error() const { return m_error; }

private:
    std::optional<ContractValue> fail(const QString &what) {
        if (m_error.isEmpty()) {
            qsizetype line = 1;
            qsizetype lineStart = 0;
            for (qsizetype i = 0; i < m_at && i < m_text.size(); ++i) {
                if (m_text[i] == '\n') {
                    ++line;
                    lineStart = i + 1;
                }
            }
            m_error = QStringLiteral("line %1, column %2: %3").arg(line).arg(m_at - lineStart + 1).arg(what);
        }
        return std::nullopt;
    }

    bool atEnd() const { return m_at >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_at]; }

    void skipSpace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_at;
    }

    bool skipWord(const char *word) {
        const QByteArray expected(word);
        if (m_text.mid(m_at, expected.size()) != expected)
            return false;
        m_at += expected.size();
        return true;
    }

    std::optional<ContractValue> readValue() {
        switch (peek()) {
        case '{':
            return readObject();
        case '[':
            return readArray();
        case '"': {
            std::optional<QString> text = readString();
            if (!text)
                return std::nullopt;
            return ContractValue(*text);
        }
        case 't':
            if (skipWord("true"))
                return ContractValue(true);
            break;
        case 'f':
            if (skipWord("false"))
                return ContractValue(false);
            break;
        case 'n':
            if (m_text.mid(m_at, 4) == "null")
                return fail(QStringLiteral("null has no meaning in a table"));
            break;
        default:
            if (peek() == '-' || (peek() >= '0' && peek() <= '9'))
                return readNumber();
            break;
        }
        return fail(atEnd() ? QStringLiteral("the text ends where a value is expected")
                            : QStringLiteral("expected a value"));
    }

    std::optional<ContractValue> readObject() {
        ++m_at; // '{'
        std::vector<ContractValue::Entry> entries;
        QSet<QString> seen;
        skipSpace();
        if (peek() == '}') {
            ++m_at;
            return ContractValue::map(std::move(entries));
        }
        while (true) {
            skipSpace();
            if (peek() != '"')
                return fail(QStringLiteral("expected a key in double quotes"));
            const qsizetype keyAt = m_at;
            std::optional<QString> key = readString();
            if (!key)
                return std::nullopt;
            if (seen.contains(*key)) {
                m_at = keyAt;
                return fail(QStringLiteral("the key \"%1\" appears twice in one object").arg(*key));
            }
            seen.insert(*key);
            skipSpace();
            if (peek() != ':')
                return fail(QStringLiteral("expected ':' after a key"));
            ++m_at;
            skipSpace();
            std::optional<ContractValue> value = readValue();
            if (!value)
                return std::nullopt;
            entries.emplace_back(*key, std::move(*value));
            skipSpace();
            if (peek() == ',') {
                ++m_at;
                continue;
            }
            if (peek() == '}') {
                ++m_at;
                return ContractValue::map(std::move(entries));
            }
            return fail(QStringLiteral("expected ',' or '}' in an object"));
        }
    }

    std::optional<ContractValue> readArray() {
        ++m_at; // '['
        std::vector<ContractValue> items;
        skipSpace();
        if (peek() == ']') {
            ++m_at;
            return ContractValue::list(std::move(items));
        }
        while (true) {
            skipSpace();
            std::optional<ContractValue> value = readValue();
            if (!value)
                return std::nullopt;
            items.push_back(std::move(*value));
            skipSpace();
            if (peek() == ',') {
                ++m_at;
                continue;
            }
            if (peek() == ']') {
                ++m_at;
                return ContractValue::list(std::move(items));
            }
            return fail(QStringLiteral("expected ',' or ']' in an array"));
        }
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Four hex digits after "\u"; -1 when they are not.
    int readHex4() {
        if (m_at + 4 > m_text.size())
            return -1;
        int code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(m_text[m_at + i]);
            if (digit < 0)
                return -1;
            code = code * 16 + digit;
        }
        m_at += 4;
        return code;
    }

    // A string; runs of plain bytes are decoded as UTF-8 (refused when they are not).
    std::optional<QString> readString() {
        ++m_at; // '"'
        QString out;
        QByteArray plain;
        auto flush = [&]() -> bool {
            if (plain.isEmpty())
                return true;
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString decoded = decoder.decode(plain);
            if (decoder.hasError())
                return false;
            out += decoded;
            plain.clear();
            return true;
        };
        while (true) {
            if (atEnd())
                return failText(QStringLiteral("the text ends inside a string"));
            const char c = m_text[m_at];
            if (c == '"') {
                if (!flush())
                    return failText(QStringLiteral("a string is not valid UTF-8"));
                ++m_at;
                return out;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                return failText(QStringLiteral("a control character inside a string"));
            if (c != '\\') {
                plain.append(c);
                ++m_at;
                continue;
            }
            if (!flush())
                return failText(QStringLiteral("a string is not valid UTF-8"));
            ++m_at;
            const char escape = peek();
            ++m_at;
            switch (escape) {
            case '"':
                out += QLatin1Char('"');
                break;
            case '\\':
                out += QLatin1Char('\\');
                break;
            case '/':
                out += QLatin1Char('/');
                break;
            case 'b':
                out += QLatin1Char('\b');
                break;
            case 'f':
                out += QLatin1Char('\f');
                break;
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 'r':
                out += QLatin1Char('\r');
                break;
            case 't':
                out += QLatin1Char('\t');
                break;
            case 'u': {
                const int code = readHex4();
                if (code < 0)
                    return failText(QStringLiteral("\\u needs four hex digits"));
                if (QChar::isHighSurrogate(code)) {
                    if (!skipWord("\\u"))
                        return failText(QStringLiteral("a lone high surrogate"));
                    const int low = readHex4();
                    if (low < 0 || !QChar::isLowSurrogate(low))
                        return failText(QStringLiteral("a lone high surrogate"));
                    out += QChar(code);
                    out += QChar(low);
                } else if (QChar::isLowSurrogate(code)) {
                    return failText(QStringLiteral("a lone low surrogate"));
                } else {
                    out += QChar(code);
                }
                break;
            }
            default:
                --m_at;
                return failText(QStringLiteral("an unknown escape in a string"));
            }
        }
    }

    std::optional<QString> failText(const QString &what) {
        fail(what);
        return std::nullopt;
    }

    std::optional<ContractValue> readNumber() {
        const qsizetype start = m_at;
        bool whole = true;
        auto digits = [this] {
            const qsizetype from = m_at;
            while (peek() >= '0' && peek() <= '9')
                ++m_at;
            return m_at - from;
        };
        if (peek() == '-')
            ++m_at;
        if (peek() == '0') {
            ++m_at;
        } else if (digits() == 0) {
            return fail(QStringLiteral("expected a digit"));
        }
        if (peek() == '.') {
            whole = false;
            ++m_at;
            if (digits() == 0)
                return fail(QStringLiteral("expected a digit after '.'"));
        }
        if (peek() == 'e' || peek() == 'E') {
            whole = false;
            ++m_at;
            if (peek() == '+' || peek() == '-')
                ++m_at;
            if (digits() == 0)
                return fail(QStringLiteral("expected a digit in the exponent"));
        }
        const QByteArray number = m_text.mid(start, m_at - start);
        bool ok = false;
        if (whole) {
            const qint64 value = number.toLongLong(&ok);
            if (!ok) {
                m_at = start;
                return fail(QStringLiteral("a whole number out of range"));
            }
            return ContractValue(value);
        }
        const double value = number.toDouble(&ok);
        if (!ok) {
            m_at = start;
            return fail(QStringLiteral("a number out of range"));
        }
        return ContractValue(value);
    }

    const QByteArray &m_text;
    qsizetype m_at = 0;
    QString m_error;
};

} // namespace

std::optional<ContractValue> parseContractJson(const QByteArray &text, QString *error) {
    Reader reader(text);
    std::optional<ContractValue> value = reader.document();
    if (!value && error)
        *error = reader.error();
    return value;
}

ContractValue loadContractTable(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("contract table %s cannot be read: %s", qPrintable(path), qPrintable(file.errorString()));
    QString error;
    std::optional<ContractValue> table = parseContractJson(file.readAll(), &error);
    if (!table)
        qFatal("contract table %s is not valid JSON: %s", qPrintable(path), qPrintable(error));
    if (!table->isMap())
        qFatal("contract table %s does not hold a JSON object", qPrintable(path));
    return *table;
}

} // namespace qm
