#pragma once
// The browser and posting device tools: posting to a social platform through its
// signed browser routine, one step of a sponsored post, the person's sign-in window
// for an account. One that does not work on this computer raises a state error that
// tells the agent so. The local browser worker that carries out a web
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
    static constexpr qint64 kApprovalCardTimeoutMs = 20'000;

    // Whether sponsoring a post through the browser works on this computer: as posting,
    // it needs a posting browser.
    static bool available() { return postingAvailable(); }
    // Whether posting works here: a posting browser (BrowserOS, or the agent's own
    // browser) is installed.
    static bool postingAvailable();
    // Whether signing in to an account in the browser works here (it needs BrowserOS).
    static bool signInAvailable();
    // The refusal of a browser tool that does not work on this computer.
    static void throwNotAvailable(const QString &facility);
    // One step of sponsoring the person's own LinkedIn post ("find", "request",
    // "approve", "attach"), run as its routine in the posting browser; every step but
    // "find" first needs the backend's approved card for the campaign and the post.
    static QCoro::Task<DeviceToolResult> linkedinSponsorBrowser(QVariantMap args, DeviceToolProgress onProgress);
    // The backend's approval card of a campaign: its answer, or {"ok": false, "error"}
    // for a failed request or a status other than 200.
    static QCoro::Task<QVariantMap> approvalCard(QString campaignDigits, QString avatarId);
};

} // namespace qm
