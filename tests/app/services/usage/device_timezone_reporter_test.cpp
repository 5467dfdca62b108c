#include "services/usage/device_timezone_reporter.h"

#include "core/api_client.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using qm::DeviceTimezoneReporter;

namespace {

class TimezoneReportTest : public qm::test::StoreTest {
protected:
    TimezoneReportTest() { awaitOptions = qm::test::AwaitOptions{10000, 3600 * 1000, 300}; }

    void SetUp() override {
        qputenv(qm::ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        DeviceTimezoneReporter::resetForTests();
        qm::log::setDebugEnabled(true);
        qm::log::setPrintSink([this](const QString &line) { lines.append(line); });
    }
    void TearDown() override {
        qm::log::setPrintSink(nullptr);
        qm::log::setDebugEnabled(false);
        DeviceTimezoneReporter::resetForTests();
        signOutIfSignedIn();
        StoreTest::TearDown();
        qunsetenv(qm::ApiClient::kBaseUrlEnvVar);
    }
    // Signs in without moving virtual time (a pending sign-in wait must not run out).
    void signIn() {
        auto &auth = qm::platform::Platform::instance().auth();
        const qm::test::AwaitOptions still{10000, 0, 0};
        try {
            qm::test::await(
                auth.createUserWithEmailAndPassword(QStringLiteral("tz@example.com"), QStringLiteral("secret-pass")),
                &clock, still);
        } catch (const std::exception &) {
            qm::test::await(
                auth.signInWithEmailAndPassword(QStringLiteral("tz@example.com"), QStringLiteral("secret-pass")),
                &clock, still);
        }
    }

    qm::test::FakeHttpServer server;
    QStringList lines;
};

TEST_F(TimezoneReportTest, ReportsTheTrimmedNameOnceWithTheAccountsToken) {
    server.route(QStringLiteral("POST"), QStringLiteral("/users/me/timezone")).json(200, QVariantMap{});
    DeviceTimezoneReporter::setTimeZoneSource([] { return QStringLiteral("  Europe/Berlin \n"); });
    signIn();

    run(DeviceTimezoneReporter::run());
    run(DeviceTimezoneReporter::run());

    const auto requests = server.requestsTo(QStringLiteral("/users/me/timezone"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].jsonMap(), (QVariantMap{{QStringLiteral("timezone"), QStringLiteral("Europe/Berlin")}}));
    EXPECT_TRUE(requests[0].header("authorization").startsWith("Bearer "));
    EXPECT_TRUE(lines.contains(QStringLiteral("[tz] reported Europe/Berlin -> 200")));
}

TEST_F(TimezoneReportTest, UsesTheSystemTimeZoneByDefault) {
    const QString expected = QString::fromUtf8(QTimeZone::systemTimeZoneId()).trimmed();
    if (expected.isEmpty())
        GTEST_SKIP() << "this machine names no time zone";
    server.route(QStringLiteral("POST"), QStringLiteral("/users/me/timezone")).json(204, QVariantMap{});
    signIn();
    run(DeviceTimezoneReporter::run());
    const auto requests = server.requestsTo(QStringLiteral("/users/me/timezone"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].jsonMap().value(QStringLiteral("timezone")).toString(), expected);
}

TEST_F(TimezoneReportTest, AFailedReportIsNotTriedAgainInTheSameRun) {
    server.route(QStringLiteral("POST"), QStringLiteral("/users/me/timezone"))
        .json(500, QVariantMap{{QStringLiteral("error"), QStringLiteral("boom")}})
        .json(200, QVariantMap{});
    DeviceTimezoneReporter::setTimeZoneSource([] { return QStringLiteral("Asia/Tokyo"); });
    signIn();
    run(DeviceTimezoneReporter::run());
    DeviceTimezoneReporter::start();
    run(qm::delay(1000));
    EXPECT_EQ(server.requestsTo(QStringLiteral("/users/me/timezone")).size(), 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("[tz] reported Asia/Tokyo -> 500")));
}

TEST_F(TimezoneReportTest, WaitsForASignInThatComesWithinTenMinutes) {
    server.route(QStringLiteral("POST"), QStringLiteral("/users/me/timezone")).json(200, QVariantMap{});
    DeviceTimezoneReporter::setTimeZoneSource([] { return QStringLiteral("America/Lima"); });
    auto report = DeviceTimezoneReporter::run();
    clock.advance(599'000);
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/users/me/timezone")).isEmpty());
    signIn();
    run(std::move(report));
    EXPECT_EQ(server.requestsTo(QStringLiteral("/users/me/timezone")).size(), 1);
}

TEST_F(TimezoneReportTest, SignedOutForMoreThanTenMinutesReportsNothingThisRun) {
    server.route(QStringLiteral("POST"), QStringLiteral("/users/me/timezone")).json(200, QVariantMap{});
    DeviceTimezoneReporter::setTimeZoneSource([] { return QStringLiteral("America/Lima"); });
    auto report = DeviceTimezoneReporter::run();
    clock.advance(600'001);
    run(std::move(report));
    signIn();
    run(DeviceTimezoneReporter::run());
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/users/me/timezone")).isEmpty());
    ASSERT_FALSE(lines.filter(QStringLiteral("[tz] not reported: ")).isEmpty());
}

} // namespace
