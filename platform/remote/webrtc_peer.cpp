#include "platform/remote/webrtc_peer.h"

#include "platform/remote/x11_desktop.h"

#include "foundation/clock.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <QDateTime>
#include <QMetaObject>
#include <QMutex>
#include <QSet>
#include <QUrl>

#include <atomic>
#include <stdexcept>

namespace qm {

namespace {

// A plain function as a GLib callback (a macro cannot take a lambda with commas).
template <class Fn>
GCallback asCallback(Fn *fn) {
    return reinterpret_cast<GCallback>(fn);
}

void ensureGst() {
    static const bool ready = [] {
        gst_init(nullptr, nullptr);
        return true;
    }();
    Q_UNUSED(ready);
}

QString connectionStateName(GstWebRTCPeerConnectionState state) {
    switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW:
        return QStringLiteral("new");
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
        return QStringLiteral("connecting");
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
        return QStringLiteral("connected");
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
        return QStringLiteral("disconnected");
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
        return QStringLiteral("failed");
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
        return QStringLiteral("closed");
    }
    return QStringLiteral("new");
}

// "bytes-sent" becomes "bytesSent".
QString camelCase(const char *name) {
    QString out;
    bool upper = false;
    for (const char *c = name; *c; ++c) {
        if (*c == '-') {
            upper = true;
            continue;
        }
        out += upper ? QChar::fromLatin1(*c).toUpper() : QChar::fromLatin1(*c);
        upper = false;
    }
    return out;
}

QVariant gvalueToVariant(const GValue *value) {
    switch (G_VALUE_TYPE(value)) {
    case G_TYPE_STRING:
        return QString::fromUtf8(g_value_get_string(value));
    case G_TYPE_BOOLEAN:
        return bool(g_value_get_boolean(value));
    case G_TYPE_INT:
        return g_value_get_int(value);
    case G_TYPE_UINT:
        return g_value_get_uint(value);
    case G_TYPE_INT64:
        return static_cast<qint64>(g_value_get_int64(value));
    case G_TYPE_UINT64:
        return static_cast<qulonglong>(g_value_get_uint64(value));
    case G_TYPE_DOUBLE:
        return g_value_get_double(value);
    case G_TYPE_FLOAT:
        return double(g_value_get_float(value));
    default:
        break;
    }
    if (G_VALUE_HOLDS_ENUM(value))
        return g_value_get_enum(value);
    return {};
}

QString statsTypeName(int type) {
    switch (type) {
    case GST_WEBRTC_STATS_CODEC:
        return QStringLiteral("codec");
    case GST_WEBRTC_STATS_INBOUND_RTP:
        return QStringLiteral("inbound-rtp");
    case GST_WEBRTC_STATS_OUTBOUND_RTP:
        return QStringLiteral("outbound-rtp");
    case GST_WEBRTC_STATS_REMOTE_INBOUND_RTP:
        return QStringLiteral("remote-inbound-rtp");
    case GST_WEBRTC_STATS_REMOTE_OUTBOUND_RTP:
        return QStringLiteral("remote-outbound-rtp");
    case GST_WEBRTC_STATS_CSRC:
        return QStringLiteral("csrc");
    case GST_WEBRTC_STATS_PEER_CONNECTION:
        return QStringLiteral("peer-connection");
    case GST_WEBRTC_STATS_DATA_CHANNEL:
        return QStringLiteral("data-channel");
    case GST_WEBRTC_STATS_STREAM:
        return QStringLiteral("stream");
    case GST_WEBRTC_STATS_TRANSPORT:
        return QStringLiteral("transport");
    case GST_WEBRTC_STATS_CANDIDATE_PAIR:
        return QStringLiteral("candidate-pair");
    case GST_WEBRTC_STATS_LOCAL_CANDIDATE:
        return QStringLiteral("local-candidate");
    case GST_WEBRTC_STATS_REMOTE_CANDIDATE:
        return QStringLiteral("remote-candidate");
    case GST_WEBRTC_STATS_CERTIFICATE:
        return QStringLiteral("certificate");
    default:
        return QStringLiteral("unknown");
    }
}

QString sdpText(GstWebRTCSessionDescription *desc) {
    if (!desc || !desc->sdp)
        return {};
    gchar *text = gst_sdp_message_as_text(desc->sdp);
    QString out = QString::fromUtf8(text);
    g_free(text);
    return out;
}

void configureIce(GstElement *webrtc, const QVariantList &iceServers) {
    bool stunSet = false;
    for (const QVariant &entry : iceServers) {
        const QVariantMap server = entry.toMap();
        QStringList urls;
        const QVariant u = server.value(QStringLiteral("urls"), server.value(QStringLiteral("url")));
        if (u.typeId() == QMetaType::QString)
            urls << u.toString();
        else
            urls = u.toStringList();
        const QString user = server.value(QStringLiteral("username")).toString();
        const QString credential = server.value(QStringLiteral("credential")).toString();
        for (const QString &url : std::as_const(urls)) {
            if (url.startsWith(QLatin1String("stun:")) && !stunSet) {
                const QByteArray value = (QStringLiteral("stun://") + url.mid(5)).toUtf8();
                g_object_set(webrtc, "stun-server", value.constData(), nullptr);
                stunSet = true;
            } else if (url.startsWith(QLatin1String("turn:")) || url.startsWith(QLatin1String("turns:"))) {
                const qsizetype colon = url.indexOf(QLatin1Char(':'));
                const QString rest = url.mid(colon + 1);
                QString address = url.left(colon) + QStringLiteral("://") +
                                  QString::fromUtf8(QUrl::toPercentEncoding(user)) + QLatin1Char(':') +
                                  QString::fromUtf8(QUrl::toPercentEncoding(credential)) + QLatin1Char('@') + rest;
                gboolean added = FALSE;
                const QByteArray value = address.toUtf8();
                g_signal_emit_by_name(webrtc, "add-turn-server", value.constData(), &added);
            }
        }
    }
}

} // namespace

