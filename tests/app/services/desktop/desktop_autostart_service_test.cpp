#include "services/desktop/desktop_autostart_service.h"

#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "support/store_test.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using qm::DesktopAutostartService;

namespace {

QString readAll(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void writeText(const QString &path, const QString &text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

class AutostartTest : public qm::test::PlatformResetTest {
protected:
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        service.setExecutablePath(QStringLiteral("/opt/Quill App/bin/quillmere"));
    }
    qm::platform::PreferencesStore &prefs() { return qm::platform::Platform::instance().preferences(); }
    QString entry() const { return config.path() + QStringLiteral("/autostart/quillmere.desktop"); }

    QTemporaryDir config;
    DesktopAutostartService service;
};

TEST_F(AutostartTest, EntryFollowsXdgConfigHome) {
    EXPECT_EQ(DesktopAutostartService::entryPath(), entry());
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(DesktopAutostartService::entryPath(),
              QDir::homePath() + QStringLiteral("/.config/autostart/quillmere.desktop"));
}

TEST_F(AutostartTest, MissingSwitchRegistersOnceAndThenLeavesTheEntryAlone) {
    ASSERT_FALSE(prefs().containsKey(QStringLiteral("desktop_launch_at_startup")));
    qm::test::await(service.initialize());
    EXPECT_EQ(readAll(entry()), QStringLiteral("[Desktop Entry]\n"
                                               "Type=Application\n"
                                               "Name=Quillmere\n"
                                               "Exec=\"/opt/Quill App/bin/quillmere\"\n"
                                               "Icon=quillmere\n"
                                               "Terminal=false\n"
                                               "X-GNOME-Autostart-enabled=true\n"));
    EXPECT_TRUE(service.isEnabled());
    EXPECT_TRUE(service.isSetUp());

    // Already registered: the next start does not touch the entry.
    const QString edited = readAll(entry()) + QStringLiteral("Comment=kept\n");
    writeText(entry(), edited);
    qm::test::await(service.initialize());
    EXPECT_EQ(readAll(entry()), edited);
    EXPECT_FALSE(prefs().containsKey(QStringLiteral("desktop_launch_at_startup")));
}

TEST_F(AutostartTest, SwitchedOffRemovesTheEntry) {
    qm::test::await(service.initialize());
    ASSERT_TRUE(QFile::exists(entry()));
    prefs().setBool(QStringLiteral("desktop_launch_at_startup"), false);
    qm::test::await(service.initialize());
    EXPECT_FALSE(QFile::exists(entry()));
    qm::test::await(service.initialize()); // nothing to remove: still fine
    EXPECT_FALSE(QFile::exists(entry()));
}

TEST_F(AutostartTest, OnlyAStoredFalseSwitchesItOff) {
    prefs().setString(QStringLiteral("desktop_launch_at_startup"), QStringLiteral("false")); // not a bool
    qm::test::await(service.initialize());
    EXPECT_TRUE(service.isEnabled());
    prefs().setBool(QStringLiteral("desktop_launch_at_startup"), true);
    QFile::remove(entry());
    qm::test::await(service.initialize());
    EXPECT_TRUE(service.isEnabled());
}

TEST_F(AutostartTest, HiddenOrStaleEntryIsRegisteredAgain) {
    for (const QString &stale : {QStringLiteral("[Desktop Entry]\nType=Application\nName=Quillmere\n"
                                                "Exec=\"/opt/Quill App/bin/quillmere\"\nHidden=true\n"),
                                 QStringLiteral("[Desktop Entry]\nType=Application\nName=Quillmere\n"
                                                "Exec=/old/place/quillmere\n")}) {
        writeText(entry(), stale);
        EXPECT_FALSE(service.isEnabled());
        qm::test::await(service.initialize());
        EXPECT_TRUE(service.isEnabled());
        EXPECT_EQ(readAll(entry()), DesktopAutostartService::entryText(service.executablePath()));
    }
}

TEST_F(AutostartTest, UnwritableFolderIsLoggedNotThrown) {
    // A file where the autostart folder should be.
    writeText(config.path() + QStringLiteral("/autostart"), QStringLiteral("x"));
    EXPECT_NO_THROW(qm::test::await(service.initialize()));
    EXPECT_FALSE(service.isEnabled());
}

TEST(AutostartExec, QuotesAndEscapesThePath) {
    struct Case {
        const char *path;
        const char *exec;
    };
    const Case cases[] = {
        {"/usr/bin/quillmere", "/usr/bin/quillmere"},
        {"/opt/Quill App/quillmere", "\"/opt/Quill App/quillmere\""},
        {"/opt/a$b/q", "\"/opt/a\\\\$b/q\""},
        {"/opt/back\\slash/q", "\"/opt/back\\\\\\\\slash/q\""},
        {"/opt/say\"hi\"/q", "\"/opt/say\\\\\"hi\\\\\"/q\""},
        {"/opt/100%/q", "/opt/100%%/q"},
        {"/opt/it's/q", "\"/opt/it's/q\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopAutostartService::execValue(QString::fromUtf8(c.path)), QString::fromUtf8(c.exec)) << c.path;
}

} // namespace
