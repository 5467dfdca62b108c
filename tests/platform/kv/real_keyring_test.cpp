// The secure store against a real Secret Service: gnome-keyring-daemon from Debian on a
// private bus, reached through QtKeychain as the program reaches it. Each step runs in
// a child process of its own (a start of the program), since a process takes its
// session bus once.
#include "platform/kv/keychain_secure_store.h"
#include "platform/kv/placed_secure_store.h"
#include "platform/kv/secure_store.h"

#include "support/await.h"
#include "support/child_role.h"
#include "support/private_bus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

using namespace qm::platform;

namespace {

const QString kKey = QStringLiteral("qm_desktop_refresh_token");
const QString kValue = QStringLiteral("rt-51d0-SECRET-\u00fcn\u00efcode");
constexpr int kDeadlineMs = 30000;

// One step of a start: QM_KEYRING_STEP is "write", "read" or "clear" (the sign-out),
// in the folder QM_KEYRING_FOLDER; a read prints "step: value=<text>" or "step: absent".
// "keyring-copy" reads what the keyring itself holds for the folder. With
// QM_KEYRING_ANY=1 the step runs whether or not a keyring answers; else it must be the
// keyring that keeps the secrets.
QM_TEST_CHILD_ROLE(KeyringStep) {
    const QString step = qEnvironmentVariable("QM_KEYRING_STEP");
    const bool any = qEnvironmentVariable("QM_KEYRING_ANY") == QLatin1String("1");
    if (!any && !SecureStore::secretServiceAvailable(QDBusConnection::sessionBus())) {
        std::printf("step: no-secret-service\n");
        return 3;
    }
    const QString folder = qEnvironmentVariable("QM_KEYRING_FOLDER");
    std::unique_ptr<SecureStore> store = SecureStore::createDefault(folder);
    if (step == QLatin1String("keyring-copy"))
        store = std::make_unique<KeychainSecureStore>(folder);
    auto *placed = dynamic_cast<PlacedSecureStore *>(store.get());
    if (!any && placed && placed->usesFile()) {
        std::printf("step: not-the-keyring\n");
        return 4;
    }
    try {
        if (step == QLatin1String("write")) {
            qm::test::await(store->write(kKey, kValue));
        } else if (step == QLatin1String("read") || step == QLatin1String("keyring-copy")) {
            const std::optional<QString> value = qm::test::await(store->read(kKey));
            const QByteArray said = value ? "value=" + value->toUtf8() : QByteArray("absent");
            std::printf("step: %s\n", said.constData());
        } else if (step == QLatin1String("clear")) {
            qm::test::await(store->clear());
        } else {
            return 2;
        }
    } catch (const std::exception &e) {
        std::printf("step: error=%s\n", e.what());
        return 1;
    }
    std::fflush(stdout);
    return 0;
}

class RealKeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty() ||
            !qm::test::PrivateBus::available())
            GTEST_SKIP() << "gnome-keyring or dbus-daemon is not installed (scripts/install-deps installs both)";
        bus = std::make_unique<qm::test::PrivateBus>();
        ASSERT_TRUE(bus->isUp());
        ASSERT_TRUE(home.isValid());
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (startAtSetUp)
            startKeyring();
    }
    // Starts gnome-keyring on the bus and waits for its name.
    void startKeyring() {
        QProcessEnvironment env = environment();
        daemon.setProcessEnvironment(env);
        daemon.setProcessChannelMode(QProcess::MergedChannels);
        // --unlock takes the login keyring's password on standard input and makes the
        // keyring with it on a first start.
        daemon.start(
            QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock")});
        ASSERT_TRUE(daemon.waitForStarted(kDeadlineMs));
        daemon.write("quillmere-test-password");
        daemon.closeWriteChannel();
        QDBusConnection watch = bus->connect(QStringLiteral("watch"));
        ASSERT_TRUE(qm::test::waitUntil(
            [&] { return watch.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value(); },
            kDeadlineMs))
            << "the keyring did not take its name: " << daemon.readAll().toStdString();
    }
    // Ends it; its name leaves the bus.
    void stopKeyring() {
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill();
            daemon.waitForFinished(5000);
        }
        QDBusConnection watch = bus->connect(QStringLiteral("watch"));
        ASSERT_TRUE(qm::test::waitUntil(
            [&] { return !watch.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value(); },
            kDeadlineMs));
    }
    void TearDown() override {
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill();
            daemon.waitForFinished(5000);
        }
        bus.reset();
    }
    QString runtime() const { return home.path() + QStringLiteral("/run"); }
    QString folder() const { return home.path() + QStringLiteral("/secure"); }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        return env;
    }

    // A start of the program that takes one step; what it printed.
    QString step(const QString &name, bool any = false) {
        QProcess child;
        QProcessEnvironment env = qm::test::childRoleEnvironment(QStringLiteral("KeyringStep"));
        const QProcessEnvironment own = environment();
        for (const QString &key : own.keys())
            env.insert(key, own.value(key));
        env.insert(QStringLiteral("QM_KEYRING_STEP"), name);
        env.insert(QStringLiteral("QM_KEYRING_FOLDER"), folder());
        if (any)
            env.insert(QStringLiteral("QM_KEYRING_ANY"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForFinished(kDeadlineMs)) {
            child.kill();
            child.waitForFinished(5000);
            return QStringLiteral("timed out");
        }
        QString said;
        for (const QString &line : QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("step: ")))
                said = line.mid(6).trimmed();
        return child.exitCode() == 0 ? said : QStringLiteral("exit %1: %2").arg(child.exitCode()).arg(said);
    }
    // What the keyring itself holds for the key, asked with libsecret's own tool.
    QString lookup() {
        if (QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty())
            return QStringLiteral("(no secret-tool)");
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start(QStringLiteral("secret-tool"),
                   {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("user"), kKey});
        tool.waitForFinished(kDeadlineMs);
        return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    }
    // Whether any file under the folder or the keyring's own files holds text in the clear.
    bool anyFileHolds(const QString &root, const QString &text) {
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
                return true;
        }
        return false;
    }

    QString recordedPlace() const {
        QFile record(PlacedSecureStore::recordPath(folder()));
        return record.open(QIODevice::ReadOnly) ? QString::fromUtf8(record.readAll()) : QStringLiteral("(none)");
    }

    bool startAtSetUp = true;
    std::unique_ptr<qm::test::PrivateBus> bus;
    QTemporaryDir home;
    QProcess daemon;
};

