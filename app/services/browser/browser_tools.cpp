#include "services/browser/browser_tools.h"

#include "services/agent/contract/tool_errors.h"

namespace qm {

namespace {

ToolStateError browserNotAvailable(const QString &facility) {
    return ToolStateError::notAvailable(facility, QStringLiteral("Tell the user it has to be done by hand for now; "
                                                                 "do not retry it or look for another way."));
}

} // namespace

QCoro::Task<DeviceToolResult> BrowserTools::socialPostBrowser(QVariantMap args, DeviceToolProgress onProgress,
                                                              bool remote) {
    Q_UNUSED(args);
    Q_UNUSED(onProgress);
    Q_UNUSED(remote);
    throw browserNotAvailable(QStringLiteral("Posting through the browser"));
    co_return DeviceToolResult();
}

QCoro::Task<DeviceToolResult> BrowserTools::linkedinSponsorBrowser(QVariantMap args, DeviceToolProgress onProgress) {
    Q_UNUSED(args);
    Q_UNUSED(onProgress);
    throw browserNotAvailable(QStringLiteral("Sponsoring a LinkedIn post through the browser"));
    co_return DeviceToolResult();
}

} // namespace qm
