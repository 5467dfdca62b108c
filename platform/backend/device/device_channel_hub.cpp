#include "platform/backend/device/device_channel_hub.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/embedded_auth.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/backend/server/http_server.h"

#include <QNetworkRequest>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>

namespace qm::platform {

namespace {

void note(const QString &message) {
    log::devLog(QStringLiteral("backend"), log::tagged(QStringLiteral("backend"), message));
}

// Names of a list as the roster carries them: texts as they are, objects by their
// "kind" (the service manifest's screen object) or else their "key" (tool-server apps).
QVariantList namesOf(const QVariant &value) {
    QVariantList out;
    for (const QVariant &item : listOf(value)) {
        QString name;
        if (isMap(item)) {
            const QVariantMap map = mapOf(item);
            name = stringText(map.value(QStringLiteral("kind")));
            if (name.isEmpty())
                name = stringText(map.value(QStringLiteral("key")));
        } else {
            name = stringText(item);
        }
        if (!name.isEmpty())
            out.append(name);
    }
    return out;
}

// Whether the service manifest says this computer's screen is being shared.
bool screenInUse(const QVariant &services) {
    for (const QVariant &item : listOf(services)) {
        const QVariantMap map = mapOf(item);
        if (stringText(map.value(QStringLiteral("kind"))) == QLatin1String("desktop.screen"))
            return map.value(QStringLiteral("inUse")).typeId() == QMetaType::Bool &&
                   map.value(QStringLiteral("inUse")).toBool();
    }
    return false;
}

// The parts of a roster entry that "register" and "capabilities_changed" carry.
void applyOffer(QVariantMap &entry, const QVariantMap &frame) {
    entry.insert(QStringLiteral("capabilities"), namesOf(frame.value(QStringLiteral("capabilities"))));
    entry.insert(QStringLiteral("services"), namesOf(frame.value(QStringLiteral("services"))));
    entry.insert(QStringLiteral("apps"), namesOf(frame.value(QStringLiteral("apps"))));
    entry.insert(QStringLiteral("skills"), listOf(frame.value(QStringLiteral("skills"))).size());
    entry.insert(QStringLiteral("screenInUse"), screenInUse(frame.value(QStringLiteral("services"))));
}

QVariantMap withoutIdle(QVariantMap facts) {
    facts.remove(QStringLiteral("idleS"));
    return facts;
}

} // namespace

struct DeviceChannelHub::Pending {
    quint64 linkId = 0;
    std::function<void(const QVariantMap &)> onProgress;
    Completer<DeviceToolAnswer> done;
};

DeviceChannelHub::DeviceChannelHub(BearerCheck check, QObject *parent)
    : QObject(parent), m_check(std::move(check)),
      m_server(new QWebSocketServer(QStringLiteral("quillmere-embedded"), QWebSocketServer::NonSecureMode, this)) {
    connect(m_server, &QWebSocketServer::newConnection, this, &DeviceChannelHub::onUpgraded);
}

DeviceChannelHub::~DeviceChannelHub() {
    // Callers still waiting learn that no answer will come.
    const auto pending = std::exchange(m_pending, {});
    for (const auto &call : pending)
        call->done.complete(DeviceToolAnswer{false, {}, QStringLiteral("The embedded backend stopped.")});
    for (Link &link : m_links) {
        if (link.socket) {
            link.socket->disconnect(this);
            link.socket->abort();
            delete link.socket.data();
        }
    }
    m_links.clear();
}

std::optional<QString> DeviceChannelHub::uidOf(const QByteArray &authorization) const {
    const Bearer bearer = m_check ? m_check(authorization) : Bearer{};
    if (bearer.uid.isEmpty())
        return std::nullopt;
    return bearer.uid;
}

std::optional<std::pair<int, QString>> DeviceChannelHub::refusalOf(const HttpRequest &request) const {
    if (request.path != QLatin1String(kPath))
        return std::pair{404, QStringLiteral("The embedded backend has no WebSocket at ") + request.path +
                                  QStringLiteral(".")};
    if (request.method != "GET")
        return std::pair{405, QStringLiteral("Open the device channel with GET.")};
    const Bearer bearer = m_check ? m_check(request.header("Authorization"))
                                  : Bearer{QString(), QStringLiteral("This backend checks no ID tokens.")};
    if (bearer.uid.isEmpty())
        return std::pair{401, bearer.refusal};
    return std::nullopt;
}

void DeviceChannelHub::adopt(QTcpSocket *socket) { m_server->handleConnection(socket); }

void DeviceChannelHub::onUpgraded() {
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
        socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
        // The token was checked before the upgrade; it is read again here for the
        // person it names (and a token that ran out in between is refused).
        const std::optional<QString> uid = uidOf(socket->request().rawHeader("Authorization"));
        if (!uid) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("sign in again"));
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        const quint64 id = m_nextLink++;
        Link link;
        link.socket = socket;
        link.uid = *uid;
        m_links.insert(id, link);
        connect(socket, &QWebSocket::textMessageReceived, this, [this, id](const QString &text) { onText(id, text); });
        // Queued: a close asked while frames are handled ends the link after them.
        connect(
            socket, &QWebSocket::disconnected, this, [this, id]() { onClosed(id); }, Qt::QueuedConnection);
        note(QStringLiteral("device channel opened"));
    }
}

