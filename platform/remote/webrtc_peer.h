#pragma once
// One WebRTC peer connection on GStreamer's webrtcbin, as remote control uses it: a
// sender that captures (part of) the X11 screen with ximagesrc and sends it as one VP8
// video track, or a receiver that decodes what arrives and counts the frames; data
// channels; offers and answers; ICE gathering; and statistics reports with the field
// names of the W3C statistics ("outbound-rtp", "candidate-pair", "bytesSent", …).
// GStreamer calls back on its own threads; every signal of these objects is delivered
// on the thread that created the peer.

#include "foundation/async.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm {

class WebRtcDataChannel : public QObject {
    Q_OBJECT
public:
    ~WebRtcDataChannel() override;
    QString label() const { return m_label; }
    bool isOpen() const { return m_open; }
    // Sends a text message; a failure is ignored (a closed channel sends nothing).
    void send(const QString &text);
    // Bytes queued and not yet sent; none when it cannot be read.
    std::optional<qint64> bufferedAmount() const;
    void close();

Q_SIGNALS:
    void opened();
    void message(const QString &text);
    void closed();

public:
    struct Link;

private:
    friend class WebRtcPeer;
    friend struct WebRtcAccess;
    WebRtcDataChannel(void *channel, QString label, std::shared_ptr<Link> link, QObject *parent);
    void *m_channel; // GstWebRTCDataChannel, referenced
    QString m_label;
    bool m_open = false;
    std::shared_ptr<Link> m_link;
};

struct ScreenCapture {
    QString display;    // X display name; empty for $DISPLAY
    QRect area;         // the part of the root window to capture; empty for all of it
    quint64 window = 0; // a window to capture instead (it is followed as it moves)
    int fps = 15;
    double scale = 1.0; // the sent picture is the area divided by this
    int kbps = 4000;
};

class WebRtcPeer : public QObject {
    Q_OBJECT
public:
    enum class Role { Sender, Receiver };

    ~WebRtcPeer() override;

    // Whether the GStreamer elements remote control needs are present.
    static bool available(QString *missing = nullptr);

    // A peer that sends the captured screen. Throws std::runtime_error when the
    // pipeline cannot be built.
    static std::unique_ptr<WebRtcPeer> sender(const ScreenCapture &capture, const QVariantList &iceServers);
    // A peer that receives one video track and decodes it.
    static std::unique_ptr<WebRtcPeer> receiver(const QVariantList &iceServers);

    // Data channels: the host creates "control" before its offer; channels created
    // later open in band on the running connection.
    WebRtcDataChannel *createDataChannel(const QString &label, bool ordered, std::optional<int> maxRetransmits);

    // Each request to webrtcbin below fails (std::runtime_error) when webrtcbin refuses
    // it, when the peer is closed while it waits, or when webrtcbin gives no answer
    // within 10 s of the process clock; none waits on the calling thread.
    QCoro::Task<QString> createOffer();  // sets it as the local description
    QCoro::Task<QString> createAnswer(); // sets it as the local description
    // An answer whose SDP passes through rewrite before it is set as the local
    // description; answers the rewritten text.
    QCoro::Task<QString> createAnswer(std::function<QString(const QString &)> rewrite);
    QCoro::Task<void> setRemoteDescription(QString type, QString sdp);
    // The local description's SDP now (with the candidates gathered so far).
    QString localDescription() const;
    bool gatheringComplete() const { return m_gatheringComplete; }
    QString connectionState() const { return m_connectionState; }

    // Changes the video encoder's bitrate cap.
    void setBitrate(int kbps);
    int bitrate() const { return m_kbps; }

    // The statistics reports, each a map with "type" and "id".
    QCoro::Task<QVariantList> stats();
    // Receiver: frames decoded so far and the size of the last one.
    qint64 framesDecoded() const;
    QSize frameSize() const;
    // Receiver: each decoded frame, as 32-bit BGRx rows, is handed to sink on a
    // GStreamer streaming thread (the sink must be thread-safe); an empty sink stops it.
    struct Frame {
        QByteArray pixels;
        int width = 0;
        int height = 0;
        int stride = 0;
    };
    using FrameSink = std::function<void(const Frame &)>;
    void setFrameSink(FrameSink sink);

    void close();

Q_SIGNALS:
    void connectionStateChanged(const QString &state);
    void gatheringCompleted();
    void dataChannelArrived(WebRtcDataChannel *channel);

public:
    struct Impl;

private:
    friend struct WebRtcAccess;
    WebRtcPeer(Role role, QObject *parent = nullptr);
    QCoro::Task<QString> createDescription(bool offer, std::function<QString(const QString &)> rewrite = {});
    std::runtime_error noReply(const char *what) const;
    std::unique_ptr<Impl> d;
    bool m_gatheringComplete = false;
    QString m_connectionState = QStringLiteral("new");
    int m_kbps = 0;
};

} // namespace qm
