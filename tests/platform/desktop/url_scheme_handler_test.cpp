#include "platform/desktop/application_entry.h"
#include "platform/desktop/url_scheme_handler.h"

#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using qm::platform::UrlSchemeHandler;

namespace {

QString readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeAll(const QString &path, const QString &text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

class UrlSchemeHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    }
    UrlSchemeHandler handler{QStringLiteral("quillmere"), QStringLiteral("quillmere-links.desktop"),
                             QStringLiteral("Quillmere")};
    QTemporaryDir home;
};

TEST_F(UrlSchemeHandlerTest, WritesTheEntryAndSetsTheDefaultThroughXdgMime) {
    QStringList calls;
    handler.setXdgMimeProgram(QStringLiteral("/usr/bin/xdg-mime"));
    handler.setCommandRunner([&](const QString &program, const QStringList &arguments) {
        calls.append(program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
        return 0;
    });
    const auto outcome = handler.registerHandler(QStringLiteral("/opt/Quillmere/quillmere"));
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.entryWritten);
    EXPECT_TRUE(outcome.usedXdgMime);
    EXPECT_EQ(handler.entryPath(), home.path() + QStringLiteral("/data/applications/quillmere-links.desktop"));
    EXPECT_EQ(readAll(handler.entryPath()), QStringLiteral("[Desktop Entry]\n"
                                                           "Type=Application\n"
                                                           "Name=Quillmere\n"
                                                           "Exec=/opt/Quillmere/quillmere %u\n"
                                                           "Icon=quillmere\n"
                                                           "Terminal=false\n"
                                                           "NoDisplay=true\n"
                                                           "MimeType=x-scheme-handler/quillmere;\n"));
    EXPECT_EQ(calls, QStringList{QStringLiteral(
                         "/usr/bin/xdg-mime default quillmere-links.desktop x-scheme-handler/quillmere")});
    EXPECT_FALSE(QFile::exists(UrlSchemeHandler::mimeAppsPath()));
}

TEST_F(UrlSchemeHandlerTest, RegisteringAgainRewritesOnlyWhenTheProgramMoved) {
    handler.setXdgMimeProgram(QString());
    EXPECT_TRUE(handler.registerHandler(QStringLiteral("/opt/Quillmere/quillmere")).entryWritten);
    const auto again = handler.registerHandler(QStringLiteral("/opt/Quillmere/quillmere"));
    EXPECT_TRUE(again.ok);
    EXPECT_FALSE(again.entryWritten);
    EXPECT_TRUE(again.defaultSet);

    const auto moved = handler.registerHandler(QStringLiteral("/home/ada/My Apps/quillmere"));
    EXPECT_TRUE(moved.entryWritten);
    EXPECT_TRUE(handler.isRegistered(QStringLiteral("/home/ada/My Apps/quillmere")));
    EXPECT_FALSE(handler.isRegistered(QStringLiteral("/opt/Quillmere/quillmere")));
    EXPECT_TRUE(readAll(handler.entryPath()).contains(QStringLiteral("Exec=\"/home/ada/My Apps/quillmere\" %u\n")));
}

TEST_F(UrlSchemeHandlerTest, WithoutXdgMimeTheDefaultGoesIntoMimeAppsKeepingOtherLines) {
    writeAll(UrlSchemeHandler::mimeAppsPath(), QStringLiteral("[Added Associations]\n"
                                                              "text/plain=gedit.desktop;\n"
                                                              "\n"
                                                              "[Default Applications]\n"
                                                              "x-scheme-handler/quillmere=old.desktop;\n"
                                                              "text/html=firefox.desktop;\n"));
    handler.setXdgMimeProgram(QString());
    const auto outcome = handler.registerHandler(QStringLiteral("/opt/q/quillmere"));
    EXPECT_TRUE(outcome.ok);
    EXPECT_FALSE(outcome.usedXdgMime);
    EXPECT_EQ(readAll(UrlSchemeHandler::mimeAppsPath()),
              QStringLiteral("[Added Associations]\n"
                             "text/plain=gedit.desktop;\n"
                             "\n"
                             "[Default Applications]\n"
                             "x-scheme-handler/quillmere=quillmere-links.desktop;\n"
                             "text/html=firefox.desktop;\n"));
}

TEST_F(UrlSchemeHandlerTest, AFailingXdgMimeFallsBackToMimeApps) {
    handler.setXdgMimeProgram(QStringLiteral("/usr/bin/xdg-mime"));
    handler.setCommandRunner([](const QString &, const QStringList &) { return 3; });
    const auto outcome = handler.registerHandler(QStringLiteral("/opt/q/quillmere"));
    EXPECT_TRUE(outcome.ok);
    EXPECT_FALSE(outcome.usedXdgMime);
    EXPECT_EQ(readAll(UrlSchemeHandler::mimeAppsPath()),
              QStringLiteral("[Default Applications]\nx-scheme-handler/quillmere=quillmere-links.desktop;\n"));
}

TEST_F(UrlSchemeHandlerTest, AnEntryThatCannotBeWrittenIsReportedNotThrown) {
    writeAll(home.path() + QStringLiteral("/data/applications"), QStringLiteral("a file, not a folder"));
    const auto outcome = handler.registerHandler(QStringLiteral("/opt/q/quillmere"));
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.error.isEmpty());
}

} // namespace

