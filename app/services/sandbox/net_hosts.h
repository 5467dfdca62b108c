#pragma once
// Which hosts the network gate lets through, for the sandboxed processes (NetGate) and
// for the program's own outbound tools (fetch_page, the browser tool's navigation, the
// tool servers, the coding agent): the short list in the device policy file
// ("networkHosts", edited by the person), the hosts the person allowed in this
// conversation (or for this tool server) on a card, and otherwise a card that names the
// host. Before outside words the approval mode decides (the automatic mode lets a new
// host through); after them every new host asks, whatever the mode.
//
// A list entry is a host ("pypi.org"), a host and port ("127.0.0.1:8080"), or a
// "*." and a domain ("*.pythonhosted.org": the domain's hosts, not the domain itself).

#include "foundation/run_context.h"
#include "services/device/approvals/approval_policy.h"
#include "services/sandbox/net_gate.h"
#include "services/sandbox/sandbox.h"

#include <QString>
#include <QStringList>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

// Who reaches out through the gate, and in which turn.
struct NetCaller {
    // What asks, as the card says it: "A command", "The tool server “github”" ...
    QString who;
    // The allowed hosts are kept under this key: the conversation, or the tool server.
    QString key;
    ApprovalRun run;
    RunContext ctx;
    // The agent's browser, whose request waits in the browser on the card: its cards
    // say the browser is paused (their place is "browser://<host>", not "network://").
    bool agentBrowser = false;
};

class NetHosts {
public:
    // The key the coding agent's allowed hosts are kept under.
    static constexpr const char *kCodingAgentKey = "code";

    // The key a conversation's allowed hosts are kept under (the requesting device and
    // the conversation).
    static QString conversationKey(const ApprovalRun &run);
    // Whether an entry of the person's list covers target.
    static bool listed(const QStringList &entries, const NetTarget &target);
    // Whether target may be reached now without asking (listed, or allowed under key).
    static bool allowedNow(const QString &key, const NetTarget &target);
    // Allowed now, or after the card (asked once per key and host at a time: a second
    // connection to the same host waits for the first one's card).
    static QCoro::Task<bool> decide(NetCaller caller, NetTarget target);
    // Allows an entry (a host, or a host and port, as in the person's list) under key.
    static void allow(const QString &key, const QString &entry);
    static void forgetForTests();

    // A gate that decides for caller, opened; none when it cannot listen.
    static std::shared_ptr<NetGate> gateFor(NetCaller caller);
    // The same, owned by owner (a tool server's or the coding agent's process), with
    // the socket and port put in access; access.network false when it cannot listen.
    static NetGate *gateFor(NetCaller caller, QObject *owner, SandboxAccess &access);
    // The target of an address the program itself would fetch (http and https only);
    // none for another scheme or no host.
    static std::optional<NetTarget> targetOf(const QString &address);
    // The words of the card for a host.
    static ApprovalFacts factsFor(const NetCaller &caller, const NetTarget &target);
};

} // namespace qm
