// A data file that exists but cannot be opened (a folder in its place, a file without
// read permission; the accounts, the session, the signing key, the secrets and their key,
// the preferences and the settings) is told with the reason in words and its path, as essential and
// unreadable (never offered to start over), and is left as it is. The stores open in
// a child that runs as an ordinary user (nobody, when the tests run as root: root reads
// a file of mode 000), as a start of the program would. A file the disk cannot read (an
// I/O error, on the failing disk) is told the same way.
#include "platform/auth/embedded_auth.h"
#include "platform/kv/encrypted_file_secure_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/settings_box.h"
#include "platform/report/data_report.h"

#include "support/await.h"
#include "support/child_role.h"
#include "support/failing_disk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

using namespace qm::platform;

// Its own namespace: the test files build as one unit.
namespace cannot_open_test {

constexpr int kDeadlineMs = 30000;

EmbeddedAuthOptions authOptions(const QString &folder) {
    EmbeddedAuthOptions options;
    options.folder = folder;
    options.passwordIterations = 1000;
    return options;
}

// Opens the stores of QM_CANNOT_OPEN_FOLDER as a start does, and prints each essential
// entry of the data report as "entry: <file>|<damage>|<unreadable>|<start over offered>".
QM_TEST_CHILD_ROLE(OpensTheStores) {
    const QString folder = qEnvironmentVariable("QM_CANNOT_OPEN_FOLDER");
    {
        EmbeddedAuth auth(authOptions(folder + QStringLiteral("/auth")));
        EncryptedFileSecureStore secrets(folder + QStringLiteral("/secure"));
        try {
            qm::test::await(secrets.read(QStringLiteral("token")));
        } catch (const std::exception &) {
        }
        // The key-value stores are opened and written to, as a running program would.
        FilePreferencesStore prefs(folder + QStringLiteral("/prefs"), QStringLiteral("preferences"));
        prefs.setString(QStringLiteral("later"), QStringLiteral("written"));
        prefs.flush();
        FileSettingsBox settings(folder + QStringLiteral("/settings"), QStringLiteral("settings"));
        qm::test::await(settings.open());
        settings.put(QStringLiteral("later"), QStringLiteral("written"));
        settings.flush();
    }
    for (const DamagedFile &d : DataReport::instance().essential())
        std::printf("entry: %s|%s|%d|%d\n", qPrintable(d.file), qPrintable(d.damage), d.unreadable ? 1 : 0,
                    d.setAsideOnStartOver.isEmpty() ? 0 : 1);
    std::fflush(stdout);
    return 0;
}

enum class Break { folder, noPermission };

struct CannotOpenRow {
    const char *name;
    const char *file; // under the test's folder
    Break how;
    const char *damage;
};

void PrintTo(const CannotOpenRow &row, std::ostream *os) { *os << row.name; }

class CannotOpenTable : public ::testing::TestWithParam<CannotOpenRow> {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        if (::geteuid() == 0 && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            GTEST_SKIP() << "the check runs as an ordinary user, and setpriv (util-linux) is not installed";
        // A sound set of files: an account signed in, its session and signing key, a
        // secret in the encrypted file.
        EmbeddedAuth auth(authOptions(folder() + QStringLiteral("/auth")));
        qm::test::await(
            auth.createUserWithEmailAndPassword(QStringLiteral("ada@example.com"), QStringLiteral("secret1")));
        EncryptedFileSecureStore secrets(folder() + QStringLiteral("/secure"));
        qm::test::await(secrets.write(QStringLiteral("token"), QStringLiteral("t-1")));
        writeKeyValueStores(folder());
        DataReport::instance().clear();
    }
    // A sound preferences file and settings file under data.
    static void writeKeyValueStores(const QString &data) {
        FilePreferencesStore prefs(data + QStringLiteral("/prefs"), QStringLiteral("preferences"));
        prefs.setString(QStringLiteral("theme"), QStringLiteral("dark"));
        ASSERT_TRUE(prefs.flush());
        FileSettingsBox settings(data + QStringLiteral("/settings"), QStringLiteral("settings"));
        qm::test::await(settings.open());
        settings.put(QStringLiteral("volume"), 7);
        ASSERT_TRUE(settings.flush());
    }
    void TearDown() override { DataReport::instance().clear(); }
    QString folder() const { return home.path() + QStringLiteral("/data"); }

    // What the child printed, one line per entry; data is the folder of the stores
    // (the test's own by default), also made the ordinary user's when it lies elsewhere.
    QStringList openAsAStart(const QString &data = {}, const QString &alsoOwned = {}) {
        QProcess child;
        QProcessEnvironment env = qm::test::childRoleEnvironment(QStringLiteral("OpensTheStores"));
        env.insert(QStringLiteral("QM_CANNOT_OPEN_FOLDER"), data.isEmpty() ? folder() : data);
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/share"));
        child.setProcessEnvironment(env);
        if (::geteuid() == 0) {
            // The folder becomes the ordinary user's, as the person's own folder is theirs.
            for (const QString &owned : {home.path(), alsoOwned}) {
                if (owned.isEmpty())
                    continue;
                QProcess::execute(QStringLiteral("chown"),
                                  {QStringLiteral("-R"), QStringLiteral("65534:65534"), owned});
                // The test's own folders above it let that user pass.
                for (QDir up = QFileInfo(owned).dir(); !up.isRoot(); up = QDir(QFileInfo(up.absolutePath()).path()))
                    QFile::setPermissions(up.absolutePath(),
                                          QFile::permissions(up.absolutePath()) | QFileDevice::ExeOther);
            }
            child.start(QStringLiteral("setpriv"),
                        {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                         QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath()});
        } else {
            child.start(QCoreApplication::applicationFilePath(), {});
        }
        if (!child.waitForFinished(kDeadlineMs)) {
            child.kill();
            child.waitForFinished(5000);
            return {QStringLiteral("timed out")};
        }
        QStringList entries;
        for (const QString &line : QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("entry: ")))
                entries << line.mid(7);
        if (child.exitCode() != 0)
            entries << QStringLiteral("exit %1: %2")
                           .arg(child.exitCode())
                           .arg(QString::fromUtf8(child.readAllStandardError()));
        return entries;
    }

