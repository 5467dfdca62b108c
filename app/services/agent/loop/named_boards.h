#pragma once
// Named boards: when the person names one of their boards ("put this on my Summer Trip
// board"), board work goes to that board, not to the open one and not to a new one.
// Decides from the person's words and the title the model gave whether a board was
// named, finds it among the person's boards and picks it only when exactly one board
// fits best. All matching is on words; nothing is stored.

#include "foundation/run_context.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// One candidate board.
struct BoardRow {
    QString id;
    QString title;
    bool operator==(const BoardRow &) const = default;
};

// The card's words that may name a board, put in a card run's context by the card
// runner (a typed slot of RunContext).
struct CardRunWords {
    QString text;
};

class NamedBoards {
public:
    // A board's name found in the person's words.
    struct NameHit {
        int words = 0;      // how many name words matched
        bool whole = false; // the whole name, in order
        bool onto = false;  // the name stands after "on", "to", "in", "into" or "onto"
    };

    // Lower-cased words, accents folded when the text has any character above 127,
    // possessives dropped.
    static QStringList titleWords(const QString &text);
    // The title words that are not stop words of names (all of them when none is left).
    static QStringList nameWords(const QString &text);
    // A word of more than 3 characters ending in "s" but not "ss" loses the "s".
    static QString fold(const QString &word);
    // "exact", "near" or none.
    static std::optional<QString> titleMatch(const QString &given, const QString &boardTitle);
    static bool asksForNewBoard(const QString &text);
    static bool mayNameABoard(const QString &text, const QString &title);
    // The words to search boards with (at most three before "board"), or empty.
    static QString boardNameQuery(const QString &text);
    static std::optional<NameHit> findName(const QString &text, const QString &boardTitle);
    static std::optional<BoardRow> pickNamedBoard(const QList<BoardRow> &rows, const QString &text,
                                                  const QString &title);

    // The board the words name, looked up among the person's boards; none on any failure.
    static QCoro::Task<std::optional<BoardRow>> resolveNamedBoard(QString conversationId, QString text, QString title);
    // For an `open_editor` call of a board without a document but with a title: points
    // the arguments at the board the words name and answers the note for the model.
    // Leaves the arguments alone and answers none otherwise.
    static QCoro::Task<std::optional<QString>> reopenNamedBoard(QVariantMap &arguments, QString conversationId,
                                                                QString words);
    // The card run's words when set and not blank, else the request.
    static QString boardNamingWords(const QString &request, const RunContext &ctx);

    // How boards are looked up: argument map and conversation id -> result map with
    // "success" and "items". The default runs the website tool "recall_recent_work".
    using Lookup = std::function<QCoro::Task<QVariantMap>(QVariantMap arguments, QString conversationId)>;
    static void setLookup(Lookup lookup);

    // The named-board lookup as a tool: arguments "words" (or the call's request) and
    // "title"; answers {"success", "board": {"id", "title"}} or "board" null.
    static QCoro::Task<QVariantMap> lookupTool(QVariantMap arguments, QString conversationId, QString request,
                                               RunContext ctx);
};

} // namespace qm