// Starts with no keyring on the bus; the test starts one when it likes.
class KeyringComesLaterTest : public RealKeyringTest {
protected:
    KeyringComesLaterTest() { startAtSetUp = false; }
};

TEST_F(RealKeyringTest, AKeyIsKeptInTheKeyringAcrossStartsAndGoesAtSignOut) {
    ASSERT_EQ(step(QStringLiteral("write")), QString());
    EXPECT_EQ(step(QStringLiteral("read")), QStringLiteral("value=") + kValue) << "read again after a restart";
    EXPECT_TRUE(lookup().contains(kKey)) << "the keyring holds it: " << lookup().toStdString();
    EXPECT_FALSE(anyFileHolds(home.path(), kValue)) << "no file holds the value in the clear";

    EXPECT_EQ(step(QStringLiteral("clear")), QString());
    EXPECT_EQ(step(QStringLiteral("read")), QStringLiteral("absent"));
    EXPECT_FALSE(lookup().contains(kKey)) << lookup().toStdString();
}

TEST_F(KeyringComesLaterTest, AKeyringThatStartsAfterTheFirstWriteGetsACopyAndOneThatStopsLeavesTheFile) {
    // No keyring yet: the first write goes to the encrypted file, and the record says so.
    ASSERT_EQ(step(QStringLiteral("write"), true), QString());
    EXPECT_TRUE(recordedPlace().contains(QStringLiteral("\"file\""))) << recordedPlace().toStdString();

    // The keyring appears: the key is still found, and the keyring is given a copy.
    startKeyring();
    EXPECT_EQ(step(QStringLiteral("read"), true), QStringLiteral("value=") + kValue);
    EXPECT_EQ(step(QStringLiteral("keyring-copy"), true), QStringLiteral("value=") + kValue)
        << "the keyring holds the same key now";
    EXPECT_TRUE(recordedPlace().contains(QStringLiteral("\"file\""))) << "the file stays where the key is kept";

    // It goes away again: the file copy that was kept answers.
    stopKeyring();
    EXPECT_EQ(step(QStringLiteral("read"), true), QStringLiteral("value=") + kValue);
}

TEST_F(RealKeyringTest, AKeyKeptInTheKeyringIsNeverTakenForLostWhileTheKeyringIsAway) {
    ASSERT_EQ(step(QStringLiteral("write")), QString());
    EXPECT_TRUE(recordedPlace().contains(QStringLiteral("\"keyring\""))) << recordedPlace().toStdString();

    stopKeyring();
    const QString away = step(QStringLiteral("read"), true);
    EXPECT_TRUE(away.contains(QStringLiteral("error=")) && away.contains(QStringLiteral("does not answer")))
        << "out of reach, not absent: " << away.toStdString();
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/secrets.bin"))) << "no new store was started in the file";

    startKeyring();
    EXPECT_EQ(step(QStringLiteral("read")), QStringLiteral("value=") + kValue);
}

} // namespace
