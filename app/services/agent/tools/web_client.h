#pragma once
// The client of the backend's agent endpoints. Created on the spot for one job and
// disposed after use.

#include <QString>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// How a server tool call is routed and what it may draw on.
struct ServerToolCall {
    // The device selector that routes the tool to one of the person's devices; sent
    // only when not empty.
    QString device;
    QString avatarId;
    QString conversationId;
    bool drawsCards = false;
    bool runsDeviceSteps = false;
};

// A one-time sign-in for a browser: code (never empty), nonce and cookie (may be empty).
struct BrowserHandoff {
    QString code;
    QString nonce;
    QString cookie;
};

class WebClient {
public:
    static constexpr const char *kBrowserHandoffPath = "/api/auth/browser-handoff";
    static constexpr qint64 kBrowserHandoffTimeoutMs = 15'000;

    virtual ~WebClient() = default;

    // POST /api/auth/browser-handoff on the website with the signed-in person's ID
    // token. None when nobody is signed in, on any status but 200, when the answer
    // has no code, or on failure. Never throws.
    virtual QCoro::Task<std::optional<BrowserHandoff>> createBrowserHandoff();

    static constexpr const char *kApprovalPolicyPath = "/api/studio/approval-policy";
    static constexpr qint64 kApprovalPolicyTimeoutMs = 20'000;

    // POST /api/studio/approval-policy: {"action": "get"}, or {"action": "save",
    // "policy": …} when a policy is given. The account's policy map from the answer's
    // "policy"; none when nobody is signed in, on any status but 200, when the answer
    // holds no map, or on failure. Never throws.
    virtual QCoro::Task<std::optional<QVariantMap>> approvalPolicy(std::optional<QVariantMap> policy);

    static constexpr qint64 kServerToolTimeoutMs = 90'000;

    // POST /api/agent/tools/<name>/execute on the main backend with the signed-in
    // person's ID token and {"arguments", "device"} (plus the routing fields that are
    // set). The tool's result map, unwrapped from a bare {"result": {...}} envelope.
    // Never throws: signed out, another status than 200 or a transport failure give
    // {"success": false, "error": <words>}.
    virtual QCoro::Task<QVariantMap> runServerTool(QString name, QVariantMap arguments, ServerToolCall call = {});

protected:
    // POST of a JSON body to a path of the website with the signed-in person's ID
    // token; the decoded answer of a 200, else none. Never throws.
    static QCoro::Task<std::optional<QVariantMap>> postSignedIn(QString path, QByteArray body, qint64 timeoutMs);
};

} // namespace qm
