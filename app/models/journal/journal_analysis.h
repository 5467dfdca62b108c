#pragma once
// Analysis: one journal entry with its analysis, held in memory by the home
// controller and the journal store.
//
// fromJson reads an entry map in both key spellings where both occur (the first
// spelling wins whenever it holds a value); toJson writes the fixed set of 30 keys
// of the stored entry record, nulls included. Keys outside that set are not carried.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <stdexcept>

namespace qm {

// An entry map that cannot be read: a text key holding another kind of value, a list
// key holding something else, or an unreadable "date".
class AnalysisFormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// One energy-centre reading.
struct Chakra {
    std::optional<QString> name;
    std::optional<QStringList> attributes;
    std::optional<double> score; // an integer reads as a real; any other kind gives none
    std::optional<bool> engaged;
    std::optional<QString> explanation;

    static Chakra fromJson(const QVariantMap &map);
    QVariantMap toJson() const;
};

// One proposed next move of an entry.
struct NextMoveOption {
    QString id = QStringLiteral("m1");
    QString text;
    QString kind = QStringLiteral("reflect"); // body, connect, voice, create, ship, reflect, rest or any text
    int effortMin = 15;
    QString status = QStringLiteral("open"); // "open", "done" or "dismissed"
    bool listed = false;
    std::optional<QString> when;

    bool isDone() const { return status == QLatin1String("done"); }
    bool isDismissed() const { return status == QLatin1String("dismissed"); }

    static NextMoveOption fromJson(const QVariantMap &map);
    QVariantMap toJson() const;
};

struct CharacterSuggestion {
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<QString> realLifeContext;

    static CharacterSuggestion fromJson(const QVariantMap &map);
    QVariantMap toJson() const;
};

struct ScenarioSuggestion {
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<QString> practicalApplication;

    static ScenarioSuggestion fromJson(const QVariantMap &map);
    QVariantMap toJson() const;
};

class Analysis {
public:
    // The placeholder title of an entry whose analysis is under way.
    static constexpr const char *kPendingTitle = "Analyzing your thoughts....";

    // The record's keys in the order they are written.
    static const QStringList &keys();

    std::optional<QString> characterName;
    std::optional<QString> creatorId;
    std::optional<QString> id;
    std::optional<QDateTime> date;
    std::optional<QString> title;
    std::optional<QString> entry;
    std::optional<QString> analysis;
    std::optional<QString> nextMove;
    std::optional<QString> nextMoveStatus;
    std::optional<QList<NextMoveOption>> nextMoves; // one to four moves
    std::optional<QList<Chakra>> chakras;
    std::optional<QList<CharacterSuggestion>> character_suggestions;
    std::optional<QList<ScenarioSuggestion>> scenario_suggestions;
    std::optional<QList<int>> selected;
    std::optional<QStringList> keywords;
    std::optional<QStringList> emotions;
    std::optional<QString> source;
    std::optional<QString> transcript;
    std::optional<QString> audio;
    std::optional<QString> video;
    std::optional<QStringList> tags;
    bool isHidden = false;
    bool isError = false;
    std::optional<QString> picture;
    std::optional<QString> avatarName;
    std::optional<QString> avatarId;
    bool isPublished = false;
    std::optional<QString> publicId;
    bool isEdited = false;
    std::optional<QDateTime> editedAt;

    // Throws AnalysisFormatError.
    static Analysis fromJson(const QVariantMap &map);
    QVariantMap toJson() const;

    // One field of the record by its written key (null when unset).
    QVariant field(const QString &key) const { return toJson().value(key); }

    // The title to show: the trimmed title, or "Untitled" while it is empty or pending.
    QString displayTitle() const;
    // Whether the analysis is still running: never for an error entry, else the pending
    // test of the stored title (an entry without a title counts as pending).
    bool isAnalysisPending() const;
    // Whether a title is the pending placeholder ("Analysing/Analyzing your thoughts"
    // followed only by full stops, ellipses and spaces); none and blank count too.
    static bool isPendingTitleText(const std::optional<QString> &title);
    // The moves to offer: the list when it has any, else the single move as one "m1".
    QList<NextMoveOption> movesMenu() const;
    // The entry's moves and what became of them, appended to an older entry's analysis
    // in the context that goes with a new entry to the analysis.
    QString pastMovesMarker() const;
};

// A new list of the items newest first by the time text timeOf gives (parsed
// leniently); items without a time last; ties keep their input order.
template <class T>
QList<T> newestFirst(const QList<T> &items, const std::function<std::optional<QString>(const T &)> &timeOf);

namespace detail {
// The order newestFirst gives, as input positions.
QList<qsizetype> newestFirstOrder(const QList<std::optional<QString>> &times);
} // namespace detail

template <class T>
QList<T> newestFirst(const QList<T> &items, const std::function<std::optional<QString>(const T &)> &timeOf) {
    QList<std::optional<QString>> times;
    times.reserve(items.size());
    for (const T &item : items)
        times.append(timeOf(item));
    QList<T> out;
    out.reserve(items.size());
    for (const qsizetype i : detail::newestFirstOrder(times))
        out.append(items.at(i));
    return out;
}

} // namespace qm
