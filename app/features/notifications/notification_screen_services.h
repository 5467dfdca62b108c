#pragma once
// What the notification history screen asks of the notification and location
// services, as plain functions (tests put their own in place). Each defaults to the
// service: the preferences service, the location service and the notification
// service's history actions; an api call is awaited, so its card stays busy until it
// has an answer.

#include <QString>
#include <QVariantMap>

#include <functional>

#include "services/notification/interactive_envelope.h"

#include <qcoro/qcorotask.h>

namespace qm {

// The companion's notification preferences as the backend keeps them.
struct CompanionPreferences {
    int dailyLimit = 1;
    QString customPrompt;
    QString checkInPreference = QStringLiteral("sometimes");

    // Reads "daily_limit", "custom_prompt" and "check_in_preference".
    static CompanionPreferences fromMap(const QVariantMap &map);
};

struct NotificationScreenServices {
    // The stored preferences, or the defaults when they cannot be had.
    std::function<QCoro::Task<CompanionPreferences>()> getPreferences;
    // Check-in preference, focus text, daily limit (-1 unlimited); true when accepted.
    std::function<QCoro::Task<bool>(QString, QString, int)> savePreferences;
    // "precise", "approximate" or "off".
    std::function<QCoro::Task<QString>()> getConsent;
    std::function<QCoro::Task<void>(QString)> setConsent;
    // How many stored days were deleted.
    std::function<QCoro::Task<int>()> wipeTrail;
    // A tap on a history card, on "create_post", and on any other action (the entry
    // and the action). The action's task ends when what it started has ended (an api
    // call's answer), so the card can stay busy.
    std::function<void(QVariantMap)> openChatFromHistory;
    std::function<void(QVariantMap)> createPostFromHistory;
    std::function<QCoro::Task<void>(QVariantMap, NotificationActionModel)> actionFromHistory;

    // The functions in use; every empty one is its default.
    static NotificationScreenServices &current();
    // Puts the defaults back (tests).
    static void reset();
};

} // namespace qm
