// The tray against a real StatusNotifier watcher: status-notifier-watcher from Debian,
// started on a private bus only after the tray's item exists (a panel that starts
// after the program). The item shows as soon as a watcher appears, again when the
// panel restarts, and the host sees the tray's own menu and activation through it.
#include "services/desktop/desktop_tray_service.h"

#include "support/await.h"
#include "support/private_bus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using qm::DesktopTrayService;
using qm::SystemTrayBackend;
using qm::TrayMenuItem;

// Its own namespace: the test files build as one unit.
namespace tray_status_notifier_test {

constexpr int kDeadlineMs = 30000;

class RecordingHost final : public qm::DesktopTrayHost {
public:
    bool hidden = false;
    QStringList calls;
    bool isWindowHidden() const override { return hidden; }
    void showWindow() override { calls << QStringLiteral("show"); }
    void openAgentDock() override { calls << QStringLiteral("agent"); }
    void showCompanion() override { calls << QStringLiteral("companion"); }
    void hideToTray() override { calls << QStringLiteral("hide-to-tray"); }
    void closeToRestingMode() override { calls << QStringLiteral("resting"); }
    void hideWindow() override { calls << QStringLiteral("hide"); }
    bool intercepting = false;
    void setCloseInterception(bool on) override { intercepting = on; }
    void closeWindow() override { calls << QStringLiteral("close"); }
    void destroyWindow() override {}

protected:
    void hardExit(int) override {}
};

class TrayStatusNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("status-notifier-watcher")).isEmpty() ||
            !qm::test::PrivateBus::available())
            GTEST_SKIP() << "status-notifier-watcher or dbus-daemon is not installed (scripts/install-deps "
                            "installs both)";
        bus = std::make_unique<qm::test::PrivateBus>();
        ASSERT_TRUE(bus->isUp());
        program = bus->connect(QStringLiteral("tray-program"));
        panel = bus->connect(QStringLiteral("tray-panel"));
        ASSERT_TRUE(program.isConnected());
        ASSERT_TRUE(panel.isConnected());
    }
    void TearDown() override {
        stopWatcher();
        service.reset();
        bus.reset();
    }

    void startWatcher() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
        watcher.setProcessEnvironment(env);
        watcher.setProcessChannelMode(QProcess::MergedChannels);
        watcher.start(QStringLiteral("status-notifier-watcher"), {});
        ASSERT_TRUE(watcher.waitForStarted(kDeadlineMs));
    }
    void stopWatcher() {
        if (watcher.state() == QProcess::NotRunning)
            return;
        watcher.kill();
        watcher.waitForFinished(kDeadlineMs);
    }

    // A call from the panel's side, answered while the event loop turns (the item
    // answers on this thread).
    QDBusMessage ask(QDBusMessage call) {
        QDBusPendingCall pending = panel.asyncCall(call, kDeadlineMs);
        qm::test::waitUntil([&] { return pending.isFinished(); }, kDeadlineMs);
        return pending.reply();
    }
    QDBusMessage askItem(const QString &path, const QString &interface, const QString &member,
                         const QList<QVariant> &args = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall(itemService, path, interface, member);
        call.setArguments(args);
        return ask(call);
    }

    // The items the watcher lists now.
    QStringList registeredItems() {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("RegisteredStatusNotifierItems");
        const QDBusMessage reply = ask(call);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return {};
        return qdbus_cast<QStringList>(reply.arguments().value(0).value<QDBusVariant>().variant());
    }
    bool listed() {
        for (const QString &entry : registeredItems())
            if (!itemService.isEmpty() && entry.startsWith(itemService))
                return true;
        return false;
    }

    // Labels of the menu the panel reads, with their ids ("-" for separators).
    QList<QPair<int, QString>> panelMenu() {
        const QDBusMessage reply = askItem(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                                           QStringLiteral("GetLayout"), {0, -1, QVariant::fromValue(QStringList())});
        QList<QPair<int, QString>> entries;
        if (reply.type() != QDBusMessage::ReplyMessage)
            return entries;
        const QDBusArgument layout = reply.arguments().value(1).value<QDBusArgument>();
        int rootId = -1;
        QVariantMap rootProps;
        layout.beginStructure();
        layout >> rootId >> rootProps;
        layout.beginArray();
        while (!layout.atEnd()) {
            QDBusVariant child;
            layout >> child;
            const QDBusArgument node = child.variant().value<QDBusArgument>();
            int id = 0;
            QVariantMap props;
            node.beginStructure();
            node >> id >> props;
            node.endStructure();
            entries << qMakePair(id, props.value(QStringLiteral("type")).toString() == QLatin1String("separator")
                                         ? QStringLiteral("-")
                                         : props.value(QStringLiteral("label")).toString());
        }
        layout.endArray();
        layout.endStructure();
        return entries;
    }

    std::unique_ptr<qm::test::PrivateBus> bus;
    QDBusConnection program{QString()};
    QDBusConnection panel{QString()};
    QProcess watcher;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::unique_ptr<DesktopTrayService> service;
    QString itemService;
};

