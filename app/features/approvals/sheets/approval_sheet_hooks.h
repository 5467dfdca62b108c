#pragma once
// What the approval sheets need of the rest of the program and cannot include
// themselves (the agent chat and the activity board include the sheets): answering
// through the agent chat, talking about a card in its own thread, and the screens a
// sheet opens above itself. The program installs them at start-up; a hook that is not
// installed makes the sheet say that it could not do it, never that it did.

#include "services/publishing/reviews/action_required_service.h"

#include <QString>
#include <QVariantMap>

#include <functional>

#include <qcoro/qcorotask.h>

namespace qm {

// An answer as the sheets read it: the queue's response and the backend's
// "action_result" map (what it did with the answer), empty when it sent none.
struct SheetAnswerResult {
    bool success = false;
    QString message;
    QVariantMap actionResult;
};

struct ApprovalSheetHooks {
    // Answers an event through the agent chat, which drops it from the chat's pending
    // items on success (SearchAgentController::respondToActionRequired). May throw.
    std::function<QCoro::Task<SheetAnswerResult>(ActionRequiredItem, ActionRequiredAnswer)> respondInChat;
    // Opens the thread about one card ("approval", "post_draft" or "loop" and its id) in
    // the agent chat. `closeSheet` is called once the card's conversation is known, so a
    // failure leaves the sheet open; the hook shows its own failure words.
    std::function<QCoro::Task<void>(QString id, QString kind, std::function<void()> closeSheet)> talkAbout;
    // Opens a post of the application's own feed; true when it was shown.
    std::function<QCoro::Task<bool>(QString postId)> openPostInApp;
    // Opens an avatar's profile above the sheet; true when it was shown.
    std::function<bool(QString avatarId, QString name)> openAvatarProfile;
    // Opens a direct-message conversation above the sheet; true when it was shown.
    std::function<bool(QString conversationId, QString otherName)> openConversation;
    // Opens a link that is not a web address (a platform's own app link); true when a
    // program took it. The default hands it to the desktop.
    std::function<bool(QString link)> openAppLink;
};

class ApprovalSheetSetup {
public:
    // Replaces every hook (a default-made value puts the defaults back).
    static void install(ApprovalSheetHooks hooks);
    static const ApprovalSheetHooks &hooks();
    // The sheet's answer sent through the agent chat's hook; fails with "the agent chat
    // is not ready" while no chat has installed it.
    static QCoro::Task<SheetAnswerResult> respondInChat(ActionRequiredItem item, ActionRequiredAnswer answer);
};

} // namespace qm
