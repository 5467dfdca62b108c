#pragma once
// The remote screen page's state and the session behind it: the screen asked of the
// host through the screen signalling (CloudComputers), the WebRTC peer connection in
// which this page answers the host's offer (at most 6 s of ICE gathering, no trickle),
// the host's "control" and "motion" channels, drops retried twice (0.7 s, 1.4 s), an
// 8 s grace while disconnected, pauses after 20 minutes without input or 60 s hidden,
// and the teardown when the page closes. The host's messages (hello, stats, clipboard,
// notices, bye), the 2 s statistics probe and the frame's shape; and the input side:
// the send path (numbering, moves on "motion", holding during a paste), keys, pastes,
// pointer, wheel and touch. CloudScreenPage.qml draws it.

#include "features/cloud/input/remote_input_rules.h"
#include "features/cloud/input/remote_touch_layer.h"
#include "features/cloud/input/remote_typing.h"
#include "platform/remote/viewer_peer.h"
#include "services/device/screen_share/remote_protocol.h"
#include "services/local/computers/cloud_computers.h"
#include "services/local/dictation/dictation_session.h"
#include "services/loops/trailing_throttle.h"

#include <QByteArray>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class DictationToggle;
class Timer;

// What the page reaches outside itself; each default goes to the real service.
struct CloudScreenHooks {
    std::function<QCoro::Task<ScreenOffer>(CloudComputer, int maxSize, std::optional<QString> sourceId)> open;
    std::function<QCoro::Task<void>(CloudComputer, QString sessionId, QString sdp)> answer;
    std::function<QCoro::Task<void>(CloudComputer, QString sessionId)> close;
    std::function<QCoro::Task<QList<ScreenSource>>(CloudComputer)> sources;
    ViewerPeerMaker makePeer;
    std::function<std::optional<QString>()> readClipboardText;
    std::function<void(const QString &)> writeClipboardText;
    std::function<QCoro::Task<std::optional<QByteArray>>()> readClipboardPng;
    std::function<QCoro::Task<bool>(QByteArray)> writeClipboardPng;
    // The person's name for a computer: its nickname, else its name.
    std::function<QString(const QString &owner, const QString &name)> displayName;
    std::function<void(const QString &text, int seconds)> toast;
    // The window's full screen, given by the desktop frame: its chrome hidden while a
    // page holds full screen, the window switched (throws when it cannot be), and the
    // window's full-screen flag followed.
    std::function<void(bool on)> pageFullScreen;
    std::function<QCoro::Task<void>(bool on)> windowFullScreen;
    std::function<void(QObject *context, std::function<void(bool fullScreen)> changed)> watchFullScreen;

    static CloudScreenHooks defaults();
    // The desktop frame's window hooks for the pages made after this (empty functions
    // leave full screen to nothing).
    struct Window {
        std::function<void(bool)> pageFullScreen;
        std::function<QCoro::Task<void>(bool)> windowFullScreen;
        std::function<void(QObject *, std::function<void(bool)>)> watchFullScreen;
    };
    static void setWindow(Window window);
};

class CloudScreenPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the remote screen page")

    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(bool live READ live NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool retrying READ retrying NOTIFY changed)
    Q_PROPERTY(bool ended READ ended NOTIFY changed)
    Q_PROPERTY(bool connecting READ connecting NOTIFY changed)
    Q_PROPERTY(QString panelTitle READ panelTitle NOTIFY changed)
    Q_PROPERTY(QString panelSubtitle READ panelSubtitle NOTIFY changed)
    Q_PROPERTY(int frameWidth READ frameWidth NOTIFY changed)
    Q_PROPERTY(int frameHeight READ frameHeight NOTIFY changed)
    Q_PROPERTY(bool canChooseSource READ canChooseSource NOTIFY changed)
    Q_PROPERTY(QVariantList sources READ sourceMaps NOTIFY changed)
    Q_PROPERTY(QString sourceId READ sourceId NOTIFY changed)
    Q_PROPERTY(bool immersive READ immersive NOTIFY changed)
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY changed)
    Q_PROPERTY(double zoom READ zoom NOTIFY changed)
    Q_PROPERTY(double cursorX READ cursorX NOTIFY changed)
    Q_PROPERTY(double cursorY READ cursorY NOTIFY changed)
    Q_PROPERTY(QString accent READ accent NOTIFY accentChanged)
    // Speaking to the computer: the pill shows while speaking; its words (or the
    // placeholder while there are none) and whether they are words.
    Q_PROPERTY(bool speaking READ speaking NOTIFY changed)
    Q_PROPERTY(bool speechFinishing READ speechFinishing NOTIFY changed)
    Q_PROPERTY(bool micListening READ micListening NOTIFY changed)
    Q_PROPERTY(QString speechLine READ speechLine NOTIFY changed)
    Q_PROPERTY(bool speechHasWords READ speechHasWords NOTIFY changed)
    Q_PROPERTY(QString speakLabel READ speakLabel NOTIFY changed)

