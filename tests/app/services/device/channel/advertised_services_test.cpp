// What this computer offers on the device channel in each state of its helpers: the
// library tools while the local helper service is installed, and "computer:<level>"
// while computer use is on and a driver (a small fake one of ours) passes its check.

#include "device_channel_test_support.h"

#include "services/device/video/app_demo_recorder.h"
#include "services/local/local_service.h"
#include "services/shell/cua_driver.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

// The driver check runs a child process the test clock cannot see: virtual time waits
// this long in real time for it before moving on.
constexpr int kChildMs = 3000;

// The editors in the agent's browser are not built here, so they are not offered.
// Node is here (the test's own), so compositions render and projects export; app demos
// record where ffmpeg and a browser for the agent are installed.
QStringList always() {
    QStringList names{"activity_coordinator", "render_composition", "export_project"};
    if (AppDemoRecorder::available())
        names << "record_app_demo";
    return names + QStringList{"hyperframes_add", "fetch_to_library"};
}
const QStringList kLibrary{"library_search", "library_thumb", "library_promote"};

enum class Driver { absent, works, fails };

class AdvertisedServicesTest : public DeviceChannelTest {
protected:
    void SetUp() override {
        // No agent browser on this computer: an editor opens nowhere here.
        qputenv("QUILLMERE_AGENT_CHROME", "/nonexistent/agent-browser");
        qunsetenv("USERPROFILE");
        DeviceChannelTest::SetUp();
        LocalService::instance().reset();
        CuaDriver::instance().invalidate();
        for (const char *program : {"node", "npx"}) {
            QFile file(nodeBin.filePath(QString::fromLatin1(program)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n");
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        }
        qputenv("QUILLMERE_NODE_BIN", nodeBin.path().toUtf8());
    }
    void TearDown() override {
        qunsetenv("QUILLMERE_NODE_BIN");
        qputenv("QUILLMERE_LOCAL_SERVICE", "off");
        qunsetenv("QUILLMERE_AGENT_CHROME");
        LocalService::instance().reset();
        CuaDriver::instance().invalidate();
        DeviceChannelTest::TearDown();
    }

    void setLocalService(bool installed) {
        LocalService::instance().reset();
        if (installed) {
            const QString program = scratch.filePath("quillmere-local-service");
            QFile file(program);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n");
            qputenv("QUILLMERE_LOCAL_SERVICE", program.toUtf8());
        } else {
            qputenv("QUILLMERE_LOCAL_SERVICE", "off");
        }
    }
    void setDriver(Driver driver) {
        CuaDriver::instance().invalidate();
        const QString path = CuaDriverCore::venvDir() + "/bin/cua-driver";
        QFile::remove(path);
        if (driver == Driver::absent)
            return;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray problem = driver == Driver::fails ? "[fail] no input device\n" : "";
        file.write("#!/bin/sh\n[ \"$1\" = doctor ] || exit 2\necho '[ok] interactive session: :0'\necho '" +
                   problem.trimmed() + "'\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void setEnrolled(bool enrolled) {
        run(DevicePolicy::instance().setMode(QStringLiteral("computer_use"),
                                             enrolled ? CapabilityMode::allow : CapabilityMode::off));
    }

    // The service names of the announcement ("register" and "capabilities_changed"),
    // without the screen's object.
    QStringList services(const std::shared_ptr<DeviceToolService> &on) {
        QStringList out;
        for (const QVariant &entry : run(on->announcement(), kChildMs).value("services").toList())
            if (entry.typeId() == QMetaType::QString)
                out.append(entry.toString());
        return out;
    }

    QTemporaryDir scratch;
    QTemporaryDir nodeBin;
};

TEST_F(AdvertisedServicesTest, TheListFollowsTheLocalServiceAndComputerUse) {
    struct Row {
        const char *what;
        bool localService;
        bool enrolled;
        Driver driver;
        QStringList expected;
    };
    const QList<Row> rows = {
        {"nothing installed", false, false, Driver::absent, always()},
        {"the local service installed", true, false, Driver::absent, always() + kLibrary},
        {"computer use on, its driver works", false, true, Driver::works,
         always() + QStringList{"computer:" + CuaDriverCore::kLevel}},
        {"computer use on, no driver here", false, true, Driver::absent, always()},
        {"computer use on, the driver reports a problem", false, true, Driver::fails, always()},
        {"a working driver, computer use off", false, false, Driver::works, always()},
        {"everything", true, true, Driver::works,
         always() + kLibrary + QStringList{"computer:" + CuaDriverCore::kLevel}},
    };
    const auto client = DeviceToolService::create(std::make_shared<DeviceTools>());
    for (const Row &row : rows) {
        setLocalService(row.localService);
        setDriver(row.driver);
        setEnrolled(row.enrolled);
        EXPECT_EQ(services(client), row.expected) << row.what;
        EXPECT_EQ(run(client->announcement(), kChildMs).value("capabilities").toStringList().contains("library_search"),
                  row.localService)
            << row.what;
        EXPECT_EQ(run(client->announcement(), kChildMs).value("capabilities").toStringList().contains("computer_use"),
                  row.enrolled)
            << row.what;
    }
}

TEST_F(AdvertisedServicesTest, TheDriversCheckIsKeptSoItsAnswerStandsUntilRefreshed) {
    setEnrolled(true);
    setDriver(Driver::works);
    const auto client = DeviceToolService::create(std::make_shared<DeviceTools>());
    EXPECT_TRUE(services(client).contains("computer:" + CuaDriverCore::kLevel));
    QFile::remove(CuaDriverCore::venvDir() + "/bin/cua-driver");
    EXPECT_TRUE(services(client).contains("computer:" + CuaDriverCore::kLevel));
    run(CuaDriver::instance().probe(true), kChildMs);
    EXPECT_FALSE(services(client).contains("computer:" + CuaDriverCore::kLevel));
}

TEST_F(AdvertisedServicesTest, TheRegisterFrameCarriesThem) {
    setLocalService(true);
    setEnrolled(true);
    setDriver(Driver::works);
    connectAndRegister();
    QStringList names;
    for (const QVariant &entry : ofType("register").first().value("services").toList())
        if (entry.typeId() == QMetaType::QString)
            names.append(entry.toString());
    EXPECT_EQ(names, always() + kLibrary + QStringList{"computer:" + CuaDriverCore::kLevel});
    EXPECT_TRUE(ofType("register").first().value("capabilities").toStringList().contains("computer_use"));
}

} // namespace
