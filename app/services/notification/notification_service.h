#pragma once
// Notification handling. What start-up needs today: the flag that start-up
// navigation is complete (a tapped notification waits while it is false), the
// set-up call and the retry of a navigation kept pending during start-up. No
// notification source exists yet, so nothing is ever pending.

#include <QString>

#include <qcoro/qcorotask.h>

namespace qm {

class NotificationService {
public:
    static inline bool startupNavigationComplete = false;
    static inline bool initialized = false;

    // Sets up local notifications; never throws.
    static QCoro::Task<void> initialize() {
        initialized = true;
        co_return;
    }

    // Carries out a pending navigation (none can be pending yet).
    static void checkPendingNavigationWithRetry() {}

    // Whether a tapped notification waits for start-up navigation (none can yet).
    static bool hasPendingNavigation() { return false; }

    // The local notice of an agent turn that finished while the person was away from
    // the chat: the agent's name as title, the answer as text and the conversation a
    // tap opens (one notice per conversation, the newest replaces the older).
    static void showTurnCompletedLocally(const QString &text, const QString &conversationId, const QString &title);
    static constexpr const char *kTurnChannelId = "agent_turns";

    // The device record of the signed-in person: nothing is stored on this platform.
    static QCoro::Task<void> storeDeviceInfo() { co_return; }
};

} // namespace qm
