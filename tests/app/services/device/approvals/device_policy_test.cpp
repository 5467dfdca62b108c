#include "services/device/approvals/device_policy.h"

#include "support/await.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace qm;

namespace {

class DevicePolicyTest : public ::testing::Test {
protected:
    void SetUp() override {
        qunsetenv(DevicePolicy::kProfileEnv);
        QDir folder(QDir::home().filePath(".quillmere"));
        folder.removeRecursively();
        DevicePolicy::resetForTests();
    }
    void TearDown() override {
        qunsetenv(DevicePolicy::kProfileEnv);
        DevicePolicy::resetForTests();
    }

    static QString path() { return DevicePolicy::filePath(); }
    static void writeFile(const QByteArray &text) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    static QByteArray readBytes() {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QJsonObject readFile() { return QJsonDocument::fromJson(readBytes()).object(); }
    static DevicePolicy &loaded() {
        DevicePolicy &p = DevicePolicy::instance();
        test::await(p.load());
        return p;
    }
    static QVariantMap requester(const QString &kind, const QString &label = {}, std::optional<bool> trusted = {},
                                 std::optional<bool> outside = {}) {
        QVariantMap r{{"kind", kind}};
        if (!label.isEmpty())
            r.insert("label", label);
        if (trusted)
            r.insert("trusted", *trusted);
        if (outside)
            r.insert("outside_words", *outside);
        return r;
    }
};

} // namespace

TEST_F(DevicePolicyTest, NoFileGivesWorkstationDefaultsAndWritesNothing) {
    DevicePolicy &p = loaded();
    EXPECT_TRUE(p.isLoaded());
    EXPECT_EQ(p.profile(), DeviceProfile::workstation);
    EXPECT_TRUE(p.remoteEnabled());
    EXPECT_EQ(test::await(p.approvalModeNow()), ApprovalMode::ask);
    const QVariantMap phone = requester("phone");
    EXPECT_EQ(p.effectiveMode("computer_use", phone), CapabilityMode::off);
    EXPECT_EQ(p.effectiveMode("run_command", phone), CapabilityMode::ask);
    EXPECT_EQ(p.effectiveMode("run_command", requester("watch")), CapabilityMode::ask);
    EXPECT_EQ(p.effectiveMode("run_command", requester("automation")), CapabilityMode::ask);
    EXPECT_EQ(p.effectiveMode("run_command"), CapabilityMode::ask);
    EXPECT_EQ(p.effectiveMode("render_composition", phone), CapabilityMode::allow);
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_TRUE(p.loadError().isEmpty());
}

TEST_F(DevicePolicyTest, AWorkstationAsksBeforeItsScreenOrItsShellIsUsedFromAnotherDevice) {
    DevicePolicy &p = loaded();
    const QVariantMap phone = requester("phone");
    const QStringList asks{"android_screen_open",   "android_screen_sources",
                           "android_screen_answer", "android_screen_close",
                           "run_command",           "run_python"};
    for (const QString &key : asks) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(p.effectiveMode(key, phone), CapabilityMode::ask);
        EXPECT_EQ(p.effectiveMode(key), CapabilityMode::ask);
    }
    for (const char *key : {"local_files", "notify_user", "music_control", "library_search", "mcp_call"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(p.effectiveMode(key, phone), CapabilityMode::allow);
    }
    // Asked keys are still offered, and the person's own setting wins over the default.
    EXPECT_EQ(p.filterAdvertised({"run_command", "android_screen_open"}),
              QStringList({"run_command", "android_screen_open"}));
    test::await(p.setMode("android_screen_open", CapabilityMode::allow));
    EXPECT_EQ(p.effectiveMode("android_screen_open", phone), CapabilityMode::allow);
}

TEST_F(DevicePolicyTest, ApplianceProfileFromTheEnvironment) {
    qputenv(DevicePolicy::kProfileEnv, "  APPLIANCE ");
    writeFile(R"({"capabilities": {"run_command": "ask"}})");
    DevicePolicy &p = loaded();
    EXPECT_EQ(p.profile(), DeviceProfile::appliance);
    EXPECT_EQ(p.effectiveMode("render_composition"), CapabilityMode::allow);
    EXPECT_EQ(p.effectiveMode("video_render"), CapabilityMode::allow);
    EXPECT_EQ(p.effectiveMode("library_thumb"), CapabilityMode::allow);
    EXPECT_EQ(p.effectiveMode("run_python"), CapabilityMode::off);
    EXPECT_EQ(p.effectiveMode("run_command"), CapabilityMode::ask);
}

TEST_F(DevicePolicyTest, FileValuesAreReadStrictly) {
    struct Case {
        const char *json;
        bool remote;
        bool installs;
        ApprovalMode mode;
    };
    const QList<Case> cases = {
        {R"({"remoteEnabled": false})", false, false, ApprovalMode::ask},
        {R"({"remoteEnabled": true, "alwaysInstalls": true, "approvalMode": " Auto "})", true, true,
         ApprovalMode::automatic},
        // Anything but JSON true turns remote access off and leaves installs asked.
        {R"({"remoteEnabled": "no", "alwaysInstalls": "true"})", false, false, ApprovalMode::ask},
        {R"({"remoteEnabled": 1, "alwaysInstalls": 1, "approvalMode": true})", false, false, ApprovalMode::ask},
        {R"({"remoteEnabled": null})", false, false, ApprovalMode::ask},
        {R"({})", true, false, ApprovalMode::ask},
    };
    for (const Case &c : cases) {
        DevicePolicy::resetForTests();
        writeFile(c.json);
        DevicePolicy &p = loaded();
        EXPECT_EQ(p.remoteEnabled(), c.remote) << c.json;
        EXPECT_EQ(p.alwaysInstalls(), c.installs) << c.json;
        EXPECT_EQ(test::await(p.deviceFileApprovalMode()), c.mode) << c.json;
        EXPECT_TRUE(p.loadError().isEmpty()) << c.json;
    }
}

TEST_F(DevicePolicyTest, CapabilityAndTrustWords) {
    writeFile(R"({"capabilities": {"run_command": false, "run_python": "ASK", "computer_use": "true",
                  "notify_user": "sometimes"},
                  "devices": {"Phone": "block", "web": "Trust", "watch": "maybe"},
                  "alwaysFolders": ["/home/ann/Work", "  ", 5, "/srv/x"]})");
    DevicePolicy &p = loaded();
    EXPECT_EQ(p.effectiveMode("run_command"), CapabilityMode::off);
    EXPECT_EQ(p.effectiveMode("run_python"), CapabilityMode::ask);
    EXPECT_EQ(p.effectiveMode("computer_use"), CapabilityMode::allow);
    // A word the policy does not know asks instead of falling back to allow.
    EXPECT_EQ(p.effectiveMode("notify_user"), CapabilityMode::ask);
    EXPECT_EQ(p.trustFor(requester("phone")), DeviceTrust::blocked);
    EXPECT_EQ(p.trustFor(requester("web")), DeviceTrust::trusted);
    EXPECT_EQ(p.trustFor(requester("watch")), DeviceTrust::ask);
    EXPECT_EQ(p.effectiveMode("run_python", requester("phone")), CapabilityMode::off);
    EXPECT_EQ(p.alwaysFolders(), QStringList({"/home/ann/Work", "/srv/x"}));
}

