#include "shell/approval_wiring.h"

#include "features/approvals/sheets/approval_sheet_hooks.h"
#include "features/approvals/sheets/approval_sheet_router.h"
#include "features/approvals/sheets/reviews/idea_reject_reason.h"
#include "features/loops/view/card/loop_card_detail.h"
#include "features/loops/view/page/activity_focus.h"
#include "features/main/controller/search_agent_controller.h"
#include "features/main/view/music/music_review_library.h"
#include "features/main/view/search_agent/cards/agent_flow_gate_card.h"
#include "features/main/view/search_agent/cards/talk_about.h"
#include "foundation/async.h"
#include "foundation/services.h"
#include "routes/pages_over_sheets.h"
#include "services/app_links/app_link_service.h"
#include "services/theme/app_theme_service.h"
#include "widgets/toast/qm_toast.h"

#include <stdexcept>

namespace qm {

QCoro::Task<SheetAnswerResult> respondThroughAgentChat(ActionRequiredItem item, ActionRequiredAnswer answer) {
    auto chat = Services::instance().tryFind<SearchAgentController>();
    if (!chat)
        throw std::runtime_error("the agent chat is not ready");
    auto answering = chat->respondToActionRequired(std::move(item), std::move(answer));
    const ActionRequiredResponse response = co_await std::move(answering);
    co_return SheetAnswerResult{response.success, response.message, response.actionResult};
}

ApprovalSheetHooks approvalSheetHooks() {
    ApprovalSheetHooks hooks;
    hooks.respondInChat = &respondThroughAgentChat;
    // "Talk about this" from a sheet: the sheet closes once the card's conversation is
    // known; a failure leaves it open with the talk-about's own words.
    hooks.talkAbout = [](QString id, QString kind, std::function<void()> closeSheet) -> QCoro::Task<void> {
        TalkAbout &talk = TalkAbout::instance();
        const QMetaObject::Connection closing =
            QObject::connect(&talk, &TalkAbout::closeSheetRequested, &talk, [closeSheet] {
                if (closeSheet)
                    closeSheet();
            });
        auto talking = talk.talkAboutCard(id, kind, true);
        co_await std::move(talking);
        QObject::disconnect(closing);
    };
    // What a sheet opens shows above it, the sheet staying open beneath: a post of the
    // feed as a link opens it, an avatar's profile, and a conversation by its named
    // route (the route table has none, so that one says it could not).
    hooks.openPostInApp = [](QString postId) -> QCoro::Task<bool> {
        auto finding = AppLinkService::journalDetailPage(postId);
        const std::optional<NavigationRequest> page = co_await std::move(finding);
        if (!page)
            co_return false;
        co_return PagesOverSheets::openScreen(page->target, page->arguments) != nullptr;
    };
    hooks.openAvatarProfile = [](QString avatarId, QString) {
        return PagesOverSheets::openScreen(QStringLiteral("ProfileScreen"), {{QStringLiteral("avatarId"), avatarId}}) !=
               nullptr;
    };
    hooks.openConversation = [](QString conversationId, QString otherName) {
        return PagesOverSheets::openNamed(QStringLiteral("/conversation"),
                                          {{QStringLiteral("conversationId"), conversationId},
                                           {QStringLiteral("otherName"), otherName}}) != nullptr;
    };
    return hooks;
}

void installApprovalWiring() {
    // An idea opened from the board: making it, talking about it and turning it down
    // (with a reason) are the board's.
    LoopCardDetail::approvalSheet() = [](ActionRequiredItem item) -> QCoro::Task<void> {
        IdeaSheetActions actions;
        actions.onGenerate = [item] { spawn(LoopCardDetail::startGeneration(item)); };
        actions.onDiscuss = [item] { TalkAbout::instance().talkAboutItem(item.eventId, item.reviewId); };
        actions.onReject = [id = item.eventId] {
            spawn(IdeaRejectReason::askAndReject(id, [](QString eventId, QString reason) {
                return ActionRequiredService::rejectIdea(std::move(eventId), std::move(reason));
            }));
        };
        auto showing = ApprovalSheetRouter::openApprovalSheet(std::move(item), std::move(actions));
        co_await std::move(showing);
    };

    ApprovalSheetSetup::install(approvalSheetHooks());
    installMusicReviewLibrary();

    // A gate card in the chat opens the sheet of its event, read afresh.
    AgentFlowGateCardModel::setSheetOpener([](QString eventId) {
        eventId = eventId.trimmed();
        if (eventId.isEmpty())
            return false;
        spawn([](QString id) -> QCoro::Task<void> {
            auto reading = ActionRequiredService::getEvent(id);
            const std::optional<ActionRequiredItem> item = co_await std::move(reading);
            if (!item) {
                QmToast::instance().showBottomSnackbar(QString::fromUtf8(ActivityFocus::kGoneWords), QString(),
                                                       AppThemeService::instance().cardColor(), ActivityFocus::kGoneMs);
                co_return;
            }
            auto showing = ApprovalSheetRouter::openApprovalSheet(*item);
            co_await std::move(showing);
        }(eventId));
        return true;
    });
}

} // namespace qm
