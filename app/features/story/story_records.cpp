#include "features/story/story_records.h"

#include "foundation/clock.h"
#include "foundation/values.h"

namespace qm::story {

QString kindText(StoryKind kind) {
    return kind == StoryKind::character ? QStringLiteral("character") : QStringLiteral("scenario");
}

std::optional<StoryKind> kindFromText(const QString &text) {
    if (text == QLatin1String("character"))
        return StoryKind::character;
    if (text == QLatin1String("scenario"))
        return StoryKind::scenario;
    return std::nullopt;
}

namespace {

struct EnergyInfo {
    const char *key;
    const char *word;
    QRgb colour;
};

// Material red, orange, yellow, green, blue, indigo and purple 500.
constexpr EnergyInfo kEnergies[] = {
    {"root", "Primal", 0xFFF44336},         {"sacral", "Creative", 0xFFFF9800}, {"solar", "Power", 0xFFFFEB3B},
    {"heart", "Love", 0xFF4CAF50},          {"throat", "Truth", 0xFF2196F3},    {"mind", "Perception", 0xFF3F51B5},
    {"crown", "Enlightenment", 0xFF9C27B0},
};
constexpr QRgb kPurpleAccent = 0xFFE040FB; // purple A200

} // namespace

const QStringList &StoryEnergy::keys() {
    static const QStringList k = [] {
        QStringList out;
        for (const auto &e : kEnergies)
            out << QString::fromLatin1(e.key);
        return out;
    }();
    return k;
}

std::optional<QString> StoryEnergy::normalize(const QVariant &value) {
    if (!value.isValid() || isNull(value))
        return std::nullopt;
    const QString t = textForm(value).trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char(' '));
    if (t.isEmpty())
        return std::nullopt;
    for (const auto &e : kEnergies) {
        const QString key = QString::fromLatin1(e.key);
        const QString word = QString::fromLatin1(e.word).toLower();
        if (t == key || t == key + QStringLiteral(" center") || t == key + QStringLiteral("chakra") ||
            t == key + QStringLiteral(" chakra") || t == word || t == word + QStringLiteral(" frequency"))
            return key;
    }
    if (t.contains(QLatin1String("solar plexus")))
        return QStringLiteral("solar");
    if (t.contains(QLatin1String("third eye")))
        return QStringLiteral("mind");
    return std::nullopt;
}

QString StoryEnergy::label(const QString &key) {
    for (const auto &e : kEnergies)
        if (key == QLatin1String(e.key))
            return QString::fromLatin1(e.word);
    return QString();
}

QColor StoryEnergy::tint(const QString &key) {
    for (const auto &e : kEnergies)
        if (key == QLatin1String(e.key))
            return QColor::fromRgba(e.colour);
    return QColor::fromRgba(kPurpleAccent);
}

std::optional<StoryMove> StoryMove::fromMap(const QVariant &value) {
    if (!isMap(value))
        return std::nullopt;
    const QVariantMap m = value.toMap();
    const QString text = textForm(m.value(QStringLiteral("text"))).trimmed();
    auto energy = StoryEnergy::normalize(m.value(QStringLiteral("energy")));
    if (!energy)
        energy = StoryEnergy::normalize(m.value(QStringLiteral("chakra")));
    if (text.isEmpty() || !energy)
        return std::nullopt;
    return StoryMove{*energy, text};
}

QVariantMap StoryMove::toMap() const { return {{QStringLiteral("energy"), energy}, {QStringLiteral("text"), text}}; }

std::optional<StoryMoveResult> StoryMoveResult::fromMap(const QVariant &value) {
    if (!isMap(value))
        return std::nullopt;
    const QVariantMap m = value.toMap();
    const auto energy = StoryEnergy::normalize(m.value(QStringLiteral("energy")));
    const QVariant score = m.value(QStringLiteral("score"));
    if (!energy || !isNumber(score))
        return std::nullopt;
    return StoryMoveResult{*energy, score.toDouble()};
}

QVariantMap StoryMoveResult::toMap() const {
    return {{QStringLiteral("energy"), energy}, {QStringLiteral("score"), score}};
}

