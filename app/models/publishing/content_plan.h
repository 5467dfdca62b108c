#pragma once
// One row of the person's posting calendar: the plan of one piece of content the
// backend makes for them (a brief, a content type, the platforms it is meant for, its
// day, an optional publishing time, tags and the auto-approve switch). The backend owns
// the plans; the program reads a month at a time and sends changed fields, never
// writing into a record.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace qm {

struct ContentPlan {
    QString planId;
    QString brief;
    QString contentType = QStringLiteral("image");
    QStringList platforms;
    // "YYYY-MM-DD".
    QString scheduledDate;
    // "HH:MM"; none when the plan has no time of its own.
    std::optional<QString> preferredPublishTime;
    QString status = QStringLiteral("planned");
    QStringList tags;
    bool autoApprove = false;
    std::optional<QString> lastError;

    // One row of the calendar answer. A key holding null counts as absent; present
    // values are read in their text form. "platforms" or "tags" that are not lists of
    // texts throw CalendarRowError: the reader of a calendar skips that row.
    static ContentPlan fromJson(const QVariantMap &row);
    // The fields as the row holds them (for the views and the detail sheet).
    QVariantMap toMap() const;

    bool isPlanned() const { return status == QLatin1String("planned"); }
    bool isPaused() const { return status == QLatin1String("paused"); }
    bool isFailed() const { return status == QLatin1String("failed"); }
    bool isEditable() const { return isPlanned() || isFailed() || isPaused(); }

    bool operator==(const ContentPlan &) const = default;
};

} // namespace qm