// With an installed entry (in $XDG_DATA_DIRS) the program writes no entry of its own,
// which would hide the installed one, and takes away one it wrote before the install;
// without one, its own entry names the program as it is started.
TEST_F(UrlSchemeHandlerTest, TheOwnEntryIsWrittenOnlyWhereNoInstalledEntryExists) {
    using qm::platform::ApplicationEntry;
    const QByteArray savedDirs = qgetenv("XDG_DATA_DIRS");
    const bool hadDirs = qEnvironmentVariableIsSet("XDG_DATA_DIRS");
    const QString system = home.path() + QStringLiteral("/system");
    qputenv("XDG_DATA_DIRS", ("relative/share:" + system + "/share").toUtf8());

    // An installed copy: <prefix>/lib/quillmere/quillmere, started through <prefix>/bin.
    const QString prefix = home.path() + QStringLiteral("/prefix");
    QDir().mkpath(prefix + QStringLiteral("/lib/quillmere"));
    QDir().mkpath(prefix + QStringLiteral("/bin"));
    const QString program = prefix + QStringLiteral("/lib/quillmere/quillmere");
    writeAll(program, QStringLiteral("#!/bin/sh\n"));
    ASSERT_TRUE(QFile::link(QStringLiteral("../lib/quillmere/quillmere"), prefix + QStringLiteral("/bin/quillmere")));
    EXPECT_EQ(ApplicationEntry::startedProgram(program), prefix + QStringLiteral("/bin/quillmere"));
    EXPECT_EQ(ApplicationEntry::startedProgram(QStringLiteral("/work/build/bin/quillmere")),
              QStringLiteral("/work/build/bin/quillmere"));

    QString error;
    EXPECT_EQ(ApplicationEntry::installedPath(), QString());
    EXPECT_EQ(ApplicationEntry::place(program, &error), ApplicationEntry::Placement::Written) << error.toStdString();
    EXPECT_TRUE(readAll(ApplicationEntry::path()).contains(QStringLiteral("Exec=%1/bin/quillmere %u\n").arg(prefix)));

    // Installed: the own entry goes, and stays gone.
    const QString installed = system + QStringLiteral("/share/applications/quillmere.desktop");
    writeAll(installed, ApplicationEntry::text(QStringLiteral("/usr/bin/quillmere")));
    EXPECT_EQ(ApplicationEntry::installedPath(), installed);
    EXPECT_EQ(ApplicationEntry::place(program, &error), ApplicationEntry::Placement::LeftToTheInstalled);
    EXPECT_FALSE(QFileInfo::exists(ApplicationEntry::path()));
    EXPECT_EQ(ApplicationEntry::place(program, &error), ApplicationEntry::Placement::LeftToTheInstalled);
    EXPECT_FALSE(QFileInfo::exists(ApplicationEntry::path()));
    // An entry of that name the person wrote themselves is theirs to keep.
    writeAll(ApplicationEntry::path(), QStringLiteral("[Desktop Entry]\nType=Application\nName=My Quillmere\n"
                                                      "Exec=/opt/q/quillmere --flag\n"));
    EXPECT_EQ(ApplicationEntry::place(program, &error), ApplicationEntry::Placement::LeftToTheInstalled);
    EXPECT_TRUE(QFileInfo::exists(ApplicationEntry::path()));

    if (hadDirs)
        qputenv("XDG_DATA_DIRS", savedDirs);
    else
        qunsetenv("XDG_DATA_DIRS");
}

// The program's own entry, which launchers list and notification servers and docks
// read its name and icon from.
TEST_F(UrlSchemeHandlerTest, TheApplicationEntryIsListedBesideTheLinkHandlerAndFollowsAMovedProgram) {
    using qm::platform::ApplicationEntry;
    const QString path = ApplicationEntry::path();
    EXPECT_EQ(path, home.path() + QStringLiteral("/data/applications/quillmere.desktop"));
    QString error;
    ASSERT_TRUE(ApplicationEntry::write(QStringLiteral("/opt/My Apps/quillmere"), &error)) << error.toStdString();
    const QString text = readAll(path);
    for (const char *line : {"Name=Quillmere", "Exec=\"/opt/My Apps/quillmere\" %u", "Icon=quillmere",
                             "StartupWMClass=quillmere", "Type=Application"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line) + QLatin1Char('\n'))) << line << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("NoDisplay"))) << "launchers list it";
    EXPECT_TRUE(text.contains(QStringLiteral("Categories=")));

    // The desktop's own checker, where it is installed, finds nothing wrong.
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (!validate.isEmpty()) {
        QProcess check;
        check.start(validate, {path});
        ASSERT_TRUE(check.waitForFinished(30000));
        const QByteArray said = check.readAllStandardOutput() + check.readAllStandardError();
        EXPECT_EQ(check.exitCode(), 0) << said.toStdString();
        EXPECT_TRUE(said.trimmed().isEmpty()) << said.toStdString();
    }

    const QDateTime written = QFileInfo(path).lastModified();
    ASSERT_TRUE(ApplicationEntry::write(QStringLiteral("/opt/My Apps/quillmere"), &error));
    EXPECT_EQ(QFileInfo(path).lastModified(), written) << "an entry that says the same is left alone";
    ASSERT_TRUE(ApplicationEntry::write(QStringLiteral("/usr/local/bin/quillmere"), &error));
    EXPECT_TRUE(readAll(path).contains(QStringLiteral("Exec=/usr/local/bin/quillmere %u\n")));
}
