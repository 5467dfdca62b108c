#include "models/journal/journal_analysis.h"

#include "foundation/values.h"
#include "models/journal/journal_dates.h"
#include "utils/code_points.h"

#include <QRegularExpression>

#include <algorithm>
#include <numeric>

namespace qm {

namespace {

[[noreturn]] void fail(const QString &message) { throw AnalysisFormatError(message.toStdString()); }

QString keyName(std::initializer_list<const char *> keys) { return QString::fromLatin1(*keys.begin()); }

// The first of the keys that holds a non-null value.
QVariant firstOf(const QVariantMap &map, std::initializer_list<const char *> keys) {
    for (const char *k : keys) {
        const QVariant v = map.value(QString::fromLatin1(k));
        if (!isNull(v))
            return v;
    }
    return {};
}

std::optional<QString> readText(const QVariantMap &map, std::initializer_list<const char *> keys) {
    const QVariant v = firstOf(map, keys);
    if (isNull(v))
        return std::nullopt;
    if (v.typeId() != QMetaType::QString)
        fail(QStringLiteral("\"%1\" must be text").arg(keyName(keys)));
    return v.toString();
}

std::optional<QVariantList> readList(const QVariantMap &map, std::initializer_list<const char *> keys) {
    const QVariant v = firstOf(map, keys);
    if (isNull(v))
        return std::nullopt;
    if (v.typeId() == QMetaType::QStringList)
        return v.toList();
    if (v.typeId() != QMetaType::QVariantList)
        fail(QStringLiteral("\"%1\" must be a list").arg(keyName(keys)));
    return v.toList();
}

std::optional<QStringList> readTexts(const QVariantMap &map, std::initializer_list<const char *> keys) {
    const auto list = readList(map, keys);
    if (!list)
        return std::nullopt;
    QStringList out;
    for (const QVariant &v : *list) {
        if (v.typeId() != QMetaType::QString)
            fail(QStringLiteral("\"%1\" must hold texts only").arg(keyName(keys)));
        out.append(v.toString());
    }
    return out;
}

template <class T>
std::optional<QList<T>> readRecords(const QVariantMap &map, const char *key) {
    const auto list = readList(map, {key});
    if (!list)
        return std::nullopt;
    QList<T> out;
    for (const QVariant &v : *list) {
        if (isMap(v))
            out.append(T::fromJson(v.toMap()));
    }
    return out;
}

template <class T>
QVariant writeRecords(const std::optional<QList<T>> &records) {
    if (!records)
        return {};
    QVariantList out;
    for (const T &r : *records)
        out.append(r.toJson());
    return out;
}

bool readFlag(const QVariantMap &map, const char *key) {
    const QVariant v = map.value(QString::fromLatin1(key));
    if (isNull(v))
        return false;
    if (v.typeId() != QMetaType::Bool)
        fail(QStringLiteral("\"%1\" must be a flag").arg(QString::fromLatin1(key)));
    return v.toBool();
}

bool isTrueFlag(const QVariant &v) { return v.typeId() == QMetaType::Bool && v.toBool(); }

std::optional<QDateTime> readStrictDate(const QVariant &v) {
    if (isNull(v))
        return std::nullopt;
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() != QMetaType::QString)
        fail(QStringLiteral("\"date\" must be an ISO-8601 text"));
    auto parsed = StoragePrefs::parseIsoDate(v.toString());
    if (!parsed)
        fail(QStringLiteral("\"date\" is not an ISO-8601 date"));
    return parsed;
}

// An edit time never fails a read: a time, a text that parses, or a store timestamp.
std::optional<QDateTime> parseOptionalDateTime(const QVariant &v) {
    if (isNull(v))
        return std::nullopt;
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().isValid() ? std::optional<QDateTime>(v.toDateTime()) : std::nullopt;
    if (v.typeId() == QMetaType::QString)
        return StoragePrefs::parseIsoDate(v.toString().trimmed());
    if (isMap(v)) {
        // A store timestamp written as {"seconds", "nanoseconds"}.
        const QVariantMap m = v.toMap();
        const auto seconds = toInt(m.value(QStringLiteral("seconds")));
        if (!seconds)
            return std::nullopt;
        const qint64 nanos = toInt(m.value(QStringLiteral("nanoseconds"))).value_or(0);
        return QDateTime::fromMSecsSinceEpoch(*seconds * 1000 + nanos / 1'000'000, Qt::UTC);
    }
    return std::nullopt;
}

std::optional<QString> parseAnalysisField(const QVariant &v) {
    if (isNull(v))
        return std::nullopt;
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (isMap(v)) {
        const QVariant inner = v.toMap().value(QStringLiteral("analysis"));
        if (inner.typeId() == QMetaType::QString)
            return inner.toString();
        return QString::fromUtf8(json::encode(v));
    }
    if (isList(v))
        return QString::fromUtf8(json::encode(v));
    return v.toString();
}

std::optional<QList<NextMoveOption>> parseNextMoves(const QVariantMap &map) {
    // A present "next_moves" decides, even when it is not a list.
    const QVariant first = map.value(QStringLiteral("next_moves"));
    const QVariant v = isNull(first) ? map.value(QStringLiteral("nextMoves")) : first;
    if (!isList(v) && v.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<NextMoveOption> kept;
    for (const QVariant &m : v.toList()) {
        if (!isMap(m))
            continue;
        NextMoveOption move = NextMoveOption::fromJson(m.toMap());
        if (move.text.trimmed().isEmpty())
            continue;
        kept.append(std::move(move));
        if (kept.size() == 4)
            break;
    }
    if (kept.isEmpty())
        return std::nullopt;
    return kept;
}

QVariant textOrNull(const std::optional<QString> &text) { return text ? QVariant(*text) : QVariant(); }
QVariant textsOrNull(const std::optional<QStringList> &texts) { return texts ? QVariant(*texts) : QVariant(); }
QVariant dateOrNull(const std::optional<QDateTime> &date) {
    return date ? QVariant(StoragePrefs::isoDateText(*date)) : QVariant();
}

std::optional<QString> optionalAnalysisText(const QVariantMap &map, const char *key) {
    const QVariant v = map.value(QString::fromLatin1(key));
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

} // namespace

// ---- the element records ----

Chakra Chakra::fromJson(const QVariantMap &map) {
    Chakra c;
    c.name = readText(map, {"name"});
    c.attributes = readTexts(map, {"attributes"});
    const QVariant score = map.value(QStringLiteral("score"));
    if (isNumber(score))
        c.score = score.toDouble();
    const QVariant engaged = map.value(QStringLiteral("engaged"));
    if (engaged.typeId() == QMetaType::Bool)
        c.engaged = engaged.toBool();
    c.explanation = readText(map, {"explanation"});
    return c;
}

QVariantMap Chakra::toJson() const {
    return {{QStringLiteral("name"), textOrNull(name)},
            {QStringLiteral("attributes"), textsOrNull(attributes)},
            {QStringLiteral("score"), score ? QVariant(*score) : QVariant()},
            {QStringLiteral("engaged"), engaged ? QVariant(*engaged) : QVariant()},
            {QStringLiteral("explanation"), textOrNull(explanation)}};
}

NextMoveOption NextMoveOption::fromJson(const QVariantMap &map) {
    NextMoveOption m;
    if (const auto id = optionalAnalysisText(map, "id"))
        m.id = *id;
    if (const auto text = optionalAnalysisText(map, "text"))
        m.text = *text;
    if (const auto kind = optionalAnalysisText(map, "kind"))
        m.kind = *kind;
    const QVariant effort = firstOf(map, {"effort_min", "effortMin"});
    if (const auto minutes = truncatedNumber(effort))
        m.effortMin = int(std::clamp<qint64>(*minutes, INT_MIN, INT_MAX));
    if (const auto status = optionalAnalysisText(map, "status"))
        m.status = *status;
    m.listed = isTrueFlag(map.value(QStringLiteral("listed")));
    if (const auto when = optionalAnalysisText(map, "when"); when && !when->trimmed().isEmpty())
        m.when = when->trimmed();
    return m;
}

QVariantMap NextMoveOption::toJson() const {
    QVariantMap out{{QStringLiteral("id"), id},         {QStringLiteral("text"), text},
                    {QStringLiteral("kind"), kind},     {QStringLiteral("effort_min"), effortMin},
                    {QStringLiteral("status"), status}, {QStringLiteral("listed"), listed}};
    if (when)
        out.insert(QStringLiteral("when"), *when);
    return out;
}

CharacterSuggestion CharacterSuggestion::fromJson(const QVariantMap &map) {
    return {readText(map, {"name"}), readText(map, {"description"}), readText(map, {"real_life_context"})};
}

QVariantMap CharacterSuggestion::toJson() const {
    return {{QStringLiteral("name"), textOrNull(name)},
            {QStringLiteral("description"), textOrNull(description)},
            {QStringLiteral("real_life_context"), textOrNull(realLifeContext)}};
}

ScenarioSuggestion ScenarioSuggestion::fromJson(const QVariantMap &map) {
    return {readText(map, {"name"}), readText(map, {"description"}), readText(map, {"practical_application"})};
}

QVariantMap ScenarioSuggestion::toJson() const {
    return {{QStringLiteral("name"), textOrNull(name)},
            {QStringLiteral("description"), textOrNull(description)},
            {QStringLiteral("practical_application"), textOrNull(practicalApplication)}};
}

// ---- the entry ----

const QStringList &Analysis::keys() {
    static const QStringList k = {
        QStringLiteral("characterName"),
        QStringLiteral("creatorId"),
        QStringLiteral("id"),
        QStringLiteral("date"),
        QStringLiteral("title"),
        QStringLiteral("entry"),
        QStringLiteral("analysis"),
        QStringLiteral("next_move"),
        QStringLiteral("next_move_status"),
        QStringLiteral("next_moves"),
        QStringLiteral("chakras"),
        QStringLiteral("character_suggestions"),
        QStringLiteral("scenario_suggestions"),
        QStringLiteral("selected"),
        QStringLiteral("keywords"),
        QStringLiteral("emotions"),
        QStringLiteral("source"),
        QStringLiteral("transcript"),
        QStringLiteral("audio"),
        QStringLiteral("video"),
        QStringLiteral("tags"),
        QStringLiteral("isHidden"),
        QStringLiteral("isError"),
        QStringLiteral("picture"),
        QStringLiteral("avatar_name"),
        QStringLiteral("avatar_id"),
        QStringLiteral("isPublished"),
        QStringLiteral("publicId"),
        QStringLiteral("isEdited"),
        QStringLiteral("edited_at"),
    };
    return k;
}

Analysis Analysis::fromJson(const QVariantMap &map) {
    Analysis a;
    a.characterName = readText(map, {"characterName"});
    a.creatorId = readText(map, {"creatorId"});
    a.id = readText(map, {"id"});
    a.date = readStrictDate(map.value(QStringLiteral("date")));
    a.title = readText(map, {"title"});
    a.entry = readText(map, {"entry"});
    a.analysis = parseAnalysisField(map.value(QStringLiteral("analysis")));
    a.nextMove = readText(map, {"next_move", "nextMove"});
    a.nextMoveStatus = readText(map, {"next_move_status", "nextMoveStatus"});
    a.nextMoves = parseNextMoves(map);
    a.chakras = readRecords<Chakra>(map, "chakras");
    a.character_suggestions = readRecords<CharacterSuggestion>(map, "character_suggestions");
    a.scenario_suggestions = readRecords<ScenarioSuggestion>(map, "scenario_suggestions");
    if (const auto selected = readList(map, {"selected"})) {
        QList<int> positions;
        for (const QVariant &v : *selected) {
            if (!isWholeNumber(v))
                fail(QStringLiteral("\"selected\" must hold integers only"));
            positions.append(v.toInt());
        }
        a.selected = positions;
    }
    a.keywords = readTexts(map, {"keywords"});
    a.emotions = readTexts(map, {"emotions"});
    a.source = readText(map, {"source"});
    a.transcript = readText(map, {"transcript"});
    a.audio = readText(map, {"audio"});
    a.video = readText(map, {"video"});
    a.tags = readTexts(map, {"tags"});
    a.isHidden = readFlag(map, "isHidden");
    a.isError = readFlag(map, "isError");
    a.picture = readText(map, {"picture"});
    a.avatarName = readText(map, {"avatar_name"});
    a.avatarId = readText(map, {"avatar_id"});
    a.isPublished = readFlag(map, "isPublished");
    a.publicId = readText(map, {"publicId"});
    a.isEdited =
        isTrueFlag(map.value(QStringLiteral("isEdited"))) || isTrueFlag(map.value(QStringLiteral("is_edited")));
    a.editedAt = parseOptionalDateTime(firstOf(map, {"edited_at", "editedAt"}));
    return a;
}

QVariantMap Analysis::toJson() const {
    QVariantList selectedOut;
    for (const int i : selected.value_or(QList<int>()))
        selectedOut.append(i);
    return {
        {QStringLiteral("characterName"), textOrNull(characterName)},
        {QStringLiteral("creatorId"), textOrNull(creatorId)},
        {QStringLiteral("id"), textOrNull(id)},
        {QStringLiteral("date"), dateOrNull(date)},
        {QStringLiteral("title"), textOrNull(title)},
        {QStringLiteral("entry"), textOrNull(entry)},
        {QStringLiteral("analysis"), textOrNull(analysis)},
        {QStringLiteral("next_move"), textOrNull(nextMove)},
        {QStringLiteral("next_move_status"), textOrNull(nextMoveStatus)},
        {QStringLiteral("next_moves"), writeRecords(nextMoves)},
        {QStringLiteral("chakras"), writeRecords(chakras)},
        {QStringLiteral("character_suggestions"), writeRecords(character_suggestions)},
        {QStringLiteral("scenario_suggestions"), writeRecords(scenario_suggestions)},
        {QStringLiteral("selected"), selectedOut},
        {QStringLiteral("keywords"), textsOrNull(keywords)},
        {QStringLiteral("emotions"), textsOrNull(emotions)},
        {QStringLiteral("source"), textOrNull(source)},
        {QStringLiteral("transcript"), textOrNull(transcript)},
        {QStringLiteral("audio"), textOrNull(audio)},
        {QStringLiteral("video"), textOrNull(video)},
        {QStringLiteral("tags"), textsOrNull(tags)},
        {QStringLiteral("isHidden"), isHidden},
        {QStringLiteral("isError"), isError},
        {QStringLiteral("picture"), textOrNull(picture)},
        {QStringLiteral("avatar_name"), textOrNull(avatarName)},
        {QStringLiteral("avatar_id"), textOrNull(avatarId)},
        {QStringLiteral("isPublished"), isPublished},
        {QStringLiteral("publicId"), textOrNull(publicId)},
        {QStringLiteral("isEdited"), isEdited},
        {QStringLiteral("edited_at"), dateOrNull(editedAt)},
    };
}

bool Analysis::isPendingTitleText(const std::optional<QString> &title) {
    if (!title)
        return true;
    const QString t = title->trimmed().toLower();
    if (t.isEmpty())
        return true;
    static const QRegularExpression pending(QStringLiteral("^analy[sz]ing your thoughts[.\u2026\\s]*$"));
    return pending.match(t).hasMatch();
}

bool Analysis::isAnalysisPending() const { return !isError && isPendingTitleText(title); }

QString Analysis::displayTitle() const {
    const QString t = title.value_or(QString()).trimmed();
    if (t.isEmpty() || isPendingTitleText(t))
        return QStringLiteral("Untitled");
    return t;
}

QList<NextMoveOption> Analysis::movesMenu() const {
    if (nextMoves && !nextMoves->isEmpty())
        return *nextMoves;
    const QString single = nextMove.value_or(QString()).trimmed();
    if (single.isEmpty())
        return {};
    NextMoveOption m;
    m.text = single;
    m.status = nextMoveStatus.value_or(QStringLiteral("open"));
    return {m};
}

QString Analysis::pastMovesMarker() const {
    const QList<NextMoveOption> moves = movesMenu();
    if (moves.isEmpty())
        return QString();
    auto tag = [](const NextMoveOption &m) {
        if (m.status == QLatin1String("done"))
            return QStringLiteral(" (done)");
        if (m.status == QLatin1String("dismissed"))
            return QStringLiteral(" (dismissed)");
        return QString();
    };
    if (moves.size() == 1)
        return QStringLiteral(" [Next Move: ") + moves.first().text.trimmed() + tag(moves.first()) + QLatin1Char(']');
    QStringList parts;
    for (const NextMoveOption &m : moves) {
        const QString text = m.text.trimmed();
        const QString clipped = codePointCount(text) > 100 ? firstCodePoints(text, 100) + QChar(0x2026) : text;
        parts.append(QLatin1Char('"') + clipped + QLatin1Char('"') + tag(m));
    }
    return QStringLiteral(" [Next Moves: ") + parts.join(QStringLiteral(" | ")) + QLatin1Char(']');
}

QList<qsizetype> detail::newestFirstOrder(const QList<std::optional<QString>> &times) {
    QList<std::optional<qint64>> at;
    at.reserve(times.size());
    for (const auto &t : times) {
        const auto parsed = StoragePrefs::parseIsoDate(t.value_or(QString()).trimmed());
        at.append(parsed ? std::optional<qint64>(parsed->toMSecsSinceEpoch()) : std::nullopt);
    }
    QList<qsizetype> order(times.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const auto &ta = at.at(a);
        const auto &tb = at.at(b);
        if (ta && tb && *ta != *tb)
            return *ta > *tb;
        if (ta.has_value() != tb.has_value())
            return ta.has_value();
        return a < b;
    });
    return order;
}

} // namespace qm
