// The host facts: how a reading becomes the facts object, the choice of graphics
// adapter, the time limits on the virtual clock and the power-source check.
#include "services/device/channel/device_facts.h"
#include "services/device/presence/user_activity.h"

#include "foundation/async.h"
#include "support/await.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qm;
using platform::HostReading;

namespace {

HostReading strongReading() {
    HostReading r;
    r.cores = 8;
    r.installedMiB = 16384;
    r.adapters = QStringList{"Intel(R) UHD Graphics 770", "NVIDIA GeForce RTX 3060"};
    return r;
}

HostReading freshReading() {
    HostReading r;
    r.availableMiB = 3583;
    r.onBattery = true;
    r.batteryPct = 57;
    r.diskFreeMiB = 10 * 1024 + 512;
    r.idleSeconds = 30;
    return r;
}

TEST(DeviceFactsOf, BuildsTheObjectFromTheReadings) {
    const QVariantMap facts = DeviceFacts::factsOf(2, freshReading(), strongReading(), 1);
    EXPECT_EQ(facts.value("cores"), 8);
    EXPECT_EQ(facts.value("memoryGb"), 16);
    EXPECT_DOUBLE_EQ(facts.value("memoryFreeGb").toDouble(), 3.4);
    EXPECT_EQ(facts.value("gpu"), "NVIDIA GeForce RTX 3060");
    EXPECT_EQ(facts.value("onBattery"), true);
    EXPECT_EQ(facts.value("batteryPct"), 57);
    EXPECT_DOUBLE_EQ(facts.value("diskFreeGb").toDouble(), 10.5);
    EXPECT_EQ(facts.value("turns"), 1);
    EXPECT_EQ(facts.value("exports"), 2);
    EXPECT_EQ(facts.value("idleS"), 30);
    EXPECT_TRUE(DeviceFacts::factsOf(std::nullopt, std::nullopt, std::nullopt, std::nullopt).isEmpty());
}

TEST(DeviceFactsOf, InstalledMemoryIsRoundedToWholeGigabytes) {
    struct Case {
        qint64 mib;
        qint64 gb;
    };
    for (const Case c : {Case{16384, 16}, Case{15871, 15}, Case{15872, 16}, Case{1023, 1}}) {
        SCOPED_TRACE(c.mib);
        HostReading strong;
        strong.installedMiB = c.mib;
        EXPECT_EQ(DeviceFacts::factsOf(std::nullopt, std::nullopt, strong, std::nullopt).value("memoryGb"), c.gb);
    }
    HostReading none;
    none.installedMiB = 100; // rounds to 0: left out
    EXPECT_FALSE(DeviceFacts::factsOf(std::nullopt, std::nullopt, none, std::nullopt).contains("memoryGb"));
}

TEST(DeviceFactsOf, OnlyADiscreteAdapterCounts) {
    struct Case {
        QStringList adapters;
        QString gpu;
    };
    const Case cases[] = {
        {{"Intel(R) UHD Graphics", "NVIDIA GeForce RTX 4070"}, "NVIDIA GeForce RTX 4070"},
        {{"NVIDIA GeForce RTX 4070", "Intel(R) UHD Graphics"}, "NVIDIA GeForce RTX 4070"},
        {{"AMD Radeon(TM) RX 7600 "}, "AMD Radeon(TM) RX 7600"},
        {{"AMD Radeon(TM) Graphics"}, ""},
        {{"Intel(R) Arc(TM) A770 Graphics"}, "Intel(R) Arc(TM) A770 Graphics"},
        {{"Intel(R) Iris(R) Xe Graphics", "Microsoft Basic Display Adapter"}, ""},
        {{"Advanced Micro Devices, Inc. [AMD/ATI] Navi 33 [Radeon RX 7600/7600 XT]"},
         "Advanced Micro Devices, Inc. [AMD/ATI] Navi 33 [Radeon RX 7600/7600 XT]"},
        {{}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.adapters.join(" | ").toStdString());
        EXPECT_EQ(DeviceFacts::realGpuOf(c.adapters), c.gpu);
    }
}

class DeviceFactsTest : public ::testing::Test {
protected:
    void TearDown() override { DeviceFacts::instance().setReadings(DeviceReadings::platformReadings()); }

