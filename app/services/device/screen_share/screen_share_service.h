#pragma once
// Sharing this computer's screen with another of the person's devices, and taking its
// input: the capture sources (X11 monitors and windows), a share (a WebRTC offer of the
// captured screen or window with the data channels "control" and, on request,
// "motion"), the viewer's answer and closing; the input protocol on those channels
// (pointer, wheel, keys, chords, text, clipboard text and pictures); statistics every
// 2 s; the clipboard watch; and whether a share is open now (the device channel
// reports it, the banner shows it). One share at a time: opening one closes the others
// with "bye" "replaced". The self-test that QUILLMERE_SCREENSHARE_SELFTEST "1" asks for
// at start-up lives here too.

#include "services/device/screen_share/remote_protocol.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class Timer;

// The published share.
struct RemoteSession {
    QString id;
    QString source;
    QDateTime startedAt;
};

class ScreenShareService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kConnectTimeoutMs = 45'000;
    static constexpr qint64 kGraceMs = 12'000;
    static constexpr qint64 kIdleCheckMs = 60'000;
    static constexpr qint64 kIdleLimitMs = 30 * 60'000;
    static constexpr qint64 kFirstSampleMs = 800;
    static constexpr qint64 kStatsMs = 2000;
    static constexpr qint64 kFocusProbeMs = 220;
    static constexpr qint64 kClipWatchMs = 500;
    static constexpr qint64 kGatherMs = 4000;
    static constexpr qint64 kIceCacheMs = 30 * 60'000;
    static constexpr qint64 kIceFetchMs = 10'000;
    static constexpr qint64 kByePauseMs = 150;
    static constexpr int kRelayKbps = 4000;
    static constexpr int kDirectKbps = 8000;
    static constexpr qint64 kPaceBytes = 1024 * 1024;
    static constexpr qint64 kPaceCheckMs = 15;
    static constexpr int kPaceChecks = 400;

    static ScreenShareService &instance();

    // The device tools' entry points.
    static QCoro::Task<QVariantMap> open(int fps, std::optional<QString> sourceId, int maxSize = 1920);
    static QCoro::Task<QVariantList> sources();
    static QCoro::Task<void> answer(QString sessionId, QString answer);
    // Closes without telling the viewer (its own device tool asked).
    static QCoro::Task<void> close(QString sessionId);
    // Whether a share of this computer is open now.
    static bool hasCurrentShare();

    QCoro::Task<void> closeSession(QString sessionId, std::optional<QString> reason);
    QCoro::Task<void> closeAll();
    std::optional<RemoteSession> current() const { return m_current; }
    bool needsFullControl() const { return m_needsFullControl; }
    bool needsMacAccess() const { return m_needsMacAccess; }
    QStringList sessionIds() const { return m_order; }

    // The ICE servers a share uses: the backend's list (kept 30 minutes), else a
    // public STUN server.
    QCoro::Task<QVariantList> iceServersFor();
    static QVariantList fallbackIceServers();
    // Tests: a list taken as freshly fetched.
    void seedIceServers(const QVariantList &servers);

    // The encoder's scale-down for the longer native side under maxSize.
    static double downscaleFor(int longerSide, int maxSize);
    // The blocker text and the text sent to the viewer, for the banner.
    void clearNeedsFullControl();

    // Every message of "control" (reliable) and "motion" (unreliable) enters here.
    void onInput(const QString &sessionId, const QString &text, bool reliable = true);

    // Tests: a session without a peer connection whose "control" sends go to send.
    QString attachSessionForTests(std::function<void(const QString &)> send,
                                  std::function<std::optional<qint64>()> buffered = {});
    // Tests: what a session is holding back and its capabilities.
    int pendingFor(const QString &sessionId) const;
    QSet<QString> capsFor(const QString &sessionId) const;
    // The clipboard watch is running.
    bool watchingClipboard() const;

    // Prints what the geometry self-test finds, each line beginning
    // "[screenshare-selftest] ".
    static QCoro::Task<void> selfTest();

Q_SIGNALS:
    void currentChanged();
    void needsChanged();

private:
    ScreenShareService();
    struct Session;
    using SessionPtr = std::shared_ptr<Session>;
    bool live(const SessionPtr &s) const;
    SessionPtr find(const QString &id) const;
    void registerSession(const SessionPtr &s);
    QCoro::Task<QVariantMap> openShare(int fps, std::optional<QString> sourceId, int maxSize);
    void sendTo(const SessionPtr &s, const QVariantMap &message);
    void sayHello(const SessionPtr &s);
    void onViewerHello(const SessionPtr &s, const QVariantMap &message);
    void openMotion(const SessionPtr &s);
    void onConnectionState(const SessionPtr &s, const QString &state);
    void startStats(const SessionPtr &s);
    QCoro::Task<void> sampleStats(SessionPtr s);
    void tune(const SessionPtr &s);
    void apply(const SessionPtr &s, const QVariantMap &message);
    void afterBusy(const SessionPtr &s);
    void reportBlocker(const SessionPtr &s);
    void probeFocusSoon(const SessionPtr &s);
    QCoro::Task<void> probeFocus(SessionPtr s);
    QCoro::Task<void> applyClip(SessionPtr s, QVariantMap message);
    QCoro::Task<void> applyClipImage(SessionPtr s, QByteArray png, QVariant paste);
    void watchClipboard();
    void stopClipboardWatchIfUnused();
    QCoro::Task<void> checkClipboard();
    QCoro::Task<void> sendChunks(SessionPtr s, QList<QVariantMap> messages);
    void setCurrent(std::optional<RemoteSession> session);

    QHash<QString, SessionPtr> m_sessions;
    QStringList m_order;
    std::optional<RemoteSession> m_current;
    bool m_needsFullControl = false;
    bool m_needsMacAccess = false;
    Timer *m_clipTimer = nullptr;
    qint64 m_clipSeq = 0;
    qint64 m_clipCounter = 0;
    std::optional<QString> m_lastClipText;
    std::optional<QString> m_lastClipImageHash;
    bool m_clipBusy = false;
    std::optional<QVariantList> m_iceServers;
    qint64 m_iceServersAt = 0;
};

// A full loopback session per screen, acting as the viewer inside this process;
// QUILLMERE_SCREENSHARE_SELFTEST "3" asks for it. Prints "[loopback-selftest] " lines.
class ScreenShareLoopbackTest {
public:
    static bool requested();
    static QCoro::Task<void> run();
    // One screen source; whether it passed.
    static QCoro::Task<bool> testOne(QVariantMap source);
};

} // namespace qm
