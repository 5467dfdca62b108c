#pragma once
// One recording of an app demo: the DevTools connection to the agent's browser, the
// recording window, the screen frames and the scripted steps (click, hover, type,
// press, scroll, wait, waitFor, navigate) with the element finder that runs in the page.

#include "foundation/async.h"
#include "services/device/device_tools.h"
#include "services/device/video/app_demo_recorder.h"
#include "services/device/video/video_waits.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <stdexcept>

class QWebSocket;

namespace qm {

class DemoError : public std::runtime_error {
public:
    explicit DemoError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The step language's fixed parts, testable without a browser.
class DemoSteps {
public:
    // Whether a label reads like publishing, deleting, paying or signing out.
    static bool refused(const QString &label);
    // The key table entry of a name: key, code, Windows key code, text; none when unknown.
    struct Key {
        QString key;
        QString code;
        int windowsCode = 0;
        QString text;
    };
    static std::optional<Key> key(const QString &name);
    static QString unsupportedKeyText(const QString &name);
    // The cubic ease in and out.
    static double ease(double t);
    // The finder request of a step: "selector", "text", "nth", "exact" and "scroll"; throws
    // DemoError when "nth" is not a number.
    static QVariantMap finderRequest(const QVariantMap &step, bool scroll);
    // The request as the miss message quotes it (without "scroll").
    static QString requestText(const QVariantMap &request);
    // The four numbers of a finder answer's box; throws DemoError without them.
    static QVariantList box(const QVariant &value);
    // The script that runs in the page, applied to a request.
    static QString probeExpression(const QVariantMap &request);
    // A whole-millisecond number key of a step, clamped; throws DemoError for another kind.
    static qint64 millis(const QVariantMap &map, const QString &key, qint64 fallback, qint64 low, qint64 high);
};

// One kept screen frame: its JPEG file and its capture time (seconds since the epoch).
struct DemoFrameFile {
    QString path;
    double ts = 0;
};

class DemoSession {
public:
    using Frame = DemoFrameFile;
    // The encoder's concat list: each frame lasts until the next (the last until the end
    // time), at least 1 ms, written with four decimals; the last frame named once more.
    static QByteArray concatList(const QList<Frame> &frames, double endTime);
    // Gaps of more than 3 s between frames: {"atMs" (from the first frame), "gapMs"}.
    static QVariantList stallsOf(const QList<Frame> &frames);

    DemoSession(QString browserUrl, DeviceToolProgress onProgress);
    ~DemoSession();
    DemoSession(const DemoSession &) = delete;
    DemoSession &operator=(const DemoSession &) = delete;

    QCoro::Task<QVariantMap> run(QString uid, QUrl address, QVariantList steps, QVariantMap args);
    QCoro::Task<void> dispose();

    // For the steps.
    QCoro::Task<QVariantMap> send(QString method, QVariantMap params = {}, bool toPage = true);
    QCoro::Task<void> navigate(QString address);
    void progress(const QString &summary, const QString &detail);
    double now() const;
    qint64 rel(double t) const;
    QCoro::Task<QVariantMap> runStep(int index, QVariantMap step);

    // How many waits of the recordings are on the browser or the encoder right now (a
    // reply, an event, the first frame, ffmpeg's exit): tests move virtual time only
    // while none is.
    static int outsideWaits();

private:
    void onMessage(const QString &text);
    void onFrame(const QVariantMap &params);
    QCoro::Task<QVariantMap> nextEvent(QString name, qint64 timeoutMs);
    QCoro::Task<QVariantList> find(QVariantMap step, bool scroll);
    QCoro::Task<QVariantList> waitFor(QVariantMap step, qint64 timeoutMs, qint64 asGiven);
    QCoro::Task<QVariantMap> probe(QVariantMap request);
    QCoro::Task<void> moveTo(qint64 ms, double x, double y);
    QCoro::Task<void> click(double x, double y);
    QCoro::Task<void> type(QString text, qint64 baseDelay, qint64 asGiven);
    QCoro::Task<void> press(QString name);
    QCoro::Task<void> selectAll();
    QCoro::Task<void> scroll(qint64 ms, double dy);
    QCoro::Task<std::optional<QString>> encode(QString output, int width, int height, double endTime);
    QVariantList stalls() const;

    QString m_browserUrl;
    DeviceToolProgress m_onProgress;
    // Let go with deleteLater: the recording may end inside one of the socket's signals.
    struct LaterDeleter {
        void operator()(QWebSocket *socket) const;
    };
    std::unique_ptr<QWebSocket, LaterDeleter> m_socket;
    std::optional<QString> m_sessionId;
    std::optional<QString> m_targetId;
    qint64 m_lastId = 0;
    QHash<qint64, Completer<QVariantMap>> m_pending;
    QHash<QString, QList<Completer<QVariantMap>>> m_waiters;
    std::unique_ptr<QTemporaryDir> m_workDir;
    QList<Frame> m_frames;
    bool m_recording = false;
    Latch m_firstFrame;
    // The first frame the disk refused, with the reason.
    std::optional<QString> m_writeError;
    double m_cursorX = 0;
    double m_cursorY = 0;
    QString m_lastLabel;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