void DeviceChannelHub::onClosed(quint64 linkId) {
    const auto found = m_links.find(linkId);
    if (found == m_links.end())
        return;
    const Link link = found.value();
    m_links.erase(found);
    if (link.socket)
        link.socket->deleteLater();
    // Requests this connection was serving get no answer now.
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it.value()->linkId == linkId) {
            const std::shared_ptr<Pending> call = it.value();
            it = m_pending.erase(it);
            call->done.complete(
                DeviceToolAnswer{false, {}, QStringLiteral("The device disconnected before it answered.")});
        } else {
            ++it;
        }
    }
    if (link.deviceId.isEmpty())
        return;
    note(QStringLiteral("device channel of ") + link.deviceId + QStringLiteral(" closed"));
    Q_EMIT deviceLeft(link.uid, link.deviceId);
    sendRoster(link.uid);
}

void DeviceChannelHub::onText(quint64 linkId, const QString &text) {
    const auto found = m_links.find(linkId);
    if (found == m_links.end())
        return;
    const std::optional<QVariantMap> decoded = json::decodeMap(text.toUtf8());
    if (!decoded)
        return;
    const QVariantMap frame = *decoded;
    const QString type = stringText(frame.value(QStringLiteral("type")));
    if (type == QLatin1String("register")) {
        handleRegister(linkId, frame);
        return;
    }
    Link &link = found.value();
    // Nothing but "register" counts before the device said who it is.
    if (link.deviceId.isEmpty())
        return;
    const QString uid = link.uid;
    const QString deviceId = link.deviceId;

    if (type == QLatin1String("capabilities_changed")) {
        const QVariantMap before = link.entry;
        applyOffer(link.entry, frame);
        if (link.entry != before)
            sendRoster(uid);
    } else if (type == QLatin1String("user_activity")) {
        QVariantMap facts = mapOf(frame.value(QStringLiteral("facts")));
        const QVariant idle = frame.value(QStringLiteral("idle_s"));
        if (isWholeNumber(idle))
            facts.insert(QStringLiteral("idleS"), idle);
        const bool changed = withoutIdle(facts) != withoutIdle(mapOf(link.entry.value(QStringLiteral("facts"))));
        link.entry.insert(QStringLiteral("facts"), facts);
        if (changed)
            sendRoster(uid);
    } else if (type == QLatin1String("set_target")) {
        const QString target = stringText(frame.value(QStringLiteral("device"))).trimmed();
        if (!target.isEmpty() && m_targets.value(uid) != target) {
            m_targets.insert(uid, target);
            sendRoster(uid);
        }
    } else if (type == QLatin1String("tool_progress") || type == QLatin1String("tool_response")) {
        const QString requestId = stringText(frame.value(QStringLiteral("request_id")));
        const std::shared_ptr<Pending> call = m_pending.value(requestId);
        // Only the connection the request went to may answer it.
        if (call && call->linkId == linkId) {
            if (type == QLatin1String("tool_progress")) {
                if (call->onProgress) {
                    QVariantMap report = frame;
                    report.remove(QStringLiteral("type"));
                    report.remove(QStringLiteral("request_id"));
                    call->onProgress(report);
                }
            } else {
                m_pending.remove(requestId);
                DeviceToolAnswer answer;
                answer.ok = frame.value(QStringLiteral("ok")).typeId() == QMetaType::Bool &&
                            frame.value(QStringLiteral("ok")).toBool();
                if (answer.ok) {
                    answer.result = mapOf(frame.value(QStringLiteral("result")));
                } else {
                    answer.error = stringText(frame.value(QStringLiteral("error")));
                    if (answer.error.isEmpty())
                        answer.error = QStringLiteral("The device did not say why the tool failed.");
                }
                call->done.complete(answer);
            }
        }
    }
    Q_EMIT frameReceived(uid, deviceId, frame);
}