StorySettings StorySettings::fromMap(const QVariant &value) {
    StorySettings s;
    if (!isMap(value))
        return s;
    const QVariantMap m = value.toMap();
    const QVariant life = m.value(QStringLiteral("life"));
    if (life.typeId() == QMetaType::Bool)
        s.life = life.toBool();
    const QString intensity = textForm(m.value(QStringLiteral("intensity")));
    if (intensity == QLatin1String("gentle") || intensity == QLatin1String("honest") ||
        intensity == QLatin1String("unfiltered"))
        s.intensity = intensity;
    s.direction = textForm(m.value(QStringLiteral("direction")));
    return s;
}

QVariantMap StorySettings::toMap() const {
    return {{QStringLiteral("life"), life},
            {QStringLiteral("intensity"), intensity},
            {QStringLiteral("direction"), direction}};
}

std::optional<QDateTime> StoryMessage::timeOf(const QVariant &value) {
    if (!value.isValid() || isNull(value))
        return std::nullopt;
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime t = value.toDateTime();
        return t.isValid() ? std::optional<QDateTime>(t) : std::nullopt;
    }
    // Anything else is read from its text form as ISO-8601: a bare number is no time.
    const QDateTime parsed = QDateTime::fromString(textForm(value).trimmed(), Qt::ISODateWithMs);
    if (parsed.isValid())
        return parsed;
    return std::nullopt;
}

std::optional<StoryMessage> StoryMessage::fromStored(const QString &id, const QVariantMap &map) {
    const QString content = textForm(map.value(QStringLiteral("content")));
    if (content.trimmed().isEmpty())
        return std::nullopt;
    StoryMessage m;
    m.id = id;
    m.isUser = textForm(map.value(QStringLiteral("role"))) == QLatin1String("user");
    if (m.isUser && content.trimmed().toLower() == QLatin1String("start"))
        return std::nullopt;
    m.content = content;
    if (!m.isUser) {
        const QVariant moves = map.contains(QStringLiteral("choices")) ? map.value(QStringLiteral("choices"))
                                                                       : map.value(QStringLiteral("options"));
        for (const QVariant &entry : listOf(moves))
            if (const auto move = StoryMove::fromMap(entry))
                m.choices << *move;
    }
    auto time = timeOf(map.value(QStringLiteral("timestamp")));
    if (!time)
        time = timeOf(map.value(QStringLiteral("time")));
    m.time = time ? *time : Clock::instance().now();
    if (m.isUser)
        m.result = StoryMoveResult::fromMap(map.value(QStringLiteral("move")));
    const QVariant chosen = map.value(QStringLiteral("chosen"));
    if (chosen.isValid() && !isNull(chosen))
        m.chosen = textForm(chosen);
    return m;
}

QVariantMap StoryMessage::toCache() const {
    QVariantMap out{{QStringLiteral("id"), id},
                    {QStringLiteral("role"), isUser ? QStringLiteral("user") : QStringLiteral("assistant")},
                    {QStringLiteral("content"), content},
                    {QStringLiteral("time"), isoString(time.toUTC())}};
    if (!choices.isEmpty()) {
        QVariantList list;
        for (const StoryMove &move : choices)
            list << move.toMap();
        out.insert(QStringLiteral("choices"), list);
    }
    if (result)
        out.insert(QStringLiteral("move"), result->toMap());
    if (chosen)
        out.insert(QStringLiteral("chosen"), *chosen);
    return out;
}

StoryMessage StoryMessage::copyWith(std::optional<std::optional<StoryMoveResult>> newResult,
                                    std::optional<StoryMessageStatus> newStatus,
                                    std::optional<QDateTime> newTime) const {
    StoryMessage m = *this;
    if (newResult)
        m.result = std::move(*newResult);
    if (newStatus)
        m.status = *newStatus;
    if (newTime)
        m.time = std::move(*newTime);
    return m;
}

StoryMessage StoryMessage::withResult(std::optional<StoryMoveResult> r) const {
    return copyWith(std::optional<std::optional<StoryMoveResult>>(std::in_place, std::move(r)));
}

StoryMessage StoryMessage::withStatus(StoryMessageStatus s) const { return copyWith(std::nullopt, s); }

StoryMessage StoryMessage::withTime(const QDateTime &t) const { return copyWith(std::nullopt, std::nullopt, t); }

} // namespace qm::story
