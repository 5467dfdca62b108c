#include "services/device/screen_share/mesh_screen_self_test.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "services/device/presence/device_presence.h"
#include "services/local/computers/cloud_computers.h"

namespace qm {

namespace {

void say(const QString &line) { log::print(QStringLiteral("[mesh-selftest] ") + line); }

QString yesNo(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

std::optional<CloudComputer> mineIn(const QList<CloudComputer> &roster, const QString &name) {
    for (const CloudComputer &c : roster) {
        if (c.deviceName == name)
            return c;
    }
    return std::nullopt;
}

} // namespace

bool MeshScreenSelfTest::requested() {
    return qEnvironmentVariable("QUILLMERE_SCREENSHARE_SELFTEST") == QLatin1String("2");
}

QCoro::Task<bool> MeshScreenSelfTest::awaitPresence() {
    for (int i = 0; i < kPresencePolls; ++i) {
        if (DevicePresence::instance().isOnline())
            co_return true;
        auto pause = delay(kPresencePollMs);
        co_await std::move(pause);
    }
    co_return DevicePresence::instance().isOnline();
}

QCoro::Task<void> MeshScreenSelfTest::run() {
    try {
        auto waiting = awaitPresence();
        const bool connected = co_await std::move(waiting);
        say(QStringLiteral("device channel connected=") + yesNo(connected));
        if (!connected) {
            say(QStringLiteral("FAIL: this machine never joined the mesh"));
            co_return;
        }
        CloudComputers &cloud = CloudComputers::instance();
        auto refreshing = cloud.refresh(true);
        co_await std::move(refreshing);
        const QList<CloudComputer> roster = cloud.computers();
        say(QStringLiteral("roster=") + QString::number(roster.size()));
        for (const CloudComputer &c : roster) {
            say(QStringLiteral("  ") + c.deviceName + QStringLiteral(" / \"") + c.name + QStringLiteral("\" ") +
                c.state + (c.inUse ? QStringLiteral(" IN-USE") : QString()));
        }
        if (cloud.hasError())
            say(QStringLiteral("roster error: ") + cloud.error());
        const QVariant nameValue = DevicePresence::registerPayload().value(QStringLiteral("name"));
        const QString self = isNull(nameValue) ? QString() : textForm(nameValue);
        say(QStringLiteral("this machine is \"") + self + QLatin1Char('"'));
        const std::optional<CloudComputer> mine = mineIn(roster, self);
        if (!mine) {
            say(QStringLiteral("FAIL: this machine is not in its own roster \u2014 the desktop.screen manifest entry "
                               "never reached the hub"));
            co_return;
        }

        auto listing = cloud.screenSources(*mine);
        const QList<ScreenSource> sources = co_await std::move(listing);
        say(QStringLiteral("sources over the mesh=") + QString::number(sources.size()));
        for (const ScreenSource &s : sources) {
            QString line = QStringLiteral("  ") + s.type + QLatin1Char(' ') + s.id + QStringLiteral(" \"") + s.label +
                           QLatin1Char('"');
            if (s.width && s.height && *s.width >= 1 && *s.height >= 1) {
                line += QLatin1Char(' ') + QString::number(*s.width) + QLatin1Char('x') + QString::number(*s.height) +
                        QLatin1Char('@') + QString::number(s.left.value_or(0)) + QLatin1Char(',') +
                        QString::number(s.top.value_or(0));
            }
            say(line);
        }

        auto opening = cloud.screenOpen(*mine, 640, 5);
        const ScreenOffer offer = co_await std::move(opening);
        const bool video = offer.offer.contains(QStringLiteral("m=video"));
        say(QStringLiteral("offer bytes=") + QString::number(offer.offer.size()) + QStringLiteral(" video=") +
            yesNo(video) + QStringLiteral(" size=") + QString::number(offer.width) + QLatin1Char('x') +
            QString::number(offer.height) + QStringLiteral(" ice=") + QString::number(offer.iceServers.size()) +
            QStringLiteral(" policy=") + offer.iceTransportPolicy);

        auto settling = delay(kSettleMs);
        co_await std::move(settling);
        auto again = cloud.refresh(true);
        co_await std::move(again);
        const std::optional<CloudComputer> sharing = mineIn(cloud.computers(), self);
        const bool inUse = sharing && sharing->inUse;
        say(QStringLiteral("while sharing, roster says inUse=") + yesNo(inUse));

        auto closing = cloud.screenClose(*mine, offer.sessionId);
        co_await std::move(closing);
        say(QStringLiteral("closed ") + offer.sessionId);

        auto settlingAgain = delay(kSettleMs);
        co_await std::move(settlingAgain);
        auto last = cloud.refresh(true);
        co_await std::move(last);
        const std::optional<CloudComputer> after = mineIn(cloud.computers(), self);
        const bool cleared = after && !after->inUse;
        say(QStringLiteral("after closing, roster says inUse=") + yesNo(!cleared));

        if (!video)
            say(QStringLiteral("FAIL: the mesh returned an offer with no video"));
        else if (!inUse)
            say(QStringLiteral("FAIL: a live session did not show as in use"));
        else if (cleared)
            say(QStringLiteral("PASS"));
        else
            say(QStringLiteral("FAIL: the in-use tag never cleared"));
    } catch (const std::exception &e) {
        // No stack trace is at hand in this build; the failure's text is the record.
        say(QStringLiteral("FAIL: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace qm
