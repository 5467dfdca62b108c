// This computer's identity on the device channel, its roster records and the
// person's choice of target computer.
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/device/presence/device_presence.h"
#include "services/device/presence/qm_device.h"
#include "services/local/computers/node_nicknames.h"
#include "support/store_test.h"

#include <QSignalSpy>
#include <QSysInfo>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class DeviceIdentityTest : public test::StoreTest {
protected:
    void SetUp() override {
        box().clear();
        DevicePresence::setId(QString());
        DevicePresence::resetForTests();
    }
    void TearDown() override {
        DevicePresence::setId(QString());
        DevicePresence::resetForTests();
        DevicePresence::setFrameSender(nullptr);
        Services::instance().remove<NodeNicknames>({}, true);
        StoreTest::TearDown();
    }
    platform::SettingsBox &box() {
        platform::SettingsBox &b = platform::Platform::instance().settings();
        run(b.open());
        return b;
    }
};

TEST_F(DeviceIdentityTest, AFreshInstallationMakesAnIdOnceAndReadsItBack) {
    const QString id = DevicePresence::id();
    EXPECT_TRUE(id.startsWith("qmd_"));
    EXPECT_EQ(id.count('_'), 2);
    EXPECT_EQ(box().get(DevicePresence::kDeviceIdKey).toString(), id);
    EXPECT_EQ(DevicePresence::id(), id);
    // The next start reads the same id back.
    DevicePresence::setId(QString());
    EXPECT_EQ(DevicePresence::id(), id);
    // An empty stored text counts as none and is replaced.
    box().put(DevicePresence::kDeviceIdKey, QString(" "));
    DevicePresence::setId(QString());
    const QString fresh = DevicePresence::id();
    EXPECT_TRUE(fresh.startsWith("qmd_"));
    EXPECT_EQ(box().get(DevicePresence::kDeviceIdKey).toString(), fresh);
}

TEST_F(DeviceIdentityTest, MachineNamesAreNormalised) {
    struct Case {
        const char *name;
        const char *machine;
    };
    const Case cases[] = {{"Studio-PC.local ", "studio-pc"},
                          {"pc.LOCAL", "pc"},
                          {" Box ", "box"},
                          {"a.local.local", "a.local"},
                          {"", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DevicePresence::normaliseMachineName(c.name), c.machine);
    }
    EXPECT_EQ(DevicePresence::machineId(), DevicePresence::normaliseMachineName(QSysInfo::machineHostName()));
}

TEST_F(DeviceIdentityTest, TheNicknameNamesThisComputerWhenThereIsOne) {
    DevicePresence::setId("qmd_abc_1");
    EXPECT_EQ(DevicePresence::nickname(), "");
    EXPECT_EQ(DevicePresence::label(), DevicePresence::displayName());
    auto nicknames = Services::instance().put(std::make_shared<NodeNicknames>());
    nicknames->setNicknames({{"device:qmd_abc_1", "  Desk  "}, {"device:other", "Other"}});
    EXPECT_EQ(DevicePresence::nickname(), "Desk");
    EXPECT_EQ(DevicePresence::label(), "Desk");
    const QVariantMap payload = DevicePresence::registerPayload();
    EXPECT_EQ(payload.value("name"), "Desk");
    EXPECT_EQ(payload.value("platform"), "linux");
    EXPECT_EQ(payload.value("form"), "desktop");
    EXPECT_EQ(payload.value("version"), "6.4.141");
    const QVariantMap executor = DevicePresence::executorIdentity();
    EXPECT_EQ(executor.value("id"), "qmd_abc_1");
    EXPECT_EQ(executor.value("display_name"), "Desk");
    EXPECT_EQ(executor.value("name"), DevicePresence::name());
}

TEST_F(DeviceIdentityTest, ASelectorNamesThisComputerByAnyOfItsNamesOrTheirStart) {
    DevicePresence::setId("qmd_xyz_9");
    const QString host = DevicePresence::name().toLower();
    EXPECT_TRUE(DevicePresence::matchesSelector("  "));
    EXPECT_TRUE(DevicePresence::matchesSelector("QMD_XYZ_9"));
    EXPECT_TRUE(DevicePresence::matchesSelector("qmd_x"));
    if (!host.isEmpty()) {
        EXPECT_TRUE(DevicePresence::matchesSelector(host.left(2).toUpper()));
    }
    EXPECT_FALSE(DevicePresence::matchesSelector("surely-no-computer-is-called-this"));
}

TEST(QmDeviceRecord, ReadsARosterEntryWithItsDefaults) {
    const QmDevice bare = QmDevice::fromJson({{"id", "a"}, {"name", "  "}, {"version", "1"}}, "self");
    EXPECT_EQ(bare.id, "a");
    EXPECT_EQ(bare.name, "Unknown device");
    EXPECT_EQ(bare.platform, "unknown");
    EXPECT_EQ(bare.form, "desktop");
    EXPECT_EQ(bare.skills, 0);
    EXPECT_FALSE(bare.target);
    EXPECT_FALSE(bare.isSelf);

    const QmDevice full = QmDevice::fromJson(
        {{"id", "self"},
         {"name", " Studio "},
         {"ids", QVariantList{"old", "", 7}},
         {"platform", "windows"},
         {"skills", 3.9},
         {"target", "true"},
         {"apps", QVariantList{"a", ""}},
         {"services", QVariantList{QVariantMap{{"name", "open_editor"}}, "notify_user", QVariantMap{}}},
         {"best_for", QVariantMap{{"turn", true}, {"render", false}}},
         {"facts", QVariantMap{{"cores", 8}}}},
        "self");
    EXPECT_EQ(full.name, " Studio ");
    EXPECT_EQ(full.ids, QStringList({"old", "7"}));
    EXPECT_EQ(full.skills, 3);
    EXPECT_FALSE(full.target); // only the boolean true
    EXPECT_TRUE(full.isSelf);
    EXPECT_EQ(full.apps, QStringList({"a"}));
    EXPECT_EQ(full.services, QStringList({"open_editor", "notify_user", ""}));
    EXPECT_EQ(full.kinds, QStringList({"turn"}));
    EXPECT_EQ(full.facts.value("cores"), 8);
    EXPECT_TRUE(full.opensEditors());
    EXPECT_TRUE(full.canCoordinateActivity());

    EXPECT_EQ(QmDevice::fromJson({{"best_for", QVariantList{" render ", "", 5}}}, "").kinds,
              QStringList({"render", "5"}));
    EXPECT_EQ(QmDevice::fromJson({{"best_for", "turn"}}, "").kinds, QStringList());
}

