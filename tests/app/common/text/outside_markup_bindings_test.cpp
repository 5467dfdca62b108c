// Every QML text shown as styled or rich text, found in the program's own QML module:
// each one is in the audited list below with what makes its outside text safe (escaped
// where it is built, or only the program's own words). Markup that reaches such a text
// unescaped runs: an <img> is fetched as soon as it is shown, a <font> fakes a line of
// the program's own. A new one fails here until it is audited and listed.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct Audited {
    const char *file; // the QML file, relative to the module
    const char *text; // the text binding's first line, trimmed
    const char *why;  // what makes it safe
};

const Audited kAudited[] = {
    {"features/connections/EmailForwardCard.qml",
     R"(text: "<b>" + card.escaped(waiting.modelData) + "</b> wants to forward here.")",
     "the sender's address is escaped by card.escaped"},
    {"features/story/view/StoryProse.qml", "text: shown",
     "the story's words are escaped in story_prose.cpp (toHtmlEscaped: proseHtml, paragraphHtml); the line-height "
     "div around them is the program's own"},
    {"features/story/view/StoryProse.qml", "text: prose.shown", "the same text, measured by a hidden plain Text"},
    {"features/meditation/MeditationPlayerView.qml",
     "text: view.player.wordsHtml(view.highlight, AppTheme.solidBackgroundColor, view.player.currentWordIndex)",
     "each word is escaped in MeditationPlayback::wordsHtml (toHtmlEscaped)"},
    {"features/main/view/search_agent/text/AgentInlineText.qml", "text: root.lineHeightFactor === 1 ? root.html",
     "the agent chat's renderer escapes the text between the tags it makes (AgentChatUIElements)"},
    {"features/main/view/s_page_navbar/chat_components/ChatMessageTile.qml", "text: {",
     "each segment's &, < and > are escaped in the binding"},
    {"features/reels/view/ReelPage.qml", "text: reel.longCaption && !reel.expanded",
     "the caption's &, < and > are escaped in reel.escapedCaption; the softer \" ...\" is the program's own"},
    {"features/main/view/characters_scenarios/StoryEditDialog.qml",
     R"(text: field.modelData.label + (field.modelData.required ? ' <font color="#EF4444">*</font>' : ""))",
     "the labels are the program's own, from the controller's fixed table"},
    {"features/loops/view/runsheet/AgentRunSheetPanel.qml",
     R"(text: "<p style=\"line-height:160%; white-space:pre-wrap\">")",
     "the review brief's &, < and > are escaped by panel.escaped; the paragraph is the program's own"},
};

constexpr const char *kModule = ":/qt/qml/Quillmere/";

struct Found {
    QString file;
    QString text;
    int line = 0;
};

// The text binding nearest a styled or rich textFormat line, within the element.
QString nearestTextBinding(const QStringList &lines, int at) {
    static const QRegularExpression binding(QStringLiteral("^\\s*text:\\s"));
    for (int distance = 1; distance <= 15; ++distance) {
        for (int i : {at + distance, at - distance}) {
            if (i >= 0 && i < lines.size() && binding.match(lines.at(i)).hasMatch())
                return lines.at(i).trimmed();
        }
    }
    return {};
}

QList<Found> styledTextsInModule() {
    static const QRegularExpression styled(QStringLiteral("textFormat:.*\\b(StyledText|RichText)\\b"));
    QList<Found> found;
    QDirIterator files(QString::fromLatin1(kModule), {QStringLiteral("*.qml")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            if (styled.match(lines.at(i)).hasMatch())
                found.append({path.mid(qstrlen(kModule)), nearestTextBinding(lines, i), i + 1});
        }
    }
    return found;
}

TEST(OutsideMarkupBindings, EveryStyledOrRichTextIsAuditedForItsOutsideText) {
    const QList<Found> found = styledTextsInModule();
    ASSERT_FALSE(found.isEmpty()) << "no QML found in " << kModule;
    QSet<QString> audited;
    for (const Audited &a : kAudited)
        audited.insert(QString::fromUtf8(a.file) + QLatin1Char('|') + QString::fromUtf8(a.text));
    QSet<QString> seen;
    for (const Found &f : found) {
        const QString key = f.file + QLatin1Char('|') + f.text;
        seen.insert(key);
        EXPECT_TRUE(audited.contains(key))
            << f.file.toStdString() << ":" << f.line
            << " shows styled or rich text not yet audited: " << f.text.toStdString()
            << "\n  escape its outside text (or show it as plain text), then list it with why it is safe";
    }
    for (const QString &key : audited)
        EXPECT_TRUE(seen.contains(key)) << "audited but no longer found (update the list): " << key.toStdString();
}

} // namespace