// What GStreamer's callbacks reach: the object while it lives. The object clears it
// before it goes, so a late callback finds nothing. Messages that arrive before a
// channel's object exists wait here.
struct WebRtcDataChannel::Link {
    QMutex lock;
    QPointer<WebRtcDataChannel> target;
    QStringList early;
    bool openedEarly = false;
};

struct WebRtcPeer::Impl {
    Role role = Role::Sender;
    GstElement *pipeline = nullptr;
    GstElement *webrtc = nullptr;
    GstElement *encoder = nullptr;
    struct Link {
        QMutex lock;
        QPointer<WebRtcPeer> target;
    };
    std::shared_ptr<Link> link = std::make_shared<Link>();
    // Frames decoded (receiver) or encoded (sender) and the size of the last one,
    // counted on GStreamer's streaming threads. Shared with the callbacks that count,
    // since a closed pipeline may still be stopping on a worker after the peer is gone.
    struct Frames {
        std::atomic<qint64> count{0};
        QMutex lock;
        QSize size;
        WebRtcPeer::FrameSink sink;
        void add(GstPad *pad, GstBuffer *buffer = nullptr) {
            count.fetch_add(1);
            int w = 0, h = 0;
            if (GstCaps *caps = gst_pad_get_current_caps(pad)) {
                const GstStructure *st = gst_caps_get_structure(caps, 0);
                gst_structure_get_int(st, "width", &w);
                gst_structure_get_int(st, "height", &h);
                gst_caps_unref(caps);
            }
            WebRtcPeer::FrameSink deliver;
            {
                QMutexLocker locker(&lock);
                if (w > 0)
                    size = QSize(w, h);
                deliver = sink;
            }
            if (!deliver || !buffer || w <= 0 || h <= 0)
                return;
            GstMapInfo map;
            if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
                return;
            const int stride = int(map.size / gsize(h));
            if (stride >= w * 4) {
                WebRtcPeer::Frame frame;
                frame.pixels = QByteArray(reinterpret_cast<const char *>(map.data), qsizetype(stride) * h);
                frame.width = w;
                frame.height = h;
                frame.stride = stride;
                gst_buffer_unmap(buffer, &map);
                deliver(frame);
                return;
            }
            gst_buffer_unmap(buffer, &map);
        }
    };
    std::shared_ptr<Frames> frames = std::make_shared<Frames>();
    qint64 lastStatsFrames = 0;
    qint64 lastStatsAtMs = -1;
    bool closed = false;
    // The promises handed to webrtcbin that have not been answered yet.
    struct Pending {
        QMutex lock;
        QSet<GstPromise *> promises;
        bool closed = false;
    };
    std::shared_ptr<Pending> pending = std::make_shared<Pending>();
};

// Delivery of GStreamer's callbacks onto the objects' own thread.
struct WebRtcAccess {
    using PeerLink = WebRtcPeer::Impl::Link;
    using ChannelLink = WebRtcDataChannel::Link;

    template <class F>
    static void post(const std::shared_ptr<PeerLink> &link, F fn) {
        QMutexLocker locker(&link->lock);
        if (link->target)
            QMetaObject::invokeMethod(link->target.data(), std::move(fn), Qt::QueuedConnection);
    }

    static void connectionState(WebRtcPeer *peer, const QString &state) {
        if (peer->m_connectionState == state)
            return;
        peer->m_connectionState = state;
        Q_EMIT peer->connectionStateChanged(state);
    }

    static void gatheringComplete(WebRtcPeer *peer) {
        if (peer->m_gatheringComplete)
            return;
        peer->m_gatheringComplete = true;
        Q_EMIT peer->gatheringCompleted();
    }

