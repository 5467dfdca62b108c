// Starting BrowserOS (always with the keep-alive flags), new profiles for avatars, and
// BrowserOS's entry "browseros" in this program's MCP configuration: added by itself,
// kept in step with BrowserOS's port only when it added it, never over a file it cannot
// read, switched on at the person's request.

#include "services/browser/browseros/browseros_setup.h"

#include "app/services/browser/browseros/browseros_test_support.h"
#include "services/mcp/mcp_config.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace qm;
using namespace qm::test;

namespace {

QString ownMcpFile() { return QDir(platform::homeDir()).filePath(".quillmere/mcp.json"); }

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QVariantMap ownEntry() {
    return json::decodeMap(readAll(ownMcpFile()))
        .value_or(QVariantMap())
        .value("mcpServers")
        .toMap()
        .value("browseros")
        .toMap();
}

bool autoConnectedFlag() {
    return platform::Platform::instance().settings().get(BrowserOsSetup::kAutoConnectedKey).toBool();
}

class BrowserOsSetupTest : public BrowserOsTest {
protected:
    void SetUp() override {
        BrowserOsTest::SetUp();
        platform::Platform::instance().settings().put(BrowserOsSetup::kAutoConnectedKey, false);
    }
    QStringList keepAliveAnd(const QString &folder) {
        return FakeBrowserOs::keepAliveFlags() << "--profile-directory=" + folder;
    }
};

} // namespace

