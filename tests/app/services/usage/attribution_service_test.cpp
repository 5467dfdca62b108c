#include "services/usage/attribution_service.h"

#include "foundation/diagnostics.h"
#include "support/await.h"

#include <gtest/gtest.h>

#include <stdexcept>

using qm::AttributionService;

namespace {

class RecordingBinding : public qm::AttributionBinding {
public:
    void configure() override {
        calls.append(QStringLiteral("configure"));
        if (failConfigure)
            throw std::runtime_error("no plug-in");
    }
    void setAnalyticsUserId(const QString &id) override { calls.append(QStringLiteral("analytics.user=") + id); }
    void setAppEventsUserId(const QString &id) override { calls.append(QStringLiteral("events.user=") + id); }
    void logAnalyticsAppOpen() override { calls.append(QStringLiteral("analytics.app_open")); }
    void logAppEventsCompletedRegistration(const QString &m) override {
        calls.append(QStringLiteral("events.registration=") + m);
    }
    void logAnalyticsSignUp(const QString &m) override { calls.append(QStringLiteral("analytics.sign_up=") + m); }
    bool failConfigure = false;
    QStringList calls;
};

class AttributionTest : public ::testing::Test {
protected:
    void SetUp() override {
        AttributionService::resetForTests();
        qm::log::setPrintSink([this](const QString &line) { lines.append(line); });
    }
    void TearDown() override {
        qm::log::setPrintSink(nullptr);
        AttributionService::resetForTests();
    }
    template <class T>
    T run(QCoro::Task<T> task) {
        return qm::test::await(std::move(task));
    }
    QStringList lines;
};

TEST_F(AttributionTest, WithoutABindingEveryLaterCallDoesNothingAndLogsNothing) {
    run(AttributionService::initialize());
    EXPECT_FALSE(AttributionService::isInitialized());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("[Attribution] SDK init error (non-fatal): ")));

    lines.clear();
    run(AttributionService::logSignUp(QStringLiteral("email")));
    run(AttributionService::setUserId(QStringLiteral("abcdefghijkl")));
    run(AttributionService::logAppOpen());
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(AttributionTest, ABoundServiceForwardsInOrderAndShortensTheLoggedId) {
    auto binding = std::make_shared<RecordingBinding>();
    AttributionService::setBinding(binding);
    run(AttributionService::initialize());
    run(AttributionService::initialize()); // set up once only
    ASSERT_TRUE(AttributionService::isInitialized());

    run(AttributionService::setUserId(QStringLiteral("abcdefghijkl")));
    run(AttributionService::logAppOpen());
    run(AttributionService::logSignUp(QStringLiteral("phone")));
    EXPECT_EQ(binding->calls,
              (QStringList{QStringLiteral("configure"), QStringLiteral("analytics.user=abcdefghijkl"),
                           QStringLiteral("events.user=abcdefghijkl"), QStringLiteral("analytics.app_open"),
                           QStringLiteral("events.registration=phone"), QStringLiteral("analytics.sign_up=phone")}));
    EXPECT_TRUE(lines.contains(QStringLiteral("[Attribution] User ID set: abcdefgh...")));
    EXPECT_TRUE(lines.contains(QStringLiteral("[Attribution] sign_up fired (method=phone)")));
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("abcdefghijkl")));
}

TEST_F(AttributionTest, AFailingSetUpLeavesTheServiceInert) {
    auto binding = std::make_shared<RecordingBinding>();
    binding->failConfigure = true;
    AttributionService::setBinding(binding);
    run(AttributionService::initialize());
    run(AttributionService::logAppOpen());
    EXPECT_FALSE(AttributionService::isInitialized());
    EXPECT_EQ(binding->calls, QStringList{QStringLiteral("configure")});
}

} // namespace