    // Connects a channel's signals to a link that buffers until the object exists.
    static std::shared_ptr<ChannelLink> watchChannel(GstWebRTCDataChannel *channel) {
        auto link = std::make_shared<ChannelLink>();
        auto connectLink = [&](const char *signal, GCallback cb) {
            auto *holder = new std::shared_ptr<ChannelLink>(link);
            g_signal_connect_data(
                channel, signal, cb, holder,
                [](gpointer data, GClosure *) { delete static_cast<std::shared_ptr<ChannelLink> *>(data); },
                GConnectFlags(0));
        };
        connectLink("on-open", asCallback(+[](GstWebRTCDataChannel *, gpointer data) {
                        auto l = *static_cast<std::shared_ptr<ChannelLink> *>(data);
                        QMutexLocker locker(&l->lock);
                        if (!l->target) {
                            l->openedEarly = true;
                            return;
                        }
                        QMetaObject::invokeMethod(
                            l->target.data(), [l] { WebRtcAccess::channelOpened(l); }, Qt::QueuedConnection);
                    }));
        connectLink("on-close", asCallback(+[](GstWebRTCDataChannel *, gpointer data) {
                        auto l = *static_cast<std::shared_ptr<ChannelLink> *>(data);
                        QMutexLocker locker(&l->lock);
                        if (!l->target)
                            return;
                        QMetaObject::invokeMethod(
                            l->target.data(),
                            [l] {
                                if (WebRtcDataChannel *self = l->target) {
                                    self->m_open = false;
                                    Q_EMIT self->closed();
                                }
                            },
                            Qt::QueuedConnection);
                    }));
        connectLink("on-message-string", asCallback(+[](GstWebRTCDataChannel *, gchar *text, gpointer data) {
                        auto l = *static_cast<std::shared_ptr<ChannelLink> *>(data);
                        const QString message = QString::fromUtf8(text);
                        QMutexLocker locker(&l->lock);
                        if (!l->target) {
                            l->early << message;
                            return;
                        }
                        QMetaObject::invokeMethod(
                            l->target.data(),
                            [l, message] {
                                if (WebRtcDataChannel *self = l->target)
                                    Q_EMIT self->message(message);
                            },
                            Qt::QueuedConnection);
                    }));
        return link;
    }

    static void channelOpened(const std::shared_ptr<ChannelLink> &link) {
        WebRtcDataChannel *self = link->target;
        if (!self || self->m_open)
            return;
        self->m_open = true;
        Q_EMIT self->opened();
    }

    // Attaches the object to its link on its own thread and delivers what waited.
    static void attach(WebRtcDataChannel *channel) {
        auto link = channel->m_link;
        QStringList early;
        bool opened = false;
        {
            QMutexLocker locker(&link->lock);
            link->target = channel;
            early = std::exchange(link->early, {});
            opened = link->openedEarly;
        }
        GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
        g_object_get(static_cast<GstWebRTCDataChannel *>(channel->m_channel), "ready-state", &state, nullptr);
        if (opened || state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN || !early.isEmpty()) {
            QMetaObject::invokeMethod(
                channel,
                [link, early] {
                    channelOpened(link);
                    for (const QString &m : early) {
                        if (WebRtcDataChannel *self = link->target)
                            Q_EMIT self->message(m);
                    }
                },
                Qt::QueuedConnection);
        }
    }

