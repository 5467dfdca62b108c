#pragma once
// A tapped notification of an avatar-to-avatar chat ("avatar_message"): before the
// chat opens, the person's current avatar must be their side of the thread; when it
// is not, a dialog offers to switch to that avatar and then opens the chat.
//
// The chat screen's side installs the screens this needs (opening the chat with a
// cleared chat controller, the switch dialog, the journal) through install(); until
// then nothing opens.

#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct AvatarSwitchRequest {
    QString conversationId;
    QString otherName;
    QString targetAvatarId;
    QString targetImageUrl;
    QString targetName;
    bool operator==(const AvatarSwitchRequest &) const = default;
};

class AvatarChatRoute {
public:
    static constexpr int kDialogRetries = 5;
    static constexpr qint64 kDialogRetryStepMs = 300;
    static constexpr qint64 kAfterSwitchMs = 100;

    struct Screens {
        // Clears the chat controller's conversation and pushes the chat screen with
        // {"conversationId", "isAvatarMode": true, "isCharacterOrScenarioMode": false}.
        std::function<void(const QString &conversationId)> openChat;
        // Shows the switch dialog; false when there is no interface to show it on yet.
        std::function<bool(const AvatarSwitchRequest &request)> showSwitchDialog;
        // Closes the switch dialog when it is shown.
        std::function<void()> closeSwitchDialog;
        std::function<void()> openJournal;
    };
    static void install(Screens screens);

    // The tap route: checks the avatar, then opens the chat or the switch dialog.
    static QCoro::Task<void> navigateToAvatarChat(std::optional<QString> conversationId);
    // Shows the dialog, trying again 300, 600, ... 1500 ms later while there is no
    // interface; after five retries the chat opens without it.
    static void showAvatarSwitchDialog(AvatarSwitchRequest request, int retryCount = 0);
    // "Switch & Open": the person's avatar becomes the target, the dialog closes and the
    // chat opens. Fails with "No user logged in", "Conversation avatar is no longer
    // available" or "Could not switch to the conversation avatar".
    static QCoro::Task<void> switchAvatarAndNavigate(QString conversationId, QString targetAvatarId);
    static void performAvatarChatNavigation(const QString &conversationId);

    // The sentence of the dialog's body.
    static QString switchSentence(const QString &otherName, const QString &targetName);
};

} // namespace qm
