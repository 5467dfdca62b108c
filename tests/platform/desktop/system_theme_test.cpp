// The system's light or dark setting, read from a fake desktop portal on a
// private message bus.
#include "platform/desktop/system_theme.h"

#include "support/await.h"
#include "support/private_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using qm::platform::SystemTheme;
using qm::test::PrivateBus;

const QString kService = QString::fromLatin1(SystemTheme::kPortalService);
const QString kPath = QString::fromLatin1(SystemTheme::kPortalPath);
const QString kInterface = QString::fromLatin1(SystemTheme::kSettingsInterface);
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// org.freedesktop.portal.Settings with one appearance value (or none).
class FakePortal : public QDBusVirtualObject {
public:
    explicit FakePortal(QDBusConnection bus) : m_bus(std::move(bus)) {}

    std::optional<QVariant> colorScheme; // none: the key is not known
    int reads = 0;

    bool publish() { return m_bus.registerVirtualObject(kPath, this) && m_bus.registerService(kService); }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        if (message.interface() != kInterface || message.member() != QLatin1String("Read"))
            return false;
        ++reads;
        const QList<QVariant> args = message.arguments();
        if (args.size() == 2 && args[0].toString() == kNamespace && args[1].toString() == kKey && colorScheme) {
            // The portal answers a variant that holds the variant with the value.
            const QVariant inner = QVariant::fromValue(QDBusVariant(*colorScheme));
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(inner))));
        } else {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                     QStringLiteral("Requested setting not found")));
        }
        return true;
    }

    void change(const QString &ns, const QString &key, const QVariant &value) {
        if (ns == kNamespace && key == kKey)
            colorScheme = value;
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
        signal << ns << key << QVariant::fromValue(QDBusVariant(value));
        m_bus.send(signal);
    }

private:
    QDBusConnection m_bus;
};

class SystemThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        bus = std::make_unique<PrivateBus>();
        ASSERT_TRUE(bus->isUp());
        server = std::make_unique<QDBusConnection>(bus->connect(QStringLiteral("portal")));
        client = std::make_unique<QDBusConnection>(bus->connect(QStringLiteral("client")));
        ASSERT_TRUE(server->isConnected());
        ASSERT_TRUE(client->isConnected());
        portal = std::make_unique<FakePortal>(*server);
    }
    void TearDown() override {
        if (server && server->isConnected()) {
            server->unregisterObject(kPath);
            server->unregisterService(kService);
        }
        portal.reset();
    }
    std::unique_ptr<SystemTheme> watch() {
        auto theme = std::make_unique<SystemTheme>(*client);
        EXPECT_TRUE(qm::test::waitUntil([&] { return theme->isSettled(); }));
        return theme;
    }

    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<QDBusConnection> server;
    std::unique_ptr<QDBusConnection> client;
    std::unique_ptr<FakePortal> portal;
};

struct SchemeRow {
    const char *name;
    std::optional<QVariant> value;
    bool light;
};

void PrintTo(const SchemeRow &row, std::ostream *os) { *os << row.name; }

class SchemeTable : public SystemThemeTest, public ::testing::WithParamInterface<SchemeRow> {};

TEST_P(SchemeTable, TheStartingValueComesFromThePortal) {
    portal->colorScheme = GetParam().value;
    ASSERT_TRUE(portal->publish());
    auto theme = watch();
    EXPECT_EQ(portal->reads, 1);
    EXPECT_EQ(theme->isLight(), GetParam().light);
}

INSTANTIATE_TEST_SUITE_P(Rows, SchemeTable,
                         ::testing::Values(SchemeRow{"PrefersDark", QVariant(uint(1)), false},
                                           SchemeRow{"PrefersLight", QVariant(uint(2)), true},
                                           SchemeRow{"NoPreferenceIsDark", QVariant(uint(0)), false},
                                           SchemeRow{"MissingIsDark", std::nullopt, false},
                                           SchemeRow{"UnknownNumberIsDark", QVariant(uint(9)), false},
                                           SchemeRow{"TextIsDark", QVariant(QStringLiteral("2")), false}),
                         [](const ::testing::TestParamInfo<SchemeRow> &info) { return std::string(info.param.name); });

TEST_F(SystemThemeTest, FollowsTheLiveSettingAndIgnoresOtherSettings) {
    portal->colorScheme = QVariant(uint(1));
    ASSERT_TRUE(portal->publish());
    auto theme = watch();
    ASSERT_FALSE(theme->isLight());
    QSignalSpy changed(theme.get(), &SystemTheme::lightChanged);

    portal->change(kNamespace, kKey, QVariant(uint(2)));
    ASSERT_TRUE(qm::test::waitUntil([&] { return changed.count() == 1; }));
    EXPECT_TRUE(theme->isLight());
    EXPECT_EQ(changed.at(0).at(0).toBool(), true);

    portal->change(kNamespace, QStringLiteral("accent-color"), QVariant(uint(1)));
    portal->change(QStringLiteral("org.gnome.desktop.interface"), kKey, QVariant(uint(1)));
    portal->change(kNamespace, kKey, QVariant(uint(0)));
    ASSERT_TRUE(qm::test::waitUntil([&] { return changed.count() == 2; }));
    EXPECT_FALSE(theme->isLight()) << "only the appearance color-scheme counts; no preference is dark";
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(SystemThemeTest, NoPortalOnTheBusCountsAsDark) {
    auto theme = watch();
    EXPECT_FALSE(theme->isLight());
}

TEST_F(SystemThemeTest, APortalThatAppearsLaterIsFollowedFromItsFirstChange) {
    auto theme = watch();
    ASSERT_FALSE(theme->isLight());
    ASSERT_TRUE(portal->publish());
    QSignalSpy changed(theme.get(), &SystemTheme::lightChanged);
    // The name's owner is tracked asynchronously; repeat the change until it lands.
    EXPECT_TRUE(qm::test::waitUntil([&] {
        portal->change(kNamespace, kKey, QVariant(uint(2)));
        return qm::test::waitUntil([&] { return theme->isLight(); }, 100);
    }));
}

TEST(SystemThemeWithoutBus, ADisconnectedBusCountsAsDark) {
    const QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere"));
    ASSERT_FALSE(none.isConnected());
    SystemTheme theme(none);
    EXPECT_TRUE(theme.isSettled());
    EXPECT_FALSE(theme.isLight());
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

struct ValueRow {
    const char *name;
    QVariant value;
    bool light;
};

void PrintTo(const ValueRow &row, std::ostream *os) { *os << row.name; }

class SchemeValueTable : public ::testing::TestWithParam<ValueRow> {};

TEST_P(SchemeValueTable, MapsToLightOnlyForTwo) {
    EXPECT_EQ(SystemTheme::isLightScheme(GetParam().value), GetParam().light);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SchemeValueTable,
    ::testing::Values(ValueRow{"Two", QVariant(uint(2)), true}, ValueRow{"One", QVariant(uint(1)), false},
                      ValueRow{"Zero", QVariant(uint(0)), false}, ValueRow{"SignedTwo", QVariant(2), true},
                      ValueRow{"WrappedTwice",
                               QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(uint(2))))), true},
                      ValueRow{"Missing", QVariant(), false},
                      ValueRow{"Text", QVariant(QStringLiteral("light")), false},
                      ValueRow{"Bool", QVariant(true), false}),
    [](const ::testing::TestParamInfo<ValueRow> &info) { return std::string(info.param.name); });

} // namespace
