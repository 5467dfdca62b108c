// Data files that cannot be opened, in the real program: a person signs up once, and
// then each data file of that home in turn is a folder, a file without read permission
// (mode 000, the program run as an ordinary user: root reads such a file) or a file
// the disk cannot read (the failing disk, FUSE). Each start stops at the damaged-data
// screen with the reason in words and the file's path, never offers to start over, and
// leaves the file as it was. The rows run a few programs at a time, each in a copy of
// the signed-up home (the fixture and its helpers: main_road_fixture.h).
#include "main_road_fixture.h"
#include "support/failing_disk.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>

#include <vector>

namespace cannot_open_scenario {

using qm::test::Script;
using qm::test::signUpAndFirstRun;

enum class Break { folder, noPermission, ioError };

struct Row {
    QString file; // under the data folder (".../Quillmere")
    Break how;
};

QString nameOf(const Row &row) {
    QString name = QFileInfo(row.file).fileName();
    name.replace(QLatin1Char('.'), QLatin1Char('-'));
    switch (row.how) {
    case Break::folder:
        return name + QStringLiteral("-folder");
    case Break::noPermission:
        return name + QStringLiteral("-mode-000");
    case Break::ioError:
        return name + QStringLiteral("-io-error");
    }
    return name;
}

QString damageOf(Break how) {
    switch (how) {
    case Break::folder:
        return QStringLiteral("cannot be opened: it is a folder");
    case Break::noPermission:
        return QStringLiteral("cannot be opened: permission denied");
    case Break::ioError:
        return QStringLiteral("cannot be opened: input/output error");
    }
    return {};
}

QByteArray bytesOf(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool copyTree(const QString &from, const QString &to) {
    QDir().mkpath(QFileInfo(to).path());
    return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from, to}) == 0;
}

class CannotOpenScenario : public qm::test::scenario::ScenarioTest {
protected:
    // The data folder of a signed-up home (this test's own).
    QString data() const { return m_home.path() + QStringLiteral("/.local/share/Quillmere"); }
};

