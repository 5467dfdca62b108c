#include "services/auth/device_auth_loopback.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "platform/auth/embedded_auth.h"
#include "platform/kv/secure_store.h"
#include "platform/platform.h"
#include "support/fake_http_server.h"
#include "support/memory_secure_store.h"
#include "support/store_test.h"

#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using qm::DesktopAuthTokens;
using qm::DesktopGoogleSignIn;
using qm::DesktopSessionStore;
using qm::DeviceAuthLoopback;
using qm::SessionRevoked;
using qm::test::FakeHttpServer;
using qm::test::VirtualClock;

namespace {

using qm::test::MemorySecureStore;

const QString kKey = QString::fromLatin1(DesktopSessionStore::kRefreshTokenKey);
const QString kPoll = QString::fromLatin1(DeviceAuthLoopback::kPollPath);
const QString kStart = QString::fromLatin1(DeviceAuthLoopback::kStartPath);
const QString kRefresh = QString::fromLatin1(DeviceAuthLoopback::kRefreshPath);
const QString kRevoke = QString::fromLatin1(DeviceAuthLoopback::kRevokePath);

QVariantMap started() {
    return {{QStringLiteral("device_code"), QStringLiteral("AB-12")},
            {QStringLiteral("user_code"), QStringLiteral("WXYZ-7")}};
}

QVariantMap pending() { return {{QStringLiteral("status"), QStringLiteral("pending")}}; }

QVariantMap authorized(const QString &customToken = QStringLiteral("ct-1")) {
    return {{QStringLiteral("status"), QStringLiteral("authorized")},
            {QStringLiteral("custom_token"), customToken},
            {QStringLiteral("uid"), QStringLiteral("u-42")},
            {QStringLiteral("refresh_token"), QStringLiteral("rt-secret")}};
}

class DeviceAuthTest : public qm::test::StoreTest {
protected:
    // Virtual time moves only once the fake server's answers have arrived (see
    // qm::test::traffic), so every poll is answered at the moment it is sent.
    DeviceAuthTest() { awaitOptions.realTimeoutMs = 60000; }

    void SetUp() override {
        qputenv(qm::ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        qputenv(qm::EnvConfig::kWebsiteUrlEnvVar, QByteArrayLiteral("https://web.example"));
        store = std::make_shared<MemorySecureStore>();
        qm::platform::Platform::instance().setSecureStore(store);
        DesktopGoogleSignIn::setBrowserOpener([this](const QUrl &url) { opened.append(url); });
    }
    void TearDown() override {
        DesktopGoogleSignIn::setBrowserOpener(nullptr);
        StoreTest::TearDown();
    }

    FakeHttpServer server;
    std::shared_ptr<MemorySecureStore> store;
    QList<QUrl> opened;
};

TEST_F(DeviceAuthTest, StartPostsWithoutBodyOrSharedHeadersAndGivesTheCode) {
    server.route("POST", kStart).json(200, started());
    EXPECT_EQ(run(DeviceAuthLoopback::start()), std::optional<qm::DeviceCodeGrant>(qm::DeviceCodeGrant{
                                                    QStringLiteral("AB-12"), QStringLiteral("WXYZ-7")}));
    const auto request = server.requestsTo(kStart).value(0);
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_FALSE(request.hasHeader("authorization"));
}

TEST_F(DeviceAuthTest, StartGivesNothingOnOtherStatusOrMissingCodeOrSilence) {
    server.route("POST", kStart)
        .json(503, QVariantMap{})
        .json(200, QVariantMap{})
        .json(200, QVariantMap{{QStringLiteral("device_code"), QStringLiteral("AB-12")}})
        .json(200, QVariantMap{{QStringLiteral("device_code"), QStringLiteral("AB-12")},
                               {QStringLiteral("user_code"), QStringLiteral("AB-12")}})
        .silent();
    EXPECT_EQ(run(DeviceAuthLoopback::start()), std::nullopt);
    EXPECT_EQ(run(DeviceAuthLoopback::start()), std::nullopt);
    // A grant without a code of its own for the browser does not start either.
    EXPECT_EQ(run(DeviceAuthLoopback::start()), std::nullopt);
    EXPECT_EQ(run(DeviceAuthLoopback::start()), std::nullopt);
    const qint64 before = clock.elapsedMs();
    EXPECT_EQ(run(DeviceAuthLoopback::start()), std::nullopt);
    EXPECT_EQ(clock.elapsedMs() - before, DeviceAuthLoopback::kRequestTimeoutMs);
}

TEST_F(DeviceAuthTest, PollKeepsGoingEveryTwoSecondsUntilAuthorized) {
    auto route = server.route("POST", kPoll);
    for (int i = 0; i < 30; ++i) // the first minute: not yet authorised
        route.json(200, pending());
    route.json(200, QVariantMap{{QStringLiteral("status"), QStringLiteral("authorized")}}); // no token yet
    route.json(502, QVariantMap{});
    route.json(200, authorized());

    const auto tokens = run(DeviceAuthLoopback::pollUntilAuthorized(QStringLiteral("AB-12")));
    ASSERT_TRUE(tokens.has_value());
    EXPECT_EQ(tokens->customToken, QStringLiteral("ct-1"));
    EXPECT_EQ(tokens->uid, std::optional<QString>(QStringLiteral("u-42")));
    EXPECT_EQ(tokens->refreshToken, std::optional<QString>(QStringLiteral("rt-secret")));

    const auto requests = server.requestsTo(kPoll);
    ASSERT_EQ(requests.size(), 33);
    for (int i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].jsonMap().value(QStringLiteral("device_code")).toString(), QStringLiteral("AB-12"));
        EXPECT_EQ(requests[i].header("content-type"), QByteArrayLiteral("application/json"));
        EXPECT_FALSE(requests[i].hasHeader("authorization"));
        if (i > 0) { // two seconds apart (the requests themselves take no virtual time here)
            EXPECT_EQ(requests[i].clockMs - requests[i - 1].clockMs, DeviceAuthLoopback::kPollIntervalMs) << i;
        }
    }
}

