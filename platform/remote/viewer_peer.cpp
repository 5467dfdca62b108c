#include "platform/remote/viewer_peer.h"

#include "platform/remote/webrtc_peer.h"

#include <QPointer>

#include <atomic>

namespace qm {

namespace {

class GstViewerChannel final : public ViewerChannel {
public:
    GstViewerChannel(WebRtcDataChannel *channel, QObject *parent) : ViewerChannel(parent), m_channel(channel) {
        m_state = channel->isOpen() ? QStringLiteral("open") : QStringLiteral("connecting");
        connect(channel, &WebRtcDataChannel::message, this, &ViewerChannel::message);
        connect(channel, &WebRtcDataChannel::opened, this, [this] { setState(QStringLiteral("open")); });
        connect(channel, &WebRtcDataChannel::closed, this, [this] { setState(QStringLiteral("closed")); });
        connect(channel, &QObject::destroyed, this, [this] { setState(QStringLiteral("closed")); });
    }
    QString label() const override { return m_channel ? m_channel->label() : QString(); }
    QString state() const override { return m_state; }
    void send(const QString &text) override {
        if (m_channel && m_state == QLatin1String("open"))
            m_channel->send(text);
    }
    std::optional<qint64> bufferedAmount() const override {
        if (!m_channel)
            return std::nullopt;
        return m_channel->bufferedAmount();
    }
    void close() override {
        if (m_channel)
            m_channel->close();
        setState(QStringLiteral("closed"));
    }

private:
    void setState(const QString &state) {
        if (m_state == state)
            return;
        m_state = state;
        Q_EMIT stateChanged(state);
    }
    QPointer<WebRtcDataChannel> m_channel;
    QString m_state;
};

} // namespace

GstViewerPeer::GstViewerPeer(const QVariantList &iceServers, const QString &iceTransportPolicy) {
    Q_UNUSED(iceTransportPolicy); // webrtcbin gathers host candidates first either way
    m_peer = WebRtcPeer::receiver(iceServers);
    connect(m_peer.get(), &WebRtcPeer::connectionStateChanged, this, &ViewerPeer::connectionStateChanged);
    connect(m_peer.get(), &WebRtcPeer::gatheringCompleted, this, &ViewerPeer::gatheringCompleted);
    connect(m_peer.get(), &WebRtcPeer::dataChannelArrived, this,
            [this](WebRtcDataChannel *channel) { Q_EMIT channelArrived(new GstViewerChannel(channel, this)); });
}

GstViewerPeer::~GstViewerPeer() {
    if (m_peer) {
        m_peer->setFrameSink({});
        m_peer->close();
    }
}

ViewerPeerMaker GstViewerPeer::maker() {
    return [](const QVariantList &ice, const QString &policy) -> std::unique_ptr<ViewerPeer> {
        return std::make_unique<GstViewerPeer>(ice, policy);
    };
}

QCoro::Task<void> GstViewerPeer::setRemoteOffer(QString sdp) {
    auto setting = m_peer->setRemoteDescription(QStringLiteral("offer"), sdp);
    co_await std::move(setting);
}

QCoro::Task<QString> GstViewerPeer::answer(std::function<QString(const QString &)> rewrite) {
    auto answering = m_peer->createAnswer(std::move(rewrite));
    QString sdp = co_await std::move(answering);
    co_return sdp;
}

QString GstViewerPeer::localDescription() const { return m_peer->localDescription(); }

bool GstViewerPeer::gatheringComplete() const { return m_peer->gatheringComplete(); }

QCoro::Task<QVariantList> GstViewerPeer::stats() {
    auto reading = m_peer->stats();
    QVariantList reports = co_await std::move(reading);
    co_return reports;
}

void GstViewerPeer::setFrameSink(FrameSink sink) {
    if (!sink) {
        m_peer->setFrameSink({});
        return;
    }
    QPointer<GstViewerPeer> self(this);
    auto seen = m_videoSeen;
    m_peer->setFrameSink([sink = std::move(sink), self, seen](const WebRtcPeer::Frame &frame) {
        if (!seen->exchange(true)) {
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (self)
                        Q_EMIT self->videoArrived();
                },
                Qt::QueuedConnection);
        }
        sink(ViewerFrame{frame.pixels, frame.width, frame.height, frame.stride});
    });
}

void GstViewerPeer::close() {
    m_peer->setFrameSink({});
    m_peer->close();
}

} // namespace qm