public:
    static constexpr qint64 kGatherMs = 6000;
    static constexpr qint64 kGraceMs = 8000;
    static constexpr qint64 kRetryStepMs = 700;
    static constexpr int kAutoRetries = 2;
    static constexpr qint64 kIdleCheckMs = 60'000;
    static constexpr qint64 kIdleLimitUs = 1'200'000'000;
    static constexpr qint64 kBackgroundMs = 60'000;
    static constexpr qint64 kStatsMs = 2000;
    // A desktop's screen (as against an Android instance), which is asked for a larger frame.
    static bool isDesktopHost(const CloudComputer &computer);
    static constexpr qint64 kCloseWaitMs = 6000;
    static constexpr qint64 kRendererDisposeMs = 250;
    static constexpr qint64 kNoticeRepeatUs = 15'000'000;
    static constexpr qint64 kControlsHideMs = 3000;
    static constexpr qint64 kPaceBytes = 1024 * 1024;
    static constexpr qint64 kPaceCheckMs = 15;
    static constexpr int kPaceChecks = 400;
    static constexpr qsizetype kPictureLimit = 10 * 1024 * 1024;
    static constexpr qsizetype kPictureNotice = 2 * 1024 * 1024;

    static constexpr const char *kView = "features/cloud/screen/CloudScreenPage.qml";

    CloudScreenPageModel(CloudComputer computer, CloudScreenHooks hooks = CloudScreenHooks::defaults(),
                         QObject *parent = nullptr);
    ~CloudScreenPageModel() override;

    // The hooks pages get when none are given (tests); an empty value restores the real ones.
    static void setDefaultHooksForTests(std::optional<CloudScreenHooks> hooks);
    static CloudScreenHooks currentDefaults();

    // When the page is first shown: the idle check, then the first connect.
    Q_INVOKABLE void start();
    // The page goes: everything is released and the host's session closed.
    Q_INVOKABLE void dispose();
    // "Reconnect".
    Q_INVOKABLE void reconnect();
    Q_INVOKABLE void chooseSource(const QString &id);
    // The application's state: "hidden", "paused", "resumed", "inactive", "detached".
    Q_INVOKABLE void onLifecycle(const QString &state);

    // Input from the view.
    // A key press or repeat; true when it was taken (it acts nowhere else here).
    Q_INVOKABLE bool key(int qtKey, const QString &text, int modifiers, bool repeat);
    // Mouse, pen and touchpad: kind "press", "move", "release", "hover", "cancel"; pointerId
    // the device's; buttons: Qt's bits now held (a release: those still down); point in the area.
    Q_INVOKABLE void pointer(const QString &kind, double x, double y, int buttons, int pointerId, int modifiers,
                             double areaWidth, double areaHeight);
    // Wheel and touchpad scrolling in pixels (positive right and down).
    Q_INVOKABLE void scrollPixels(double x, double y, double dx, double dy, int modifiers, double areaWidth,
                                  double areaHeight);
    // A wheel event: angles in eighths of a degree (120 a notch, positive up and left),
    // or pixels when the device reports them (positive up and left, as Qt gives them).
    Q_INVOKABLE void wheel(double x, double y, double angleX, double angleY, double pixelX, double pixelY,
                           int modifiers, double areaWidth, double areaHeight);
    // Touch points of the touch layer.
    Q_INVOKABLE void touch(const QString &kind, int id, double x, double y, double areaWidth, double areaHeight);
    Q_INVOKABLE void setImmersive(bool on);
    Q_INVOKABLE void wakeControls();
    Q_INVOKABLE void holdControls();
    Q_INVOKABLE void armControlHide();
    Q_INVOKABLE QVariantMap videoRect(double areaWidth, double areaHeight) const;
    Q_INVOKABLE QVariantMap zoomOffset(double width, double height) const;
    // The source picker's layout for a width: {"tiles": [{"id","label","x","y",
    // "width","height","primary","selected"}], "rows": [{"id","label","screen","selected"}],
    // "mapWidth", "mapHeight", "subtitle"}.
    Q_INVOKABLE QVariantMap sourceLayout(double width) const;

    // The speech button, and the pill's Cancel, Insert and Send.
    Q_INVOKABLE void toggleSpeak();
    Q_INVOKABLE void finishSpeech(bool pressEnter);
    Q_INVOKABLE void cancelSpeech();

    // The newest decoded picture (empty until one arrived) and a counter that grows
    // with every new one.
    QImage frame() const;
    quint64 frameSerial() const;

    // State, as the view and the tests read it.
    QString displayName() const { return m_displayName; }
    QString status() const { return m_status; }
    QString statusLine() const;
    bool live() const { return m_live; }
    bool failed() const { return m_failed; }
    bool retrying() const { return m_retrying; }
    bool ended() const { return m_ended; }
    bool connecting() const { return !m_live && !m_failed; }
    QString panelTitle() const;
    QString panelSubtitle() const;
    int frameWidth() const { return m_frameW; }
    int frameHeight() const { return m_frameH; }
    bool canChooseSource() const { return m_sources.size() > 1; }
    QVariantList sourceMaps() const;
    QString sourceId() const { return m_sourceId.value_or(QString()); }
    bool immersive() const { return m_immersive; }
    bool windowFullScreen() const { return m_windowFullScreen; }
    bool controlsVisible() const { return m_controlsVisible; }
    double zoom() const { return m_zoom; }
    double cursorX() const { return m_cursorX; }
    double cursorY() const { return m_cursorY; }
    QString accent() const;
    QString hostLimit() const { return m_hostLimit; }
    QSet<QString> caps() const { return m_caps; }
    std::optional<QString> sessionId() const { return m_sessionId; }
    int autoRetries() const { return m_autoRetries; }
    bool closing() const { return m_closing; }
    bool hasPeer() const { return m_peer != nullptr; }
    bool hostIsMac() const { return m_typing && m_typing->hostIsMac(); }
    // The typing engine, made on first use.
    RemoteTyping &typing();
    int heldCount() const { return int(m_held.size()); }
    int droppedInputs() const { return m_droppedInputs; }
    QString liveDetail() const;
    bool speaking() const { return m_speaking; }
    bool speechFinishing() const { return m_speechFinishing; }
    bool micListening() const;
    QString speechLine() const;
    bool speechHasWords() const;
    QString speakLabel() const;
    TextEditingController &speechText() { return *m_speechText; }

    // Parts of the session the view and tests start directly.
    QCoro::Task<void> retry();
    // Pastes this computer's clipboard into the remote one. With nothing to paste, the
    // remote pastes its own clipboard when emptyIsRemote, else the person is told.
    QCoro::Task<void> pasteFromHere(QString chord, bool emptyIsRemote = true);
    QCoro::Task<void> toggleSpeakNow();
    QCoro::Task<void> finishSpeechNow(bool pressEnter);
    // Dictated or typed text, through the typing rules; true when an Enter went out.
    bool emitText(const QString &text);
    void send(const QVariantMap &message);
    void clickRemote(int button);
    void cursorBy(QPointF offset, QSizeF size);
    void scrollNotches(double x, double y, double horizontal, double vertical);
    void pinch(double factor);
    void adoptFrameShape(int width, int height, int rotation = 0);

