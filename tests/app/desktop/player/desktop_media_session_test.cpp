#include "desktop/player/desktop_media_session.h"

#include "app/services/music/scripted_player.h"
#include "support/private_bus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include <gtest/gtest.h>

using namespace qm;

namespace {

const QString kName = "org.mpris.MediaPlayer2.quillmere";
const QString kPath = "/org/mpris/MediaPlayer2";
const QString kPlayer = "org.mpris.MediaPlayer2.Player";

// The player published on a private bus, and a client on its own connection that
// reads properties and presses buttons as a desktop's media controls do.
class MediaSessionTest : public test::ScriptedPlayerTest {
protected:
    void SetUp() override {
        if (!test::PrivateBus::available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ScriptedPlayerTest::SetUp();
        bus = std::make_unique<test::PrivateBus>();
        ASSERT_TRUE(bus->isUp());
        client = std::make_unique<QDBusConnection>(bus->connect("client"));
        session().resetForTests();
        session().setBus(bus->connect("player"));
    }
    void TearDown() override {
        if (bus) {
            session().resetForTests();
            client.reset();
            bus.reset();
            ScriptedPlayerTest::TearDown();
        }
    }
    DesktopMediaSession &session() { return DesktopMediaSession::instance(); }

    // Sends a call from the client and waits for its answer (the player answers on
    // this same thread, so the wait turns the event loop).
    QDBusMessage call(const QString &interface, const QString &method, const QVariantList &args = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(kName, kPath, interface, method);
        message.setArguments(args);
        QDBusPendingCallWatcher watcher(client->asyncCall(message));
        EXPECT_TRUE(test::waitUntil([&] { return watcher.isFinished(); }));
        return watcher.reply();
    }
    QVariant property(const QString &name) {
        const QDBusMessage reply = call("org.freedesktop.DBus.Properties", "Get", {kPlayer, name});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    QVariantMap metadata() {
        const QVariant value = property("Metadata");
        QVariantMap map;
        value.value<QDBusArgument>() >> map;
        return map;
    }
    void press(const QString &method, const QVariantList &args = {}) {
        const QDBusMessage reply = call(kPlayer, method, args);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    std::unique_ptr<test::PrivateBus> bus;
    std::unique_ptr<QDBusConnection> client;
};

} // namespace

TEST_F(MediaSessionTest, TheDesktopSeesTheTrackStatusAndPosition) {
    run(session().initialize());
    ASSERT_TRUE(session().isInitialized());
    EXPECT_EQ(property("PlaybackStatus"), "Stopped");
    EXPECT_TRUE(metadata().isEmpty());

    MusicTrack a = test::track("a");
    a.storedAvatarName = "Nova";
    a.style = "lofi";
    a.artworkUrl = "https://cdn.example/a.jpg";
    run(player().setPlaylist({a, test::track("b")}, 0));
    ASSERT_TRUE(test::waitUntil([&] { return session().status() == DesktopMediaSession::Status::playing; }));
    const QVariantMap shown = metadata();
    EXPECT_EQ(shown.value("xesam:title"), "Song a");
    EXPECT_EQ(shown.value("xesam:artist"), QStringList{"Nova"});
    EXPECT_EQ(shown.value("xesam:album"), "lofi");
    EXPECT_EQ(shown.value("xesam:albumArtist"), QStringList{"Nova"});
    EXPECT_EQ(shown.value("mpris:artUrl"), "https://cdn.example/a.jpg");
    EXPECT_EQ(shown.value("mpris:length").toLongLong(), 60'000'000);
    EXPECT_EQ(property("PlaybackStatus"), "Playing");

    // The position goes out once a second, not on every report.
    engine->report(12'000);
    EXPECT_EQ(property("Position").toLongLong(), 0);
    clock.advance(DesktopMediaSession::kTimelineMs);
    EXPECT_EQ(property("Position").toLongLong(), 12'000'000);
    // A position beyond the length is sent as the end.
    engine->report(90'000);
    clock.advance(DesktopMediaSession::kTimelineMs);
    EXPECT_EQ(session().positionMs(), 60'000);

    run(player().stopAndClear());
    ASSERT_TRUE(test::waitUntil([&] { return session().status() == DesktopMediaSession::Status::closed; }));
    EXPECT_EQ(property("PlaybackStatus"), "Stopped");
    EXPECT_TRUE(metadata().isEmpty());
    // Without a track the timer sends nothing.
    clock.advance(DesktopMediaSession::kTimelineMs * 3);
    EXPECT_FALSE(session().metadata().has_value());
}

TEST_F(MediaSessionTest, TheSystemsButtonsDriveThePlayer) {
    run(player().setPlaylist({test::track("a"), test::track("b")}, 0));
    run(session().initialize());
    press("PlayPause");
    ASSERT_TRUE(test::waitUntil([&] { return !player().isPlaying(); }));
    press("Pause"); // already paused: nothing
    EXPECT_FALSE(player().isPlaying());
    press("Play");
    ASSERT_TRUE(test::waitUntil([&] { return player().isPlaying(); }));
    press("Next");
    ASSERT_TRUE(test::waitUntil([&] { return player().currentTrack()->musicId == "b"; }));
    ASSERT_TRUE(test::waitUntil([&] { return metadata().value("xesam:title") == "Song b"; }));

    engine->report(4'000);
    press("Seek", {qlonglong(-10'000'000)});
    EXPECT_EQ(player().positionMs(), 0);
    press("Seek", {qlonglong(10'000'000)});
    EXPECT_EQ(player().positionMs(), 10'000);
    const QDBusObjectPath current = metadata().value("mpris:trackid").value<QDBusObjectPath>();
    press("SetPosition", {QVariant::fromValue(current), qlonglong(30'000'000)});
    EXPECT_EQ(player().positionMs(), 30'000);
    press("SetPosition", {QVariant::fromValue(QDBusObjectPath("/org/quillmere/track/old")), qlonglong(1'000'000)});
    EXPECT_EQ(player().positionMs(), 30'000);

    // The session's own buttons that have no MPRIS method (rewind, fast-forward, record), pressed directly.
    run(session().onButton(DesktopMediaSession::Button::rewind));
    EXPECT_EQ(player().positionMs(), 20'000);
    run(session().onButton(DesktopMediaSession::Button::fastForward));
    EXPECT_EQ(player().positionMs(), 30'000);
    run(session().onButton(DesktopMediaSession::Button::record));
    EXPECT_EQ(player().positionMs(), 30'000);

    press("Stop");
    ASSERT_TRUE(test::waitUntil([&] { return !player().currentTrack().has_value(); }));
}

TEST_F(MediaSessionTest, ThePositionIsFollowedOnlyWhileSomethingPlays) {
    run(session().initialize());
    EXPECT_FALSE(session().followsPosition()) << "nothing plays: no timer wakes the program";

    run(player().setPlaylist({test::track("a")}, 0));
    ASSERT_TRUE(test::waitUntil([&] { return session().status() == DesktopMediaSession::Status::playing; }));
    EXPECT_TRUE(session().followsPosition());
    engine->report(5'000);
    clock.advance(DesktopMediaSession::kTimelineMs);
    EXPECT_EQ(property("Position").toLongLong(), 5'000'000);

    // Paused: the timer stops, and the desktop still sees where the pause left it and
    // where a seek while paused puts it, without waiting for a tick.
    engine->report(7'000);
    player().pause();
    ASSERT_TRUE(test::waitUntil([&] { return session().status() == DesktopMediaSession::Status::paused; }));
    EXPECT_FALSE(session().followsPosition());
    EXPECT_EQ(property("Position").toLongLong(), 7'000'000);
    player().seek(20'000);
    ASSERT_TRUE(test::waitUntil([&] { return session().positionMs() == 20'000; }));
    EXPECT_EQ(property("Position").toLongLong(), 20'000'000);

    run(player().togglePlayPause());
    ASSERT_TRUE(test::waitUntil([&] { return session().status() == DesktopMediaSession::Status::playing; }));
    EXPECT_TRUE(session().followsPosition());
    run(player().stopAndClear());
    ASSERT_TRUE(test::waitUntil([&] { return session().status() == DesktopMediaSession::Status::closed; }));
    EXPECT_FALSE(session().followsPosition());
}

TEST_F(MediaSessionTest, StartsOnceAndWithoutABusRunsWithoutMediaKeys) {
    run(session().initialize());
    run(session().initialize());
    EXPECT_TRUE(session().isInitialized());
    // A second program on the same bus takes a name of its own.
    session().resetForTests();
    QDBusConnection other = bus->connect("other");
    ASSERT_TRUE(other.registerService(kName));
    session().setBus(bus->connect("player"));
    run(session().initialize());
    EXPECT_TRUE(session().isInitialized());
    const QStringList names = client->interface()->registeredServiceNames().value();
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const QString &n) {
        return n.startsWith("org.mpris.MediaPlayer2.quillmere.instance");
    }));

    session().resetForTests();
    session().setBus(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "nowhere"));
    run(session().initialize());
    EXPECT_FALSE(session().isInitialized());
}
