#pragma once
// The words and rules of the activity surface, read from the one built-in activity
// table (services/agent/contract/activity_table.json) that the chat's request cards
// read through Contract as well: the board's groups, the statuses of a card's run,
// the request kinds and their questions, button words, platform labels, the words of
// a job's facts, the devices' words and the limits of the board, the request rows and
// the badge. Every text a card or the board shows about a run comes from here by key,
// so a word changes in one place.
//
// Static lookups without state that never fail: a missing section or key, or a value
// of another kind, gives an empty text (0 for a number); a section that is not a map
// reads as an empty map.

#include "services/agent/contract/contract_tables.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

class ActivityContract {
public:
    // The table itself (the one Contract::activityTable() holds).
    static const ContractValue &table();

    // The label of a request kind ("approval", "question", "review", "problem") and its icon.
    static QString requestKind(const QString &kind);
    static QString requestKindIcon(const QString &kind);
    // An entry of "words", as written (placeholders unfilled).
    static QString word(const QString &key);
    // The template with each braced name of the values replaced by the value as text;
    // placeholders without a value stay, a value is never filled again.
    static QString fill(const QString &text, const QVariantMap &values);
    // fill(word(key), values).
    static QString say(const QString &key, const QVariantMap &values = {});
    // The "title" or "empty" of the board group with that key.
    static QString group(const QString &key, const QString &field);
    // The board groups' keys in their order.
    static QStringList groupKeys();
    // A limit as a whole number (a fraction cut toward zero); 0 when missing.
    static qint64 limit(const QString &key);
    // An entry of "devices"; for a map of words by the card's kind ("browserClosed"),
    // the entry under `kind`.
    static QString device(const QString &key, const QString &kind = {});
    // The label, tone and icon of a run status. The tone of a late scheduled card is its
    // late tone ("danger") where the status has one.
    static QString status(const QString &key);
    static QString statusTone(const QString &key, bool late = false);
    static QString statusIcon(const QString &key);
    // What a tone stands for.
    static QString tone(const QString &tone);
    // The words of a chat turn that waits on the person ("approval", "question", "review").
    static QString inTurn(const QString &kind);
    // The noun of an editor key ("board", "image", "music", "video").
    static QString editorNoun(const QString &editorKey);
    // The editor key of a raw editor id: "board", "image" or "music", anything else "video".
    static QString editorKey(const QString &rawEditorId);
    // A question by section and key, as written.
    static QString question(const QString &section, const QString &key);
    // The label of a platform key (keys are lower case).
    static QString platformLabel(const QString &platformKey);
    // A word of a job's facts by section ("words", "making", "posting", "cardWhere",
    // "detail") and key.
    static QString jobFact(const QString &section, const QString &key);
    // The two answers of a request kind: the activity table's "cards" first, then the
    // permissions table's (Contract::cardWords).
    static std::optional<CardWords> buttonWords(const QString &requestKey);
    // The words the surface no longer shows.
    static QStringList retiredWords();

    // A request's title: trimmed, cut to "titleMaxChars" characters (280 when the
    // table has none; the first limit - 1, end trimmed, then "…"), first letter upper
    // case.
    static QString requestTitle(const QString &text);
    // The words of a count: empty below 1, "countOver" filled with "countMax" above it,
    // else the digits.
    static QString countLabel(qint64 count);
    // Whether a stored event with this review id stays off the board: the longest
    // review-id prefix it begins with (any case) is of the kind "none".
    static bool eventIsOffBoard(const QString &reviewId);
};

} // namespace qm
