#pragma once
// The viewing side of a remote screen: a peer connection that answers a host's offer,
// receives the host's data channels and its one video track, and reports statistics
// under the W3C names ("inbound-rtp", "bytesReceived", "framesDecoded", "frameWidth",
// …). The remote screen page works on these interfaces only; GstViewerPeer is the one
// on GStreamer's webrtcbin (decoding VP8), and tests may script their own.

#include <QObject>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class WebRtcDataChannel;
class WebRtcPeer;

// One data channel the host opened.
class ViewerChannel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QString label() const = 0;
    // "connecting", "open", "closing" or "closed".
    virtual QString state() const = 0;
    bool isOpen() const { return state() == QLatin1String("open"); }
    // Sends one text message; a channel that is not open sends nothing.
    virtual void send(const QString &text) = 0;
    // Bytes queued and not yet sent; none when it cannot be read.
    virtual std::optional<qint64> bufferedAmount() const = 0;
    virtual void close() = 0;

Q_SIGNALS:
    void message(const QString &text);
    void stateChanged(const QString &state);
};

// One decoded picture, 32-bit BGRx rows.
struct ViewerFrame {
    QByteArray pixels;
    int width = 0;
    int height = 0;
    int stride = 0;
};

class ViewerPeer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    using FrameSink = std::function<void(const ViewerFrame &)>;

    virtual QCoro::Task<void> setRemoteOffer(QString sdp) = 0;
    // Creates the answer, passes its SDP through rewrite and sets the result as the
    // local description; answers the SDP set.
    virtual QCoro::Task<QString> answer(std::function<QString(const QString &)> rewrite) = 0;
    // The local description now, with the candidates gathered so far; empty when none.
    virtual QString localDescription() const = 0;
    virtual bool gatheringComplete() const = 0;
    virtual QCoro::Task<QVariantList> stats() = 0;
    // Frames as they are decoded, handed over on any thread.
    virtual void setFrameSink(FrameSink sink) = 0;
    virtual void close() = 0;

Q_SIGNALS:
    // "new", "connecting", "connected", "disconnected", "failed" or "closed".
    void connectionStateChanged(const QString &state);
    void gatheringCompleted();
    void channelArrived(ViewerChannel *channel);
    // The video track arrived.
    void videoArrived();
};

// Makes the peer of a session from the offer's ICE configuration.
using ViewerPeerMaker =
    std::function<std::unique_ptr<ViewerPeer>(const QVariantList &iceServers, const QString &iceTransportPolicy)>;

class GstViewerPeer final : public ViewerPeer {
    Q_OBJECT
public:
    // Throws std::runtime_error when the GStreamer elements are missing.
    GstViewerPeer(const QVariantList &iceServers, const QString &iceTransportPolicy);
    ~GstViewerPeer() override;

    static ViewerPeerMaker maker();

    QCoro::Task<void> setRemoteOffer(QString sdp) override;
    QCoro::Task<QString> answer(std::function<QString(const QString &)> rewrite) override;
    QString localDescription() const override;
    bool gatheringComplete() const override;
    QCoro::Task<QVariantList> stats() override;
    void setFrameSink(FrameSink sink) override;
    void close() override;

private:
    std::unique_ptr<WebRtcPeer> m_peer;
    std::shared_ptr<std::atomic<bool>> m_videoSeen = std::make_shared<std::atomic<bool>>(false);
};

} // namespace qm
