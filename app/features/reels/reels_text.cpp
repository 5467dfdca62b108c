#include "features/reels/reels_text.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <initializer_list>

namespace qm::reels {

QString formatCount(qint64 n) {
    if (n >= 1'000'000)
        return QString::number(static_cast<double>(n) / 1'000'000.0, 'f', 1) + QLatin1Char('M');
    if (n >= 1'000)
        return QString::number(static_cast<double>(n) / 1'000.0, 'f', 1) + QLatin1Char('K');
    return QString::number(n);
}

namespace {

bool reelsValidCodePoint(qint64 cp) { return cp >= 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

bool reelsHighSurrogate(qint64 cp) { return cp >= 0xD800 && cp <= 0xDBFF; }
bool reelsLowSurrogate(qint64 cp) { return cp >= 0xDC00 && cp <= 0xDFFF; }

// One way a code point is written in the text: its pattern (the number in group 1)
// and the base of its digits.
struct ReelsCodeForm {
    const QRegularExpression &pattern;
    int base;
};

qint64 reelsCodeOf(const QRegularExpressionMatch &m, int base) {
    bool ok = false;
    const qint64 cp = m.captured(1).toLongLong(&ok, base);
    return ok ? cp : -1;
}

// Replaces every match of `form` by its character. A high surrogate written right
// before a low one (in one of the `partners` forms) is one character written as its
// UTF-16 pair, and the two become that character; a lone surrogate is no character
// and, like any other invalid value, stays as written.
QString reelsReplaceCodePoints(const QString &text, const ReelsCodeForm &form,
                               std::initializer_list<ReelsCodeForm> partners) {
    QString out;
    qsizetype last = 0;
    qsizetype from = 0;
    for (QRegularExpressionMatch m = form.pattern.match(text, from); m.hasMatch(); m = form.pattern.match(text, from)) {
        out += text.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        from = last;
        const qint64 cp = reelsCodeOf(m, form.base);
        if (reelsValidCodePoint(cp)) {
            const char32_t c = static_cast<char32_t>(cp);
            out += QString::fromUcs4(&c, 1);
            continue;
        }
        if (reelsHighSurrogate(cp)) {
            bool joined = false;
            for (const ReelsCodeForm &partner : partners) {
                const QRegularExpressionMatch low = partner.pattern.match(
                    text, last, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
                const qint64 lowCp = low.hasMatch() ? reelsCodeOf(low, partner.base) : -1;
                if (reelsLowSurrogate(lowCp)) {
                    const char32_t c = static_cast<char32_t>(0x10000 + ((cp - 0xD800) << 10) + (lowCp - 0xDC00));
                    out += QString::fromUcs4(&c, 1);
                    last = low.capturedEnd();
                    from = last;
                    joined = true;
                    break;
                }
            }
            if (joined)
                continue;
        }
        out += m.captured(0);
    }
    out += text.mid(last);
    return out;
}

} // namespace

QString decodeText(const QString &text) {
    if (text.isEmpty())
        return text;
    static const QRegularExpression decimal(QStringLiteral("&#(\\d+);"));
    static const QRegularExpression hex(QStringLiteral("&#[xX]([0-9a-fA-F]+);"));
    static const QRegularExpression escape(QStringLiteral("\\\\u([0-9a-fA-F]{4,5})"));
    const ReelsCodeForm decimalForm{decimal, 10};
    const ReelsCodeForm hexForm{hex, 16};
    const ReelsCodeForm escapeForm{escape, 16};
    QString s = reelsReplaceCodePoints(text, decimalForm, {decimalForm, hexForm});
    s = reelsReplaceCodePoints(s, hexForm, {hexForm});
    s = reelsReplaceCodePoints(s, escapeForm, {escapeForm});
    static const std::pair<const char *, const char16_t *> named[] = {
        {"&amp;", u"&"},         {"&lt;", u"<"},          {"&gt;", u">"},          {"&quot;", u"\""},
        {"&#39;", u"'"},         {"&apos;", u"'"},        {"&nbsp;", u" "},        {"&ndash;", u"\u2013"},
        {"&mdash;", u"\u2014"},  {"&hellip;", u"\u2026"}, {"&lsquo;", u"'"},       {"&rsquo;", u"'"},
        {"&ldquo;", u"\""},      {"&rdquo;", u"\""},      {"&bull;", u"\u2022"},   {"&copy;", u"\u00A9"},
        {"&reg;", u"\u00AE"},    {"&trade;", u"\u2122"},  {"&euro;", u"\u20AC"},   {"&pound;", u"\u00A3"},
        {"&yen;", u"\u00A5"},    {"&cent;", u"\u00A2"},   {"&deg;", u"\u00B0"},    {"&plusmn;", u"\u00B1"},
        {"&times;", u"\u00D7"},  {"&divide;", u"\u00F7"}, {"&frac12;", u"\u00BD"}, {"&frac14;", u"\u00BC"},
        {"&frac34;", u"\u00BE"}, {"&hearts;", u"\u2665"}, {"&spades;", u"\u2660"}, {"&clubs;", u"\u2663"},
        {"&diams;", u"\u2666"},
    };
    for (const auto &[from, to] : named)
        s.replace(QLatin1String(from), QString::fromUtf16(to));
    // Text decoded as Latin-1 although it was UTF-8 ("Ã¢" for "â").
    if (s.contains(QStringLiteral("\u00C3\u00A2"))) {
        bool latin1 = true;
        for (QChar c : std::as_const(s))
            if (c.unicode() > 0xFF) {
                latin1 = false;
                break;
            }
        if (latin1) {
            const QByteArray bytes = s.toLatin1();
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString repaired = utf8.decode(bytes);
            if (!utf8.hasError() && !repaired.contains(QStringLiteral("\u00EF\u00BF\u00BD")))
                s = repaired;
        }
    }
    s.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    s.replace(QStringLiteral("\\t"), QStringLiteral("\t"));
    s.replace(QStringLiteral("\\r"), QStringLiteral("\r"));
    return s;
}

} // namespace qm::reels
