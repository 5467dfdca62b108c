#include "services/characters/character_card.h"

#include "foundation/clock.h"
#include "foundation/values.h"

#include <QDateTime>
#include <QUrl>

namespace qm {

namespace {

QVariant valueOf(const QVariantMap &map, const char *key) {
    const QVariant v = map.value(QString::fromLatin1(key));
    return isNull(v) ? QVariant() : v;
}

bool holds(const QVariantMap &map, const char *key) { return valueOf(map, key).isValid(); }

std::optional<QString> optText(const QVariantMap &map, const char *key) {
    const QVariant v = valueOf(map, key);
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() != QMetaType::QString)
        throw CardTypeError(QStringLiteral("\"%1\" must be text, not %2")
                                .arg(QString::fromLatin1(key), QString::fromLatin1(v.typeName())));
    return v.toString();
}

QString text(const QVariantMap &map, const char *key, const QString &fallback) {
    return optText(map, key).value_or(fallback);
}

std::optional<QVariantMap> optBeat(const QVariantMap &map, const char *key) {
    const QVariant v = valueOf(map, key);
    if (!v.isValid())
        return std::nullopt;
    if (!isMap(v))
        throw CardTypeError(QStringLiteral("\"%1\" must be a map").arg(QString::fromLatin1(key)));
    return v.toMap();
}

bool flag(const QVariantMap &map, const char *key) {
    const QVariant v = valueOf(map, key);
    if (!v.isValid())
        return false;
    if (v.typeId() != QMetaType::Bool)
        throw CardTypeError(QStringLiteral("\"%1\" must be true or false").arg(QString::fromLatin1(key)));
    return v.toBool();
}

QStringList parseStringList(const QVariant &v) {
    QStringList out;
    if (!isList(v))
        return out;
    for (const QVariant &item : v.toList())
        out << textForm(item, DecimalForm::Shortest);
    return out;
}

QVariant orNull(const std::optional<QString> &v) { return v ? QVariant(*v) : QVariant::fromValue(nullptr); }
QVariant orNull(const std::optional<QVariantMap> &v) { return v ? QVariant(*v) : QVariant::fromValue(nullptr); }

QString orNullText(const std::optional<QString> &v) { return v ? *v : QStringLiteral("null"); }

} // namespace

namespace cards {

qint64 counter(const QVariant &value) {
    if (!value.isValid() || isNull(value))
        return 0;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        // A decimal's text form ("7.0", "12.5") is never a whole number.
        return 0;
    }
    bool ok = false;
    const qint64 n = scalarText(value).toLongLong(&ok, 10);
    return ok ? n : 0;
}

bool isOwnItem(const QString &creatorId, const QString &uid) {
    if (uid.isEmpty())
        return false;
    return creatorId == uid || creatorId.startsWith(uid + QLatin1Char('_'));
}

} // namespace cards

CharacterCard CharacterCard::fromJson(const QVariantMap &map) {
    CharacterCard c;
    c.creatorId = holds(map, "creatorId") ? optText(map, "creatorId") : optText(map, "creator_id");
    c.id = text(map, "id", QString());
    c.name = text(map, "name", QStringLiteral("Unknown Character"));
    c.tagline = optText(map, "tagline");
    c.category = text(map, "category", QStringLiteral("Uncategorized"));
    c.picture = optText(map, "picture");
    c.persona = optText(map, "persona");
    c.backstory = optText(map, "backstory");
    c.personality = optText(map, "personality");
    c.about = optText(map, "about");
    c.messageCount = cards::counter(valueOf(map, "message_count"));
    c.greeting = optText(map, "greeting");
    c.aiMessage = optText(map, "ai_message");
    c.description = optText(map, "description");
    c.voiceId = optText(map, "voice_id");
    const QVariant meta = valueOf(map, "metadata");
    if (isMap(meta))
        c.metadata = meta.toMap();
    c.likes = cards::counter(valueOf(map, "likes"));
    c.interactionCount = cards::counter(valueOf(map, "interaction_count"));
    c.isPublic = flag(map, "isPublic");
    c.creationTimestamp =
        holds(map, "creation_timestamp") ? optText(map, "creation_timestamp") : optText(map, "creationTimestamp");
    return c;
}

QVariantMap CharacterCard::toCacheJson() const {
    // QVariantMap sorts its keys; JSON writers keep what the map holds, and the cache
    // form is read by key, so the order of the form is the order of this list.
    return {{QStringLiteral("id"), id},
            {QStringLiteral("creatorId"), orNull(creatorId)},
            {QStringLiteral("name"), name},
            {QStringLiteral("tagline"), orNull(tagline)},
            {QStringLiteral("category"), category},
            {QStringLiteral("picture"), orNull(picture)},
            {QStringLiteral("persona"), orNull(persona)},
            {QStringLiteral("backstory"), orNull(backstory)},
            {QStringLiteral("personality"), orNull(personality)},
            {QStringLiteral("about"), orNull(about)},
            {QStringLiteral("message_count"), messageCount},
            {QStringLiteral("greeting"), orNull(greeting)},
            {QStringLiteral("ai_message"), orNull(aiMessage)},
            {QStringLiteral("description"), orNull(description)},
            {QStringLiteral("voice_id"), orNull(voiceId)},
            {QStringLiteral("metadata"), orNull(metadata)},
            {QStringLiteral("likes"), likes},
            {QStringLiteral("interaction_count"), interactionCount},
            {QStringLiteral("isPublic"), isPublic},
            {QStringLiteral("creation_timestamp"), orNull(creationTimestamp)}};
}

