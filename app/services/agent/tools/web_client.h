#pragma once
// The client of the backend's and the website's agent endpoints. The agent's tools
// reach the backend only through it; every tool-facing operation answers a result map
// with "success" and, on failure, an "error" sentence for the agent (signed out, a bad
// status, an unreadable reply, a time-out, no connection), never an exception. The
// dispatcher keeps one client that acts for the agent; other callers make a
// short-lived one.

#include "models/browser_handoff.h"
#include "services/agent/tools/local_tools.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <functional>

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
    // The facts of the tool call that caused it (none outside a tool call).
    std::optional<ServerCallContext> context;
};

// A website tool call's routing.
struct WebsiteToolCall {
    QString conversationId;
    QString agentModel;
    // Entries put in the body before the arguments.
    QVariantMap extra;
    std::optional<ServerCallContext> context;
};

class WebClient {
public:
    // When set, every request but the approval-policy one carries the header
    // X-Quillmere-Actor "agent": the agent, not the person, made it.
    bool actsAsAgent = false;

    // This computer's device id on the device channel ("" when unknown); replaceable,
    // installed by the device channel (the presence sits above this client).
    static std::function<QString()> thisDevice;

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
    static constexpr qint64 kWebsiteToolTimeoutMs = 30'000;
    static constexpr qint64 kInspectMediaTimeoutMs = 120'000;
    static constexpr qint64 kPublishTimeoutMs = 210'000;
    static constexpr qint64 kWebTimeoutMs = 30'000;
    static constexpr qint64 kJournalTimeoutMs = 30'000;
    static constexpr qint64 kRecallTimeoutMs = 25'000;
    static constexpr qint64 kSessionsTimeoutMs = 30'000;
    static constexpr qint64 kAgentWorkTimeoutMs = 30'000;

    // POST /api/agent/tools/<name>/execute on the main backend: the context's fields
    // (job id under "turn_run"), "arguments", "avatar_id", "device" and "metadata"
    // (conversation_id, draws_cards, runs_device_steps) when the call needs it. The
    // answer is unwrapServerToolEnvelope of the reply.
    virtual QCoro::Task<QVariantMap> runServerTool(QString name, QVariantMap arguments, ServerToolCall call = {});
    // POST /api/agent/server-tools/<name>/execute on the website (120 s for
    // inspect_media, else 30 s); the answer is websiteToolResult of the reply.
    virtual QCoro::Task<QVariantMap> runWebsiteTool(QString name, QVariantMap arguments, WebsiteToolCall call = {});
    // POST /api/agent/website-tools/publish/execute on the main backend (210 s); the
    // reply map unchanged.
    virtual QCoro::Task<QVariantMap> runAppServerWebsiteTool(QVariantMap arguments, QString conversationId,
                                                             QString activityId = {},
                                                             std::optional<ServerCallContext> context = {});
    // POST /api/agent/web {"op": "search", "query", "limit"} and {"op": "fetch", "url"}.
    virtual QCoro::Task<QVariantMap> search(QString query, int limit);
    virtual QCoro::Task<QVariantMap> fetch(QString url);
    // GET /api/agent/journal?limit&days[&query]; the reply with "success" true.
    virtual QCoro::Task<QVariantMap> journal(int days, int limit, std::optional<QString> query = {});
    // GET /api/agent/recall?query&agent_id&scope&limit; the reply unchanged.
    virtual QCoro::Task<QVariantMap> recall(QString query, QString agentId, int limit, QString scope);
    // GET /api/agent/sessions, or with a card id POST /api/agent/sessions/stop.
    virtual QCoro::Task<QVariantMap> sessions(std::optional<QString> stopCardId = {});
    // POST /api/v1/loops/<card>/answer and /continue: the person's answer to a card's
    // agent work, and continuing paused work.
    virtual QCoro::Task<QVariantMap> answerAgentWork(QString cardId, QString answer,
                                                     std::optional<QString> questionId = {});
    virtual QCoro::Task<QVariantMap> continueAgentWork(QString cardId, bool anyDesktop, QString note, QString runOn);

    // The tool result of a server tool's reply envelope ({"success", "result" or
    // "data", "error"}).
    static QVariantMap unwrapServerToolEnvelope(const QVariantMap &reply);
    // The tool result of a website tool's reply.
    static QVariantMap websiteToolResult(const QVariantMap &reply);
    // The answer for a step the backend holds for the person's OK (the map's
    // "needs_approval").
    static QVariantMap heldStepResult(const QVariantMap &held);

    // Where the main backend and the website are.
    static QString serverAddress();
    static QString siteAddress();

    // One HTTP exchange: its status (0 when none came), its body, and on failure the
    // error text and whether the wait timed out.
    struct Exchange {
        bool signedIn = true;
        int status = 0;
        QByteArray body;
        QString error;
        bool timedOut = false;
        bool failed() const { return !error.isEmpty(); }
    };

    // POST of a JSON body to a full address with the signed-in person's ID token and no
    // time limit of its own: the raw exchange, or none when nobody is signed in. A
    // transport failure comes back in the exchange's error.
    QCoro::Task<std::optional<Exchange>> postJson(QString url, QVariantMap body);

protected:
    // A request to baseUrl + pathAndQuery with the signed-in person's ID token (none
    // when nobody is signed in: signedIn false, nothing sent). body none: a GET.
    QCoro::Task<Exchange> exchange(QString baseUrl, QString pathAndQuery, std::optional<QByteArray> body,
                                   qint64 timeoutMs, bool jsonContent, bool asAgent);

    // POST of a JSON body to a path of the website with the signed-in person's ID
    // token; the decoded answer of a 200, else none. Never throws.
    static QCoro::Task<std::optional<QVariantMap>> postSignedIn(QString path, QByteArray body, qint64 timeoutMs);
};

} // namespace qm