TEST_F(DevicePolicyTest, MalformedFileFailsClosedAndIsKeptAside) {
    const QByteArray broken = R"({"remoteEnabled": true, "alwaysInstalls": true, "capabilities": {)";
    writeFile(broken);
    DevicePolicy &p = loaded();
    EXPECT_FALSE(p.remoteEnabled());
    EXPECT_FALSE(p.alwaysInstalls());
    EXPECT_TRUE(p.alwaysFolders().isEmpty());
    EXPECT_EQ(p.effectiveMode("notify_user", requester("phone")), CapabilityMode::off);
    EXPECT_TRUE(p.filterAdvertised({"notify_user", "run_command"}).isEmpty());
    EXPECT_TRUE(p.loadError().contains("malformed JSON")) << p.loadError().toStdString();
    // The account mode does not open it up either while the file is broken.
    p.setAccountModeLookup([]() -> QCoro::Task<std::optional<ApprovalMode>> { co_return ApprovalMode::automatic; });
    EXPECT_EQ(test::await(p.approvalModeNow()), ApprovalMode::ask);

    ASSERT_FALSE(p.keptAsidePath().isEmpty());
    QFile aside(p.keptAsidePath());
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), broken);
    // Loading does not touch the file itself.
    EXPECT_EQ(readBytes(), broken);

    // A change writes a sound file; the broken copy stays.
    test::await(p.setMode("run_command", CapabilityMode::ask));
    const QJsonObject file = readFile();
    EXPECT_EQ(file.value("remoteEnabled").toBool(true), false);
    EXPECT_EQ(file.value("capabilities").toObject().value("run_command").toString(), "ask");
    EXPECT_TRUE(QFile::exists(p.keptAsidePath()));
    EXPECT_EQ(test::await(p.approvalModeNow()), ApprovalMode::automatic);
}