    QTemporaryDir home;
};

TEST_P(CannotOpenTable, IsToldWithItsReasonAndPathAndKeptAsItIs) {
    const CannotOpenRow &row = GetParam();
    const QString path = folder() + QLatin1Char('/') + QString::fromLatin1(row.file);
    QByteArray before;
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << row.file;
        before = f.readAll();
    }
    if (row.how == Break::folder) {
        ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".kept")));
        ASSERT_TRUE(QDir().mkdir(path));
    } else {
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
    }

    const QStringList entries = openAsAStart();
    const QString expected = path + QLatin1Char('|') + QString::fromLatin1(row.damage) + QStringLiteral("|1|0");
    EXPECT_TRUE(entries.contains(expected))
        << "expected " << expected.toStdString() << "\n got " << entries.join(u'\n').toStdString();

    // Left as it was.
    if (row.how == Break::folder) {
        EXPECT_TRUE(QFileInfo(path).isDir());
    } else {
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before) << row.file;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CannotOpenTable,
    ::testing::Values(
        CannotOpenRow{"AccountsFolder", "auth/accounts.json", Break::folder, "cannot be opened: it is a folder"},
        CannotOpenRow{"AccountsNoPermission", "auth/accounts.json", Break::noPermission,
                      "cannot be opened: permission denied"},
        CannotOpenRow{"SessionFolder", "auth/session-default.json", Break::folder, "cannot be opened: it is a folder"},
        CannotOpenRow{"SessionNoPermission", "auth/session-default.json", Break::noPermission,
                      "cannot be opened: permission denied"},
        CannotOpenRow{"SigningKeyFolder", "auth/signing.key", Break::folder, "cannot be opened: it is a folder"},
        CannotOpenRow{"SigningKeyNoPermission", "auth/signing.key", Break::noPermission,
                      "cannot be opened: permission denied"},
        CannotOpenRow{"SecretsFolder", "secure/secrets.bin", Break::folder, "cannot be opened: it is a folder"},
        CannotOpenRow{"SecretsNoPermission", "secure/secrets.bin", Break::noPermission,
                      "cannot be opened: permission denied"},
        CannotOpenRow{"SecretKeyFolder", "secure/secrets.key", Break::folder, "cannot be opened: it is a folder"},
        CannotOpenRow{"SecretKeyNoPermission", "secure/secrets.key", Break::noPermission,
                      "cannot be opened: permission denied"},
        CannotOpenRow{"PreferencesFolder", "prefs/preferences.json", Break::folder, "cannot be opened: it is a folder"},
        CannotOpenRow{"PreferencesNoPermission", "prefs/preferences.json", Break::noPermission,
                      "cannot be opened: permission denied"},
        CannotOpenRow{"SettingsFolder", "settings/settings.json", Break::folder, "cannot be opened: it is a folder"},
        CannotOpenRow{"SettingsNoPermission", "settings/settings.json", Break::noPermission,
                      "cannot be opened: permission denied"}),
    [](const ::testing::TestParamInfo<CannotOpenRow> &info) { return std::string(info.param.name); });

// The same files on a disk that answers "input/output error" to their reads (the failing
// disk, FUSE): each is told with that reason and its path, and left as it is.
TEST_F(CannotOpenTable, AFileTheDiskCannotReadIsToldAsAnInputOutputError) {
    qm::test::FailingDisk disk;
    if (!disk.usable())
        GTEST_SKIP() << disk.reason().toStdString();
    const QString data = disk.path(QStringLiteral("data"));
    {
        EmbeddedAuth auth(authOptions(data + QStringLiteral("/auth")));
        qm::test::await(
            auth.createUserWithEmailAndPassword(QStringLiteral("ada@example.com"), QStringLiteral("secret1")));
        EncryptedFileSecureStore secrets(data + QStringLiteral("/secure"));
        qm::test::await(secrets.write(QStringLiteral("token"), QStringLiteral("t-1")));
        writeKeyValueStores(data);
    }
    DataReport::instance().clear();
    for (const char *file :
         {"auth/accounts.json", "auth/session-default.json", "auth/signing.key", "secure/secrets.bin",
          "secure/secrets.key", "prefs/preferences.json", "settings/settings.json"}) {
        SCOPED_TRACE(file);
        const QString name = QStringLiteral("data/") + QString::fromLatin1(file);
        QFile real(disk.backing(name));
        ASSERT_TRUE(real.open(QIODevice::ReadOnly));
        const QByteArray before = real.readAll();
        real.close();
        disk.failReadsOf(name);
        const QStringList entries = openAsAStart(data, disk.path());
        disk.failReads(false);
        const QString expected = disk.path(name) + QStringLiteral("|cannot be opened: input/output error|1|0");
        EXPECT_TRUE(entries.contains(expected))
            << "expected " << expected.toStdString() << "\n got " << entries.join(u'\n').toStdString();
        ASSERT_TRUE(real.open(QIODevice::ReadOnly));
        EXPECT_EQ(real.readAll(), before) << "left as it was";
        real.close();
    }
}

} // namespace cannot_open_test
