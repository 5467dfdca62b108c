#pragma once
// What the notification history shows of one entry of the backend's history feed:
// its age, its status badge, its actions (from whichever field carries them) and
// whether the person already answered it. Pure functions over the decoded entry.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace qm {

// One action a notification offers.
struct HistoryAction {
    enum class Type { deeplink, apiCall, input, schedule, dismiss };

    QString id;
    QString label;
    Type type = Type::deeplink;
    QString route;
    QString icon;
    bool destructive = false;
    QString placeholder;
    QString submitEndpoint;
    QVariantMap schedule;
    QString url;

    // Reads an action object; none when a field has the wrong kind.
    static std::optional<HistoryAction> fromJson(const QVariantMap &map);
    // The action as the notification services read it ("type" as "deeplink",
    // "api_call", "input", "schedule" or "dismiss").
    QVariantMap toMap() const;
    static QString typeName(Type type);
};

// The look of a status badge.
struct HistoryStatus {
    QString icon; // a Font Awesome glyph
    QString color;
    QString label;
};

class NotificationHistory {
public:
    // "{m}m ago", "{h}h ago", "{d}d ago" or "{month}/{day}"; empty when sentAt is not
    // an ISO-8601 time.
    static QString formatTime(const QString &sentAt, const QDateTime &now);
    // "sent_at" (else "timestamp") and the first 24 characters of the title.
    static QString bodyKey(const QVariantMap &entry);
    // The title, body and "date" of an entry, for dropping repeats.
    static QString duplicateKey(const QVariantMap &entry);
    // Entries without repeats, first occurrence kept, in order.
    static QList<QVariantMap> withoutDuplicates(const QList<QVariantMap> &entries);
    static HistoryStatus statusMeta(const QString &status, const QString &actionId);
    static QString actionLabel(const QString &actionId);
    static bool isAnswered(const QString &actionId, const QList<HistoryAction> &actions);
    static QList<HistoryAction> extractActions(const QVariantMap &entry);
    static QList<HistoryAction> parseActionsFromInteractive(const QVariant &value);
    static QList<HistoryAction> parseActionList(const QVariantList &list);
    static std::optional<HistoryAction> fallbackActionForId(const QVariant &value);
    static QString titleCaseFromId(const QString &id);
    // A Font Awesome glyph.
    static QString iconForAction(const HistoryAction &action);
};

} // namespace qm
