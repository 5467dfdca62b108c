#pragma once
// A screen-share host as the remote screen page's tests play it: the signalling calls
// (open, answer, close, sources) and a peer connection whose states, channels and
// statistics the test drives, on the virtual clock.

#include "features/cloud/screen/cloud_screen_page.h"
#include "foundation/clock.h"
#include "foundation/values.h"

#include <QImage>
#include <QString>
#include <QStringList>

namespace qm::test {

class ScriptedChannel final : public ViewerChannel {
public:
    ScriptedChannel(QString label, QObject *parent) : ViewerChannel(parent), m_label(std::move(label)) {}
    QString label() const override { return m_label; }
    QString state() const override { return m_state; }
    void send(const QString &text) override {
        if (m_state == QLatin1String("open"))
            sent << text;
    }
    std::optional<qint64> bufferedAmount() const override { return buffered; }
    void close() override { setState(QStringLiteral("closed")); }
    void setState(const QString &state) {
        if (m_state == state)
            return;
        m_state = state;
        Q_EMIT stateChanged(state);
    }
    void hostSays(const QString &json) { Q_EMIT message(json); }
    QList<QVariantMap> messages() const {
        QList<QVariantMap> out;
        for (const QString &t : sent)
            out << json::decodeMap(t.toUtf8()).value_or(QVariantMap());
        return out;
    }

    QStringList sent;
    std::optional<qint64> buffered = 0;

private:
    QString m_label;
    QString m_state = QStringLiteral("open");
};

struct Script;

class ScriptedPeer final : public ViewerPeer {
public:
    explicit ScriptedPeer(Script *script) : m_script(script) {}
    ~ScriptedPeer() override;
    QCoro::Task<void> setRemoteOffer(QString sdp) override {
        remoteOffer = sdp;
        co_return;
    }
    QCoro::Task<QString> answer(std::function<QString(const QString &)> rewrite) override;
    QString localDescription() const override { return local; }
    bool gatheringComplete() const override { return gathered; }
    QCoro::Task<QVariantList> stats() override {
        if (statsFail)
            throw std::runtime_error("no statistics");
        QVariantList out = reports;
        co_return out;
    }
    void setFrameSink(FrameSink sink) override { frameSink = std::move(sink); }
    // A decoded picture, as the decoder hands it over.
    void showFrame(const QImage &picture) {
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
        if (frameSink)
            frameSink(ViewerFrame{QByteArray(reinterpret_cast<const char *>(rgb.constBits()), rgb.sizeInBytes()),
                                  rgb.width(), rgb.height(), int(rgb.bytesPerLine())});
    }
    void close() override {
        closed = true;
        setState("closed");
    }

    void setState(const QString &state) { Q_EMIT connectionStateChanged(state); }
    void inbound(qint64 bytes, qint64 frames, int w = 1280, int h = 720, double fps = 24) {
        reports = {QVariantMap{{"type", "inbound-rtp"},
                               {"kind", "video"},
                               {"bytesReceived", bytes},
                               {"framesDecoded", frames},
                               {"frameWidth", w},
                               {"frameHeight", h},
                               {"framesPerSecond", fps}}};
    }
    ScriptedChannel *openChannel(const QString &label) {
        auto *c = new ScriptedChannel(label, this);
        Q_EMIT channelArrived(c);
        return c;
    }
    void completeGathering() {
        gathered = true;
        Q_EMIT gatheringCompleted();
    }

    Script *m_script;
    QString remoteOffer;
    QString local;
    bool gathered = false;
    bool closed = false;
    bool statsFail = false;
    QVariantList reports;
    FrameSink frameSink;
};

struct Script {
    // What the signalling does.
    qint64 openDelayMs = 0;
    std::optional<QString> refuse;
    int opened = 0;
    QStringList answers;
    QStringList closedSessions;
    QList<ScreenSource> sources;
    QString answerSdp = "v=0\r\na=fmtp:102 profile-level-id=42e01f\r\n";
    bool gatherAtOnce = true;
    // False: the peer makes its answer but has no local description to read back.
    bool keepsLocalDescription = true;
    QList<ScriptedPeer *> peers;
    std::optional<QString> clipboard;
    std::optional<QByteArray> png;
    qint64 pngDelayMs = 0;
    QStringList writtenClipboard;
    QStringList toasts;

    ScriptedPeer *peer() const { return peers.isEmpty() ? nullptr : peers.last(); }

    CloudScreenHooks hooks() {
        CloudScreenHooks h;
        h.open = [this](CloudComputer, int maxSize, std::optional<QString> source) -> QCoro::Task<ScreenOffer> {
            const int n = ++opened;
            if (openDelayMs > 0) {
                auto waiting = delay(openDelayMs);
                co_await std::move(waiting);
            }
            if (refuse)
                throw ScreenSessionError(*refuse);
            ScreenOffer offer;
            offer.sessionId = QStringLiteral("s%1").arg(n);
            offer.offer = QStringLiteral("v=0 offer %1 max %2 source %3").arg(n).arg(maxSize).arg(source.value_or("-"));
            offer.width = 1920;
            offer.height = 1080;
            co_return offer;
        };
        h.answer = [this](CloudComputer, QString id, QString sdp) -> QCoro::Task<void> {
            answers << id + ":" + sdp;
            co_return;
        };
        h.close = [this](CloudComputer, QString id) -> QCoro::Task<void> {
            closedSessions << id;
            co_return;
        };
        h.sources = [this](CloudComputer) -> QCoro::Task<QList<ScreenSource>> {
            QList<ScreenSource> out = sources;
            co_return out;
        };
        h.makePeer = [this](const QVariantList &, const QString &) -> std::unique_ptr<ViewerPeer> {
            auto peer = std::make_unique<ScriptedPeer>(this);
            peers << peer.get();
            return peer;
        };
        h.readClipboardText = [this] { return clipboard; };
        h.writeClipboardText = [this](const QString &t) { writtenClipboard << t; };
        h.readClipboardPng = [this]() -> QCoro::Task<std::optional<QByteArray>> {
            if (pngDelayMs > 0) {
                auto waiting = delay(pngDelayMs);
                co_await std::move(waiting);
            }
            std::optional<QByteArray> out = png;
            co_return out;
        };
        h.writeClipboardPng = [](QByteArray) -> QCoro::Task<bool> { co_return true; };
        h.displayName = [](const QString &, const QString &name) { return name + " (mine)"; };
        h.toast = [this](const QString &t, int s) { toasts << QStringLiteral("%1/%2").arg(t).arg(s); };
        return h;
    }
};

inline ScriptedPeer::~ScriptedPeer() { m_script->peers.removeAll(this); }

inline QCoro::Task<QString> ScriptedPeer::answer(std::function<QString(const QString &)> rewrite) {
    QString out = rewrite(m_script->answerSdp);
    local = m_script->keepsLocalDescription ? out : QString();
    if (m_script->gatherAtOnce)
        completeGathering();
    co_return out;
}

inline CloudComputer studio() {
    CloudComputer c;
    c.deviceName = "studio-pc";
    c.id = "dev-1";
    c.kind = "desktop.screen";
    c.name = "studio";
    c.state = "running";
    return c;
}

} // namespace qm::test
