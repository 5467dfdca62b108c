#include "services/device/presence/device_presence.h"

#include "support/await.h"

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class DevicePresenceNameTest : public ::testing::Test {
protected:
    void SetUp() override {
        DevicePresence::setMachineInfoPath(dir.filePath("machine-info"));
        DevicePresence::resetNamesForTests();
    }
    void TearDown() override {
        DevicePresence::setMachineInfoPath({});
        DevicePresence::resetNamesForTests();
    }
    void writeMachineInfo(const QByteArray &text) {
        QFile f(dir.filePath("machine-info"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QTemporaryDir dir;
};

TEST_F(DevicePresenceNameTest, TheNameThePersonGaveThisComputerBecomesItsNameOncePerProcess) {
    const QString host = QSysInfo::machineHostName().trimmed();
    EXPECT_EQ(DevicePresence::displayName(), DevicePresence::name());
    if (!host.isEmpty()) {
        EXPECT_EQ(DevicePresence::name(), host);
    }

    writeMachineInfo("CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ada's Studio\"\n");
    test::await(DevicePresence::resolveName());
    EXPECT_EQ(DevicePresence::name(), "Ada's Studio");
    EXPECT_EQ(DevicePresence::displayName(), "Ada's Studio");

    // Once per process: a later change is not looked up again.
    writeMachineInfo("PRETTY_HOSTNAME=Other\n");
    test::await(DevicePresence::resolveName());
    EXPECT_EQ(DevicePresence::displayName(), "Ada's Studio");
}

TEST_F(DevicePresenceNameTest, WithoutAPrettyNameTheHostNameStands) {
    struct Case {
        const char *name;
        QByteArray machineInfo; // empty: no file at all
    };
    const Case cases[] = {
        {"no file", {}}, {"blank name", "PRETTY_HOSTNAME=\"  \"\n"}, {"other keys only", "DEPLOYMENT=dev\n"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DevicePresence::resetNamesForTests();
        QFile::remove(dir.filePath("machine-info"));
        if (!c.machineInfo.isEmpty())
            writeMachineInfo(c.machineInfo);
        const QString before = DevicePresence::displayName();
        test::await(DevicePresence::resolveName());
        const QString host = QSysInfo::machineHostName().trimmed();
        EXPECT_EQ(DevicePresence::displayName(), host.isEmpty() ? before : host);
    }
}

} // namespace
