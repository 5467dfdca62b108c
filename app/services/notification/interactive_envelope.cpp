#include "services/notification/interactive_envelope.h"

#include "foundation/diagnostics.h"
#include "foundation/values.h"

#include <QRegularExpression>
#include <QUrl>

namespace qm {

namespace {

[[noreturn]] void wrongType(const QString &key, const char *expected) {
    throw NotificationRecordError(
        QStringLiteral("\"%1\" must be %2").arg(key, QString::fromLatin1(expected)).toStdString());
}

// A text value or none; anything else but null is a type error.
std::optional<QString> optText(const QVariantMap &map, const QString &key) {
    const QVariant value = map.value(key);
    if (!value.isValid() || isNull(value))
        return std::nullopt;
    if (value.typeId() != QMetaType::QString)
        wrongType(key, "a text");
    return value.toString();
}

QString envelopeText(const QVariantMap &map, const QString &key, const QString &fallback) {
    return optText(map, key).value_or(fallback);
}

std::optional<QVariantMap> optMap(const QVariantMap &map, const QString &key) {
    const QVariant value = map.value(key);
    if (!value.isValid() || isNull(value))
        return std::nullopt;
    if (!isMap(value))
        wrongType(key, "a map");
    return mapOf(value);
}

} // namespace

NotificationActionType notificationActionTypeFromString(const QString &text) {
    if (text == QLatin1String("api_call") || text == QLatin1String("button"))
        return NotificationActionType::apiCall;
    if (text == QLatin1String("input"))
        return NotificationActionType::input;
    if (text == QLatin1String("schedule"))
        return NotificationActionType::schedule;
    if (text == QLatin1String("dismiss"))
        return NotificationActionType::dismiss;
    return NotificationActionType::deeplink;
}

QString notificationActionTypeText(NotificationActionType type) {
    switch (type) {
    case NotificationActionType::apiCall:
        return QStringLiteral("api_call");
    case NotificationActionType::input:
        return QStringLiteral("input");
    case NotificationActionType::schedule:
        return QStringLiteral("schedule");
    case NotificationActionType::dismiss:
        return QStringLiteral("dismiss");
    case NotificationActionType::deeplink:
        break;
    }
    return QStringLiteral("deeplink");
}

NotificationSuggestionModel NotificationSuggestionModel::fromJson(const QVariantMap &map) {
    NotificationSuggestionModel model;
    model.text = envelopeText(map, QStringLiteral("text"), QString());
    model.category = envelopeText(map, QStringLiteral("category"), QStringLiteral("general"));
    optText(map, QStringLiteral("references_entry"));
    optText(map, QStringLiteral("followup_of"));
    return model;
}

QVariantMap NotificationSuggestionModel::toJson() const {
    return {{QStringLiteral("text"), text}, {QStringLiteral("category"), category}};
}

NotificationDisplayModel NotificationDisplayModel::fromJson(const QVariantMap &map) {
    NotificationDisplayModel model;
    model.category = envelopeText(map, QStringLiteral("category"), QStringLiteral("conversation"));
    model.priority = envelopeText(map, QStringLiteral("priority"), QStringLiteral("normal"));
    optText(map, QStringLiteral("expandable_body"));
    optText(map, QStringLiteral("image_url"));
    optMap(map, QStringLiteral("progress"));
    return model;
}

QVariantMap NotificationDisplayModel::toJson() const {
    return {{QStringLiteral("category"), category}, {QStringLiteral("priority"), priority}};
}

NotificationActionModel NotificationActionModel::fromJson(const QVariantMap &map) {
    NotificationActionModel action;
    action.id = envelopeText(map, QStringLiteral("id"), QStringLiteral("unknown"));
    action.label = envelopeText(map, QStringLiteral("label"), QStringLiteral("Action"));
    action.type =
        notificationActionTypeFromString(envelopeText(map, QStringLiteral("type"), QStringLiteral("deeplink")));
    action.route = optText(map, QStringLiteral("route"));
    action.icon = optText(map, QStringLiteral("icon"));
    const QVariant destructive = map.value(QStringLiteral("destructive"));
    if (destructive.isValid() && !isNull(destructive)) {
        if (destructive.typeId() != QMetaType::Bool)
            wrongType(QStringLiteral("destructive"), "true or false");
        action.destructive = destructive.toBool();
    }
    action.placeholder = optText(map, QStringLiteral("placeholder"));
    action.submitEndpoint = optText(map, QStringLiteral("submit_endpoint"));
    action.schedule = optMap(map, QStringLiteral("schedule"));
    action.url = optText(map, QStringLiteral("url"));
    return action;
}

QVariantMap NotificationActionModel::toJson() const {
    // Insertion order does not survive a QVariantMap; the encoded text sorts keys, so
    // the wire map is the set of keys below.
    QVariantMap map{{QStringLiteral("id"), id},
                    {QStringLiteral("label"), label},
                    {QStringLiteral("type"), notificationActionTypeText(type)}};
    if (route)
        map.insert(QStringLiteral("route"), *route);
    if (icon)
        map.insert(QStringLiteral("icon"), *icon);
    if (destructive)
        map.insert(QStringLiteral("destructive"), true);
    if (placeholder)
        map.insert(QStringLiteral("placeholder"), *placeholder);
    if (submitEndpoint)
        map.insert(QStringLiteral("submit_endpoint"), *submitEndpoint);
    if (schedule)
        map.insert(QStringLiteral("schedule"), *schedule);
    if (url)
        map.insert(QStringLiteral("url"), *url);
    return map;
}

int NotificationActionModel::delayMinutes() const {
    if (!schedule)
        return 60;
    const std::optional<qint64> minutes = truncatedNumber(schedule->value(QStringLiteral("delay_minutes")));
    return minutes ? static_cast<int>(*minutes) : 60;
}

bool NotificationActionModel::isAllowedLink(const QString &candidate) {
    const QString link = candidate.trimmed();
    if (link.isEmpty() || link.size() > kMaxLinkChars)
        return false;
    static const QRegularExpression unsafe(QStringLiteral("[\\s<>\"`]"));
    if (unsafe.match(link).hasMatch())
        return false;
    const QString lower = link.toLower();
    if (lower.startsWith(QLatin1String("tel:"))) {
        // The whole text, as written: "TEL:" fails the match.
        static const QRegularExpression phone(QStringLiteral("^tel:\\+?[0-9]{6,15}$"));
        return phone.match(link).hasMatch();
    }
    if (lower.startsWith(QLatin1String("mailto:")))
        return true;
    if (!link.startsWith(QLatin1String("https://")))
        return false;
    const QUrl url(link, QUrl::StrictMode);
    return url.isValid() && url.host().contains(QLatin1Char('.')) && url.userInfo().isEmpty();
}

std::optional<QString> NotificationActionModel::linkFor(const std::optional<QVariantMap> &data) const {
    QString link = url.value_or(QString()).trimmed();
    if (link.isEmpty() && route.value_or(QString()) == QLatin1String("open_url") && data)
        link = textForm(data->value(QStringLiteral("url"))).trimmed();
    if (!isAllowedLink(link))
        return std::nullopt;
    return link;
}

InteractiveEnvelope InteractiveEnvelope::fromJson(const QVariantMap &map) {
    InteractiveEnvelope envelope;
    const QVariant version = map.value(QStringLiteral("version"));
    if (version.isValid() && !isNull(version)) {
        if (!isWholeNumber(version))
            wrongType(QStringLiteral("version"), "an integer");
        envelope.version = version.toLongLong();
    }
    envelope.intent = envelopeText(map, QStringLiteral("intent"), QStringLiteral("inform"));
    const QVariant actions = map.value(QStringLiteral("actions"));
    if (actions.isValid() && !isNull(actions)) {
        if (!isList(actions))
            wrongType(QStringLiteral("actions"), "a list");
        for (const QVariant &entry : listOf(actions)) {
            if (!isMap(entry))
                wrongType(QStringLiteral("actions"), "a list of maps");
            envelope.actions.append(NotificationActionModel::fromJson(mapOf(entry)));
        }
    }
    if (const std::optional<QVariantMap> suggestion = optMap(map, QStringLiteral("suggestion")))
        envelope.suggestion = NotificationSuggestionModel::fromJson(*suggestion);
    if (const std::optional<QVariantMap> display = optMap(map, QStringLiteral("display")))
        envelope.display = NotificationDisplayModel::fromJson(*display);
    return envelope;
}

QVariantMap InteractiveEnvelope::toJson() const {
    QVariantList list;
    for (const NotificationActionModel &action : actions)
        list.append(action.toJson());
    QVariantMap map{
        {QStringLiteral("version"), version}, {QStringLiteral("intent"), intent}, {QStringLiteral("actions"), list}};
    if (suggestion)
        map.insert(QStringLiteral("suggestion"), suggestion->toJson());
    if (display)
        map.insert(QStringLiteral("display"), display->toJson());
    return map;
}

std::optional<InteractiveEnvelope> InteractiveEnvelope::fromFcmData(const QVariantMap &data) {
    const QVariant value = data.value(QStringLiteral("interactive"));
    if (!value.isValid() || isNull(value))
        return std::nullopt;
    try {
        QVariantMap map;
        if (value.typeId() == QMetaType::QString) {
            json::DecodeError error;
            const std::optional<QVariant> decoded = json::decode(value.toString().toUtf8(), &error);
            if (!decoded)
                throw NotificationRecordError(error.message.toStdString());
            if (!isMap(*decoded))
                throw NotificationRecordError("the envelope is not a map");
            map = mapOf(*decoded);
        } else if (isMap(value)) {
            map = mapOf(value);
        } else {
            return std::nullopt;
        }
        return fromJson(map);
    } catch (const std::exception &e) {
        log::print(QStringLiteral("📬 [INTERACTIVE] Failed to parse interactive envelope: ") +
                   QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

const NotificationActionModel *InteractiveEnvelope::action(const QString &id) const {
    for (const NotificationActionModel &candidate : actions)
        if (candidate.id == id)
            return &candidate;
    return nullptr;
}

} // namespace qm