    test::VirtualClock clock;
    ScopedClock useClock{&clock};
};

TEST_F(DeviceFactsTest, TheStrongReadingIsTakenOncePerProcess) {
    auto strongAsks = std::make_shared<QList<bool>>();
    DeviceReadings r;
    r.readHost = [strongAsks](QString, bool strong) -> QCoro::Task<std::optional<HostReading>> {
        strongAsks->append(strong);
        HostReading h = strong ? strongReading() : HostReading{};
        h.availableMiB = 1024;
        co_return h;
    };
    DeviceFacts::instance().setReadings(r);
    const QVariantMap first = test::await(DeviceFacts::instance().current(), &clock);
    const QVariantMap second = test::await(DeviceFacts::instance().current(), &clock);
    EXPECT_EQ(*strongAsks, QList<bool>({true, false}));
    EXPECT_EQ(second.value("cores"), 8); // from the cached strong reading
    EXPECT_EQ(second.value("memoryFreeGb"), 1.0);
}

TEST_F(DeviceFactsTest, ASlowReadingIsGivenUpAfterFourSeconds) {
    auto release = std::make_shared<Completer<void>>();
    DeviceReadings r;
    r.readHost = [release](QString, bool) -> QCoro::Task<std::optional<HostReading>> {
        co_await *release;
        co_return freshReading();
    };
    r.liveTurns = []() -> std::optional<qint64> { return 0; };
    DeviceFacts::instance().setReadings(r);
    const qint64 start = clock.elapsedMs();
    const QVariantMap facts = test::await(DeviceFacts::instance().within(), &clock);
    EXPECT_TRUE(facts.isEmpty());
    EXPECT_EQ(clock.elapsedMs() - start, DeviceFacts::kWithinMs);
    release->complete();
}

TEST_F(DeviceFactsTest, APowerChangeIsSeenUntilTheNextGatheringRecordsIt) {
    auto onBattery = std::make_shared<std::optional<bool>>(false);
    DeviceReadings r;
    r.readHost = [onBattery](QString, bool) -> QCoro::Task<std::optional<HostReading>> {
        HostReading h;
        h.onBattery = *onBattery;
        co_return h;
    };
    r.power = [onBattery]() -> std::optional<platform::PowerReading> {
        return platform::PowerReading{*onBattery, std::nullopt};
    };
    DeviceFacts &facts = DeviceFacts::instance();
    facts.setReadings(r);
    *onBattery = true;
    EXPECT_FALSE(facts.powerSourceChanged()); // nothing recorded yet
    test::await(facts.current(), &clock);
    EXPECT_FALSE(facts.powerSourceChanged());
    *onBattery = false;
    EXPECT_TRUE(facts.powerSourceChanged());
    EXPECT_TRUE(facts.powerSourceChanged()); // still, until a gathering records it
    test::await(facts.current(), &clock);
    EXPECT_FALSE(facts.powerSourceChanged());
    *onBattery = std::nullopt; // cannot be told
    EXPECT_FALSE(facts.powerSourceChanged());
}

TEST(UserActivityIdle, ActiveForUpToTwoMinutes) {
    EXPECT_EQ(UserActivity::isActive(120), true);
    EXPECT_EQ(UserActivity::isActive(121), false);
    EXPECT_EQ(UserActivity::isActive(std::nullopt), std::nullopt);
}

TEST_F(DeviceFactsTest, ThePlatformReadingsOfThisMachineGiveTheStrongFacts) {
    platform::HostPaths paths;
    paths.askSessionBus = false;
    DeviceFacts::instance().setReadings(DeviceReadings::platformReadings(paths));
    const QVariantMap facts =
        test::await(DeviceFacts::instance().current(), &clock, test::AwaitOptions{10000, 24LL * 3600 * 1000, 2000});
    EXPECT_GT(facts.value("cores").toLongLong(), 0);
    EXPECT_GT(facts.value("memoryGb").toLongLong(), 0);
    EXPECT_TRUE(facts.contains("gpu"));
    EXPECT_TRUE(facts.contains("diskFreeGb"));
    EXPECT_EQ(facts.value("turns"), 0);
    EXPECT_EQ(facts.value("exports"), 0);
}

} // namespace
