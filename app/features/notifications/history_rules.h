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

#include "services/notification/interactive_envelope.h"

namespace qm {

// The look of a status badge.
struct StatusInfo {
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
    static StatusInfo statusMeta(const QString &status, const QString &actionId);
    static QString actionLabel(const QString &actionId);
    static bool isAnswered(const QString &actionId, const QList<NotificationActionModel> &actions);
    static QList<NotificationActionModel> extractActions(const QVariantMap &entry);
    static QList<NotificationActionModel> parseActionsFromInteractive(const QVariant &value);
    // The list's action objects read with NotificationActionModel::fromJson; other
    // elements and objects that cannot be read are left out.
    static QList<NotificationActionModel> parseActionList(const QVariantList &list);
    static std::optional<NotificationActionModel> fallbackActionForId(const QVariant &value);
    static QString titleCaseFromId(const QString &id);
    // A Font Awesome glyph.
    static QString iconForAction(const NotificationActionModel &action);
};

} // namespace qm
