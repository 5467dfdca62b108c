// The toasts against a real notification server: dunst from Debian, started by the
// test on a private bus and an X server of its own, driven through its own control
// interface (org.dunstproject.cmd0) as a person's click would.
#include "desktop/notifications/desktop_notification_service.h"
#include "foundation/values.h"
#include "services/notification/desktop_toasts.h"
#include "services/notification/notification_service.h"
#include "support/private_bus.h"
#include "support/private_x_server.h"
#include "support/store_test.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

constexpr int kServerStartMs = 20000;

class RealNotificationServerTest : public test::StoreTest {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("dunst")).isEmpty() || !test::PrivateBus::available())
            GTEST_SKIP() << "dunst or dbus-daemon is not installed (scripts/install-deps installs both)";
        bus = std::make_unique<test::PrivateBus>();
        ASSERT_TRUE(bus->isUp());
        x = std::make_unique<test::PrivateXServer>();
        ASSERT_TRUE(x->ok()) << "no X server for the notification server";
        ASSERT_TRUE(config.isValid());
        // dunst's own defaults, not this machine's settings.
        QFile rc(config.path() + QStringLiteral("/dunstrc"));
        ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
        rc.write("[global]\n    follow = none\n");
        rc.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
        env.insert(QStringLiteral("DISPLAY"), x->display());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        server.setProcessEnvironment(env);
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(QStringLiteral("dunst"), {QStringLiteral("-config"), rc.fileName()});
        ASSERT_TRUE(server.waitForStarted(kServerStartMs));
        control = bus->connect(QStringLiteral("control"));
        ASSERT_TRUE(test::waitUntil(
            [&] { return control.interface()->isServiceRegistered(QString::fromLatin1(DesktopToasts::kService)); },
            kServerStartMs))
            << "dunst did not take the notification name: " << server.readAll().toStdString();
        DesktopToasts::instance().resetForTests();
        DesktopToasts::instance().setBus(bus->connect(QStringLiteral("client")));
        DesktopNotificationService::instance().resetForTests();
        awaitOptions.idleRealMs = 50;
    }
    void TearDown() override {
        DesktopToasts::instance().resetForTests();
        DesktopNotificationService::instance().resetForTests();
        NotificationService::resetForTests();
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
        x.reset();
        bus.reset();
        StoreTest::TearDown();
    }

    // dunst's control interface: a method call, answered.
    QDBusMessage dunst(const QString &method, const QVariantList &arguments = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(DesktopToasts::kService),
                                                           QString::fromLatin1(DesktopToasts::kPath),
                                                           QStringLiteral("org.dunstproject.cmd0"), method);
        call.setArguments(arguments);
        return control.call(call, QDBus::Block, 10000);
    }
    uint displayed() {
        QDBusMessage get = QDBusMessage::createMethodCall(
            QString::fromLatin1(DesktopToasts::kService), QString::fromLatin1(DesktopToasts::kPath),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.dunstproject.cmd0") << QStringLiteral("displayedLength");
        const QDBusMessage reply = control.call(get, QDBus::Block, 10000);
        return reply.arguments().value(0).value<QDBusVariant>().variant().toUInt();
    }

    std::unique_ptr<test::PrivateBus> bus;
    std::unique_ptr<test::PrivateXServer> x;
    QTemporaryDir config;
    QProcess server;
    QDBusConnection control{QStringLiteral("none")};
};

TEST_F(RealNotificationServerTest, AReminderAppearsWithItsButtonsAndAClickComesBack) {
    std::optional<QString> clickedPayload;
    QObject::connect(&DesktopToasts::instance(), &DesktopToasts::activated, &DesktopToasts::instance(),
                     [&](const QString &argument, const std::optional<QString> &payload, const QVariantMap &) {
                         if (argument.isEmpty())
                             clickedPayload = payload.value_or(QString());
                     });
    run(DesktopNotificationService::instance().showLoopDue("You asked me to remind you.", "L7", "Water the plants"));
    EXPECT_EQ(DesktopToasts::instance().serverHasActions(), std::optional<bool>(true)) << "dunst shows buttons";
    ASSERT_TRUE(test::waitUntil([&] { return displayed() == 1; }, kServerStartMs)) << "the toast is on screen";

    // The server's history has what it showed: the title and the two buttons.
    dunst(QStringLiteral("NotificationCloseAll"));
    ASSERT_TRUE(test::waitUntil([&] { return displayed() == 0; }, kServerStartMs));
    const QDBusMessage history = dunst(QStringLiteral("NotificationListHistory"));
    ASSERT_EQ(history.type(), QDBusMessage::ReplyMessage) << history.errorMessage().toStdString();
    QStringList said;
    const auto entries = qdbus_cast<QList<QVariantMap>>(history.arguments().value(0));
    for (const QVariantMap &entry : entries)
        for (const QVariant &value : entry)
            said << (value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value).toString();
    EXPECT_TRUE(said.join(QLatin1Char('|')).contains(QStringLiteral("Water the plants")))
        << said.join(QLatin1Char('|')).toStdString();

    // Shown again and clicked through dunst's own action call: the body's click with its payload.
    run(DesktopNotificationService::instance().showLoopDue("You asked me to remind you.", "L8", "Stretch"));
    ASSERT_TRUE(test::waitUntil([&] { return displayed() == 1; }, kServerStartMs));
    const QDBusMessage acted = dunst(QStringLiteral("NotificationAction"), {QVariant::fromValue(uint(0))});
    ASSERT_EQ(acted.type(), QDBusMessage::ReplyMessage) << acted.errorMessage().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return clickedPayload.has_value(); }, kServerStartMs));
    const auto payload = json::decodeMap(clickedPayload->toUtf8());
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->value("loop_id"), "L8");
}

TEST_F(RealNotificationServerTest, AToastClosedOnTheServerIsSeenClosed) {
    run(DesktopNotificationService::instance().show("Hello", "there", std::nullopt, {}));
    ASSERT_TRUE(test::waitUntil([&] { return displayed() == 1; }, kServerStartMs));
    // The one toast the program knows of, by the server's ids from 1 up.
    std::optional<uint> known;
    for (uint id = 1; id < 16 && !known; ++id)
        if (DesktopToasts::instance().toastForServerId(id))
            known = id;
    ASSERT_TRUE(known);

    dunst(QStringLiteral("NotificationCloseAll"));
    EXPECT_TRUE(test::waitUntil([&] { return !DesktopToasts::instance().toastForServerId(*known); }, kServerStartMs))
        << "the program forgets a toast the server closed";
}

} // namespace
