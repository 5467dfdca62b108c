#include "features/notifications/history_rules.h"

#include "common/text/time_text.h"
#include "foundation/values.h"
#include "utils/code_points.h"

#include <QTimeZone>

namespace qm {

namespace {

QString historyGlyph(char32_t code) { return QString::fromUcs4(&code, 1); }

QString textOf(const QVariantMap &entry, const char *key) { return scalarText(entry.value(QString::fromLatin1(key))); }

} // namespace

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

StatusInfo NotificationHistory::statusMeta(const QString &status, const QString &actionId) {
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

bool NotificationHistory::isAnswered(const QString &actionId, const QList<NotificationActionModel> &actions) {
    const QString id = actionId.trimmed();
    if (id.isEmpty())
        return false;
    if (id == QLatin1String("opened") || id == QLatin1String("dismiss") || id == QLatin1String("default") ||
        id == QLatin1String("__ios_default_tap") || id.startsWith(QLatin1String("com.apple.UNNotification")))
        return false;
    for (const NotificationActionModel &action : actions)
        if (action.id == id)
            return action.type != NotificationActionType::deeplink;
    return true;
}

QList<NotificationActionModel> NotificationHistory::parseActionList(const QVariantList &list) {
    QList<NotificationActionModel> actions;
    for (const QVariant &element : list) {
        if (!isMap(element))
            continue;
        try {
            actions << NotificationActionModel::fromJson(element.toMap());
        } catch (const NotificationRecordError &) {
        }
    }
    return actions;
}

QList<NotificationActionModel> NotificationHistory::parseActionsFromInteractive(const QVariant &value) {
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

std::optional<NotificationActionModel> NotificationHistory::fallbackActionForId(const QVariant &value) {
    const QString id = scalarText(value).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    using T = NotificationActionType;
    NotificationActionModel action;
    action.id = id;
    auto make = [&](const char *label, T type, const char *route = nullptr, bool destructive = false) {
        action.label = QString::fromUtf8(label);
        action.type = type;
        if (route)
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
        action.schedule = QVariantMap{{QStringLiteral("delay_minutes"), 60}};
    } else if (id == QLatin1String("dismiss"))
        make("Dismiss", T::dismiss, nullptr, true);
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

QList<NotificationActionModel> NotificationHistory::extractActions(const QVariantMap &entry) {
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
        QList<NotificationActionModel> actions;
        for (const QVariant &id : offered.toList())
            if (auto action = fallbackActionForId(id))
                actions << *action;
        return actions;
    }
    return {};
}

QString NotificationHistory::iconForAction(const NotificationActionModel &action) {
    const QString icon = action.icon.value_or(QString()).trimmed().toLower();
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
    case NotificationActionType::deeplink:
        return historyGlyph(0xf08e);
    case NotificationActionType::apiCall:
        return historyGlyph(0xf0e7);
    case NotificationActionType::input:
        return reply;
    case NotificationActionType::schedule:
        return alarm;
    case NotificationActionType::dismiss:
        return cross;
    }
    return historyGlyph(0xf08e);
}

} // namespace qm