TEST_F(DeviceAuthTest, PollAnswered404EndsAtOnce) {
    server.route("POST", kPoll).json(200, pending()).respond(404, "expired");
    EXPECT_EQ(run(DeviceAuthLoopback::pollUntilAuthorized(QStringLiteral("AB-12"))), std::nullopt);
    EXPECT_EQ(server.requestsTo(kPoll).size(), 2);
    EXPECT_EQ(clock.elapsedMs(), DeviceAuthLoopback::kPollIntervalMs);
}

TEST_F(DeviceAuthTest, PollGivesUpAfter240Seconds) {
    server.route("POST", kPoll).json(200, pending());
    const qint64 began = clock.elapsedMs();
    EXPECT_EQ(run(DeviceAuthLoopback::pollUntilAuthorized(QStringLiteral("AB-12"))), std::nullopt);
    // A poll every interval from the start up to and including the window's last
    // moment; the wait after that one ends the loop.
    const auto requests = server.requestsTo(kPoll);
    ASSERT_FALSE(requests.isEmpty());
    for (qsizetype i = 0; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].clockMs - began, i * DeviceAuthLoopback::kPollIntervalMs) << "poll " << i;
    EXPECT_EQ(requests.last().clockMs - began, DeviceAuthLoopback::kPollWindowMs);
    EXPECT_EQ(clock.elapsedMs() - began, DeviceAuthLoopback::kPollWindowMs + DeviceAuthLoopback::kPollIntervalMs);
}

TEST_F(DeviceAuthTest, PollTreatsAnUnreachableBackendAsPassing) {
    qputenv(qm::ApiClient::kBaseUrlEnvVar, QByteArrayLiteral("http://127.0.0.1:1"));
    // Each attempt fails at once; polling goes on to the deadline instead of ending.
    EXPECT_EQ(run(DeviceAuthLoopback::pollUntilAuthorized(QStringLiteral("AB-12")), 20), std::nullopt);
    EXPECT_GT(clock.elapsedMs(), DeviceAuthLoopback::kPollWindowMs);
}