QString CharacterCard::imageUrl() const {
    if (!picture || picture->isEmpty())
        return QString();
    if (picture->startsWith(QLatin1String("http")))
        return *picture;
    const QByteArray encoded = QUrl::toPercentEncoding(*picture, "-_.!~*'()");
    return QString::fromLatin1(kPictureDownloadHost) + QStringLiteral("/v0/b/") + QString::fromLatin1(kPictureBucket) +
           QStringLiteral("/o/") + QString::fromLatin1(kCharacterPictureFolder) + QStringLiteral("%2F") +
           QString::fromLatin1(encoded) + QStringLiteral("?alt=media");
}

QString CharacterCard::toString() const {
    return QStringLiteral("CharacterCard(id: %1, name: %2, creatorId: %3, category: %4)")
        .arg(id, name, orNullText(creatorId), category);
}

ScenarioCard ScenarioCard::fromMap(const QVariantMap &map, const QString &docId) {
    ScenarioCard s;
    s.id = docId;
    s.creatorId = holds(map, "creatorId") ? optText(map, "creatorId") : optText(map, "creator_id");
    s.title = optText(map, "title");
    s.description = optText(map, "description");
    s.picture = optText(map, "picture");
    s.tags = parseStringList(valueOf(map, "tags"));
    s.scenarioId = optText(map, "scenario_id").value_or(docId);
    const QVariant created = valueOf(map, "creation_timestamp");
    if (created.typeId() == QMetaType::QString)
        s.creationTimestamp = created.toString();
    else if (isMap(created)) // a server time not yet resolved: now, local, without a zone
        s.creationTimestamp = Clock::instance().now().toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    s.likes = cards::counter(valueOf(map, "likes"));
    s.interactionCount = cards::counter(valueOf(map, "interaction_count"));
    s.isPublic = flag(map, "isPublic");
    s.characters = parseStringList(valueOf(map, "characters"));
    s.challenges = parseStringList(valueOf(map, "challenges"));
    s.goals = parseStringList(valueOf(map, "goals"));
    s.intro = optBeat(map, "intro");
    s.climax = optBeat(map, "climax");
    s.tension = optBeat(map, "tension");
    s.resolution = optBeat(map, "resolution");
    s.setting = optText(map, "setting");
    s.summary = optText(map, "summary");
    s.playerRoles = parseStringList(valueOf(map, "player_roles"));
    s.narrativeContext = optText(map, "narrative_context");
    s.aiMessage = optText(map, "ai_message");
    s.nextUserTag = optText(map, "next_user_tag");
    return s;
}

QVariantMap ScenarioCard::toMap() const {
    return {{QStringLiteral("title"), orNull(title)},
            {QStringLiteral("description"), orNull(description)},
            {QStringLiteral("characters"), characters},
            {QStringLiteral("challenges"), challenges},
            {QStringLiteral("goals"), goals},
            {QStringLiteral("intro"), orNull(intro)},
            {QStringLiteral("climax"), orNull(climax)},
            {QStringLiteral("tension"), orNull(tension)},
            {QStringLiteral("resolution"), orNull(resolution)},
            {QStringLiteral("setting"), orNull(setting)},
            {QStringLiteral("summary"), orNull(summary)},
            {QStringLiteral("player_roles"), playerRoles},
            {QStringLiteral("narrative_context"), orNull(narrativeContext)},
            {QStringLiteral("ai_message"), orNull(aiMessage)},
            {QStringLiteral("likes"), likes},
            {QStringLiteral("interaction_count"), interactionCount},
            {QStringLiteral("picture"), orNull(picture)},
            {QStringLiteral("scenario_id"), orNull(scenarioId)},
            {QStringLiteral("creation_timestamp"), orNull(creationTimestamp)},
            {QStringLiteral("next_user_tag"), orNull(nextUserTag)},
            {QStringLiteral("creatorId"), orNull(creatorId)},
            {QStringLiteral("tags"), tags},
            {QStringLiteral("isPublic"), isPublic}};
}

QString ScenarioCard::toString() const {
    return QStringLiteral("ScenarioCard(id: %1, title: %2, interactionCount: %3)")
        .arg(id, title.value_or(QStringLiteral("null")))
        .arg(interactionCount);
}

} // namespace qm
