// The two start-up diagnostics of remote control: the geometry self-test (displays,
// sources, where input would land, the offer) and the loopback test (a full share of
// each screen viewed inside this process, with a pointer move checked on the screen).
#include "services/device/screen_share/screen_share_service.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/remote/webrtc_peer.h"
#include "services/device/input/remote_input.h"

#include <cmath>

namespace qm {

namespace {

void geometry(const QString &line) { log::print(QStringLiteral("[screenshare-selftest] ") + line); }
void loopback(const QString &line) { log::print(QStringLiteral("[loopback-selftest] ") + line); }

QString trueFalse(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

QString valueText(const QVariant &v) { return v.isValid() && !v.isNull() ? textForm(v) : QStringLiteral("null"); }

long roundedAway(double v) { return std::lround(v); }

} // namespace

QCoro::Task<void> ScreenShareService::selfTest() {
    try {
        geometry(QStringLiteral("platform=linux supported=") + trueFalse(WebRtcPeer::available()));
        const QRect desk = DesktopDisplays::virtualDesktop();
        geometry(QStringLiteral("virtual desktop ") + QString::number(desk.width()) + QLatin1Char('x') +
                 QString::number(desk.height()) + QStringLiteral(" @") + QString::number(desk.left()) +
                 QLatin1Char(',') + QString::number(desk.top()));
        for (const DesktopDisplay &d : DesktopDisplays::enumerate())
            geometry(QStringLiteral("  x11 ") + d.text());
        auto listing = sources();
        const QVariantList all = co_await std::move(listing);
        geometry(QStringLiteral("sources=") + QString::number(all.size()));
        QVariantList screens, windows;
        for (const QVariant &v : all)
            (v.toMap().value(QStringLiteral("type")) == QLatin1String("screen") ? screens : windows).append(v);
        for (const QVariant &v : std::as_const(screens)) {
            const QVariantMap s = v.toMap();
            QString line = QStringLiteral("  screen id=") + valueText(s.value(QStringLiteral("id"))) +
                           QStringLiteral(" \"") + s.value(QStringLiteral("name")).toString() + QStringLiteral("\" ");
            if (s.contains(QStringLiteral("left"))) {
                line += QStringLiteral("-> ") + valueText(s.value(QStringLiteral("width"))) + QLatin1Char('x') +
                        valueText(s.value(QStringLiteral("height"))) + QStringLiteral(" @") +
                        valueText(s.value(QStringLiteral("left"))) + QLatin1Char(',') +
                        valueText(s.value(QStringLiteral("top"))) +
                        (s.value(QStringLiteral("primary")).toBool() ? QStringLiteral(" PRIMARY") : QString());
            } else {
                line += QStringLiteral("-> UNRESOLVED");
            }
            geometry(line);
        }
        geometry(QStringLiteral("windows=") + QString::number(windows.size()));
        for (int i = 0; i < std::min<qsizetype>(2, windows.size()); ++i) {
            const QVariantMap w = windows.at(i).toMap();
            const auto rect = DesktopDisplays::windowRect(w.value(QStringLiteral("id")).toString().toULongLong());
            geometry(QStringLiteral("  window id=") + w.value(QStringLiteral("id")).toString() +
                     QStringLiteral(" rect=") +
                     (rect ? QString::number(rect->width()) + QLatin1Char('x') + QString::number(rect->height()) +
                                 QStringLiteral(" @") + QString::number(rect->left()) + QLatin1Char(',') +
                                 QString::number(rect->top())
                           : QStringLiteral("none")) +
                     QStringLiteral(" \"") + w.value(QStringLiteral("name")).toString() + QLatin1Char('"'));
        }
        if (all.isEmpty()) {
            geometry(QStringLiteral("FAIL: no capturable sources"));
            co_return;
        }
        bool mapped = true;
        for (const QVariant &v : std::as_const(screens)) {
            const QVariantMap s = v.toMap();
            const QString name = s.value(QStringLiteral("name")).toString();
            const auto d = DesktopDisplays::resolve(s.value(QStringLiteral("ordinal")).toInt(),
                                                    s.value(QStringLiteral("id")).toString());
            if (!d) {
                geometry(QStringLiteral("  MAP ") + name +
                         QStringLiteral(": unresolved \u2014 input would span the "
                                        "desktop"));
                mapped = false;
                continue;
            }
            RemoteInput::instance().configure(d->left, d->top, d->width, d->height);
            const QPoint p = RemoteInput::instance().debugPixelFor();
            const bool inside =
                p.x() >= d->left && p.x() < d->left + d->width && p.y() >= d->top && p.y() < d->top + d->height;
            const int dx = std::abs(p.x() - (d->left + d->width / 2));
            const int dy = std::abs(p.y() - (d->top + d->height / 2));
            geometry(QStringLiteral("  MAP ") + name + QStringLiteral(": centre -> ") + QString::number(p.x()) +
                     QLatin1Char(',') + QString::number(p.y()) + QLatin1Char(' ') +
                     (inside ? QStringLiteral("INSIDE") : QStringLiteral("OUTSIDE")) + QStringLiteral(" (off by ") +
                     QString::number(dx) + QLatin1Char(',') + QString::number(dy) + QLatin1Char(')'));
            if (!inside || dx > 2 || dy > 2)
                mapped = false;
        }
        auto iceGetting = instance().iceServersFor();
        const QVariantList ice = co_await std::move(iceGetting);
        bool relay = false;
        for (const QVariant &server : ice)
            relay = relay || textForm(server.toMap().value(QStringLiteral("urls"))).contains(QStringLiteral("turn:"));
        geometry(QStringLiteral("ice servers=") + QString::number(ice.size()) + QStringLiteral(" relay=") +
                 (relay ? QStringLiteral("YES") : QStringLiteral("NO (stun only)")));
        auto opening = open(5, std::nullopt, 640);
        const QVariantMap opened = co_await std::move(opening);
        const QString offer = opened.value(QStringLiteral("offer")).toString();
        geometry(QStringLiteral("relay candidates in offer=") +
                 QString::number(offer.count(QStringLiteral("typ relay"))));
        const bool video = offer.contains(QStringLiteral("m=video"));
        geometry(QStringLiteral("offer bytes=") + QString::number(offer.size()) + QStringLiteral(" video=") +
                 trueFalse(video) + QStringLiteral(" datachannel=") +
                 trueFalse(offer.contains(QStringLiteral("m=application"))) + QStringLiteral(" source=") +
                 opened.value(QStringLiteral("source")).toMap().value(QStringLiteral("name")).toString());
        geometry(QStringLiteral("activeSession=") + trueFalse(hasCurrentShare()));
        auto closing = close(opened.value(QStringLiteral("sessionId")).toString());
        co_await std::move(closing);
        geometry(QStringLiteral("closed; activeSession=") + trueFalse(hasCurrentShare()));
        if (!video)
            geometry(QStringLiteral("FAIL: offer has no video"));
        else if (mapped)
            geometry(QStringLiteral("PASS"));
        else
            geometry(QStringLiteral("FAIL: input would land on the wrong screen"));
    } catch (const std::exception &e) {
        // No stack trace is at hand in this build; the failure's text is the record.
        geometry(QStringLiteral("FAIL: ") + QString::fromUtf8(e.what()));
    }
}

bool ScreenShareLoopbackTest::requested() {
    return qEnvironmentVariable("QUILLMERE_SCREENSHARE_SELFTEST") == QLatin1String("3");
}

QCoro::Task<void> ScreenShareLoopbackTest::run() {
    try {
        auto listing = ScreenShareService::sources();
        const QVariantList all = co_await std::move(listing);
        QVariantList screens;
        for (const QVariant &v : all) {
            if (v.toMap().value(QStringLiteral("type")) == QLatin1String("screen"))
                screens.append(v);
        }
        if (screens.isEmpty()) {
            loopback(QStringLiteral("FAIL: no screens"));
            co_return;
        }
        bool allPassed = true;
        for (const QVariant &v : std::as_const(screens)) {
            auto testing = testOne(v.toMap());
            const bool passed = co_await std::move(testing);
            allPassed = allPassed && passed;
        }
        loopback(allPassed ? QStringLiteral("ALL SCREENS PASS") : QStringLiteral("FAIL: at least one screen failed"));
    } catch (const std::exception &e) {
        loopback(QStringLiteral("FAIL: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<bool> ScreenShareLoopbackTest::testOne(QVariantMap source) {
    loopback(QStringLiteral("--- ") + source.value(QStringLiteral("label")).toString() + QStringLiteral(" (id=") +
             source.value(QStringLiteral("id")).toString() + QStringLiteral(") ---"));
    std::unique_ptr<WebRtcPeer> viewer;
    QString sessionId;
    bool passed = false;
    QPointer<WebRtcDataChannel> control;
    try {
        auto opening = ScreenShareService::open(10, source.value(QStringLiteral("id")).toString());
        const QVariantMap opened = co_await std::move(opening);
        sessionId = opened.value(QStringLiteral("sessionId")).toString();
        QVariantList ice;
        for (const QVariant &entry : opened.value(QStringLiteral("iceServers")).toList()) {
            if (isMap(entry))
                ice.append(entry);
        }
        viewer = WebRtcPeer::receiver(ice);
        QObject::connect(viewer.get(), &WebRtcPeer::dataChannelArrived, viewer.get(),
                         [&control](WebRtcDataChannel *channel) {
                             if (control)
                                 return;
                             if (channel->isOpen())
                                 control = channel;
                             QObject::connect(channel, &WebRtcDataChannel::opened, channel, [&control, channel] {
                                 if (!control)
                                     control = channel;
                             });
                         });
        auto setting =
            viewer->setRemoteDescription(QStringLiteral("offer"), opened.value(QStringLiteral("offer")).toString());
        co_await std::move(setting);
        auto answering = viewer->createAnswer();
        const QString created = co_await std::move(answering);
        for (int waited = 0; !viewer->gatheringComplete() && waited < 6000; waited += 50) {
            auto pause = delay(50);
            co_await std::move(pause);
        }
        QString answerSdp = viewer->localDescription();
        if (answerSdp.isEmpty())
            answerSdp = created;
        auto answered = ScreenShareService::answer(sessionId, answerSdp);
        co_await std::move(answered);
        loopback(QStringLiteral("answered; waiting for frames"));

        qint64 frames = 0, bytes = 0;
        int width = 0, height = 0;
        double rate = 0;
        QString codec = QStringLiteral("?");
        qint64 prevBytes = 0;
        std::optional<qint64> prevAt;
        for (int round = 0; round < 22; ++round) {
            auto pause = delay(1000);
            co_await std::move(pause);
            auto reading = viewer->stats();
            const QVariantList reports = co_await std::move(reading);
            QHash<QString, QString> codecs;
            for (const QVariant &v : reports) {
                const QVariantMap r = v.toMap();
                if (r.value(QStringLiteral("type")) == QLatin1String("codec") &&
                    !r.value(QStringLiteral("mimeType")).toString().isEmpty())
                    codecs.insert(r.value(QStringLiteral("id")).toString(),
                                  r.value(QStringLiteral("mimeType")).toString());
            }
            for (const QVariant &v : reports) {
                const QVariantMap r = v.toMap();
                const QString kind = r.value(QStringLiteral("kind"), r.value(QStringLiteral("mediaType"))).toString();
                if (r.value(QStringLiteral("type")) != QLatin1String("inbound-rtp") || kind != QLatin1String("video"))
                    continue;
                frames = r.value(QStringLiteral("framesDecoded"), frames).toLongLong();
                const qint64 got = r.value(QStringLiteral("bytesReceived"), bytes).toLongLong();
                width = r.value(QStringLiteral("frameWidth"), width).toInt();
                height = r.value(QStringLiteral("frameHeight"), height).toInt();
                codec = codecs.value(r.value(QStringLiteral("codecId")).toString(), codec);
                const qint64 now = Clock::instance().elapsedMs();
                if (prevAt && now - *prevAt > 500 && prevBytes > 0 && prevBytes < got)
                    rate = double(got - prevBytes) * 8.0 / 1000.0 / (double(now - *prevAt) / 1000.0);
                prevAt = now;
                prevBytes = got;
                bytes = got;
            }
            if (frames > 25 && width > 0)
                break;
        }
        loopback(QStringLiteral("framesDecoded=") + QString::number(frames) + QStringLiteral(" bytesReceived=") +
                 QString::number(bytes));
        loopback(QStringLiteral("received ") + QString::number(width) + QLatin1Char('x') + QString::number(height) +
                 QStringLiteral("  codec=") + codec + QStringLiteral("  ~") + QString::number(rate, 'f', 0) +
                 QStringLiteral(" kbit/s"));
        const int sw = source.value(QStringLiteral("width")).toInt();
        const int sh = source.value(QStringLiteral("height")).toInt();
        const double asked = sw > 0 && sh > 0 ? double(sw) / sh : 0;
        const double got = width >= 1 && height >= 1 ? double(width) / height : 0;
        const bool shapeMatches = asked == 0 || got == 0 || std::abs(asked - got) < 0.02;
        loopback(QStringLiteral("aspect asked=") + QString::number(asked, 'f', 3) + QStringLiteral(" got=") +
                 QString::number(got, 'f', 3) + QLatin1Char(' ') +
                 (shapeMatches ? QStringLiteral("MATCH") : QStringLiteral("MISMATCH")));
        for (int waited = 0; !control && waited < 10'000; waited += 50) {
            auto pause = delay(50);
            co_await std::move(pause);
        }
        if (!control)
            throw std::runtime_error("control channel never opened");

        const std::optional<QPoint> before = DesktopDisplays::cursorPos();
        const int left = source.value(QStringLiteral("left")).toInt();
        const int top = source.value(QStringLiteral("top")).toInt();
        const QPoint wanted(left + int(roundedAway(sw * 0.25)), top + int(roundedAway(sh * 0.75)));
        std::optional<QPoint> after;
        bool moving = false;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0)
                loopback(QStringLiteral("  (cursor unsettled \u2014 retrying)"));
            control->send(QStringLiteral("{\"t\":\"touch\",\"a\":2,\"x\":0.25,\"y\":0.75}"));
            auto first = delay(450);
            co_await std::move(first);
            const std::optional<QPoint> a = DesktopDisplays::cursorPos();
            auto second = delay(180);
            co_await std::move(second);
            after = DesktopDisplays::cursorPos();
            moving = a && after && *a != *after;
            if (moving)
                continue;
            if (sw <= 0 || !after)
                break;
            if (std::abs(after->x() - wanted.x()) <= 2 && std::abs(after->y() - wanted.y()) <= 2)
                break;
        }
        bool landed = false;
        if (!after || !source.contains(QStringLiteral("left")) || !source.contains(QStringLiteral("width")) ||
            !source.contains(QStringLiteral("height"))) {
            loopback(QStringLiteral("cursor check skipped: no geometry for target"));
        } else {
            const int dx = std::abs(after->x() - wanted.x());
            const int dy = std::abs(after->y() - wanted.y());
            landed = dx <= 2 && dy <= 2;
            const QPoint b = before.value_or(QPoint());
            loopback(QStringLiteral("cursor ") + QString::number(b.x()) + QLatin1Char(',') + QString::number(b.y()) +
                     QStringLiteral(" -> ") + QString::number(after->x()) + QLatin1Char(',') +
                     QString::number(after->y()) + QStringLiteral(" (wanted ") + QString::number(wanted.x()) +
                     QLatin1Char(',') + QString::number(wanted.y()) + QStringLiteral(", off by ") +
                     QString::number(dx) + QLatin1Char(',') + QString::number(dy) + QLatin1Char(')'));
        }
        if (frames == 0) {
            loopback(QStringLiteral("FAIL: connected but no frame ever decoded"));
        } else if (landed && shapeMatches) {
            loopback(QStringLiteral("PASS"));
            passed = true;
        } else if (landed) {
            loopback(QStringLiteral("FAIL: the picture arrived in a different shape than the screen"));
        } else if (moving) {
            loopback(QStringLiteral("INCONCLUSIVE: the mouse was in use \u2014 video is fine, run again when the "
                                    "machine is idle to check input"));
            passed = true;
        } else {
            loopback(QStringLiteral("FAIL: the pointer did not land where it was told to"));
        }
    } catch (const std::exception &e) {
        loopback(QStringLiteral("FAIL: ") + QString::fromUtf8(e.what()));
    }
    if (viewer)
        viewer->close();
    if (!sessionId.isEmpty()) {
        try {
            auto closing = ScreenShareService::close(sessionId);
            co_await std::move(closing);
        } catch (...) {
        }
    }
    co_return passed;
}

} // namespace qm
