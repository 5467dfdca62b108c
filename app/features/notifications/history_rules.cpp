#include "features/notifications/history_rules.h"

#include "common/text/time_text.h"
#include "foundation/values.h"
#include "utils/code_points.h"

#include <QTimeZone>

namespace qm {

namespace {

QString historyGlyph(char32_t code) { return QString::fromUcs4(&code, 1); }

// A text field of an action: absent or null is empty; a value of another kind is a
// malformed action.
bool readText(const QVariantMap &map, const char *key, QString *out) {
    const QVariant value = map.value(QString::fromLatin1(key));
    if (isNull(value))
        return true;
    if (value.typeId() != QMetaType::QString)
        return false;
    *out = value.toString();
    return true;
}

QString textOf(const QVariantMap &entry, const char *key) { return scalarText(entry.value(QString::fromLatin1(key))); }

} // namespace

std::optional<HistoryAction> HistoryAction::fromJson(const QVariantMap &map) {
    HistoryAction action;
    QString id = QStringLiteral("unknown");
    QString label = QStringLiteral("Action");
    QString type;
    if (!readText(map, "id", &id) || !readText(map, "label", &label) || !readText(map, "type", &type) ||
        !readText(map, "route", &action.route) || !readText(map, "icon", &action.icon) ||
        !readText(map, "placeholder", &action.placeholder) ||
        !readText(map, "submit_endpoint", &action.submitEndpoint) || !readText(map, "url", &action.url))
        return std::nullopt;
    const QVariant destructive = map.value(QStringLiteral("destructive"));
    if (!isNull(destructive)) {
        if (destructive.typeId() != QMetaType::Bool)
            return std::nullopt;
        action.destructive = destructive.toBool();
    }
    const QVariant schedule = map.value(QStringLiteral("schedule"));
    if (!isNull(schedule)) {
        if (!isMap(schedule))
            return std::nullopt;
        action.schedule = schedule.toMap();
    }
    action.id = id;
    action.label = label;
    if (type == QLatin1String("api_call") || type == QLatin1String("button"))
        action.type = Type::apiCall;
    else if (type == QLatin1String("input"))
        action.type = Type::input;
    else if (type == QLatin1String("schedule"))
        action.type = Type::schedule;
    else if (type == QLatin1String("dismiss"))
        action.type = Type::dismiss;
    else
        action.type = Type::deeplink;
    return action;
}

QString HistoryAction::typeName(Type type) {
    switch (type) {
    case Type::deeplink:
        return QStringLiteral("deeplink");
    case Type::apiCall:
        return QStringLiteral("api_call");
    case Type::input:
        return QStringLiteral("input");
    case Type::schedule:
        return QStringLiteral("schedule");
    case Type::dismiss:
        return QStringLiteral("dismiss");
    }
    return QStringLiteral("deeplink");
}

QVariantMap HistoryAction::toMap() const {
    QVariantMap map{{QStringLiteral("id"), id},
                    {QStringLiteral("label"), label},
                    {QStringLiteral("type"), typeName(type)},
                    {QStringLiteral("destructive"), destructive}};
    auto put = [&map](const char *key, const QString &value) {
        if (!value.isEmpty())
            map.insert(QString::fromLatin1(key), value);
    };
    put("route", route);
    put("icon", icon);
    put("placeholder", placeholder);
    put("submit_endpoint", submitEndpoint);
    put("url", url);
    if (!schedule.isEmpty())
        map.insert(QStringLiteral("schedule"), schedule);
    return map;
}

QString NotificationHistory::formatTime(const QString &sentAt, const QDateTime &now) {
    QDateTime sent = QDateTime::fromString(sentAt.trimmed(), Qt::ISODateWithMs);
    if (!sent.isValid())
        sent = QDateTime::fromString(sentAt.trimmed(), Qt::ISODate);
    if (!sent.isValid())
        return {};
    const QDateTime local = sent.toLocalTime();
    if (const std::optional<QString> ago = shortAgo(local.secsTo(now.toLocalTime()), {}))
        return *ago;
    return QStringLiteral("%1/%2").arg(local.date().month()).arg(local.date().day());
}

QString NotificationHistory::bodyKey(const QVariantMap &entry) {
    QString when = textOf(entry, "sent_at");
    if (isNull(entry.value(QStringLiteral("sent_at"))))
        when = textOf(entry, "timestamp");
    return when + QLatin1Char('|') + firstCodePoints(textOf(entry, "title"), 24);
}

QString NotificationHistory::duplicateKey(const QVariantMap &entry) {
    return textOf(entry, "title").trimmed().toLower() + QLatin1Char('|') + textOf(entry, "body").trimmed().toLower() +
           QLatin1Char('|') + textOf(entry, "date");
}

QList<QVariantMap> NotificationHistory::withoutDuplicates(const QList<QVariantMap> &entries) {
    QList<QVariantMap> kept;
    QSet<QString> seen;
    for (const QVariantMap &entry : entries) {
        const QString key = duplicateKey(entry);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        kept << entry;
    }
    return kept;
}

HistoryStatus NotificationHistory::statusMeta(const QString &status, const QString &actionId) {
    if (status == QLatin1String("action_taken"))
        return {historyGlyph(0xf058), QStringLiteral("#10B981"), actionLabel(actionId)};
    if (status == QLatin1String("clicked"))
        return {historyGlyph(0xf25a), QStringLiteral("#3B82F6"), QStringLiteral("Opened")};
    if (status == QLatin1String("dismissed"))
        return {historyGlyph(0xf057), QStringLiteral("#EF4444"), QStringLiteral("Dismissed")};
    return {historyGlyph(0xf1d8), QStringLiteral("#6B7280"), QStringLiteral("Sent")};
}

QString NotificationHistory::actionLabel(const QString &actionId) {
    static const QHash<QString, QString> labels = {
        {QStringLiteral("create_post"), QStringLiteral("Created Post")},
        {QStringLiteral("open_chat"), QStringLiteral("Opened Chat")},
        {QStringLiteral("open_journal"), QStringLiteral("Opened Journal")},
        {QStringLiteral("reply_input"), QStringLiteral("Replied")},
        {QStringLiteral("preview"), QStringLiteral("Previewed")},
        {QStringLiteral("approve"), QStringLiteral("Approved")},
    };
    return labels.value(actionId, QStringLiteral("Action Taken"));
}

bool NotificationHistory::isAnswered(const QString &actionId, const QList<HistoryAction> &actions) {
    const QString id = actionId.trimmed();
    if (id.isEmpty())
        return false;
    if (id == QLatin1String("opened") || id == QLatin1String("dismiss") || id == QLatin1String("default") ||
        id == QLatin1String("__ios_default_tap") || id.startsWith(QLatin1String("com.apple.UNNotification")))
        return false;
    for (const HistoryAction &action : actions)
        if (action.id == id)
            return action.type != HistoryAction::Type::deeplink;
    return true;
}

QList<HistoryAction> NotificationHistory::parseActionList(const QVariantList &list) {
    QList<HistoryAction> actions;
    for (const QVariant &element : list) {
        if (!isMap(element))
            continue;
        if (auto action = HistoryAction::fromJson(element.toMap()))
            actions << *action;
    }
    return actions;
}

QList<HistoryAction> NotificationHistory::parseActionsFromInteractive(const QVariant &value) {
    if (isNull(value))
        return {};
    QVariant decoded = value;
    if (value.typeId() == QMetaType::QString) {
        const auto parsed = json::decode(value.toString().toUtf8());
        if (!parsed)
            return {};
        decoded = *parsed;
    }
    if (!isMap(decoded))
        return {};
    const QVariant actions = decoded.toMap().value(QStringLiteral("actions"));
    if (!isList(actions))
        return {};
    return parseActionList(actions.toList());
}

std::optional<HistoryAction> NotificationHistory::fallbackActionForId(const QVariant &value) {
    const QString id = scalarText(value).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    using T = HistoryAction::Type;
    HistoryAction action;
    action.id = id;
    auto make = [&](const char *label, T type, const char *route = "", bool destructive = false) {
        action.label = QString::fromUtf8(label);
        action.type = type;
        action.route = QString::fromLatin1(route);
        action.destructive = destructive;
    };
    if (id == QLatin1String("create_post"))
        make("Create Post", T::deeplink);
    else if (id == QLatin1String("open_chat"))
        make("Open Chat", T::deeplink, "agent_chat");
    else if (id == QLatin1String("reply_input"))
        make("Reply", T::input);
    else if (id == QLatin1String("open_journal"))
        make("Open Journal", T::deeplink, "journal");
    else if (id == QLatin1String("approve")) {
        make("Approve", T::apiCall);
        action.submitEndpoint = QStringLiteral("/api/v1/notifications/reviews/action");
    } else if (id == QLatin1String("reject"))
        make("Reject", T::deeplink, "approvals", true);
    else if (id == QLatin1String("snooze")) {
        make("Snooze", T::schedule);
        action.schedule = {{QStringLiteral("delay_minutes"), 60}};
    } else if (id == QLatin1String("dismiss"))
        make("Dismiss", T::dismiss, "", true);
    else if (id == QLatin1String("view"))
        make("View", T::deeplink, "approvals");
    else {
        action.label = titleCaseFromId(id);
        action.type = T::deeplink;
    }
    return action;
}

QString NotificationHistory::titleCaseFromId(const QString &id) {
    QStringList pieces;
    for (const QString &piece : id.split(QLatin1Char('_'), Qt::SkipEmptyParts))
        pieces << piece.left(1).toUpper() + piece.mid(1);
    return pieces.join(QLatin1Char(' '));
}

QList<HistoryAction> NotificationHistory::extractActions(const QVariantMap &entry) {
    const QVariant direct = entry.value(QStringLiteral("actions"));
    if (isList(direct)) {
        const auto actions = parseActionList(direct.toList());
        if (!actions.isEmpty())
            return actions;
    }
    {
        const auto actions = parseActionsFromInteractive(entry.value(QStringLiteral("interactive")));
        if (!actions.isEmpty())
            return actions;
    }
    const QVariant extra = entry.value(QStringLiteral("additional_data"));
    if (isMap(extra)) {
        const QVariantMap data = extra.toMap();
        const QVariant list = data.value(QStringLiteral("actions"));
        if (isList(list)) {
            const auto actions = parseActionList(list.toList());
            if (!actions.isEmpty())
                return actions;
        }
        const auto actions = parseActionsFromInteractive(data.value(QStringLiteral("interactive")));
        if (!actions.isEmpty())
            return actions;
    }
    const QVariant offered = entry.value(QStringLiteral("actions_offered"));
    if (isList(offered)) {
        QList<HistoryAction> actions;
        for (const QVariant &id : offered.toList())
            if (auto action = fallbackActionForId(id))
                actions << *action;
        return actions;
    }
    return {};
}

QString NotificationHistory::iconForAction(const HistoryAction &action) {
    const QString icon = action.icon.trimmed().toLower();
    auto any = [&icon](std::initializer_list<const char *> names) {
        for (const char *name : names)
            if (icon == QLatin1String(name))
                return true;
        return false;
    };
    const QString chat = historyGlyph(0xf075), sparkles = historyGlyph(0xe2ca), reply = historyGlyph(0xf3e5),
                  alarm = historyGlyph(0xf017), cross = historyGlyph(0xf00d), book = historyGlyph(0xf518);
    if (any({"chat", "chat_bubble", "forum"}))
        return chat;
    if (any({"edit", "post_add", "auto_awesome"}))
        return sparkles;
    if (any({"reply"}))
        return reply;
    if (any({"schedule", "alarm"}))
        return alarm;
    if (any({"close", "dismiss"}))
        return cross;
    if (any({"book", "journal"}))
        return book;
    const QString &id = action.id;
    if (id == QLatin1String("create_post"))
        return sparkles;
    if (id == QLatin1String("open_chat") || id == QLatin1String("reply_input"))
        return chat;
    if (id == QLatin1String("open_journal"))
        return book;
    if (id == QLatin1String("approve"))
        return historyGlyph(0xf058);
    if (id == QLatin1String("reject") || id == QLatin1String("dismiss"))
        return cross;
    if (id == QLatin1String("snooze"))
        return alarm;
    switch (action.type) {
    case HistoryAction::Type::deeplink:
        return historyGlyph(0xf08e);
    case HistoryAction::Type::apiCall:
        return historyGlyph(0xf0e7);
    case HistoryAction::Type::input:
        return reply;
    case HistoryAction::Type::schedule:
        return alarm;
    case HistoryAction::Type::dismiss:
        return cross;
    }
    return historyGlyph(0xf08e);
}

} // namespace qm
