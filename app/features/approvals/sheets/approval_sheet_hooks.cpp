#include "features/approvals/sheets/approval_sheet_hooks.h"

#include <QDesktopServices>
#include <QUrl>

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

} // namespace qm
