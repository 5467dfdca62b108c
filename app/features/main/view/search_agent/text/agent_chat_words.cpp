#include "features/main/view/search_agent/text/agent_chat_words.h"

#include "utils/text_utils.h"

#include <QRegularExpression>

#include <algorithm>

namespace qm {

namespace {

using RX = QRegularExpression;

// The byte a character stands for when UTF-8 was read as Latin-1 or Windows-1252;
// -1 for a character no single byte gives.
int byteOf(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x100)
        return u;
    static const char16_t cp1252[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                        0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    for (int i = 0; i < 32; ++i) {
        if (cp1252[i] == u)
            return 0x80 + i;
    }
    return -1;
}

bool continuation(int byte) { return byte >= 0x80 && byte <= 0xBF; }

// What a repaired punctuation mark is shown as: quotes plain, the ellipsis as dots.
QString plainMark(char32_t code) {
    switch (code) {
    case 0x2018:
    case 0x2019:
        return QStringLiteral("'");
    case 0x201C:
    case 0x201D:
        return QStringLiteral("\"");
    case 0x2026:
        return QStringLiteral("...");
    default:
        return QString::fromUcs4(&code, 1);
    }
}

// One pass over the text decoding two- and three-byte UTF-8 sequences that were read
// one byte per character: a lead "Â"/"Ã" (0xC2/0xC3) with one continuation, or "â"
// (0xE2) with two. Anything that does not decode stays as written.
QString repairOnce(const QString &text, bool *changed) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if ((u == 0xC2 || u == 0xC3) && i + 1 < text.size()) {
            const int b1 = byteOf(text.at(i + 1));
            if (continuation(b1)) {
                const char32_t code = char32_t(((u & 0x1F) << 6) | (b1 & 0x3F));
                out += plainMark(code);
                ++i;
                *changed = true;
                continue;
            }
        }
        if (u == 0xE2 && i + 2 < text.size()) {
            const int b1 = byteOf(text.at(i + 1));
            const int b2 = byteOf(text.at(i + 2));
            if (continuation(b1) && continuation(b2)) {
                const char32_t code = char32_t(((u & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
                out += plainMark(code);
                i += 2;
                *changed = true;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

} // namespace

namespace {

// The follow-up question patterns below each need the "[FOLLOWUP]" marker, the word
// "question", or a text whose last visible character is a question mark. A growing
// answer is stripped on every piece that streams in, and most answers have none of
// these: a search for two words instead of seven patterns.
const QLatin1String kMarker("[FOLLOWUP]");
const QLatin1String kWord("question");

bool endsWithQuestionMark(const QString &text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return end > 0 && text.at(end - 1) == QLatin1Char('?');
}

bool holdsMarkerOrWord(QStringView text) {
    return text.contains(kMarker, Qt::CaseInsensitive) || text.contains(kWord, Qt::CaseInsensitive);
}

bool mayHoldQuestions(const QString &text) { return endsWithQuestionMark(text) || holdsMarkerOrWord(text); }

} // namespace

QString spokenAnswerText(const QString &markdown) {
    static const QRegularExpression fence(QStringLiteral("```[a-z]*\\n?"));
    static const QRegularExpression marks(QStringLiteral("[*_`#>]+"));
    static const QRegularExpression link(QStringLiteral("\\[([^\\]]*)\\]\\([^)]*\\)"));
    const bool cut = markdown.size() > kSpokenAnswerChars;
    QString words = cut ? markdown.first(kSpokenAnswerChars) : markdown;
    words.remove(fence).remove(marks).replace(link, QStringLiteral("\\1"));
    words = std::move(words).trimmed();
    if (cut && !words.isEmpty())
        words += QChar(0x2026);
    return words;
}

QString stripQuestionsFromText(const QString &text) {
    if (text.isEmpty())
        return text;
    if (!mayHoldQuestions(text))
        return text.trimmed();
    const auto ci = RX::CaseInsensitiveOption;
    const auto dotAll = RX::DotMatchesEverythingOption;
    const auto multi = RX::MultilineOption;
    static const QList<RX> patterns = {
        RX(QStringLiteral("\\[FOLLOWUP\\].*?\\[/FOLLOWUP\\]"), ci | dotAll),
        RX(QStringLiteral("\\[FOLLOWUP\\].*\\z"), ci | dotAll),
        RX(QStringLiteral("\\*?\\*?Follow-?up\\s+questions?:?\\*?\\*?\\s*(?:\\n[-•*]?\\s*[^\\n]*\\?)+\\s*$"),
           ci | multi),
        RX(QStringLiteral("\\*?\\*?(?:Three|Some|Here\\s+are\\s+(?:some)?)\\s+questions?\\s+(?:to\\s+(?:explore|"
                          "consider|think\\s+about)|for\\s+(?:you|reflection)):?\\*?\\*?\\s*(?:\\n[-•*]?\\s*[^\\n]*"
                          "\\?)+\\s*$"),
           ci | multi),
        RX(QStringLiteral("\\n\\s*(?:[-•*]\\s+[^\\n]*\\?\\s*){2,}\\s*\\z"), ci),
        RX(QStringLiteral("\\n\\s*(?:\\d+[\\.\\)]\\s+[^\\n]*\\?\\s*){2,}\\s*\\z"), ci),
        RX(QStringLiteral("\\*?\\*?Questions?\\s+(?:for\\s+(?:your\\s+)?)?(?:reflection|you|to\\s+consider)[:\\*]*"
                          "\\*?\\*?\\s*(?:\\n.*?\\?)+\\s*\\z"),
           ci | dotAll),
    };
    QString out = text;
    for (const RX &re : patterns)
        out.remove(re);
    return out.trimmed();
}

QString GrowingQuestionStrip::strip(const QString &text) {
    QString shown;
    return search(text, -1, &shown, -1) ? shown : text.trimmed();
}

bool GrowingQuestionStrip::grow(const QString &text, qsizetype from, QString *shown, qsizetype budget) {
    return search(text, from, shown, budget);
}

bool GrowingQuestionStrip::search(const QString &text, qsizetype grownFrom, QString *shown, qsizetype budget) {
    // Only a text that goes on from the last one keeps what was found clean.
    if (grownFrom < 0 || grownFrom != m_size || text.size() < grownFrom)
        m_clean = 0;
    // A marker or word may straddle the end of the part already searched.
    const qsizetype from = std::max<qsizetype>(0, m_clean - (kMarker.size() - 1));
    const qsizetype end = budget < 0 ? text.size() : std::min(text.size(), std::max(m_clean, from + budget));
    m_searched = std::max<qsizetype>(0, end - from);
    const bool found = holdsMarkerOrWord(QStringView(text).mid(from, m_searched));
    m_size = text.size();
    m_clean = found ? from : end;
    m_reach = end;
    m_plain = !found && !endsWithQuestionMark(text);
    if (m_plain)
        return false;
    *shown = stripQuestionsFromText(text);
    m_reach = text.size();
    // A text with nothing to take out after all shows as it is.
    m_plain = QStringView(*shown) == QStringView(text).trimmed();
    return !m_plain;
}

QString sanitizeQuestionText(const QString &input) {
    QString t = input;
    // A whole doubly mis-decoded dash as it was seen in stored questions, and the
    // start of a doubly mis-decoded quote whose last bytes were lost (followed by
    // anything but the rest of a mis-decoded sequence, which the repair below reads).
    t.replace(QString::fromUtf8("\u00C3\u00A2\u00E2\u201A\u00AC\""), QString::fromUtf8("\u2014"));
    {
        const QString start = QString::fromUtf8("\u00C3\u00A2\u00E2\u201A\u00AC");
        for (qsizetype at = t.indexOf(start); at >= 0; at = t.indexOf(start, at + 1)) {
            const qsizetype next = at + start.size();
            const char16_t after = next < t.size() ? t.at(next).unicode() : 0;
            if (after != 0xC2 && after != 0xC3 && after != 0xE2)
                t.replace(at, start.size(), QStringLiteral("\""));
        }
    }
    // Then UTF-8 read one byte per character, also when it was read so twice
    // ("Ã¢â‚¬â„¢" is "’" mis-decoded two times over).
    for (int pass = 0; pass < 3; ++pass) {
        bool changed = false;
        t = repairOnce(t, &changed);
        if (!changed)
            break;
    }
    // A three-byte sequence whose last byte was lost on the way ("â€" before a word)
    // stood for a dash.
    static const RX lostByte(QString::fromUtf8("\u00E2[\u20AC\u0080](?=[a-zA-Z\\s])"));
    t.replace(lostByte, QString::fromUtf8("\u2014 "));

    t.replace(QChar(0x2019), QLatin1Char('\''));
    t.replace(QChar(0x2018), QLatin1Char('\''));
    t.replace(QChar(0x201C), QLatin1Char('"'));
    t.replace(QString(QChar(0x2026)), QStringLiteral("..."));

    t.replace(QStringLiteral("\\n"), QStringLiteral(" "));
    t.replace(QStringLiteral("\\t"), QStringLiteral(" "));
    t.remove(QStringLiteral("\\r"));
    t.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    t.replace(QStringLiteral("\\'"), QStringLiteral("'"));
    for (const char16_t invisible : {u'\uFFFD', u'\u200B', u'\u200C', u'\u200D', u'\uFEFF'})
        t.remove(QChar(invisible));

    static const RX label(QStringLiteral("^\\s*(?:q|question)\\s*\\d+\\s*[:.)\\-]\\s*"), RX::CaseInsensitiveOption);
    static const RX lead(QStringLiteral("^\\s*(?:\\d+[.):\\-]\\s*|[-*]\\s+)"));
    t.remove(label);
    t.remove(lead);
    return t.simplified();
}

QStringList fallbackStarterQuestions() {
    return {QStringLiteral("What real-life pattern is holding me back right now?"),
            QStringLiteral("What should I post next to improve my viral odds?"),
            QStringLiteral("What should I learn next to level up faster?")};
}

QStringList resolveStarterQuestions(const QStringList &questions) {
    QStringList taken;
    for (const QString &question : questions) {
        const QString clean = sanitizeQuestionText(question);
        if (clean.isEmpty() || !isSafeChipText(clean) || taken.contains(clean))
            continue;
        taken.append(clean);
        if (taken.size() == 3)
            break;
    }
    return taken.isEmpty() ? fallbackStarterQuestions() : taken;
}

} // namespace qm