TEST_F(DevicePolicyTest, ProfileThatIsNotTextMakesTheFileUnreadable) {
    writeFile(R"({"profile": 5, "remoteEnabled": true})");
    qputenv(DevicePolicy::kProfileEnv, "appliance");
    DevicePolicy &p = loaded();
    EXPECT_FALSE(p.remoteEnabled());
    EXPECT_EQ(p.profile(), DeviceProfile::appliance);
    EXPECT_EQ(p.loadError(), "\"profile\" is not a text");
    EXPECT_FALSE(p.keptAsidePath().isEmpty());
}

TEST_F(DevicePolicyTest, TopLevelThatIsNotAnObjectFailsClosed) {
    writeFile("[1, 2]");
    DevicePolicy &p = loaded();
    EXPECT_FALSE(p.remoteEnabled());
    EXPECT_FALSE(p.loadError().isEmpty());
}

TEST_F(DevicePolicyTest, ChangesAreWrittenInOrderAndAnnounced) {
    DevicePolicy &p = loaded();
    QSignalSpy spy(&p, &DevicePolicy::changed);
    test::await(p.setApprovalMode(ApprovalMode::automatic));
    test::await(p.setAlwaysInstalls(true));
    test::await(p.allowFolderAlways("/home/ann/Work//"));
    test::await(p.setDeviceTrust(" WATCH ", DeviceTrust::trusted));
    test::await(p.setMode("computer_use", CapabilityMode::allow));
    EXPECT_EQ(spy.count(), 5);

    const QByteArray text = readBytes();
    const QStringList order{"\"profile\"",        "\"remoteEnabled\"", "\"approvalMode\"", "\"alwaysFolders\"",
                            "\"alwaysInstalls\"", "\"capabilities\"",  "\"devices\"",      "\"_note\""};
    qsizetype last = -1;
    for (const QString &key : order) {
        const qsizetype at = text.indexOf(key.toUtf8());
        EXPECT_GT(at, last) << key.toStdString();
        last = at;
    }
    EXPECT_TRUE(text.startsWith("{\n  \"profile\": \"workstation\",\n"));
    const QJsonObject file = readFile();
    EXPECT_EQ(file.value("approvalMode").toString(), "auto");
    EXPECT_TRUE(file.value("alwaysInstalls").toBool());
    EXPECT_EQ(file.value("alwaysFolders").toArray().toVariantList(), QVariantList({"/home/ann/Work"}));
    EXPECT_EQ(file.value("devices").toObject().value("watch").toString(), "trusted");
    EXPECT_EQ(file.value("capabilities").toObject().value("computer_use").toString(), "allow");
    EXPECT_TRUE(file.value("_note").toString().startsWith("Written by Quillmere on this computer."));

    // A fresh process reads back the same.
    DevicePolicy::resetForTests();
    DevicePolicy &again = loaded();
    EXPECT_EQ(test::await(again.deviceFileApprovalMode()), ApprovalMode::automatic);
    EXPECT_TRUE(again.alwaysInstalls());
    EXPECT_EQ(again.alwaysFolders(), QStringList({"/home/ann/Work"}));
    EXPECT_EQ(again.trustFor(requester("watch")), DeviceTrust::trusted);
    EXPECT_EQ(again.effectiveMode("computer_use"), CapabilityMode::allow);
    EXPECT_EQ(again.remembered().folders, QStringList({"/home/ann/Work"}));
}

