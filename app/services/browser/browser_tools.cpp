#include "services/browser/browser_tools.h"

#include "services/agent/contract/tool_errors.h"
#include "services/browser/agent_chrome.h"
#include "services/browser/browseros/browseros_host.h"

#include <QFileInfo>

namespace qm {

namespace {

ToolStateError browserNotAvailable(const QString &facility) {
    return ToolStateError::notAvailable(facility, QStringLiteral("Tell the user it has to be done by hand for now; "
                                                                 "do not retry it or look for another way."));
}

} // namespace

bool BrowserTools::postingAvailable() {
    const QString program = AgentChrome::instance().program();
    return (!program.isEmpty() && QFileInfo(program).isExecutable()) || BrowserOsHost::isInstalled();
}

bool BrowserTools::signInAvailable() { return BrowserOsHost::isInstalled(); }

void BrowserTools::throwNotAvailable(const QString &facility) { throw browserNotAvailable(facility); }

QCoro::Task<DeviceToolResult> BrowserTools::linkedinSponsorBrowser(QVariantMap args, DeviceToolProgress onProgress) {
    Q_UNUSED(args);
    Q_UNUSED(onProgress);
    throw browserNotAvailable(QStringLiteral("Sponsoring a LinkedIn post through the browser"));
    co_return DeviceToolResult();
}

} // namespace qm
