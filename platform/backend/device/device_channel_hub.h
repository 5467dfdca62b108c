#pragma once
// The device channel of the embedded main backend: the WebSocket "/ws/device-channel"
// on the backend's own loopback port, so that a computer without a remote backend
// registers, gets its roster and serves tool requests just as it would elsewhere.
//
// The upgrade request must carry "Authorization: Bearer <ID token>" with a valid token
// of the embedded sign-in; anything else is answered 401 before any WebSocket exists.
// The person is the token's user: a "register" frame naming another uid, or without a
// device id, closes the connection (1008).
//
// Frames from a device:
//   register              kept as the device's roster entry; answered with the roster
//                         ("devices"), which acknowledges the registration
//   capabilities_changed  the entry's capabilities, services, apps and skills replaced;
//                         the roster is sent again when the entry changed
//   user_activity         the entry's facts replaced; the roster is sent again when a
//                         fact other than the idle time changed
//   set_target            the person's target computer; the roster is sent again
//   tool_progress,        matched to a tool request sent on the same connection (an
//   tool_response         answer for a request sent elsewhere is ignored)
//   anything else         accepted and dropped
// Each registered device of a person gets the person's whole roster whenever it
// changes; a device that registers again on a new connection replaces the older one.
//
// requestTool sends a "tool_request" to one connected device and gives its
// "tool_response" (progress reports go to the caller as they arrive).

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace qm::platform {

struct HttpRequest;

// What a device answered to a tool request: ok with its result, or the error text
// (the device's, or why no answer came).
struct DeviceToolAnswer {
    bool ok = false;
    QVariantMap result;
    QString error;
};

struct DeviceToolCall {
    QString tool;
    QVariantMap args;
    // "agent_id" of the request: the agent on whose behalf the device runs the tool.
    QString agentId;
    // How long the device has to answer; a device tool may wait on the person.
    qint64 timeoutMs = 20 * 60 * 1000;
    std::function<void(const QVariantMap &report)> onProgress;
};

class DeviceChannelHub : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kPath = "/ws/device-channel";
    // The largest frame a device may send (a tool answer with a thumbnail is far smaller).
    static constexpr quint64 kMaxMessageBytes = 16ULL * 1024 * 1024;

    // What the check of an upgrade's Authorization header found: the person its ID
    // token names, or (uid empty) why it is refused.
    struct Bearer {
        QString uid;
        QString refusal;
    };
    using BearerCheck = std::function<Bearer(const QByteArray &authorization)>;

    // check reads the ID token of each upgrade request (the backend's own check).
    explicit DeviceChannelHub(BearerCheck check, QObject *parent = nullptr);
    ~DeviceChannelHub() override;

    // For an upgrade request: why it is refused (status and message), or nothing when
    // the socket may be handed over with adopt().
    std::optional<std::pair<int, QString>> refusalOf(const HttpRequest &request) const;
    // Takes a socket whose upgrade request (still unread in it) passed refusalOf.
    void adopt(QTcpSocket *socket);

    // The person's roster as the "devices" frame carries it, oldest registration first.
    QVariantList roster(const QString &uid) const;
    // Open connections, registered or not.
    int connectionCount() const { return static_cast<int>(m_links.size()); }
    bool isConnected(const QString &uid, const QString &deviceId) const;

    // Sends a tool request to the device's open connection and waits for its answer;
    // ok false with the reason when the device is not connected, the connection ends
    // first or the time runs out.
    QCoro::Task<DeviceToolAnswer> requestTool(QString uid, QString deviceId, DeviceToolCall call);
    // Sends an "agent_control" frame (a new request id, then the control's entries) to
    // the device's open connection without waiting for its answer; false when the
    // device is not connected.
    bool sendAgentControl(const QString &uid, const QString &deviceId, const QVariantMap &control);
    // Sends a frame as it is to the device's open connection; false when it is not
    // connected. sendToPerson sends it to every registered device of the person and
    // gives how many it went to.
    bool sendFrame(const QString &uid, const QString &deviceId, const QVariantMap &frame);
    int sendToPerson(const QString &uid, const QVariantMap &frame);

Q_SIGNALS:
    void deviceRegistered(const QString &uid, const QString &deviceId);
    void deviceLeft(const QString &uid, const QString &deviceId);
    // Every frame a registered device sends, after it was handled.
    void frameReceived(const QString &uid, const QString &deviceId, const QVariantMap &frame);

private:
    struct Link {
        QPointer<QWebSocket> socket;
        QString uid;
        QString deviceId; // empty until "register"
        quint64 registeredSeq = 0;
        QVariantMap entry; // the roster entry, without "target" and "best_for"
    };
    struct Pending;

    void onUpgraded();
    void onText(quint64 linkId, const QString &text);
    void onClosed(quint64 linkId);
    void handleRegister(quint64 linkId, const QVariantMap &frame);
    void sendRoster(const QString &uid);
    void send(QWebSocket *socket, const QVariantMap &frame);
    Link *linkOf(const QString &uid, const QString &deviceId);
    std::optional<QString> uidOf(const QByteArray &authorization) const;

    BearerCheck m_check;
    QWebSocketServer *m_server = nullptr;
    QHash<quint64, Link> m_links;
    quint64 m_nextLink = 1;
    quint64 m_nextRegistration = 1;
    quint64 m_nextRequest = 1;
    // Per person: the device id of the chosen target computer.
    QHash<QString, QString> m_targets;
    QHash<QString, std::shared_ptr<Pending>> m_pending;
};

} // namespace qm::platform
