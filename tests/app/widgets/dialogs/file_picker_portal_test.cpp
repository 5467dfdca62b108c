// The file picker with Qt's portal theme, the way the program starts it: a portal on
// the session bus (a scripted file chooser on a private bus) is asked and its answer
// is the chosen file; with no portal, Qt Quick's own dialog opens in the window. Each
// case is a start of its own (the theme is taken when the application is made).
#include "widgets/dialogs/file_chooser.h"

#include "platform/desktop/file_dialog_theme.h"
#include "support/await.h"
#include "support/child_role.h"
#include "support/private_bus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

// Its own namespace: the test files build as one unit.
namespace file_picker_portal_test {

constexpr int kDeadlineMs = 30000;

bool ownDialogIn(QQuickItem *item) {
    for (QQuickItem *child : item->childItems()) {
        const QObject *owner = child->parent();
        if (QByteArray(child->metaObject()->className()).contains("FileDialog") ||
            (owner && QByteArray(owner->metaObject()->className()).contains("FileDialogImpl")))
            return child->isVisible();
        if (ownDialogIn(child))
            return true;
    }
    return false;
}

QCoro::Task<void> pick(std::optional<QString> *chosen, bool *done, QQuickItem *place) {
    qm::QuickFileChooser chooser;
    qm::FileChoiceRequest request;
    request.title = QStringLiteral("Choose a picture");
    request.nameFilters = qm::fileChoiceNameFilters(qm::FileChoiceRequest::Kind::image);
    request.place = place;
    *chosen = co_await chooser.choose(request);
    *done = true;
}

// Opens the picker and prints "picker: chosen=<path>", "picker: own-dialog" or
// "picker: nothing".
QM_TEST_CHILD_ROLE(FilePickerStart) {
    QQmlEngine engine;
    QQuickWindow window;
    window.resize(900, 700);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nItem { width: 900; height: 700 }", QUrl());
    auto *place = qobject_cast<QQuickItem *>(component.create());
    if (!place)
        return 2;
    place->setParentItem(window.contentItem());
    window.show();
    // The theme asked the portal for its version when the application was made; a
    // round trip of our own on the same connection comes back after that answer.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << QStringLiteral("org.freedesktop.portal.FileChooser") << QStringLiteral("version");
    QDBusConnection::sessionBus().call(ask, QDBus::Block, kDeadlineMs);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    std::optional<QString> chosen;
    bool done = false;
    qm::spawn(pick(&chosen, &done, place));
    bool own = false;
    qm::test::waitUntil(
        [&] {
            own = ownDialogIn(window.contentItem());
            return done || own;
        },
        kDeadlineMs);
    QByteArray said = own ? QByteArray("own-dialog") : chosen ? "chosen=" + chosen->toUtf8() : QByteArray("nothing");
    std::printf("picker: %s\n", said.constData());
    std::fflush(stdout);
    return 0;
}

class FilePickerPortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!qm::test::PrivateBus::available())
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/install-deps installs it)";
        QStringList folders{QLibraryInfo::path(QLibraryInfo::PluginsPath)};
        QProcessEnvironment desktop;
        desktop.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nowhere"));
        if (qm::platform::portalDialogTheme(desktop, folders).isEmpty())
            GTEST_SKIP() << "Qt's portal theme is not installed (scripts/install-deps installs "
                            "qt6-xdgdesktopportal-platformtheme)";
        bus = std::make_unique<qm::test::PrivateBus>();
        ASSERT_TRUE(bus->isUp());
    }
    void TearDown() override {
        if (portal.state() != QProcess::NotRunning) {
            portal.kill();
            portal.waitForFinished(kDeadlineMs);
        }
        bus.reset();
    }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
        return env;
    }
    QString start() {
        QProcess child;
        QProcessEnvironment env = qm::test::childRoleEnvironment(QStringLiteral("FilePickerStart"));
        const QProcessEnvironment own = environment();
        for (const QString &key : own.keys())
            env.insert(key, own.value(key));
        env.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QString::fromLatin1(qm::platform::kPortalThemeName));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForFinished(kDeadlineMs + 10000)) {
            child.kill();
            child.waitForFinished(5000);
            return QStringLiteral("timed out");
        }
        QString said;
        for (const QString &line : QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("picker: ")))
                said = line.mid(8).trimmed();
        if (said.isEmpty())
            said = QStringLiteral("exit %1: %2")
                       .arg(child.exitCode())
                       .arg(QString::fromUtf8(child.readAllStandardError()));
        return said;
    }

    std::unique_ptr<qm::test::PrivateBus> bus;
    QProcess portal;
};

TEST_F(FilePickerPortalTest, WithAPortalTheDesktopsDialogIsAskedAndItsAnswerIsTheChoice) {
    // The system's python3, which has Debian's D-Bus bindings (python3-dbus, python3-gi).
    const QString python = QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable()
                               ? QStringLiteral("/usr/bin/python3")
                               : QStandardPaths::findExecutable(QStringLiteral("python3"));
    QProcess probe;
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import dbus, gi")});
    if (python.isEmpty() || !probe.waitForFinished(kDeadlineMs) || probe.exitCode() != 0)
        GTEST_SKIP() << "python3 with python3-dbus and python3-gi is not installed (scripts/install-deps installs "
                        "them)";
    QTemporaryDir pictures;
    const QString answer = pictures.path() + QStringLiteral("/holiday.png");
    QFile picture(answer);
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write("\x89PNG\r\n");
    picture.close();
    portal.setProcessEnvironment(environment());
    portal.start(python, {QStringLiteral(QM_TEST_SUPPORT_DIR "/fake_desktop_portal.py"), answer});
    ASSERT_TRUE(portal.waitForStarted(kDeadlineMs));
    ASSERT_TRUE(qm::test::waitUntil(
        [&] {
            portal.waitForReadyRead(20);
            return portal.canReadLine() || portal.state() == QProcess::NotRunning;
        },
        kDeadlineMs));
    ASSERT_EQ(portal.readLine().trimmed(), "ready") << portal.readAllStandardError().toStdString();

    EXPECT_EQ(start(), QStringLiteral("chosen=") + answer);
    QByteArray told;
    qm::test::waitUntil(
        [&] {
            portal.waitForReadyRead(20);
            told += portal.readAllStandardOutput();
            return told.contains('\n');
        },
        kDeadlineMs);
    EXPECT_EQ(told.trimmed(), "open-file Choose a picture");
}

TEST_F(FilePickerPortalTest, WithoutAPortalQtQuicksOwnDialogOpens) { EXPECT_EQ(start(), QStringLiteral("own-dialog")); }

} // namespace file_picker_portal_test
