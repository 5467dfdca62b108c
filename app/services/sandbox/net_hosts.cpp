#include "services/sandbox/net_hosts.h"

#include "foundation/async.h"
#include "services/device/approvals/approval_gate.h"
#include "services/device/approvals/device_policy.h"

#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QUrl>

namespace qm {

namespace {

// Hosts allowed on a card, per key (a conversation or a tool server).
QHash<QString, QStringList> &allowedHosts() {
    static QHash<QString, QStringList> hosts;
    return hosts;
}

// Cards waiting, per key and host: a second connection waits for the first answer.
QHash<QString, Completer<bool>> &waiting() {
    static QHash<QString, Completer<bool>> cards;
    return cards;
}

QString hostPort(const NetTarget &target) { return target.host + u':' + QString::number(target.port); }

// A host of this computer: each of its ports is another program (the page server the
// person asked about is not the listener a page names), so a card names, and allows,
// the port with it.
bool onThisComputer(const QString &host) {
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return true;
    const QHostAddress address(host);
    return !address.isNull() &&
           (address.isLoopback() || address.isEqual(QHostAddress::AnyIPv4) || address.isEqual(QHostAddress::AnyIPv6));
}

// What a card names and allows: the host, or on this computer the host and port.
QString cardPlace(const NetTarget &target) { return onThisComputer(target.host) ? hostPort(target) : target.host; }

QCoro::Task<bool> askThePerson(NetCaller caller, NetTarget target, Completer<bool> done, QString waitKey) {
    bool allowed = false;
    try {
        GateOptions options;
        // After outside words a new host asks whatever the mode, and no guess at the
        // person's intent stands in for the card.
        options.forceAsk = caller.run.tainted;
        options.alwaysAsk = caller.run.tainted;
        options.where =
            (caller.agentBrowser ? QStringLiteral("browser://") : QStringLiteral("network://")) + cardPlace(target);
        auto checking = ApprovalGate::check(NetHosts::factsFor(caller, target), caller.run, QStringLiteral("network"),
                                            caller.ctx, options);
        const GateOutcome outcome = co_await std::move(checking);
        allowed = outcome.allowed;
    } catch (...) {
        allowed = false;
    }
    if (allowed)
        NetHosts::allow(caller.key, cardPlace(target));
    waiting().remove(waitKey);
    done.complete(allowed);
    co_return allowed;
}

} // namespace

QString NetHosts::conversationKey(const ApprovalRun &run) {
    QString device = QStringLiteral("local");
    if (run.requester) {
        device = QStringLiteral("remote:");
        for (const char *name : {"id", "deviceId", "device_id", "label", "kind"}) {
            const QString value = run.requester->value(QString::fromLatin1(name)).toString().trimmed();
            if (!value.isEmpty()) {
                device += value;
                break;
            }
        }
    }
    return QStringLiteral("chat:") + device + u'|' + run.conversationId.value_or(QString());
}

bool NetHosts::listed(const QStringList &entries, const NetTarget &target) {
    for (const QString &given : entries) {
        QString entry = given.trimmed().toLower();
        if (entry.isEmpty())
            continue;
        std::optional<quint16> port;
        const qsizetype colon = entry.lastIndexOf(u':');
        if (colon > 0 && entry.indexOf(u':') == colon) {
            bool ok = false;
            const uint number = entry.mid(colon + 1).toUInt(&ok);
            if (!ok || number == 0 || number > 65535)
                continue;
            port = quint16(number);
            entry.truncate(colon);
        }
        if (port && *port != target.port)
            continue;
        if (entry.startsWith(QLatin1String("*."))) {
            const QString domain = NetGate::normalHost(entry.mid(2));
            if (!domain.isEmpty() && target.host.endsWith(u'.' + domain))
                return true;
            continue;
        }
        if (NetGate::normalHost(entry) == target.host)
            return true;
    }
    return false;
}

bool NetHosts::allowedNow(const QString &key, const NetTarget &target) {
    if (target.host.isEmpty())
        return false;
    if (listed(DevicePolicy::instance().networkHosts(), target))
        return true;
    return listed(allowedHosts().value(key), target);
}

QCoro::Task<bool> NetHosts::decide(NetCaller caller, NetTarget target) {
    auto loading = DevicePolicy::instance().load();
    co_await std::move(loading);
    if (allowedNow(caller.key, target))
        co_return true;
    if (target.host.isEmpty())
        co_return false;
    const QString waitKey = caller.key + u'|' + cardPlace(target);
    if (waiting().contains(waitKey)) {
        const Completer<bool> first = waiting().value(waitKey);
        const bool answer = co_await first;
        co_return answer;
    }
    Completer<bool> done;
    waiting().insert(waitKey, done);
    auto asking = askThePerson(std::move(caller), target, done, waitKey);
    const bool allowed = co_await std::move(asking);
    co_return allowed;
}

void NetHosts::allow(const QString &key, const QString &entry) {
    const QString normal = entry.trimmed().toLower();
    QStringList &entries = allowedHosts()[key];
    if (!normal.isEmpty() && !entries.contains(normal))
        entries << normal;
}

void NetHosts::forgetForTests() {
    allowedHosts().clear();
    waiting().clear();
}

std::shared_ptr<NetGate> NetHosts::gateFor(NetCaller caller) {
    auto gate = std::make_shared<NetGate>([caller](NetTarget target) { return decide(caller, target); });
    if (!gate->open())
        return nullptr;
    return gate;
}

NetGate *NetHosts::gateFor(NetCaller caller, QObject *owner, SandboxAccess &access) {
    auto *gate = new NetGate([caller](NetTarget target) { return decide(caller, target); }, owner);
    if (!gate->open()) {
        delete gate;
        access.network = false;
        return nullptr;
    }
    access.network = true;
    access.netGate = gate->socketPath();
    access.netGatePort = gate->insidePort();
    return gate;
}

std::optional<NetTarget> NetHosts::targetOf(const QString &address) {
    const QUrl url(address.trimmed());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    NetTarget target{NetGate::normalHost(url.host()), quint16(url.port(scheme == QLatin1String("https") ? 443 : 80))};
    if (target.host.isEmpty())
        return std::nullopt;
    return target;
}

ApprovalFacts NetHosts::factsFor(const NetCaller &caller, const NetTarget &target) {
    ApprovalFacts facts;
    facts.approvalClass = ApprovalClass::system;
    const QString place = cardPlace(target);
    facts.what = QStringLiteral("Connect to ") + place;
    facts.target = hostPort(target);
    const QString who = caller.who.isEmpty() ? QStringLiteral("The agent") : caller.who;
    const bool chat = caller.key.startsWith(QLatin1String("chat:"));
    const QString what =
        onThisComputer(target.host) ? QStringLiteral("a program on this computer") : QStringLiteral("a host");
    facts.reason = who + QStringLiteral(" wants to reach ") + place + QStringLiteral(", ") + what +
                   (chat ? QStringLiteral(" you have not allowed in this chat. Allowing it lets this chat reach it "
                                          "until the chat ends.")
                         : QStringLiteral(" you have not allowed for it. Allowing it lets it reach it while "
                                          "it runs."));
    if (chat && caller.run.tainted)
        facts.reason += QStringLiteral(" This chat has read text from outside Quillmere.");
    return facts;
}

} // namespace qm
