#pragma once
// The person's computers whose screen can be viewed from here (cloud Android
// instances and desktop screens, as the device mesh reports them through the backend's
// "list_devices" tool), and the four signalling calls of a remote screen session:
// capture sources, open (the host answers with a WebRTC offer), the viewer's answer,
// close. Every call is a server tool call made for the person; the signalling calls
// are routed to the device that hosts the computer, which answers them.
//
// This roster differs from DevicePresence's: that one is the device channel's list of
// devices with their host facts, this one the backend's list of screens per device.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class WebClient;

// One computer with a screen on one of the person's devices.
struct CloudComputer {
    QString deviceName; // the hosting device's name; never empty
    QString id;         // the hosting device's id
    QStringList ids;    // the device's other ids
    QString kind;       // "android.instance" or "desktop.screen"
    QString name;       // the computer's own name
    QString state = QStringLiteral("unknown");
    std::optional<qint64> cpus;
    std::optional<qint64> ram; // GB
    std::optional<qint64> width;
    std::optional<qint64> height;
    bool inUse = false; // a screen session is live

    // The id when there is one, else the device's name: every signalling call is
    // routed with it.
    QString deviceSelector() const { return id.isEmpty() ? deviceName : id; }
    bool running() const { return state == QLatin1String("running"); }
    // Whether a selector names the hosting device; never for an empty selector.
    bool runs(const QString &selector) const;
    // "4 vCPU · 16 GB · 1920×1080", of the parts that are known.
    QString spec() const;
    // The record as a map for the screens.
    QVariantMap toMap() const;

    // One computer from a device entry and one of its capabilities.
    static CloudComputer from(const QVariantMap &device, const QVariantMap &capability);
    bool operator==(const CloudComputer &) const = default;
};

// One capture source of a computer: a whole screen or a window.
struct ScreenSource {
    QString id;
    QString label;
    QString type = QStringLiteral("screen");
    std::optional<qint64> left;
    std::optional<qint64> top;
    std::optional<qint64> width;
    std::optional<qint64> height;
    bool primary = false;

    bool isScreen() const { return type == QLatin1String("screen"); }
    static ScreenSource fromJson(const QVariantMap &map);
};

// The host's answer to an open request.
struct ScreenOffer {
    QString sessionId;
    QString offer; // SDP
    qint64 width = 0;
    qint64 height = 0;
    QVariantList iceServers; // maps as the peer connection takes them
    QString iceTransportPolicy = QStringLiteral("all");
};

// A refusal of the host (open, answer).
class ScreenSessionError : public std::runtime_error {
public:
    explicit ScreenSessionError(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

class CloudComputers : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList computers READ computerMaps NOTIFY computersChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    static constexpr qint64 kThrottleMs = 15'000;
    static constexpr qint64 kBitrate = 4'000'000;
    // Used when the host names no ICE servers.
    static constexpr const char *kDefaultStunServer = "stun:stun.l.google.com:19302";

    static CloudComputers &instance();

    const QList<CloudComputer> &computers() const { return m_computers; }
    QVariantList computerMaps() const;
    bool loading() const { return m_loading; }
    // The last refresh failure; empty when the last refresh succeeded or none failed.
    QString error() const { return m_error.value_or(QString()); }
    bool hasError() const { return m_error.has_value(); }

    // Reads the roster again, unless an unforced call comes within 15 s of the last
    // successful one or a refresh is running. Never fails.
    QCoro::Task<void> refresh(bool force = false);
    // The computer's capture sources; empty on any failure.
    QCoro::Task<QList<ScreenSource>> screenSources(CloudComputer computer);
    // Opens a session; throws ScreenSessionError when the host refuses.
    QCoro::Task<ScreenOffer> screenOpen(CloudComputer computer, int maxSize, int fps = 30,
                                        std::optional<QString> sourceId = std::nullopt);
    // Sends the viewer's answer; throws ScreenSessionError when the host refuses.
    QCoro::Task<void> screenAnswer(CloudComputer computer, QString sessionId, QString answer);
    // Closes a session; never fails.
    QCoro::Task<void> screenClose(CloudComputer computer, QString sessionId);

    // The device list inside a tool answer ("devices", else under "data" or "result",
    // at most five maps deep).
    static QVariantList rosterOf(const QVariantMap &answer);
    // The whole-number rule of the roster: an integer as it is, else its text parsed as
    // a whole decimal number; none otherwise.
    static std::optional<qint64> intOf(const QVariant &value);

    // Tests: a different maker of the person's web client; nullptr restores it.
    using ClientMaker = std::function<std::unique_ptr<WebClient>()>;
    static void setClientMaker(ClientMaker maker);
    // Tests: empties the roster and the throttle.
    void resetForTests();

Q_SIGNALS:
    void computersChanged();
    void loadingChanged();
    void errorChanged();

private:
    CloudComputers() = default;
    static std::unique_ptr<WebClient> newClient();
    void setLoading(bool loading);
    void setError(std::optional<QString> error);

    QList<CloudComputer> m_computers;
    bool m_loading = false;
    std::optional<QString> m_error;
    std::optional<qint64> m_lastRefresh; // monotonic clock
};

} // namespace qm