TEST_F(TrayStatusNotifierTest, TheIconAppearsWhenAWatcherStartsAfterTheProgramAndCarriesTheTraysMenu) {
    service = std::make_unique<DesktopTrayService>();
    service->setHost(host);
    service->setBackendFactory([this] { return SystemTrayBackend::createStatusNotifier(program); });
    qm::test::await(service->init());
    ASSERT_NE(service->backend(), nullptr);

    // The item is on the bus before any panel runs: its name is the program's.
    for (const QString &name : panel.interface()->registeredServiceNames().value())
        if (name.startsWith(QLatin1String("org.kde.StatusNotifierItem-")) &&
            panel.interface()->serviceOwner(name).value() == program.baseService())
            itemService = name;
    ASSERT_FALSE(itemService.isEmpty());
    // No icon on the desktop yet: closing the window would leave no way back.
    EXPECT_FALSE(host->intercepting);

    startWatcher();
    ASSERT_TRUE(qm::test::waitUntil([&] { return listed(); }, kDeadlineMs))
        << "the watcher lists " << registeredItems().join(QLatin1Char(' ')).toStdString() << "; it said "
        << watcher.readAll().toStdString();
    EXPECT_TRUE(qm::test::waitUntil([&] { return host->intercepting; }, kDeadlineMs))
        << "the icon is up: closing the window keeps the program in the tray";

    // What the panel draws: the title, a picture and the tray's own menu.
    const QDBusMessage all =
        askItem(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("GetAll"), {QStringLiteral("org.kde.StatusNotifierItem")});
    ASSERT_EQ(all.type(), QDBusMessage::ReplyMessage) << all.errorMessage().toStdString();
    const QVariantMap props = qdbus_cast<QVariantMap>(all.arguments().value(0));
    EXPECT_EQ(props.value(QStringLiteral("Id")).toString(), QStringLiteral("quillmere"));
    EXPECT_EQ(props.value(QStringLiteral("Title")).toString(), QStringLiteral("Quillmere"));
    EXPECT_EQ(props.value(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    EXPECT_EQ(qdbus_cast<QDBusObjectPath>(props.value(QStringLiteral("Menu"))).path(), QStringLiteral("/MenuBar"));
    const QDBusArgument pixmaps = props.value(QStringLiteral("IconPixmap")).value<QDBusArgument>();
    int pictures = 0;
    pixmaps.beginArray();
    while (!pixmaps.atEnd()) {
        int w = 0, h = 0;
        QByteArray bytes;
        pixmaps.beginStructure();
        pixmaps >> w >> h >> bytes;
        pixmaps.endStructure();
        EXPECT_EQ(bytes.size(), qsizetype(w) * h * 4);
        ++pictures;
    }
    pixmaps.endArray();
    EXPECT_GT(pictures, 0) << "the item carries no picture of the program's icon";

    const auto menu = panelMenu();
    QStringList labels;
    for (const auto &entry : menu)
        labels << entry.second;
    QStringList expected;
    for (const TrayMenuItem &item : service->currentMenu())
        expected << (item.kind == TrayMenuItem::Kind::Separator ? QStringLiteral("-") : item.label);
    EXPECT_EQ(labels, expected);

    // A click on an entry of the panel's menu is the tray's menu action.
    int hideId = 0;
    for (const auto &entry : menu)
        if (entry.second == QLatin1String("Hide Companion"))
            hideId = entry.first;
    ASSERT_NE(hideId, 0);
    const QDBusMessage clicked =
        askItem(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
                {hideId, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u});
    EXPECT_EQ(clicked.type(), QDBusMessage::ReplyMessage) << clicked.errorMessage().toStdString();
    EXPECT_TRUE(qm::test::waitUntil([&] { return host->calls.contains(QStringLiteral("hide-to-tray")); }, kDeadlineMs))
        << host->calls.join(QLatin1Char(',')).toStdString();

    // The menu follows the window: hidden, the panel offers to show the companion.
    host->hidden = true;
    Q_EMIT host->windowModeChanged();
    EXPECT_TRUE(qm::test::waitUntil(
        [&] {
            for (const auto &entry : panelMenu())
                if (entry.second == QLatin1String("Show Companion"))
                    return true;
            return false;
        },
        kDeadlineMs));

    // A press on the icon brings the window back.
    askItem(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
            QStringLiteral("Activate"), {10, 10});
    EXPECT_TRUE(qm::test::waitUntil([&] { return host->calls.contains(QStringLiteral("show")); }, kDeadlineMs))
        << host->calls.join(QLatin1Char(',')).toStdString();

    // The panel restarts: a new watcher lists the item again.
    stopWatcher();
    ASSERT_TRUE(qm::test::waitUntil(
        [&] {
            return !panel.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
        },
        kDeadlineMs));
    EXPECT_TRUE(qm::test::waitUntil([&] { return !host->intercepting; }, kDeadlineMs));
    startWatcher();
    EXPECT_TRUE(qm::test::waitUntil([&] { return listed(); }, kDeadlineMs))
        << "the restarted watcher lists " << registeredItems().join(QLatin1Char(' ')).toStdString();

    // Quitting takes the item off the bus.
    service->backend()->remove();
    EXPECT_TRUE(
        qm::test::waitUntil([&] { return !panel.interface()->isServiceRegistered(itemService).value(); }, kDeadlineMs));
}

} // namespace tray_status_notifier_test
