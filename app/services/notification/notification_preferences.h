#pragma once
// How often the companion may check in, how many notifications a day and the person's
// own prompt, kept on the main backend ("/api/v1/notifications/preferences"). Nothing
// is cached here: every screen visit reads them again.

#include <QString>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct NotificationPreferences {
    qint64 dailyLimit = 1;
    QString customPrompt;
    std::optional<QString> updatedAt;
    QString checkInPreference = QStringLiteral("sometimes"); // "rarely", "sometimes" or "often"

    static NotificationPreferences defaults() { return {}; }
    // Throws NotificationRecordError on a value of the wrong type.
    static NotificationPreferences fromJson(const QVariantMap &map);
    QVariantMap toJson() const;
    bool operator==(const NotificationPreferences &) const = default;
};

class NotificationPreferencesService {
public:
    static constexpr const char *kPath = "/api/v1/notifications/preferences";
    static constexpr qint64 kTimeoutMs = 10'000;

    // The person's preferences; the defaults on any failure or without a sign-in.
    static QCoro::Task<NotificationPreferences> getPreferences();
    // True when the backend took them; false without a sign-in (nothing is sent).
    static QCoro::Task<bool> savePreferences(QString checkIn, QString prompt, qint64 dailyLimit);
};

} // namespace qm