TEST(BrowserOsSetupNames, McpAddressFromTheConfiguration) {
    struct Case {
        std::optional<QVariantMap> config;
        QString url;
    };
    const QList<Case> cases{
        {std::nullopt, "http://127.0.0.1:9200/mcp"},
        {QVariantMap{{"ports", QVariantMap{{"proxy", 9100}, {"server", 9300}}}}, "http://127.0.0.1:9100/mcp"},
        {QVariantMap{{"ports", QVariantMap{{"proxy", 0}, {"server", 9300.7}}}}, "http://127.0.0.1:9300/mcp"},
        {QVariantMap{{"ports", QVariantMap{{"proxy", "9100"}, {"server", -1}}}}, "http://127.0.0.1:9200/mcp"},
        {QVariantMap{{"ports", "none"}}, "http://127.0.0.1:9200/mcp"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BrowserOsSetup::mcpUrlFromConfig(c.config), c.url);
}

TEST(BrowserOsSetupNames, NextProfileFolder) {
    EXPECT_EQ(BrowserOsProfiles::nextProfileDirectory({"Default", "Profile 2", "Profile 7", "System Profile"}),
              "Profile 8");
    EXPECT_EQ(BrowserOsProfiles::nextProfileDirectory({"Default"}), "Profile 1");
    EXPECT_EQ(BrowserOsProfiles::nextProfileDirectory({" Profile 3 ", "Profile x", "profile 9"}), "Profile 4");
}

TEST_F(BrowserOsSetupTest, NotInstalledWritesNothing) {
    EXPECT_EQ(run(BrowserOsSetup::ensureConnected()), "not_installed");
    EXPECT_FALSE(QFile::exists(ownMcpFile()));
}

TEST_F(BrowserOsSetupTest, AddsItsEntryOnceAndKeepsItsAddressInStep) {
    writeFile(ownMcpFile(), R"({"mcpServers": {"zeta": {"command": "z"}, "alpha": {"command": "a"}}, "other": 1})");
    FakeBrowserOs::writeConfig({{"ports", QVariantMap{{"proxy", 9111}, {"server", 9222}}}});
    EXPECT_EQ(run(BrowserOsSetup::ensureConnected()), "connected");
    EXPECT_EQ(ownEntry(), (QVariantMap{{"type", "http"}, {"url", "http://127.0.0.1:9111/mcp"}}));
    EXPECT_TRUE(autoConnectedFlag());
    EXPECT_TRUE(McpRegistry::instance().configuredKeys().contains("browseros"));
    EXPECT_TRUE(McpRegistry::instance().isEnabled("browseros"));
    // The person's entries keep their order; the new one goes last, indented by two.
    EXPECT_EQ(McpConfig::serverNamesInOrder(readAll(ownMcpFile())), (QStringList{"zeta", "alpha", "browseros"}));
    EXPECT_TRUE(readAll(ownMcpFile()).contains("\n  \"other\": 1"));

    const QByteArray written = readAll(ownMcpFile());
    EXPECT_EQ(run(BrowserOsSetup::ensureConnected()), "already");
    EXPECT_EQ(readAll(ownMcpFile()), written) << "the same address: nothing written";

    // BrowserOS moves its port: the entry follows.
    FakeBrowserOs::writeConfig({{"ports", QVariantMap{{"server", 9333}}}});
    EXPECT_EQ(run(BrowserOsSetup::ensureConnected()), "already");
    EXPECT_EQ(ownEntry().value("url"), "http://127.0.0.1:9333/mcp");

    // Switched off by the person: "off", until turned on.
    McpRegistry::instance().setEnabled("browseros", false);
    EXPECT_EQ(run(BrowserOsSetup::ensureConnected()), "off");
    EXPECT_EQ(run(BrowserOsSetup::state()).enabled, false);
    run(BrowserOsSetup::turnOn());
    const BrowserOsSetup::State on = run(BrowserOsSetup::state());
    EXPECT_TRUE(on.configured);
    EXPECT_TRUE(on.enabled);
    EXPECT_EQ(on.key, "browseros");
}

TEST_F(BrowserOsSetupTest, AnEntryThePersonMadeIsLeftAlone) {
    FakeBrowserOs::writeConfig({{"ports", QVariantMap{{"proxy", 9111}}}});
    // Under another BrowserOS-like key in the Claude desktop app's file.
    const QString desktop = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                                .filePath("Claude/claude_desktop_config.json");
    writeFile(desktop, R"({"mcpServers": {"BrowserClaw": {"type": "http", "url": "http://127.0.0.1:1/mcp"}}})");
    EXPECT_EQ(run(BrowserOsSetup::ensureConnected()), "off") << "another program's server waits for the person";
    EXPECT_FALSE(QFile::exists(ownMcpFile()));
    EXPECT_EQ(run(BrowserOsSetup::state()).key, "BrowserClaw");
    QFile::remove(desktop);

    // Under "browseros" but made by the person (no flag): the address is not kept in step.
    writeFile(ownMcpFile(), R"({"mcpServers": {"browseros": {"type": "http", "url": "http://127.0.0.1:5/mcp"}}})");
    run(McpRegistry::instance().load());
    EXPECT_EQ(run(BrowserOsSetup::ensureConnected()), "already");
    EXPECT_EQ(ownEntry().value("url"), "http://127.0.0.1:5/mcp");
}

TEST_F(BrowserOsSetupTest, AFileThatDoesNotReadIsNeverOverwritten) {
    FakeBrowserOs::writeConfig({{"ports", QVariantMap{{"proxy", 9111}}}});
    writeFile(ownMcpFile(), "{ not json");
    EXPECT_EQ(run(BrowserOsSetup::ensureConnected()), "connected");
    EXPECT_EQ(readAll(ownMcpFile()), "{ not json");
    EXPECT_TRUE(autoConnectedFlag());
    writeFile(ownMcpFile(), "[1, 2]");
    run(BrowserOsSetup::_write("http://127.0.0.1:1/mcp"));
    EXPECT_EQ(readAll(ownMcpFile()), "[1, 2]");
}

TEST_F(BrowserOsSetupTest, CallsAtTheSameTimeRunOneAfterTheOther) {
    FakeBrowserOs::writeConfig({{"ports", QVariantMap{{"proxy", 9111}}}});
    auto first = BrowserOsSetup::ensureConnected();
    auto second = BrowserOsSetup::ensureConnected();
    EXPECT_EQ(run(std::move(first)), "connected");
    EXPECT_EQ(run(std::move(second)), "already");
}

TEST_F(BrowserOsSetupTest, EnsureRunningStartsTheDefaultProfileWithTheFlags) {
    ASSERT_TRUE(browseros.startServer());
    browseros.configureApp();
    run(McpRegistry::instance().load());
    browseros.installProgram();
    idleMs = kChromiumIdleMs;
    FakeBrowserOs::writeConfig({{"ports", QVariantMap{{"server", browseros.mcpPort()}}}});
    EXPECT_TRUE(run(BrowserOsSetup::ensureRunning()));
    ASSERT_EQ(browseros.programStarts().size(), 1);
    EXPECT_EQ(browseros.programStarts()[0], keepAliveAnd("Default"));
    // Started with the flags, it is ready for editors.
    EXPECT_EQ(run(BrowserOsHost::instance().readyPort()), FakeBrowserOs::configuredCdpPort());
    // Running already: nothing more is started.
    EXPECT_TRUE(run(BrowserOsSetup::ensureRunning()));
    EXPECT_EQ(browseros.programStarts().size(), 1);
}

TEST_F(BrowserOsSetupTest, EnsureRunningGivesUpAfter25Seconds) {
    EXPECT_FALSE(run(BrowserOsSetup::ensureRunning())) << "no program";
    EXPECT_FALSE(BrowserOsHost::openDefaultProfile());
    browseros.installProgram(true);
    const qint64 before = clock.elapsedMs();
    EXPECT_FALSE(run(BrowserOsSetup::ensureRunning()));
    EXPECT_EQ(clock.elapsedMs() - before, 25000);
    EXPECT_EQ(browseros.programStarts().size(), 1);
}

TEST_F(BrowserOsSetupTest, CreatingAProfileRefusalsAndAnExistingOne) {
    ASSERT_TRUE(browseros.startServer());
    browseros.configureApp();
    run(McpRegistry::instance().load());
    browseros.updateState([](QVariantMap &s) {
        s["profiles"] = QVariantList{QVariantMap{{"name", "Person"}, {"directory", "Default"}},
                                     QVariantMap{{"name", "Avatar Ana"}, {"directory", "Profile 1"}},
                                     QVariantMap{{"name", "bo"}, {"directory", "Profile 2"}},
                                     QVariantMap{{"name", "BO!"}, {"directory", "Profile 3"}}};
    });
    EXPECT_EQ(run(BrowserOsProfiles::names()), (QSet<QString>{"person", "avatar ana", "bo", "bo!"}));
    EXPECT_EQ(run(BrowserOsProfiles::create("  ")), (QVariantMap{{"ok", false}, {"error", "The avatar has no name."}}));
    EXPECT_EQ(run(BrowserOsProfiles::create("Ana")), (QVariantMap{{"ok", true}, {"renamed", true}, {"existed", true}}));
    EXPECT_EQ(run(BrowserOsProfiles::create("Bo")),
              (QVariantMap{{"ok", false}, {"error", BrowserOsHost::profileClashMessage("Bo", {"bo", "bo!"})}}));
    EXPECT_EQ(run(BrowserOsProfiles::create("Cleo")),
              (QVariantMap{{"ok", false},
                           {"error", "Quillmere could not find BrowserOS on this computer to add a profile. In "
                                     "BrowserOS, add a profile yourself and name it \"Cleo\"."}}));
}

TEST_F(BrowserOsSetupTest, CreatingAProfileStartsANewFolderAndNamesIt) {
    startBrowserOs(true);
    browseros.installProgram();
    for (const char *folder : {"Default", "Profile 2", "Profile 7", "System Profile"})
        QDir().mkpath(QDir(FakeBrowserOs::userData()).filePath(QString::fromLatin1(folder)));
    const QString context = run(BrowserOsHost::_cdp(browseros.cdpPort(), "Target.createBrowserContext"))
                                .value("browserContextId")
                                .toString();
    browseros.updateState([&](QVariantMap &s) {
        s["profiles"] = QVariantList{QVariantMap{{"name", "Person"}, {"directory", "Default"}, {"loaded", true}}};
        s["nextContext"] = context;
    });
    const QVariantMap made = run(BrowserOsProfiles::create("Ana \"the\" \\ Great"));
    EXPECT_EQ(made.value("ok"), true);
    EXPECT_EQ(made.value("directory"), "Profile 8");
    ASSERT_EQ(browseros.programStarts().size(), 1);
    EXPECT_EQ(browseros.programStarts()[0], keepAliveAnd("Profile 8"));
    // The fake lists the new profile under the name it gave it, so it never shows the
    // avatar's name: the person is asked to name it, the name quoted as given.
    EXPECT_EQ(made.value("renamed"), false);
    EXPECT_EQ(made.value("error"), "BrowserOS opened a new profile. Name it \"Ana \"the\" \\ Great\" in BrowserOS "
                                   "(its profile icon, then Edit) so Quillmere finds it.");
    // BrowserOS lists the new profile under the name it gave it.
    EXPECT_TRUE(run(BrowserOsProfiles::_listed("PERSON 2")));
    // The settings page takes the name (a JSON string in the page's message) and is closed.
    EXPECT_TRUE(run(BrowserOsHost::instance().renameProfile(context, "Ana \"the\" \\ Great")));
    EXPECT_TRUE(waitUntil([&] {
        const std::optional<QVariant> pages = run(browseros::getJson(browseros.cdpPort(), "/json/list", 3000));
        for (const QVariant &page : pages.value_or(QVariant()).toList()) {
            if (page.toMap().value("url").toString().startsWith("chrome://settings"))
                return false;
        }
        return pages.has_value();
    }));
    // A context BrowserOS does not know opens no page: not renamed.
    EXPECT_FALSE(run(BrowserOsHost::instance().renameProfile("no-such-context", "Ana")));
}
