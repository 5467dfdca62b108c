// The person is told once that the keys are kept in the encrypted file: each start of
// the program (a child process with a private bus of its own) chooses the store, with
// and without a real Secret Service (gnome-keyring-daemon from Debian) on the bus.
#include "platform/kv/secure_store.h"

#include "support/await.h"
#include "support/child_role.h"
#include "support/private_bus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

using namespace qm::platform;

// Its own namespace: the test files build as one unit.
namespace secure_store_choice_test {

constexpr int kDeadlineMs = 30000;

// One start: chooses the store in QM_CHOICE_FOLDER and prints "choice: keyring" or
// "choice: file told|untold"; with QM_CHOICE_ACK=1 the person then says OK.
QM_TEST_CHILD_ROLE(StoreChoiceStart) {
    const QString folder = qEnvironmentVariable("QM_CHOICE_FOLDER");
    auto store = SecureStore::createDefault(folder);
    SecureStoreChoice &choice = SecureStoreChoice::instance();
    QByteArray said = "keyring";
    if (choice.fallbackInUse()) {
        if (choice.fallbackFolder() != folder)
            said = "file in " + choice.fallbackFolder().toUtf8();
        else
            said = choice.untold() ? "file untold" : "file told";
    }
    if (qEnvironmentVariable("QM_CHOICE_ACK") == QLatin1String("1")) {
        choice.acknowledge();
        said += choice.untold() ? " still-untold" : " acknowledged";
    }
    std::printf("choice: %s\n", said.constData());
    std::fflush(stdout);
    return 0;
}

class SecureStoreFallbackNoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!qm::test::PrivateBus::available())
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/install-deps installs it)";
        bus = std::make_unique<qm::test::PrivateBus>();
        ASSERT_TRUE(bus->isUp());
        ASSERT_TRUE(home.isValid());
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override {
        stopKeyring();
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

    bool startKeyring() {
        keyring.setProcessEnvironment(environment());
        keyring.setProcessChannelMode(QProcess::MergedChannels);
        keyring.start(
            QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock")});
        if (!keyring.waitForStarted(kDeadlineMs))
            return false;
        keyring.write("quillmere-test-password");
        keyring.closeWriteChannel();
        QDBusConnection watch = bus->connect(QStringLiteral("watch"));
        return qm::test::waitUntil(
            [&] { return watch.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value(); },
            kDeadlineMs);
    }
    void stopKeyring() {
        if (keyring.state() == QProcess::NotRunning)
            return;
        keyring.kill();
        keyring.waitForFinished(kDeadlineMs);
        QDBusConnection watch = bus->connect(QStringLiteral("watch"));
        qm::test::waitUntil(
            [&] { return !watch.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value(); },
            kDeadlineMs);
    }

    QString start(bool acknowledge = false) {
        QProcess child;
        QProcessEnvironment env = qm::test::childRoleEnvironment(QStringLiteral("StoreChoiceStart"));
        const QProcessEnvironment own = environment();
        for (const QString &key : own.keys())
            env.insert(key, own.value(key));
        env.insert(QStringLiteral("QM_CHOICE_FOLDER"), folder());
        env.insert(QStringLiteral("QM_CHOICE_ACK"), acknowledge ? QStringLiteral("1") : QStringLiteral("0"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForFinished(kDeadlineMs)) {
            child.kill();
            child.waitForFinished(5000);
            return QStringLiteral("timed out");
        }
        QString said;
        for (const QString &line : QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("choice: ")))
                said = line.mid(8).trimmed();
        return said;
    }

    std::unique_ptr<qm::test::PrivateBus> bus;
    QTemporaryDir home;
    QProcess keyring;
};

TEST_F(SecureStoreFallbackNoticeTest, WithoutAKeyringTheFileIsToldUntilThePersonSaysOk) {
    EXPECT_EQ(start(), QStringLiteral("file untold"));
    EXPECT_EQ(start(), QStringLiteral("file untold")) << "a start that was not acknowledged tells again";
    EXPECT_EQ(start(true), QStringLiteral("file untold acknowledged"));
    EXPECT_EQ(start(), QStringLiteral("file told"));
    EXPECT_EQ(start(), QStringLiteral("file told"));
}

TEST_F(SecureStoreFallbackNoticeTest, AKeyringIsNeverToldAndItsReturnMakesALaterFallbackNewsAgain) {
    if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
        GTEST_SKIP() << "gnome-keyring is not installed (scripts/install-deps installs it)";
    EXPECT_EQ(start(true), QStringLiteral("file untold acknowledged"));
    EXPECT_EQ(start(), QStringLiteral("file told"));

    ASSERT_TRUE(startKeyring()) << keyring.readAll().toStdString();
    EXPECT_EQ(start(), QStringLiteral("keyring"));
    EXPECT_FALSE(QFile::exists(QDir(folder()).filePath(QString::fromLatin1(SecureStoreChoice::kToldMarker))));

    stopKeyring();
    EXPECT_EQ(start(), QStringLiteral("file untold"));
}

} // namespace secure_store_choice_test
