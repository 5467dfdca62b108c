#include "features/story/story_prose.h"

#include "features/story/story_records.h"

#include <QRegularExpression>

namespace qm::story {

namespace {

using Style = ProseSegment::Style;

void addPlain(QList<ProseSegment> &out, const QString &text) {
    if (!text.isEmpty())
        out.append({text, Style::plain});
}

// The rest after the last closed match: an emphasis opened in its last line shows
// the text after the asterisks emphasised.
void addRest(QList<ProseSegment> &out, const QString &rest) {
    const qsizetype lineStart = rest.lastIndexOf(QLatin1Char('\n')) + 1;
    const qsizetype star = rest.indexOf(QLatin1Char('*'), lineStart);
    if (star < 0) {
        addPlain(out, rest);
        return;
    }
    qsizetype end = star;
    while (end < rest.size() && rest.at(end) == QLatin1Char('*'))
        ++end;
    const QString after = rest.mid(end);
    if (after.trimmed().isEmpty()) {
        addPlain(out, rest);
        return;
    }
    addPlain(out, rest.left(star));
    out.append({after, end - star == 1 ? Style::italic : Style::bold});
}

QString colourOf(const QColor &c, double opacity) {
    QColor withAlpha = c;
    withAlpha.setAlphaF(float(c.alphaF() * opacity));
    return withAlpha.name(QColor::HexArgb);
}

QString escaped(const QString &text) { return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")); }

} // namespace

QList<ProseSegment> StoryProse::segments(const QString &text, bool openTail) {
    static const QRegularExpression pattern(
        QStringLiteral("(\\*{1,3})([^*\\n]+)\\1|(\"[^\"\\n]+\"|\u201C[^\u201D\\n]+\u201D)"));
    QList<ProseSegment> out;
    qsizetype at = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        addPlain(out, text.mid(at, m.capturedStart() - at));
        if (m.capturedLength(3) > 0)
            out.append({m.captured(3), Style::dialogue});
        else
            out.append({m.captured(2), m.capturedLength(1) == 1 ? Style::italic : Style::bold});
        at = m.capturedEnd();
    }
    if (openTail)
        addRest(out, text.mid(at));
    else
        addPlain(out, text.mid(at));
    return out;
}

QString StoryProse::html(const QString &text, bool writing, const QColor &ink, const QColor &accent, bool openTail) {
    QString out = QStringLiteral("<span style=\"color:%1\">").arg(colourOf(ink, 0.86));
    for (const ProseSegment &s : segments(text, openTail)) {
        switch (s.style) {
        case Style::plain:
            out += escaped(s.text);
            break;
        case Style::italic:
            out += QStringLiteral("<i style=\"color:%1\">%2</i>").arg(colourOf(ink, 0.62), escaped(s.text));
            break;
        case Style::bold:
            out += QStringLiteral("<span style=\"color:%1;font-weight:600\">%2</span>")
                       .arg(colourOf(ink, 1), escaped(s.text));
            break;
        case Style::dialogue:
            out += QStringLiteral("<span style=\"color:%1;font-weight:500\">%2</span>")
                       .arg(colourOf(ink, 1), escaped(s.text));
            break;
        }
    }
    out += QStringLiteral("</span>");
    if (writing)
        out += QStringLiteral("<span style=\"color:%1\"> \u258D</span>").arg(colourOf(accent, 1));
    return out;
}

QColor StoryTextFormatter::energyTint(const QString &key) const { return StoryEnergy::tint(key); }

QString StoryTextFormatter::energyLabel(const QString &key) const { return StoryEnergy::label(key); }

} // namespace qm::story
