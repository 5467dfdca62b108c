#pragma once
// The words of the agent chat's text rows: the answer without the follow-up
// questions the agent appends, and the cleaning and choice of starter questions.
// Pure functions; AgentChatWords gives them to QML.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace qm {

// The answer text without follow-up question blocks ("[FOLLOWUP]...", "Follow-up
// questions:" lists, two or more bulleted or numbered questions at the very end),
// trimmed.
QString stripQuestionsFromText(const QString &text);

// stripQuestionsFromText for a text that grows at its end (an answer streaming in): the
// part already seen free of the "[FOLLOWUP]" marker and the word "question" is not
// searched again, so a piece costs in proportion to what it added. The caller says how
// much of the text it had given before (the text is not kept, nor compared); any other
// text starts over.
class GrowingQuestionStrip {
public:
    // The text as shown, searched from its start.
    QString strip(const QString &text);
    // The same for a text whose first `from` characters are the text given last: only
    // what follows them (and the few characters before) is searched. False when the
    // text holds nothing to take out, so that it shows as it is, trimmed (nothing is
    // copied); else shown receives the text as shown.
    // budget, when not -1, bounds the characters searched: the search stops that far past
    // where the clean part ends, and reach() says how far the answer holds (a text that
    // holds something to take out is stripped whole, so it is known to its end).
    bool grow(const QString &text, qsizetype from, QString *shown, qsizetype budget = -1);
    // Whether the last text given showed as it is, trimmed.
    bool plain() const { return m_plain; }
    // How many characters the last call searched for the marker and the word.
    qsizetype searched() const { return m_searched; }
    // How far into the last text given its answer holds.
    qsizetype reach() const { return m_reach; }

private:
    bool search(const QString &text, qsizetype from, QString *shown, qsizetype budget);

    qsizetype m_size = -1; // the length of the text last given
    qsizetype m_clean = 0; // how much of it holds neither the marker nor the word
    bool m_plain = false;
    qsizetype m_searched = 0;
    qsizetype m_reach = 0;
};

// What a screen reader says of an answer: its words without the markdown marks (code
// fences' openings, the marks *, _, `, # and >, links read as their labels), trimmed.
// Only the answer's first kSpokenAnswerChars characters are read, a longer answer's
// words ending with "…": the words are made on the UI thread whenever the answer's
// footer is, and an answer of megabytes is read from its rows, not from one announcement.
inline constexpr qsizetype kSpokenAnswerChars = 10'000;
QString spokenAnswerText(const QString &markdown);

// A suggested question made fit to show: text that was UTF-8 read as Latin-1 or
// Windows-1252 ("â€™", "Ã©", "Â ") decoded back, curly quotes and the ellipsis made
// plain, doubly escaped "\n", "\t", "\r", "\"" and "\'" undone, invisible characters
// removed, a leading "Q1:", number or bullet dropped and white space collapsed.
// Only real mis-decoded sequences are repaired: a lone "â" or "Â" in a word such as
// "âge" stays as written.
QString sanitizeQuestionText(const QString &text);

// The starter questions to show: each cleaned, empty, unsafe and repeated ones
// skipped, at most three; the three built-in questions when none is left.
QStringList resolveStarterQuestions(const QStringList &questions);
QStringList fallbackStarterQuestions();

class AgentChatWords : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QString stripQuestions(const QString &text) { return stripQuestionsFromText(text); }
    Q_INVOKABLE static QString spokenAnswer(const QString &text) { return spokenAnswerText(text); }
    Q_INVOKABLE static QString sanitizeQuestion(const QString &text) { return sanitizeQuestionText(text); }
    Q_INVOKABLE static QStringList starterQuestions(const QStringList &questions) {
        return resolveStarterQuestions(questions);
    }
};

} // namespace qm