TEST_F(DevicePolicyTest, SaveMergesWithWhatTheFileGainedMeanwhile) {
    writeFile(R"({"capabilities": {"run_command": "ask"}, "approvalMode": "auto"})");
    DevicePolicy &p = loaded();
    // Another process adds a capability and switches installs on.
    writeFile(R"({"capabilities": {"run_command": "ask", "run_python": "off", "weird": false},
                  "approvalMode": "auto", "alwaysInstalls": true, "extra": 1})");
    test::await(p.setApprovalMode(ApprovalMode::ask));
    const QJsonObject file = readFile();
    EXPECT_EQ(file.value("approvalMode").toString(), "ask");
    EXPECT_TRUE(file.value("alwaysInstalls").toBool());
    const QJsonObject caps = file.value("capabilities").toObject();
    EXPECT_EQ(caps.value("run_python").toString(), "off");
    EXPECT_EQ(caps.value("run_command").toString(), "ask");
    EXPECT_FALSE(caps.contains("weird"));
    EXPECT_FALSE(file.contains("extra"));
    // The profile in use is pinned by the first write.
    EXPECT_EQ(file.value("profile").toString(), "workstation");
}

TEST_F(DevicePolicyTest, ThePersonsNetworkHostsAreReadAndKeptAsTheFileHoldsThem) {
    writeFile(R"({"networkHosts": [" pypi.org ", "", 7, "127.0.0.1:8080"]})");
    DevicePolicy &p = loaded();
    EXPECT_EQ(p.networkHosts(), QStringList({"pypi.org", "127.0.0.1:8080"}));
    // The person edits the list while the program runs; a save keeps the edit.
    writeFile(R"({"networkHosts": ["files.pythonhosted.org"]})");
    test::await(p.setAlwaysInstalls(true));
    EXPECT_EQ(readFile().value("networkHosts").toArray().toVariantList(), QVariantList({"files.pythonhosted.org"}));
    // Without a list in the file the one in memory is written.
    writeFile("{}");
    test::await(p.setAlwaysInstalls(false));
    EXPECT_EQ(readFile().value("networkHosts").toArray().toVariantList(), QVariantList({"pypi.org", "127.0.0.1:8080"}));
}