    static void wirePeer(WebRtcPeer *peer) {
        GstElement *webrtc = peer->d->webrtc;
        auto link = peer->d->link;
        auto connect = [&](const char *signal, GCallback cb) {
            auto *holder = new std::shared_ptr<PeerLink>(link);
            g_signal_connect_data(
                webrtc, signal, cb, holder,
                [](gpointer data, GClosure *) { delete static_cast<std::shared_ptr<PeerLink> *>(data); },
                GConnectFlags(0));
        };
        connect("notify::connection-state", asCallback(+[](GstElement *element, GParamSpec *, gpointer data) {
                    auto l = *static_cast<std::shared_ptr<PeerLink> *>(data);
                    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
                    g_object_get(element, "connection-state", &state, nullptr);
                    const QString name = connectionStateName(state);
                    post(l, [l, name] {
                        if (WebRtcPeer *self = l->target)
                            connectionState(self, name);
                    });
                }));
        connect("notify::ice-gathering-state", asCallback(+[](GstElement *element, GParamSpec *, gpointer data) {
                    auto l = *static_cast<std::shared_ptr<PeerLink> *>(data);
                    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
                    g_object_get(element, "ice-gathering-state", &state, nullptr);
                    if (state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
                        return;
                    post(l, [l] {
                        if (WebRtcPeer *self = l->target)
                            gatheringComplete(self);
                    });
                }));
        connect("on-data-channel", asCallback(+[](GstElement *, GstWebRTCDataChannel *channel, gpointer data) {
                    auto l = *static_cast<std::shared_ptr<PeerLink> *>(data);
                    g_object_ref(channel);
                    gchar *label = nullptr;
                    g_object_get(channel, "label", &label, nullptr);
                    const QString name = QString::fromUtf8(label);
                    g_free(label);
                    auto channelLink = watchChannel(channel);
                    QMutexLocker locker(&l->lock);
                    if (!l->target) {
                        g_signal_handlers_disconnect_matched(channel, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                                             nullptr);
                        g_object_unref(channel);
                        return;
                    }
                    QMetaObject::invokeMethod(
                        l->target.data(),
                        [l, channel, name, channelLink] {
                            WebRtcPeer *self = l->target;
                            if (!self) {
                                g_object_unref(channel);
                                return;
                            }
                            auto *wrapper = new WebRtcDataChannel(channel, name, channelLink, self);
                            attach(wrapper);
                            Q_EMIT self->dataChannelArrived(wrapper);
                        },
                        Qt::QueuedConnection);
                }));
        if (peer->d->role == WebRtcPeer::Role::Receiver) {
            connect("pad-added", asCallback(+[](GstElement *, GstPad *pad, gpointer data) {
                        auto l = *static_cast<std::shared_ptr<PeerLink> *>(data);
                        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
                            return;
                        QMutexLocker locker(&l->lock);
                        WebRtcPeer *self = l->target;
                        if (!self)
                            return;
                        attachDecoder(self, pad);
                    }));
        }
    }

    static void attachDecoder(WebRtcPeer *peer, GstPad *pad) {
        GstElement *pipeline = peer->d->pipeline;
        GstElement *depay = gst_element_factory_make("rtpvp8depay", nullptr);
        GstElement *dec = gst_element_factory_make("vp8dec", nullptr);
        GstElement *conv = gst_element_factory_make("videoconvert", nullptr);
        GstElement *filter = gst_element_factory_make("capsfilter", nullptr);
        GstElement *sink = gst_element_factory_make("fakesink", nullptr);
        if (!depay || !dec || !conv || !filter || !sink)
            return;
        // Frames leave as BGRx rows, what a viewer draws without another conversion.
        GstCaps *raw = gst_caps_from_string("video/x-raw,format=BGRx");
        g_object_set(filter, "caps", raw, nullptr);
        gst_caps_unref(raw);
        g_object_set(sink, "signal-handoffs", TRUE, "sync", FALSE, nullptr);
        gst_bin_add_many(GST_BIN(pipeline), depay, dec, conv, filter, sink, nullptr);
        gst_element_link_many(depay, dec, conv, filter, sink, nullptr);
        g_signal_connect_data(
            sink, "handoff", asCallback(+[](GstElement *, GstBuffer *buffer, GstPad *sinkPad, gpointer data) {
                (*static_cast<std::shared_ptr<WebRtcPeer::Impl::Frames> *>(data))->add(sinkPad, buffer);
            }),
            new std::shared_ptr<WebRtcPeer::Impl::Frames>(peer->d->frames),
            [](gpointer data, GClosure *) { delete static_cast<std::shared_ptr<WebRtcPeer::Impl::Frames> *>(data); },
            GConnectFlags(0));
        for (GstElement *e : {depay, dec, conv, filter, sink})
            gst_element_sync_state_with_parent(e);
        GstPad *sinkPad = gst_element_get_static_pad(depay, "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
    }
};

WebRtcDataChannel::WebRtcDataChannel(void *channel, QString label, std::shared_ptr<Link> link, QObject *parent)
    : QObject(parent), m_channel(channel), m_label(std::move(label)), m_link(std::move(link)) {}

WebRtcDataChannel::~WebRtcDataChannel() {
    {
        QMutexLocker locker(&m_link->lock);
        m_link->target = nullptr;
    }
    auto *gch = static_cast<GstWebRTCDataChannel *>(m_channel);
    g_signal_handlers_disconnect_matched(gch, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, nullptr);
    g_object_unref(gch);
}

void WebRtcDataChannel::send(const QString &text) {
    auto *gch = static_cast<GstWebRTCDataChannel *>(m_channel);
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(gch, "ready-state", &state, nullptr);
    if (state != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN)
        return;
    const QByteArray bytes = text.toUtf8();
    g_signal_emit_by_name(gch, "send-string", bytes.constData());
}

std::optional<qint64> WebRtcDataChannel::bufferedAmount() const {
    guint64 amount = 0;
    g_object_get(static_cast<GstWebRTCDataChannel *>(m_channel), "buffered-amount", &amount, nullptr);
    return static_cast<qint64>(amount);
}

void WebRtcDataChannel::close() {
    if (!m_open)
        return;
    m_open = false;
    g_signal_emit_by_name(static_cast<GstWebRTCDataChannel *>(m_channel), "close");
}

WebRtcPeer::WebRtcPeer(Role role, QObject *parent) : QObject(parent), d(std::make_unique<Impl>()) {
    d->role = role;
    d->link->target = this;
}

WebRtcPeer::~WebRtcPeer() { close(); }

bool WebRtcPeer::available(QString *missing) {
    ensureGst();
    for (const char *name : {"webrtcbin", "ximagesrc", "vp8enc", "vp8dec", "rtpvp8pay", "rtpvp8depay", "videoconvert",
                             "videoscale", "nicesrc"}) {
        GstElementFactory *factory = gst_element_factory_find(name);
        if (!factory) {
            if (missing)
                *missing = QString::fromLatin1(name);
            return false;
        }
        gst_object_unref(factory);
    }
    return true;
}

std::unique_ptr<WebRtcPeer> WebRtcPeer::sender(const ScreenCapture &capture, const QVariantList &iceServers) {
    ensureGst();
    QString missing;
    if (!available(&missing))
        throw std::runtime_error("the GStreamer element " + missing.toStdString() + " is not installed");
    // Before the capture opens its own X connection on its streaming thread.
    X11Desktop::installErrorHandlers();
    std::unique_ptr<WebRtcPeer> peer(new WebRtcPeer(Role::Sender));
    Impl &d = *peer->d;
    d.pipeline = gst_pipeline_new("screenshare");
    GstElement *src = gst_element_factory_make("ximagesrc", nullptr);
    GstElement *rate = gst_element_factory_make("videorate", nullptr);
    GstElement *conv = gst_element_factory_make("videoconvert", nullptr);
    GstElement *scale = gst_element_factory_make("videoscale", nullptr);
    GstElement *filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement *queue = gst_element_factory_make("queue", nullptr);
    d.encoder = gst_element_factory_make("vp8enc", nullptr);
    GstElement *pay = gst_element_factory_make("rtpvp8pay", nullptr);
    GstElement *rtpFilter = gst_element_factory_make("capsfilter", nullptr);
    d.webrtc = gst_element_factory_make("webrtcbin", "webrtc");
    if (!src || !rate || !conv || !scale || !filter || !queue || !d.encoder || !pay || !rtpFilter || !d.webrtc)
        throw std::runtime_error("the screen pipeline could not be built");
    if (!capture.display.isEmpty()) {
        const QByteArray name = capture.display.toLocal8Bit();
        g_object_set(src, "display-name", name.constData(), nullptr);
    }
    // No pointer drawn into the picture: ximagesrc grabs the whole X server around each
    // cursor fetch and then needs Xlib's process-wide lock, which this program's own
    // XOpenDisplay holds while it waits for that grabbed server, so the UI thread and
    // the capture would wait for each other for good.
    g_object_set(src, "use-damage", FALSE, "show-pointer", FALSE, nullptr);
    if (capture.window != 0) {
        g_object_set(src, "xid", guint64(capture.window), nullptr);
    } else if (!capture.area.isEmpty()) {
        g_object_set(src, "startx", guint(std::max(0, capture.area.left())), "starty",
                     guint(std::max(0, capture.area.top())), "endx", guint(std::max(0, capture.area.right())), "endy",
                     guint(std::max(0, capture.area.bottom())), nullptr);
    }
    const int fps = std::max(1, capture.fps);
    GstCaps *caps = nullptr;
    if (!capture.area.isEmpty() && capture.scale > 1.0) {
        // The encoder's scale-down: the picture is sent at the area's size divided by
        // the factor, rounded to even numbers as the encoder wants.
        const int w = std::max(2, int(capture.area.width() / capture.scale) & ~1);
        const int h = std::max(2, int(capture.area.height() / capture.scale) & ~1);
        caps = gst_caps_new_simple("video/x-raw", "framerate", GST_TYPE_FRACTION, fps, 1, "width", G_TYPE_INT, w,
                                   "height", G_TYPE_INT, h, nullptr);
    } else {
        caps = gst_caps_new_simple("video/x-raw", "framerate", GST_TYPE_FRACTION, fps, 1, nullptr);
    }
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(queue, "max-size-buffers", 2u, "leaky", 2, nullptr);
    peer->m_kbps = capture.kbps;
    g_object_set(d.encoder, "deadline", gint64(1), "cpu-used", 8, "target-bitrate", capture.kbps * 1000,
                 "keyframe-max-dist", fps * 4, "error-resilient", 1, nullptr);
    GstCaps *rtpCaps = gst_caps_from_string("application/x-rtp,media=video,encoding-name=VP8,payload=96");
    g_object_set(rtpFilter, "caps", rtpCaps, nullptr);
    gst_caps_unref(rtpCaps);
    g_object_set(d.webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    configureIce(d.webrtc, iceServers);
    gst_bin_add_many(GST_BIN(d.pipeline), src, rate, conv, scale, filter, queue, d.encoder, pay, rtpFilter, d.webrtc,
                     nullptr);
    if (!gst_element_link_many(src, rate, conv, scale, filter, queue, d.encoder, pay, rtpFilter, d.webrtc, nullptr))
        throw std::runtime_error("the screen pipeline could not be linked");
    WebRtcAccess::wirePeer(peer.get());
    // Frames that reach the encoder are counted, and their size kept, for the
    // statistics.
    GstPad *encoderSink = gst_element_get_static_pad(d.encoder, "sink");
    gst_pad_add_probe(
        encoderSink, GST_PAD_PROBE_TYPE_BUFFER,
        +[](GstPad *pad, GstPadProbeInfo *, gpointer data) -> GstPadProbeReturn {
            (*static_cast<std::shared_ptr<Impl::Frames> *>(data))->add(pad);
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<Impl::Frames>(d.frames),
        [](gpointer data) { delete static_cast<std::shared_ptr<Impl::Frames> *>(data); });
    gst_object_unref(encoderSink);
    if (gst_element_set_state(d.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw std::runtime_error("the screen could not be captured");
    return peer;
}

std::unique_ptr<WebRtcPeer> WebRtcPeer::receiver(const QVariantList &iceServers) {
    ensureGst();
    QString missing;
    if (!available(&missing))
        throw std::runtime_error("the GStreamer element " + missing.toStdString() + " is not installed");
    std::unique_ptr<WebRtcPeer> peer(new WebRtcPeer(Role::Receiver));
    Impl &d = *peer->d;
    d.pipeline = gst_pipeline_new("screenview");
    d.webrtc = gst_element_factory_make("webrtcbin", "webrtc");
    g_object_set(d.webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    configureIce(d.webrtc, iceServers);
    gst_bin_add(GST_BIN(d.pipeline), d.webrtc);
    WebRtcAccess::wirePeer(peer.get());
    if (gst_element_set_state(d.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw std::runtime_error("the receiving pipeline could not start");
    return peer;
}

WebRtcDataChannel *WebRtcPeer::createDataChannel(const QString &label, bool ordered,
                                                 std::optional<int> maxRetransmits) {
    if (d->closed)
        throw std::runtime_error("the connection is closed");
    GstStructure *options = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, ordered ? TRUE : FALSE, nullptr);
    if (maxRetransmits)
        gst_structure_set(options, "max-retransmits", G_TYPE_INT, *maxRetransmits, nullptr);
    GstWebRTCDataChannel *channel = nullptr;
    const QByteArray name = label.toUtf8();
    g_signal_emit_by_name(d->webrtc, "create-data-channel", name.constData(), options, &channel);
    gst_structure_free(options);
    if (!channel)
        throw std::runtime_error("the data channel " + name.toStdString() + " could not be created");
    auto link = WebRtcAccess::watchChannel(channel);
    auto *wrapper = new WebRtcDataChannel(channel, label, link, this);
    WebRtcAccess::attach(wrapper);
    return wrapper;
}

namespace {

// How long webrtcbin may take to answer one request (an offer, an answer, a
// description, statistics) before the request counts as failed.
constexpr qint64 kReplyMs = 10'000;

// Hands a promise to webrtcbin through start and waits for its reply on a worker
// thread, so the UI thread never blocks. The wait ends when webrtcbin answers, when
// the peer closes, or after kReplyMs on the process clock; the reply is a copy the
// caller frees, or none when there was no reply.
QCoro::Task<GstStructure *> awaitPromise(std::shared_ptr<WebRtcPeer::Impl::Pending> pending,
                                         std::function<void(GstPromise *)> start) {
    GstPromise *promise = gst_promise_new();
    {
        QMutexLocker locker(&pending->lock);
        if (pending->closed) {
            gst_promise_unref(promise);
            co_return nullptr;
        }
        pending->promises.insert(promise);
    }
    start(promise);
    Timer limit;
    QObject::connect(&limit, &Timer::timeout, &limit, [promise] { gst_promise_interrupt(promise); });
    limit.start(kReplyMs);
    auto job = [promise]() -> GstStructure * {
        if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED)
            return nullptr;
        const GstStructure *reply = gst_promise_get_reply(promise);
        return reply ? gst_structure_copy(reply) : gst_structure_new_empty("empty");
    };
    auto waiting = runOnWorker(std::move(job));
    GstStructure *reply = co_await std::move(waiting);
    limit.stop();
    {
        QMutexLocker locker(&pending->lock);
        pending->promises.remove(promise);
    }
    gst_promise_unref(promise);
    co_return reply;
}

// The error webrtcbin put in a reply, if any.
QString replyError(const GstStructure *reply) {
    if (!reply || !gst_structure_has_field(reply, "error"))
        return {};
    GError *err = nullptr;
    QString text;
    if (gst_structure_get(reply, "error", G_TYPE_ERROR, &err, nullptr) && err) {
        text = QString::fromUtf8(err->message);
        g_error_free(err);
    }
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

} // namespace

// Why a request to webrtcbin ended without a reply: the peer closed while it waited,
// or webrtcbin did not answer in time.
std::runtime_error WebRtcPeer::noReply(const char *what) const {
    if (d->closed)
        return std::runtime_error(std::string("the connection was closed before ") + what);
    return std::runtime_error(std::string("GStreamer did not answer within ") + std::to_string(kReplyMs / 1000) +
                              " s while " + what);
}

// Creates an offer or an answer and sets it as the local description.
QCoro::Task<QString> WebRtcPeer::createDescription(bool offer, std::function<QString(const QString &)> rewrite) {
    const char *signal = offer ? "create-offer" : "create-answer";
    const char *field = offer ? "offer" : "answer";
    const std::string creating = std::string("the ") + field + " was created";
    auto started = awaitPromise(
        d->pending, [this, signal](GstPromise *p) { g_signal_emit_by_name(d->webrtc, signal, nullptr, p); });
    GstStructure *reply = co_await std::move(started);
    if (!reply)
        throw noReply(creating.c_str());
    const QString refused = replyError(reply);
    GstWebRTCSessionDescription *desc = nullptr;
    if (refused.isEmpty())
        gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
    gst_structure_free(reply);
    if (!desc) {
        throw std::runtime_error(std::string("the ") + field + " could not be created" +
                                 (refused.isEmpty() ? std::string() : ": " + refused.toStdString()));
    }
    QString text = sdpText(desc);
    if (rewrite) {
        const QString rewritten = rewrite(text);
        GstSDPMessage *message = nullptr;
        const QByteArray bytes = rewritten.toUtf8();
        if (rewritten != text && gst_sdp_message_new(&message) == GST_SDP_OK &&
            gst_sdp_message_parse_buffer(reinterpret_cast<const guint8 *>(bytes.constData()), guint(bytes.size()),
                                         message) == GST_SDP_OK) {
            gst_webrtc_session_description_free(desc);
            desc = gst_webrtc_session_description_new(offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER,
                                                      message);
            text = rewritten;
        } else if (message) {
            gst_sdp_message_free(message);
        }
    }
    auto setting = awaitPromise(d->pending, [this, desc](GstPromise *p) {
        g_signal_emit_by_name(d->webrtc, "set-local-description", desc, p);
    });
    GstStructure *set = co_await std::move(setting);
    gst_webrtc_session_description_free(desc);
    if (!set)
        throw noReply((std::string("the ") + field + " was set").c_str());
    const QString error = replyError(set);
    gst_structure_free(set);
    if (!error.isEmpty())
        throw std::runtime_error(std::string("the ") + field + " could not be set: " + error.toStdString());
    co_return text;
}

QCoro::Task<QString> WebRtcPeer::createOffer() { return createDescription(true); }

QCoro::Task<QString> WebRtcPeer::createAnswer() { return createDescription(false); }

QCoro::Task<QString> WebRtcPeer::createAnswer(std::function<QString(const QString &)> rewrite) {
    return createDescription(false, std::move(rewrite));
}

void WebRtcPeer::setFrameSink(FrameSink sink) {
    QMutexLocker locker(&d->frames->lock);
    d->frames->sink = std::move(sink);
}

QCoro::Task<void> WebRtcPeer::setRemoteDescription(QString type, QString sdp) {
    GstSDPMessage *message = nullptr;
    gst_sdp_message_new(&message);
    const QByteArray bytes = sdp.toUtf8();
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8 *>(bytes.constData()), guint(bytes.size()),
                                     message) != GST_SDP_OK ||
        gst_sdp_message_medias_len(message) == 0) {
        gst_sdp_message_free(message);
        throw std::runtime_error("the session description is not valid SDP");
    }
    const GstWebRTCSDPType sdpType =
        type == QLatin1String("offer") ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER;
    GstWebRTCSessionDescription *desc = gst_webrtc_session_description_new(sdpType, message);
    auto setting = awaitPromise(d->pending, [this, desc](GstPromise *p) {
        g_signal_emit_by_name(d->webrtc, "set-remote-description", desc, p);
    });
    GstStructure *reply = co_await std::move(setting);
    gst_webrtc_session_description_free(desc);
    if (!reply)
        throw noReply("the remote description was set");
    const QString error = replyError(reply);
    gst_structure_free(reply);
    if (!error.isEmpty())
        throw std::runtime_error("the remote description was refused: " + error.toStdString());
}

QString WebRtcPeer::localDescription() const {
    if (!d->webrtc)
        return {};
    GstWebRTCSessionDescription *desc = nullptr;
    g_object_get(d->webrtc, "local-description", &desc, nullptr);
    const QString text = sdpText(desc);
    if (desc)
        gst_webrtc_session_description_free(desc);
    return text;
}

void WebRtcPeer::setBitrate(int kbps) {
    m_kbps = kbps;
    if (d->encoder)
        g_object_set(d->encoder, "target-bitrate", kbps * 1000, nullptr);
}

QCoro::Task<QVariantList> WebRtcPeer::stats() {
    if (d->closed)
        co_return QVariantList();
    auto started =
        awaitPromise(d->pending, [this](GstPromise *p) { g_signal_emit_by_name(d->webrtc, "get-stats", nullptr, p); });
    GstStructure *reply = co_await std::move(started);
    QVariantList out;
    if (!reply)
        co_return out;
    gst_structure_foreach(
        reply,
        +[](GQuark, const GValue *value, gpointer data) -> gboolean {
            if (!GST_VALUE_HOLDS_STRUCTURE(value))
                return TRUE;
            const GstStructure *s = gst_value_get_structure(value);
            QVariantMap report;
            gst_structure_foreach(
                s,
                +[](GQuark field, const GValue *v, gpointer map) -> gboolean {
                    const QVariant converted = gvalueToVariant(v);
                    if (converted.isValid())
                        static_cast<QVariantMap *>(map)->insert(camelCase(g_quark_to_string(field)), converted);
                    return TRUE;
                },
                &report);
            GstWebRTCStatsType type = GstWebRTCStatsType(0);
            if (gst_structure_get(s, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr))
                report.insert(QStringLiteral("type"), statsTypeName(type));
            static_cast<QVariantList *>(data)->append(report);
            return TRUE;
        },
        &out);
    gst_structure_free(reply);
    // GStreamer names the chosen candidate pair on the transport instead of giving the
    // pair a state, and leaves out what the sender knows of its own video; both are
    // added under the standard names.
    QSet<QString> selectedPairs;
    for (const QVariant &entry : std::as_const(out)) {
        const QVariantMap report = entry.toMap();
        const QString selected = report.value(QStringLiteral("selectedCandidatePairId")).toString();
        if (!selected.isEmpty())
            selectedPairs.insert(selected);
    }
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch(); // real time: frames come at the wire's pace
    const qint64 frames = d->frames->count.load();
    std::optional<qint64> fps;
    if (d->lastStatsAtMs >= 0 && nowMs > d->lastStatsAtMs)
        fps = qRound64(double(frames - d->lastStatsFrames) * 1000.0 / double(nowMs - d->lastStatsAtMs));
    d->lastStatsAtMs = nowMs;
    d->lastStatsFrames = frames;
    const bool sending = d->role == Role::Sender;
    for (QVariant &entry : out) {
        QVariantMap report = entry.toMap();
        const QString type = report.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("candidate-pair") &&
            selectedPairs.contains(report.value(QStringLiteral("id")).toString())) {
            report.insert(QStringLiteral("state"), QStringLiteral("succeeded"));
            report.insert(QStringLiteral("nominated"), true);
        }
        if ((type == QLatin1String("outbound-rtp") || type == QLatin1String("inbound-rtp")) &&
            !report.contains(QStringLiteral("kind")))
            report.insert(QStringLiteral("kind"), QStringLiteral("video"));
        if (type == QLatin1String("outbound-rtp") && sending) {
            const QSize size = frameSize();
            if (size.width() > 0) {
                report.insert(QStringLiteral("frameWidth"), size.width());
                report.insert(QStringLiteral("frameHeight"), size.height());
            }
            report.insert(QStringLiteral("framesEncoded"), frames);
            if (fps)
                report.insert(QStringLiteral("framesPerSecond"), *fps);
            report.insert(QStringLiteral("encoderImplementation"), QStringLiteral("libvpx"));
        }
        if (type == QLatin1String("inbound-rtp") && !sending) {
            report.insert(QStringLiteral("framesDecoded"), framesDecoded());
            const QSize size = frameSize();
            if (size.width() > 0) {
                report.insert(QStringLiteral("frameWidth"), size.width());
                report.insert(QStringLiteral("frameHeight"), size.height());
            }
        }
        entry = report;
    }
    co_return out;
}

qint64 WebRtcPeer::framesDecoded() const { return d->frames->count.load(); }

QSize WebRtcPeer::frameSize() const {
    QMutexLocker locker(&d->frames->lock);
    return d->frames->size;
}

void WebRtcPeer::close() {
    if (d->closed)
        return;
    d->closed = true;
    {
        QMutexLocker locker(&d->link->lock);
        d->link->target = nullptr;
    }
    // Requests still waiting for webrtcbin end now: a closed peer answers nothing more.
    {
        QMutexLocker locker(&d->pending->lock);
        d->pending->closed = true;
        for (GstPromise *promise : std::as_const(d->pending->promises))
            gst_promise_interrupt(promise);
    }
    const QString before = m_connectionState;
    if (d->pipeline) {
        // Stopping waits for GStreamer's streaming threads (capture, encoder, ICE) to
        // wind down, a good part of a second at times: it runs on a worker so the UI
        // thread goes on at once. Nothing of the peer is touched by it.
        GstElement *pipeline = std::exchange(d->pipeline, nullptr);
        d->webrtc = nullptr;
        d->encoder = nullptr;
        auto stop = [pipeline] {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        };
        spawn(runOnWorker(std::move(stop)));
    }
    if (before != QLatin1String("closed")) {
        m_connectionState = QStringLiteral("closed");
        Q_EMIT connectionStateChanged(m_connectionState);
    }
}

} // namespace qm
