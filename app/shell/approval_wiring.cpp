#include "shell/approval_wiring.h"

#include "features/approvals/sheets/approval_sheet_hooks.h"
#include "features/approvals/sheets/approval_sheet_router.h"
#include "features/loops/view/card/loop_card_detail.h"
#include "features/main/controller/search_agent_controller.h"
#include "foundation/services.h"

namespace qm {

void installApprovalWiring() {
    LoopCardDetail::approvalSheet() = [](ActionRequiredItem item) -> QCoro::Task<void> {
        auto showing = ApprovalSheetRouter::openApprovalSheet(std::move(item));
        co_await std::move(showing);
    };

    ApprovalSheetHooks hooks;
    hooks.respondInChat = [](ActionRequiredItem item, ActionRequiredAnswer answer) -> QCoro::Task<SheetAnswerResult> {
        auto chat = Services::instance().tryFind<SearchAgentController>();
        if (!chat) {
            auto answering = ActionRequiredService::respond(item.id, std::move(answer));
            const ActionRequiredResponse response = co_await std::move(answering);
            co_return SheetAnswerResult{response.success, response.message, response.actionResult};
        }
        auto answering = chat->respondToActionRequired(std::move(item), std::move(answer));
        const ActionRequiredResponse response = co_await std::move(answering);
        co_return SheetAnswerResult{response.success, response.message, response.actionResult};
    };
    ApprovalSheetSetup::install(std::move(hooks));
}

} // namespace qm