TEST_F(DeviceAuthTest, AcquireTokensOpensTheWebsiteWithTheUserCodeAndPollsWithTheDeviceCode) {
    server.route("POST", kStart).json(200, started());
    server.route("POST", kPoll).json(200, pending()).json(200, authorized());
    const auto tokens = run(DesktopGoogleSignIn::acquireTokens());
    ASSERT_TRUE(tokens.has_value());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://web.example/cli-auth?code=WXYZ-7"));
    EXPECT_FALSE(opened[0].toString().contains(QStringLiteral("AB-12")));
    const auto polls = server.requestsTo(kPoll);
    ASSERT_EQ(polls.size(), 2);
    for (const auto &poll : polls)
        EXPECT_EQ(poll.jsonMap().value(QStringLiteral("device_code")).toString(), QStringLiteral("AB-12"));
}

TEST_F(DeviceAuthTest, AcquireTokensWithoutCodeOpensNothing) {
    server.route("POST", kStart).json(500, QVariantMap{});
    EXPECT_EQ(run(DesktopGoogleSignIn::acquireTokens()), std::nullopt);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(server.requestsTo(kPoll).isEmpty());
}

TEST_F(DeviceAuthTest, SignInWithTheCustomTokenAndKeepTheRefreshToken) {
    QTemporaryDir dir;
    qm::platform::EmbeddedAuth::Options options;
    options.folder = dir.path();
    options.signingKey = QByteArray(32, 'k');
    auto auth = std::make_shared<qm::platform::EmbeddedAuth>(options);
    qm::platform::Platform::instance().setAuth(auth);

    const QString customToken =
        qm::platform::EmbeddedAuth::mintCustomToken(QStringLiteral("u-42"), options.signingKey, clock.now());
    server.route("POST", kStart).json(200, started());
    server.route("POST", kPoll).json(200, authorized(customToken));

    const auto tokens = run(DesktopGoogleSignIn::acquireTokens());
    ASSERT_TRUE(tokens.has_value());
    const auto result = run(DesktopGoogleSignIn::completeSignIn(*tokens));
    EXPECT_EQ(result.user.uid, QStringLiteral("u-42"));
    ASSERT_TRUE(auth->currentUser().has_value());
    EXPECT_EQ(auth->currentUser()->uid, QStringLiteral("u-42"));
    EXPECT_EQ(store->values.value(kKey), QStringLiteral("rt-secret"));

    // A later start while signed out: the stored token signs the person in again.
    run(auth->signOut());
    server.route("POST", kRefresh).json(200, QVariantMap{{QStringLiteral("custom_token"), customToken}});
    const auto restored = run(DesktopGoogleSignIn::restoreSession());
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->user.uid, QStringLiteral("u-42"));
    EXPECT_EQ(server.requestsTo(kRefresh).value(0).jsonMap().value(QStringLiteral("refresh_token")).toString(),
              QStringLiteral("rt-secret"));
}

TEST_F(DeviceAuthTest, CompleteSignInKeepsNoEmptyRefreshToken) {
    QTemporaryDir dir;
    qm::platform::EmbeddedAuth::Options options;
    options.folder = dir.path();
    options.signingKey = QByteArray(32, 'k');
    qm::platform::Platform::instance().setAuth(std::make_shared<qm::platform::EmbeddedAuth>(options));
    DesktopAuthTokens tokens;
    tokens.customToken =
        qm::platform::EmbeddedAuth::mintCustomToken(QStringLiteral("u-7"), options.signingKey, clock.now());
    tokens.refreshToken = QString();
    EXPECT_EQ(run(DesktopGoogleSignIn::completeSignIn(tokens)).user.uid, QStringLiteral("u-7"));
    EXPECT_FALSE(store->values.contains(kKey));
}