TEST(QmDeviceRecord, WhoCanCoordinateActivity) {
    struct Case {
        const char *name;
        QVariantMap entry;
        bool coordinates;
    };
    const Case cases[] = {
        {"says so", {{"platform", "android"}, {"capabilities", QVariantList{"activity_coordinator"}}}, true},
        {"a linux desktop with editors and notifications",
         {{"platform", "linux"},
          {"services", QVariantList{"open_editor"}},
          {"capabilities", QVariantList{"notify_user"}}},
         true},
        {"a linux desktop without notifications",
         {{"platform", "linux"}, {"services", QVariantList{"open_editor"}}},
         false},
        {"a phone with both",
         {{"platform", "android"}, {"services", QVariantList{"open_editor", "notify_user"}}},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QmDevice::fromJson(c.entry, "").canCoordinateActivity(), c.coordinates);
    }
}

TEST(QmDeviceRecord, TellsWhetherItIsThisComputer) {
    const QmDevice d = QmDevice::fromJson({{"id", "a"}, {"ids", QVariantList{"b"}}, {"machineId", " Studio "}}, "");
    EXPECT_TRUE(d.isThisMachine(" a ", ""));
    EXPECT_TRUE(d.isThisMachine("b", ""));
    EXPECT_TRUE(d.isThisMachine("zzz", "STUDIO"));
    EXPECT_FALSE(d.isThisMachine("zzz", ""));
    EXPECT_FALSE(d.isThisMachine("", ""));
}

TEST_F(DeviceIdentityTest, TheRosterIsReplacedWholeAndSeededWithThisComputerOnlyWhenEmpty) {
    DevicePresence &presence = DevicePresence::instance();
    DevicePresence::setId("qmd_me_1");
    QSignalSpy changes(&presence, &DevicePresence::devicesChanged);
    presence.seedSelf();
    ASSERT_EQ(presence.devices().size(), 1);
    EXPECT_EQ(presence.devices().first().id, "qmd_me_1");
    EXPECT_EQ(presence.devices().first().platform, "linux");
    EXPECT_TRUE(presence.devices().first().target);
    EXPECT_TRUE(presence.devices().first().isSelf);

    presence.applyRoster({QVariantMap{{"id", "qmd_me_1"}, {"name", "Me"}}, "junk", QVariantMap{{"id", "p"}}});
    ASSERT_EQ(presence.devices().size(), 2);
    EXPECT_TRUE(presence.devices().first().isSelf);
    presence.seedSelf(); // not empty: nothing
    EXPECT_EQ(presence.devices().size(), 2);
    EXPECT_EQ(changes.size(), 2);

    presence.setOnline(true);
    presence.onDisconnected();
    EXPECT_FALSE(presence.isOnline());
    EXPECT_TRUE(presence.devices().isEmpty());
}

TEST_F(DeviceIdentityTest, TheTargetChoiceIsKeptAndSentWhileAChannelIsConnected) {
    box();
    QList<QVariantMap> sent;
    QList<QVariantMap> saved;
    DevicePresence::setTargetSaver([&saved](QVariantMap choice) -> QCoro::Task<void> {
        saved.append(choice);
        co_return;
    });
    EXPECT_FALSE(DevicePresence::chosenTarget().has_value());
    EXPECT_FALSE(DevicePresence::resendTarget());

    QmDevice studio;
    studio.id = "qmd_studio";
    studio.name = "Studio";
    EXPECT_FALSE(DevicePresence::chooseTarget(studio)); // stored, but no channel to send it on
    EXPECT_EQ(DevicePresence::chosenTarget(), QVariantMap({{"id", "qmd_studio"}, {"name", "Studio"}}));
    EXPECT_EQ(saved.size(), 1);
    EXPECT_TRUE(sent.isEmpty());

    DevicePresence::setFrameSender([&sent](const QVariantMap &frame) {
        sent.append(frame);
        return true;
    });
    EXPECT_TRUE(DevicePresence::resendTarget());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first(), QVariantMap({{"type", "set_target"}, {"device", "qmd_studio"}, {"name", "Studio"}}));
    DevicePresence::setTargetSaver(nullptr);
}

TEST_F(DeviceIdentityTest, TheAccountKeepsTheChosenComputer) {
    box();
    const QString uid = signIn("grace@example.com");
    QmDevice studio;
    studio.id = "qmd_studio";
    studio.name = "Studio";
    DevicePresence::chooseTarget(studio);
    auto &store = platform::Platform::instance().documents();
    ASSERT_TRUE(test::waitUntil([&] {
        const auto doc = run(store.get(platform::DocumentStore::doc("users/" + uid)));
        return doc.data.value("preferredComputer").toMap().value("id") == "qmd_studio";
    }));
    signOutIfSignedIn();
}

} // namespace