TEST_F(CannotOpenScenario, EachDataFileThatCannotBeOpenedStopsAtTheScreenWithItsReasonAndPath) {
    const bool root = ::geteuid() == 0;
    const bool canDropRoot = !root || !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty();
    qm::test::FailingDisk disk;
    if (!canDropRoot)
        std::printf("[ skipped ] the mode 000 rows: the program runs as an ordinary user, and setpriv "
                    "(util-linux) is not installed\n");
    if (!disk.usable())
        std::printf("[ skipped ] the input/output error rows: %s\n", qPrintable(disk.reason()));

    Script signUp = signUpAndFirstRun();
    signUp.see("#composer_field", 30000);
    const Outcome signedUp = play(QStringLiteral("sign-up"), signUp);
    ASSERT_EQ(signedUp.exitCode, 0) << qPrintable(signedUp.report());

    const QStringList files{QStringLiteral("auth/accounts.json"),     QStringLiteral("auth/session-default.json"),
                            QStringLiteral("auth/signing.key"),       QStringLiteral("secure/secrets.bin"),
                            QStringLiteral("secure/secrets.key"),     QStringLiteral("firestore/documents.sqlite"),
                            QStringLiteral("settings/settings.json"), QStringLiteral("prefs/preferences.json")};
    for (const QString &file : files)
        ASSERT_TRUE(QFileInfo(QDir(data()).filePath(file)).isFile()) << "the sign-up wrote no " << qPrintable(file);

    QList<Row> rows;
    for (const QString &file : files) {
        rows.append({file, Break::folder});
        if (canDropRoot)
            rows.append({file, Break::noPermission});
        if (disk.usable())
            rows.append({file, Break::ioError});
    }

    // Each row's home (its data folder on the failing disk for the I/O errors), broken.
    QTemporaryDir homes;
    ASSERT_TRUE(homes.isValid());
    // The ordinary user passes through it to the home of their own inside.
    QFile::setPermissions(homes.path(), QFile::permissions(homes.path()) | QFileDevice::ExeOther);
    struct Started {
        Row row;
        QString home;
        QString path;    // the broken file as the program sees it
        QString backing; // the same file past the failing disk
        QByteArray before;
        Elsewhere at;
    };
    QList<Started> started;
    QStringList unreadable; // on the failing disk
    for (const Row &row : rows) {
        Started one{row, homes.path() + QLatin1Char('/') + nameOf(row), {}, {}, {}, {}};
        one.at.home = one.home;
        QDir().mkpath(one.home);
        // The home is also the runtime folder: the owner's alone.
        QFile::setPermissions(one.home, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QString copy = one.home + QStringLiteral("/.local/share/Quillmere");
        if (row.how == Break::ioError) {
            const QString base = disk.path(nameOf(row));
            one.at.env.insert(QStringLiteral("XDG_DATA_HOME"), base);
            copy = base + QStringLiteral("/Quillmere");
            unreadable << nameOf(row) + QStringLiteral("/Quillmere/") + row.file;
            one.backing = disk.backing(nameOf(row) + QStringLiteral("/Quillmere/") + row.file);
        }
        ASSERT_TRUE(copyTree(data(), copy)) << qPrintable(copy);
        one.path = QDir(copy).filePath(row.file);
        if (one.backing.isEmpty())
            one.backing = one.path;
        one.before = bytesOf(one.path);
        ASSERT_FALSE(one.before.isEmpty()) << qPrintable(one.path);
        if (row.how == Break::folder) {
            ASSERT_TRUE(QFile::rename(one.path, one.path + QStringLiteral(".kept")));
            ASSERT_TRUE(QDir().mkdir(one.path));
        } else if (row.how == Break::noPermission) {
            one.at.asOrdinaryUser = root;
        }
        started.append(one);
    }
    if (!unreadable.isEmpty())
        disk.failReadsOf(unreadable);

    // A few at a time: each start is the heaviest moment of a program.
    constexpr int kAtOnce = 4;
    for (qsizetype first = 0; first < started.size(); first += kAtOnce) {
        std::vector<std::unique_ptr<QProcess>> programs;
        const qsizetype end = std::min<qsizetype>(started.size(), first + kAtOnce);
        for (qsizetype i = first; i < end; ++i) {
            const Started &one = started.at(i);
            Script s;
            s.see("Some of your data cannot be read", 60000)
                .see(one.path + QLatin1Char(' ') + damageOf(one.row.how))
                .see("Nothing has been changed or deleted: the file is kept as it is.")
                .names(QStringLiteral("damagedData"))
                .idle(300)
                .shot(nameOf(one.row));
            if (one.row.how == Break::noPermission) {
                ASSERT_TRUE(QFile::setPermissions(one.path, QFileDevice::Permissions()));
            }
            programs.push_back(launch(nameOf(one.row), s, true, one.at));
        }
        for (qsizetype i = first; i < end; ++i) {
            const Started &one = started.at(i);
            SCOPED_TRACE(nameOf(one.row).toStdString());
            const Outcome outcome = finish(nameOf(one.row), *programs.at(i - first), 0, 120000);
            EXPECT_PLAYED(outcome);
            // Never offered to start over.
            const QString names = outcome.steps.section(QStringLiteral("names damagedData:"), 1).section(u'\n', 0, 0);
            EXPECT_TRUE(names.contains(QLatin1String("damagedDataQuit"))) << qPrintable(outcome.steps);
            EXPECT_FALSE(names.contains(QLatin1String("damagedDataStartOver"))) << qPrintable(names);
            // Left as it was.
            if (one.row.how == Break::folder) {
                EXPECT_TRUE(QFileInfo(one.path).isDir());
                EXPECT_EQ(bytesOf(one.path + QStringLiteral(".kept")), one.before);
            } else {
                if (one.row.how == Break::noPermission) {
                    // Mode 000 still (the "user" bits tell the test's own access, not the mode).
                    const QFileDevice::Permissions mode =
                        QFileInfo(one.path).permissions() &
                        ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
                    EXPECT_EQ(mode, QFileDevice::Permissions());
                }
                QFile::setPermissions(one.backing, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                EXPECT_EQ(bytesOf(one.backing), one.before);
            }
        }
    }
}

} // namespace cannot_open_scenario
