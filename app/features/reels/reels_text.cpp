#include "features/reels/reels_text.h"

#include <QRegularExpression>
#include <QStringDecoder>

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

QString reelsReplaceCodePoints(const QString &text, const QRegularExpression &pattern, int base) {
    QString out;
    qsizetype last = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        bool ok = false;
        const qint64 cp = m.captured(1).toLongLong(&ok, base);
        if (ok && reelsValidCodePoint(cp)) {
            const char32_t c = static_cast<char32_t>(cp);
            out += QString::fromUcs4(&c, 1);
        } else {
            out += m.captured(0);
        }
        last = m.capturedEnd();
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
    QString s = reelsReplaceCodePoints(text, decimal, 10);
    s = reelsReplaceCodePoints(s, hex, 16);
    s = reelsReplaceCodePoints(s, escape, 16);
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