Q_SIGNALS:
    void changed();
    void accentChanged();
    void frameArrived();
    void closeRequested();

private:
    QCoro::Task<void> pasteClipboard(QString chord, bool emptyIsRemote);
    QCoro::Task<void> connectSession();
    void onChannel(ViewerPeer *peer, ViewerChannel *channel);
    void onPeerState(ViewerPeer *peer, const QString &state);
    void lost();
    void endedByHost(std::optional<QString> reason);
    QCoro::Task<void> pause();
    QCoro::Task<void> releaseSession(bool disposeRenderer);
    QCoro::Task<void> loadSources();
    void onHostMessage(const QString &text);
    void onHostHello(const QVariantMap &m);
    void onHostStats(const QVariantMap &m);
    void onHostClip(const QVariantMap &m);
    void onHostClipImage(const QVariantMap &m);
    void onHostNotice(const QVariantMap &m);
    void offerClipboard();
    void startStatsProbe();
    QCoro::Task<void> sampleStats();
    void sendHeldOrNow(const QVariantMap &message);
    void sendNow(QVariantMap message);
    static bool isMove(const QVariantMap &message);
    QCoro::Task<void> sendChunked(QList<QVariantMap> parts);
    void endPaste();
    void sendAt(int action, QPointF point, QSizeF size, int pointerId, int button, const QStringList &mods = {});
    // The modifiers a press carries, when the host takes them ("mods"): of a mouse press
    // those held (shift, ctrl, alt, in this order); of a finger press what the typing
    // engine latched. `modsField` is what they add to the press ("m", or nothing).
    QStringList keyboardMods(int modifiers) const;
    QStringList fingerMods();
    static QVariantMap modsField(const QStringList &mods);
    void cursorAt(double x, double y);
    void flushWheel(QPointF point);
    void dragStart();
    void dragEnd();
    void toast(const QString &text, int seconds = 3);
    QCoro::Task<void> setWindowFullScreen(bool on);
    DictationToggle &mic();
    void setStatus(const QString &status);
    void log(const QString &line) const;

    CloudComputer m_computer;
    CloudScreenHooks m_hooks;
    QString m_displayName;

    std::unique_ptr<ViewerPeer> m_peer;
    QPointer<ViewerChannel> m_control;
    QPointer<ViewerChannel> m_motion;
    std::optional<QString> m_sessionId;
    int m_frameW = 0;
    int m_frameH = 0;
    QString m_status = QStringLiteral("Connecting…");
    bool m_live = false;
    bool m_failed = false;
    bool m_retrying = false;
    bool m_ended = false;
    bool m_closing = false;
    bool m_started = false;
    // Whether the page holds a level of the full-bleed depth.
    bool m_fullBleed = false;
    std::optional<QString> m_peerState;
    int m_autoRetries = 0;
    Timer *m_unstableTimer;
    QList<ScreenSource> m_sources;
    std::optional<QString> m_sourceId;
    QSet<QString> m_caps;
    std::unique_ptr<RemoteTyping> m_typing;
    Timer *m_statsTimer;
    bool m_sampling = false;
    int m_rxWidth = 0;
    int m_rxHeight = 0;
    int m_rxKbps = 0;
    int m_rxFps = 0;
    qint64 m_kbpsBytes = 0;
    qint64 m_stallBytes = 0;
    qint64 m_framesDecoded = 0;
    int m_stallSeconds = 0;
    QString m_hostLimit;
    QString m_limitCandidate;
    int m_limitRepeats = 0;
    QString m_lastHostLine;
    std::optional<QString> m_lastNotice;
    qint64 m_lastNoticeAtUs = 0;
    std::optional<QString> m_lastClip;
    ClipImageAssembler m_clipImages;
    qint64 m_lastActivityUs;
    Timer *m_idleTimer;
    Timer *m_backgroundTimer;
    bool m_pausedInBackground = false;
    bool m_immersive = false;
    bool m_windowFullScreen = false;
    bool m_controlsVisible = true;
    Timer *m_controlsTimer;
    qint64 m_seq = 0;
    QList<QVariantMap> m_held;
    int m_pastesInFlight = 0;
    int m_droppedInputs = 0;
    bool m_motionAnnounced = false;
    std::unique_ptr<TrailingThrottle<QVariantMap>> m_moves;
    std::unique_ptr<TrailingThrottle<QPointF>> m_wheelFlush;
    remote_view::WheelAccumulator m_wheel;
    double m_notchResidue = 0;
    double m_cursorX = 0.5;
    double m_cursorY = 0.5;
    double m_zoom = 1.0;
    bool m_dragging = false;
    int m_buttons = 0;
    QSizeF m_touchArea;
    std::unique_ptr<RemoteTouchLayer> m_touch;
    TextEditingController *m_speechText = new TextEditingController(this);
    DictationToggle *m_mic = nullptr;
    bool m_speaking = false;
    bool m_speechFinishing = false;
    quint64 m_speechRound = 0;

    // The newest picture, written on GStreamer's thread.
    struct FrameSlot {
        QMutex lock;
        QImage image;
        quint64 serial = 0;
        std::atomic<bool> signalled{false};
    };
    std::shared_ptr<FrameSlot> m_frames = std::make_shared<FrameSlot>();
};

} // namespace qm
