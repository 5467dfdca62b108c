#pragma once
// The browser and posting device tools: posting to a social platform through its
// signed browser routine, one step of a sponsored post, the person's sign-in window
// for an account. They arrive with the browser automation; until then each raises a
// state error that tells the agent so. The local browser worker that carries out a web
// task is BrowserUseTool (browser_use_tool.h).

#include "services/browser/browser_use_tool.h"
#include "services/browser/posting/account_sessions.h"
#include "services/device/device_tools.h"

#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace qm {

class BrowserTools {
public:
    // Whether the browser routines (posting, sponsoring, signing in) work on this
    // computer: not until the browser automation is built.
    static bool available() { return false; }
    static QCoro::Task<DeviceToolResult> socialPostBrowser(QVariantMap args, DeviceToolProgress onProgress,
                                                           bool remote);
    static QCoro::Task<DeviceToolResult> linkedinSponsorBrowser(QVariantMap args, DeviceToolProgress onProgress);
};

} // namespace qm