void DeviceChannelHub::handleRegister(quint64 linkId, const QVariantMap &frame) {
    const auto found = m_links.find(linkId);
    if (found == m_links.end())
        return;
    Link &link = found.value();
    QWebSocket *socket = link.socket;
    const QVariantMap device = mapOf(frame.value(QStringLiteral("device")));
    const QString deviceId = stringText(device.value(QStringLiteral("id"))).trimmed();
    QString refusal;
    if (stringText(frame.value(QStringLiteral("uid"))) != link.uid)
        refusal = QStringLiteral("register names another person than the ID token");
    else if (deviceId.isEmpty())
        refusal = QStringLiteral("register needs a device id");
    else if (!link.deviceId.isEmpty() && link.deviceId != deviceId)
        refusal = QStringLiteral("one connection serves one device");
    if (!refusal.isEmpty()) {
        note(QStringLiteral("device channel refused: ") + refusal);
        if (socket)
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, refusal);
        return;
    }

    // An older connection of the same device (one that dropped without a close) gives
    // way to this one.
    for (auto it = m_links.begin(); it != m_links.end(); ++it) {
        if (it.key() != linkId && it->uid == link.uid && it->deviceId == deviceId && it->socket) {
            it->deviceId.clear();
            it->socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("replaced by a newer connection"));
        }
    }

    QVariantMap entry;
    entry.insert(QStringLiteral("id"), deviceId);
    for (const char *key : {"name", "platform", "form", "machineId", "version"}) {
        const QString value = stringText(device.value(QString::fromLatin1(key)));
        if (!value.isEmpty())
            entry.insert(QString::fromLatin1(key), value);
    }
    entry.insert(QStringLiteral("facts"), mapOf(device.value(QStringLiteral("facts"))));
    applyOffer(entry, frame);
    const bool first = link.deviceId.isEmpty();
    link.deviceId = deviceId;
    link.entry = entry;
    if (first)
        link.registeredSeq = m_nextRegistration++;
    note(QStringLiteral("device ") + deviceId + QStringLiteral(" registered"));
    Q_EMIT deviceRegistered(link.uid, deviceId);
    sendRoster(m_links.value(linkId).uid);
}

QVariantList DeviceChannelHub::roster(const QString &uid) const {
    QList<const Link *> devices;
    for (const Link &link : m_links) {
        if (link.uid == uid && !link.deviceId.isEmpty())
            devices.append(&link);
    }
    std::sort(devices.begin(), devices.end(),
              [](const Link *a, const Link *b) { return a->registeredSeq < b->registeredSeq; });
    // The chosen computer is the target while it is connected; without a choice (or
    // while the chosen one is away) the oldest registration is.
    QString target = m_targets.value(uid);
    const bool chosenHere =
        std::any_of(devices.begin(), devices.end(), [&](const Link *link) { return link->deviceId == target; });
    if (!chosenHere)
        target = devices.isEmpty() ? QString() : devices.first()->deviceId;

    QVariantList out;
    for (const Link *link : devices) {
        QVariantMap entry = link->entry;
        const bool inUse = entry.take(QStringLiteral("screenInUse")).toBool();
        if (inUse) {
            QVariantMap facts = mapOf(entry.value(QStringLiteral("facts")));
            facts.insert(QStringLiteral("inUse"), true);
            entry.insert(QStringLiteral("facts"), facts);
        }
        const bool isTarget = link->deviceId == target;
        entry.insert(QStringLiteral("target"), isTarget);
        entry.insert(QStringLiteral("best_for"),
                     isTarget ? QVariantList{QStringLiteral("turn"), QStringLiteral("render")} : QVariantList());
        out.append(entry);
    }
    return out;
}

