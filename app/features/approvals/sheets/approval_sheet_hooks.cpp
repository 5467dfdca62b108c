#include "features/approvals/sheets/approval_sheet_hooks.h"

#include <QDesktopServices>
#include <QUrl>

#include <stdexcept>

namespace qm {

namespace {

ApprovalSheetHooks &installed() {
    static ApprovalSheetHooks hooks;
    return hooks;
}

bool desktopOpens(const QString &link) {
    const QUrl url(link, QUrl::StrictMode);
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace

void ApprovalSheetSetup::install(ApprovalSheetHooks hooks) { installed() = std::move(hooks); }

const ApprovalSheetHooks &ApprovalSheetSetup::hooks() {
    ApprovalSheetHooks &hooks = installed();
    if (!hooks.openAppLink)
        hooks.openAppLink = desktopOpens;
    return hooks;
}

QCoro::Task<SheetAnswerResult> ApprovalSheetSetup::respondInChat(ActionRequiredItem item, ActionRequiredAnswer answer) {
    const auto &respond = hooks().respondInChat;
    if (!respond)
        throw std::runtime_error("the agent chat is not ready");
    auto responding = respond(std::move(item), std::move(answer));
    co_return co_await std::move(responding);
}

} // namespace qm
