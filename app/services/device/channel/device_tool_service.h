#pragma once
// The device channel client: while a person is signed in, this computer keeps one
// WebSocket to the backend's `/ws/device-channel` (with "Authorization: Bearer" and
// the person's ID token). Over it the computer registers itself (identity,
// capabilities, services, tool-server apps, skills, host facts), reports the person's
// activity every 60 s and at once when the power source changes (looked for every 5 s,
// on a computer that has a mains or battery entry to switch), announces changes of
// what it offers (750 ms after the last of a burst, only when something differs),
// receives the roster, notifications and companion frames, and serves tool requests
// and agent-control requests from the agent and the person's other devices.
//
// A dropped connection or a failed attempt marks the device offline, empties the
// roster and tries again after 1 s, 2 s, 4 s, 8 s, 16 s and then every 30 s; a
// successful connection resets the wait to 1 s. No socket is open while a retry
// waits. dispose() (sign-out) ends the client for good and clears the online state,
// the roster and the connection at once.
//
// Every tool request that can be addressed (a text "request_id") is answered with
// exactly one "tool_response": a malformed request and a dispatcher that fails are
// answered with ok false and the reason. All timers run on the process clock.

#include "services/device/device_tools.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QWebSocket;

namespace qm {

class Timer;

class DeviceToolService : public QObject, public std::enable_shared_from_this<DeviceToolService> {
    Q_OBJECT
public:
    static constexpr const char *kChannelUrlEnvVar = "QUILLMERE_DEVICE_CHANNEL_URL";
    static constexpr const char *kChannelPath = "/ws/device-channel";
    static constexpr qint64 kFirstBackoffMs = 1000;
    static constexpr qint64 kMaxBackoffMs = 30000;
    static constexpr qint64 kReportEveryMs = 60000;
    static constexpr qint64 kPowerCheckEveryMs = 5000;
    static constexpr qint64 kReannounceAfterMs = 750;
    // An attempt whose handshake has not finished by then is given up (and retried).
    static constexpr qint64 kConnectTimeoutMs = 20000;

    // Where "notification" frames go: the desktop notification service installs it.
    using NotificationHandler = std::function<QCoro::Task<void>(QVariantMap frame)>;
    // How a tool request is run: (tool, args, progress, agent id) -> result. By default
    // the dispatcher's execute with remote set.
    using Dispatch = std::function<QCoro::Task<DeviceToolResult>(
        QString tool, QVariantMap args, DeviceToolProgress onProgress, std::optional<QString> agentId)>;

    // Made around the dispatcher that serves its tool requests. The address is fixed
    // here: QUILLMERE_DEVICE_CHANNEL_URL when set, else derived from the main backend.
    static std::shared_ptr<DeviceToolService> create(std::shared_ptr<DeviceTools> tools);
    ~DeviceToolService() override;

    // The client whose channel is open now (set when its socket is ready, before
    // "register"; cleared when that connection ends); null when none.
    static DeviceToolService *connected();
    // The backend address trimmed, without trailing "/", "https://" as "wss://" and
    // "http://" as "ws://", followed by "/ws/device-channel".
    static QString channelUrlFor(const QString &backendUrl);
    QString channelUrl() const { return m_url; }

    static void setNotificationHandler(NotificationHandler handler);
    // Runs tool requests through dispatch instead of the dispatcher (tests that need a
    // tool which answers, reports progress or fails); nullptr restores the dispatcher.
    void setDispatch(Dispatch dispatch) { m_dispatch = std::move(dispatch); }

    // One attempt and, when it fails, the reconnect schedule. Nothing once disposed.
    QCoro::Task<void> start();
    // One attempt; throws when it fails (the caller drops the channel).
    QCoro::Task<void> connect();
    // Ends the client for good: timers, listeners and the socket go; this computer is
    // marked offline with an empty roster.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // Sends one frame; false when there is no open socket or the frame was not
    // written whole.
    bool sendFrame(const QVariantMap &frame);

    // The "device" object of "register": the identity, with "facts" when not empty.
    static QVariantMap registerDevice(const QVariantMap &facts);
    // {"type": "user_activity", "idle_s" when known, "facts" when not empty}.
    static QVariantMap activityFrame(const QVariantMap &facts, std::optional<qint64> idleSeconds);
    // {"capabilities", "services", "apps", "skills"} as "register" and
    // "capabilities_changed" carry them.
    QCoro::Task<QVariantMap> announcement();

    // Handles one incoming text frame (as its own task; frames are not serialised).
    void handleText(const QString &text);

    // The wait before the next reconnect attempt.
    qint64 backoffMs() const;
    bool isRegistered() const { return m_registered; }
    // Tool requests being served now.
    int requestsInFlight() const { return static_cast<int>(m_inFlight.size()); }
    // Whether the 5 s power check runs: only on a computer whose power source can
    // switch, while the reports run.
    bool watchingPowerSource() const;

Q_SIGNALS:
    // "register" was sent on a new connection.
    void registered();
    // The connection (or an attempt) ended; a retry follows unless disposed.
    void disconnected();

private:
    DeviceToolService(std::shared_ptr<DeviceTools> tools, QString url);

    QCoro::Task<void> attempt();
    QCoro::Task<void> handleFrame(QString text);
    QCoro::Task<void> handleToolRequest(QVariantMap frame);
    QCoro::Task<void> handleAgentControl(QVariantMap frame);
    QCoro::Task<void> report();
    QCoro::Task<void> reannounce();
    QCoro::Task<QVariantList> appsFor(QStringList capabilities);
    QCoro::Task<QVariantList> skillsFor(QStringList capabilities);
    QCoro::Task<QVariantList> serviceManifest(QVariantMap device);

    void startReports();
    void stopReports();
    // Runs the power check while the reports run and the power source can switch.
    void followPowerSource();
    void attachListeners();
    void scheduleReannounce();
    void dropChannel(bool graceful);
    // The end of connection generation's channel (or attempt): offline, roster
    // emptied, the next attempt scheduled.
    void connectionEnded(quint64 generation);

    std::shared_ptr<DeviceTools> m_tools;
    Dispatch m_dispatch;
    QString m_url;
    QPointer<QWebSocket> m_socket;
    quint64 m_generation = 0;
    quint64 m_endedGeneration = 0;
    bool m_disposed = false;
    bool m_registered = false;
    // Connections that ended since the last registration: the back-off grows with them.
    int m_endedSinceRegistered = 0;
    bool m_reportInFlight = false;
    std::optional<QString> m_lastAnnouncement;
    bool m_listenersAttached = false;
    QList<QMetaObject::Connection> m_listeners;
    QSet<QString> m_inFlight;
    Timer *m_reportTimer = nullptr;
    Timer *m_powerTimer = nullptr;
    Timer *m_reannounceTimer = nullptr;
    Timer *m_retryTimer = nullptr;
};

} // namespace qm