bool DeviceChannelHub::isConnected(const QString &uid, const QString &deviceId) const {
    return std::any_of(m_links.begin(), m_links.end(), [&](const Link &link) {
        return link.uid == uid && link.deviceId == deviceId && link.socket &&
               link.socket->state() == QAbstractSocket::ConnectedState;
    });
}

void DeviceChannelHub::sendRoster(const QString &uid) {
    const QVariantMap frame{{QStringLiteral("type"), QStringLiteral("devices")},
                            {QStringLiteral("devices"), roster(uid)}};
    for (const Link &link : std::as_const(m_links)) {
        if (link.uid == uid && !link.deviceId.isEmpty())
            send(link.socket, frame);
    }
}

void DeviceChannelHub::send(QWebSocket *socket, const QVariantMap &frame) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->sendTextMessage(QString::fromUtf8(json::encode(frame)));
    socket->flush();
}

DeviceChannelHub::Link *DeviceChannelHub::linkOf(const QString &uid, const QString &deviceId) {
    for (Link &link : m_links) {
        if (link.uid == uid && link.deviceId == deviceId && link.socket &&
            link.socket->state() == QAbstractSocket::ConnectedState)
            return &link;
    }
    return nullptr;
}

bool DeviceChannelHub::sendAgentControl(const QString &uid, const QString &deviceId, const QVariantMap &control) {
    Link *link = linkOf(uid, deviceId);
    if (!link)
        return false;
    QVariantMap frame = control;
    frame.insert(QStringLiteral("type"), QStringLiteral("agent_control"));
    frame.insert(QStringLiteral("request_id"), QStringLiteral("srv_") + QString::number(m_nextRequest++));
    send(link->socket, frame);
    return true;
}

bool DeviceChannelHub::sendFrame(const QString &uid, const QString &deviceId, const QVariantMap &frame) {
    Link *link = linkOf(uid, deviceId);
    if (!link)
        return false;
    send(link->socket, frame);
    return true;
}

int DeviceChannelHub::sendToPerson(const QString &uid, const QVariantMap &frame) {
    int sent = 0;
    for (const Link &link : std::as_const(m_links)) {
        if (link.uid == uid && !link.deviceId.isEmpty() && link.socket &&
            link.socket->state() == QAbstractSocket::ConnectedState) {
            send(link.socket, frame);
            ++sent;
        }
    }
    return sent;
}

QCoro::Task<DeviceToolAnswer> DeviceChannelHub::requestTool(QString uid, QString deviceId, DeviceToolCall call) {
    Link *link = linkOf(uid, deviceId);
    if (!link)
        co_return DeviceToolAnswer{
            false, {}, QStringLiteral("The device ") + deviceId + QStringLiteral(" is not connected.")};
    const QString requestId = QStringLiteral("srv_") + QString::number(m_nextRequest++);
    auto pending = std::make_shared<Pending>();
    for (auto it = m_links.cbegin(); it != m_links.cend(); ++it) {
        if (&it.value() == link)
            pending->linkId = it.key();
    }
    pending->onProgress = std::move(call.onProgress);
    m_pending.insert(requestId, pending);

    QVariantMap frame{{QStringLiteral("type"), QStringLiteral("tool_request")},
                      {QStringLiteral("request_id"), requestId},
                      {QStringLiteral("tool"), call.tool},
                      {QStringLiteral("args"), call.args}};
    if (!call.agentId.isEmpty())
        frame.insert(QStringLiteral("agent_id"), call.agentId);
    send(link->socket, frame);

    const qint64 seconds = call.timeoutMs / 1000;
    Completer<DeviceToolAnswer> done = pending->done;
    std::function<void()> giveUp = [done, seconds]() mutable {
        done.complete(DeviceToolAnswer{false,
                                       {},
                                       QStringLiteral("The device did not answer within ") + QString::number(seconds) +
                                           QStringLiteral(" s.")});
    };
    const Clock::TimerId deadline = Clock::instance().schedule(call.timeoutMs, std::move(giveUp));
    const QPointer<DeviceChannelHub> self(this);
    const DeviceToolAnswer answer = co_await done;
    Clock::instance().cancel(deadline);
    if (self)
        m_pending.remove(requestId);
    co_return answer;
}

} // namespace qm::platform