TEST_F(DevicePolicyTest, FileThatBreaksAfterLoadingIsKeptAsideBeforeASave) {
    DevicePolicy &p = loaded();
    writeFile("{ not json");
    test::await(p.setRemoteEnabled(false));
    QFile aside(path() + ".unreadable");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{ not json"));
    EXPECT_FALSE(readFile().value("remoteEnabled").toBool(true));
}

TEST_F(DevicePolicyTest, SettingAKindsTrustDropsPerRequesterEntries) {
    writeFile(R"({"devices": {"ann's pixel": "trusted", "web": "ask"}})");
    DevicePolicy &p = loaded();
    const QVariantMap pixel = requester("phone", "Ann's Pixel");
    EXPECT_EQ(p.trustFor(pixel), DeviceTrust::trusted);
    test::await(p.setDeviceTrust("PHONE", DeviceTrust::blocked));
    EXPECT_EQ(p.trustFor(pixel), DeviceTrust::blocked);
    EXPECT_FALSE(p.deviceTrusts().contains("ann's pixel"));
    const QJsonObject devices = readFile().value("devices").toObject();
    EXPECT_FALSE(devices.contains("ann's pixel"));
    EXPECT_EQ(devices.value("phone").toString(), "blocked");
    EXPECT_EQ(devices.value("web").toString(), "ask");
}

TEST_F(DevicePolicyTest, RequesterKeysAndDefaultTrust) {
    DevicePolicy &p = loaded();
    EXPECT_EQ(DevicePolicy::requesterKey(std::nullopt), "app");
    EXPECT_EQ(DevicePolicy::requesterKey(requester(" Watch ", " Ann's Watch ")), "ann's watch");
    EXPECT_EQ(DevicePolicy::requesterKey(requester(" Watch ")), "watch");
    EXPECT_EQ(DevicePolicy::requesterKey(QVariantMap{}), "app");
    // A labelled watch: trusted by default, ask when the server does not vouch for it.
    EXPECT_EQ(p.trustFor(requester("watch", "Ann's Watch")), DeviceTrust::trusted);
    EXPECT_EQ(p.trustFor(requester("watch", "Ann's Watch", false)), DeviceTrust::ask);
    test::await(p.setDeviceTrust("ann's watch", DeviceTrust::blocked));
    EXPECT_EQ(p.trustFor(requester("watch", "Ann's Watch")), DeviceTrust::blocked);
    test::await(p.setDeviceTrust("watch", DeviceTrust::trusted));
    EXPECT_EQ(p.trustFor(requester("watch", "Ann's Watch")), DeviceTrust::trusted);
}

TEST_F(DevicePolicyTest, EffectiveModeCombinesCapabilityAndTrust) {
    DevicePolicy &p = loaded();
    test::await(p.setMode("run_command", CapabilityMode::allow));
    test::await(p.setMode("run_python", CapabilityMode::ask));
    test::await(p.setDeviceTrust("phone", DeviceTrust::ask));
    EXPECT_EQ(p.effectiveMode("run_command", requester("phone")), CapabilityMode::ask);
    EXPECT_EQ(p.effectiveMode("run_python", requester("web")), CapabilityMode::ask);
    EXPECT_EQ(p.effectiveMode("run_command", requester("web")), CapabilityMode::allow);
    test::await(p.setDeviceTrust("web", DeviceTrust::blocked));
    EXPECT_EQ(p.effectiveMode("run_command", requester("web")), CapabilityMode::off);
    EXPECT_EQ(p.filterAdvertised({"run_command", "computer_use", "notify_user"}),
              QStringList({"run_command", "notify_user"}));
    test::await(p.setRemoteEnabled(false));
    EXPECT_EQ(p.effectiveMode("run_command"), CapabilityMode::off);
    EXPECT_TRUE(p.filterAdvertised({"run_command", "notify_user"}).isEmpty());
}

TEST_F(DevicePolicyTest, RequesterTaints) {
    using T = DeviceTrust;
    EXPECT_FALSE(DevicePolicy::requesterTaints(std::nullopt, T::trusted));
    EXPECT_TRUE(DevicePolicy::requesterTaints(requester("web", {}, true, true), T::trusted));
    EXPECT_FALSE(DevicePolicy::requesterTaints(requester("web"), T::ask));
    EXPECT_TRUE(DevicePolicy::requesterTaints(requester("web", {}, false), T::trusted));
    EXPECT_FALSE(DevicePolicy::requesterTaints(requester("web", {}, false, false), T::trusted));
    EXPECT_TRUE(DevicePolicy::requesterTaints(requester("web", {}, false, false), T::ask));
}

TEST_F(DevicePolicyTest, AlwaysFolders) {
    DevicePolicy &p = loaded();
    QSignalSpy spy(&p, &DevicePolicy::changed);
    // POSIX folders keep their case: /home/ann/work is another folder than /home/ann/Work.
    test::await(p.allowFolderAlways("/home/ann/Work"));
    test::await(p.allowFolderAlways("  /home/ann/Work/ "));
    test::await(p.allowFolderAlways("\\home\\ann\\Work\\\\"));
    EXPECT_EQ(p.alwaysFolders(), QStringList({"/home/ann/Work"}));
    EXPECT_EQ(spy.count(), 3);
    test::await(p.allowFolderAlways("/home/ann/work"));
    EXPECT_EQ(p.alwaysFolders(), QStringList({"/home/ann/Work", "/home/ann/work"}));
    test::await(p.removeAlwaysFolder("/home/ann/work/"));
    EXPECT_EQ(p.alwaysFolders(), QStringList({"/home/ann/Work"}));
    // Drive paths are compared without case.
    test::await(p.allowFolderAlways("C:\\Work"));
    test::await(p.allowFolderAlways("c:/work/"));
    EXPECT_EQ(p.alwaysFolders(), QStringList({"/home/ann/Work", "C:/Work"}));
    const int before = spy.count();
    test::await(p.allowFolderAlways("   "));
    EXPECT_EQ(spy.count(), before);
    test::await(p.allowFolderAlways("/"));
    EXPECT_EQ(p.alwaysFolders(), QStringList({"/home/ann/Work", "C:/Work", "/"}));
    test::await(p.removeAlwaysFolder("/home/ann/Work/"));
    test::await(p.removeAlwaysFolder("C:/WORK"));
    EXPECT_EQ(p.alwaysFolders(), QStringList({"/"}));
    EXPECT_EQ(readFile().value("alwaysFolders").toArray().toVariantList(), QVariantList({"/"}));
    EXPECT_EQ(DevicePolicy::folderKey(" C:/Work// "), "C:/Work");
}

TEST_F(DevicePolicyTest, ApprovalModeNowPrefersTheAccount) {
    writeFile(R"({"approvalMode": "auto"})");
    DevicePolicy &p = loaded();
    EXPECT_EQ(test::await(p.approvalModeNow()), ApprovalMode::automatic);
    p.setAccountModeLookup([]() -> QCoro::Task<std::optional<ApprovalMode>> { co_return ApprovalMode::ask; });
    EXPECT_EQ(test::await(p.approvalModeNow()), ApprovalMode::ask);
    p.setAccountModeLookup([]() -> QCoro::Task<std::optional<ApprovalMode>> { co_return std::nullopt; });
    EXPECT_EQ(test::await(p.approvalModeNow()), ApprovalMode::automatic);
}

TEST_F(DevicePolicyTest, ConcurrentLoadsShareOneReadAndTheFileIsReadOnce) {
    writeFile(R"({"alwaysInstalls": true})");
    DevicePolicy &p = DevicePolicy::instance();
    auto first = p.load();
    auto second = p.load();
    test::await(std::move(second));
    test::await(std::move(first));
    EXPECT_TRUE(p.isLoaded());
    EXPECT_TRUE(p.alwaysInstalls());
    writeFile(R"({"alwaysInstalls": false})");
    test::await(p.load());
    EXPECT_TRUE(p.alwaysInstalls());
}

// Changes asked for before the file is read wait for the read on a worker; the
// texts they were given are gone by then (the caller's temporaries, and memory of
// the same size written over), so the changes must have kept copies.
TEST_F(DevicePolicyTest, ChangesAskedBeforeLoadingKeepTheirOwnTexts) {
    DevicePolicy &p = DevicePolicy::instance();
    ASSERT_FALSE(p.isLoaded());
    const auto text = [](const char *s) { return QString::fromUtf8(s); };
    auto mode = p.setMode(text("run_python"), CapabilityMode::off);
    auto trust = p.setDeviceTrust(text(" Ann's Laptop "), DeviceTrust::blocked);
    auto added = p.allowFolderAlways(text("/home/ann/Projects/"));
    auto kept = p.allowFolderAlways(text("/home/ann/Music"));
    auto removed = p.removeAlwaysFolder(text("/home/ann/Music/"));
    QStringList overwrite;
    for (int i = 0; i < 64; ++i)
        overwrite << QString(20, QLatin1Char('x')) << QString(12, QLatin1Char('y'));
    test::await(std::move(mode));
    test::await(std::move(trust));
    test::await(std::move(added));
    test::await(std::move(kept));
    test::await(std::move(removed));
    EXPECT_EQ(p.effectiveMode("run_python"), CapabilityMode::off);
    EXPECT_EQ(p.deviceTrusts().value("ann's laptop"), DeviceTrust::blocked);
    EXPECT_EQ(p.alwaysFolders(), QStringList({"/home/ann/Projects"}));
    const QJsonObject file = readFile();
    EXPECT_EQ(file.value("capabilities").toObject().value("run_python").toString(), "off");
    EXPECT_EQ(file.value("devices").toObject().value("ann's laptop").toString(), "blocked");
    EXPECT_EQ(file.value("alwaysFolders").toArray().toVariantList(), QVariantList({"/home/ann/Projects"}));
}

TEST_F(DevicePolicyTest, TheAgentFolderIsOwnerOnlyEvenWhenAnOlderInstallMadeItWider) {
    const QString folder = QDir::home().filePath(".quillmere");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                  QFile::ExeOther));
    ASSERT_FALSE(path().isEmpty());
    EXPECT_EQ(QFile::permissions(folder) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                            QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
}