TEST_F(DeviceAuthTest, RefreshOutcomes) {
    server.route("POST", kRefresh)
        .json(200, QVariantMap{{QStringLiteral("custom_token"), QStringLiteral("ct-new")}})
        .json(200, QVariantMap{})
        .json(500, QVariantMap{})
        .json(401, QVariantMap{});
    EXPECT_EQ(run(DeviceAuthLoopback::refresh(QStringLiteral("rt"))), std::optional<QString>(QStringLiteral("ct-new")));
    EXPECT_EQ(run(DeviceAuthLoopback::refresh(QStringLiteral("rt"))), std::nullopt);
    EXPECT_EQ(run(DeviceAuthLoopback::refresh(QStringLiteral("rt"))), std::nullopt);
    try {
        run(DeviceAuthLoopback::refresh(QStringLiteral("rt")));
        ADD_FAILURE() << "401 must raise SessionRevoked";
    } catch (const SessionRevoked &e) {
        EXPECT_STREQ(e.what(), "SessionRevoked");
    }
}

TEST_F(DeviceAuthTest, RestoreClearsARevokedSessionAndKeepsItOnOtherFailures) {
    store->values.insert(kKey, QStringLiteral("rt-old"));
    server.route("POST", kRefresh).json(500, QVariantMap{}).json(401, QVariantMap{});
    EXPECT_EQ(run(DesktopGoogleSignIn::restoreSession()), std::nullopt);
    EXPECT_EQ(store->values.value(kKey), QStringLiteral("rt-old"));
    EXPECT_EQ(run(DesktopGoogleSignIn::restoreSession()), std::nullopt);
    EXPECT_FALSE(store->values.contains(kKey));
}

TEST_F(DeviceAuthTest, EmptyStoredTokenIsNeitherRefreshedNorRevokedButStillDeleted) {
    store->values.insert(kKey, QString());
    server.route("POST", kRefresh).json(200, QVariantMap{{QStringLiteral("custom_token"), QStringLiteral("x")}});
    EXPECT_EQ(run(DesktopGoogleSignIn::restoreSession()), std::nullopt);
    run(DesktopSessionStore::revokeAndClear());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(store->values.contains(kKey));
    EXPECT_EQ(store->removals, 1);
}

TEST_F(DeviceAuthTest, RevokeAndClearRevokesThenDeletesEvenWhenTheBackendFails) {
    store->values.insert(kKey, QStringLiteral("rt-old"));
    server.route("POST", kRevoke).json(500, QVariantMap{});
    run(DesktopSessionStore::revokeAndClear());
    ASSERT_EQ(server.requestsTo(kRevoke).size(), 1);
    EXPECT_EQ(server.requestsTo(kRevoke)[0].jsonMap().value(QStringLiteral("refresh_token")).toString(),
              QStringLiteral("rt-old"));
    EXPECT_FALSE(store->values.contains(kKey));

    // A backend that never answers holds the sign-out for at most 10 s.
    store->values.insert(kKey, QStringLiteral("rt-2"));
    server.route("POST", kRevoke).silent();
    const qint64 before = clock.elapsedMs();
    run(DesktopSessionStore::revokeAndClear());
    EXPECT_EQ(clock.elapsedMs() - before, DeviceAuthLoopback::kRevokeTimeoutMs);
    EXPECT_FALSE(store->values.contains(kKey));
}

TEST_F(DeviceAuthTest, StoreFailuresNeverReachTheCaller) {
    store->broken = true;
    run(DesktopSessionStore::save(QStringLiteral("rt")));
    EXPECT_EQ(run(DesktopSessionStore::read()), std::nullopt);
    run(DesktopSessionStore::clear());
    run(DesktopSessionStore::revokeAndClear());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(DeviceAuthTest, PollDecodesTheBodyByItsCharacterSet) {
    // "status" and the token in Latin-1 with a non-ASCII character in the uid.
    const QByteArray body = QByteArrayLiteral(
        "{\"status\":\"authorized\",\"custom_token\":\"ct\",\"uid\":\"Ren\xE9\",\"refresh_token\":\"r\"}");
    server.route("POST", kPoll).respond(200, body, {{"Content-Type", "application/json; charset=ISO-8859-1"}});
    const auto tokens = run(DeviceAuthLoopback::pollUntilAuthorized(QStringLiteral("c")));
    ASSERT_TRUE(tokens.has_value());
    EXPECT_EQ(tokens->uid, std::optional<QString>(QString::fromUtf8("Ren\u00E9")));
}

} // namespace
