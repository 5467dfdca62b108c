#include "core/api_client.h"
#include "core/network_reply.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/run_context.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <QLoggingCategory>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using qm::ApiClient;
using qm::ApiError;
using qm::ApiResponse;
using qm::HeaderMap;
using qm::test::FakeHttpServer;
using qm::test::VirtualClock;

namespace {

// A task started without waiting, so that the test can move the clock while the
// request is in flight.
template <class T>
struct Running {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

template <class T>
QCoro::Task<void> runInto(QCoro::Task<T> task, std::shared_ptr<Running<T>> out) {
    try {
        out->value.emplace(co_await std::move(task));
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

template <class T>
std::shared_ptr<Running<T>> start(QCoro::Task<T> task) {
    auto out = std::make_shared<Running<T>>();
    qm::spawn(runInto<T>(std::move(task), out));
    return out;
}

template <class T>
std::optional<ApiError::Kind> errorKind(const Running<T> &run) {
    if (!run.error)
        return std::nullopt;
    try {
        std::rethrow_exception(run.error);
    } catch (const ApiError &e) {
        return e.kind();
    } catch (...) {
        return std::nullopt;
    }
}

// An authentication service whose token cannot be had.
class BrokenTokenAuth final : public qm::platform::AuthService {
public:
    std::optional<qm::platform::AuthUser> currentUser() const override {
        qm::platform::AuthUser user;
        user.uid = QStringLiteral("u1");
        return user;
    }
    QCoro::Task<QString> idToken(bool) override { throw fail(); }
    QCoro::Task<qm::platform::AuthResult> signInWithEmailAndPassword(QString, QString) override { throw fail(); }
    QCoro::Task<qm::platform::AuthResult> createUserWithEmailAndPassword(QString, QString) override { throw fail(); }
    QCoro::Task<qm::platform::AuthResult> signInWithCustomToken(QString) override { throw fail(); }
    QCoro::Task<QString> verifyPhoneNumber(QString) override { throw fail(); }
    QCoro::Task<qm::platform::AuthResult> signInWithPhoneCredential(QString, QString) override { throw fail(); }
    QCoro::Task<qm::platform::AuthUser> linkWithEmailAndPassword(QString, QString) override { throw fail(); }
    QCoro::Task<void> sendEmailVerification() override { throw fail(); }
    QCoro::Task<void> applyActionCode(QString) override { throw fail(); }
    QCoro::Task<void> sendPasswordResetEmail(QString) override { throw fail(); }
    QCoro::Task<void> confirmPasswordReset(QString, QString) override { throw fail(); }
    QCoro::Task<std::optional<qm::platform::AuthUser>> reload() override { throw fail(); }
    QCoro::Task<void> updateDisplayName(QString) override { throw fail(); }
    QCoro::Task<void> updatePhotoUrl(QString) override { throw fail(); }
    QCoro::Task<void> signOut() override { throw fail(); }
    QCoro::Task<void> deleteUser() override { throw fail(); }

private:
    static qm::platform::AuthError fail() {
        return qm::platform::AuthError(QStringLiteral("internal-error"), QStringLiteral("token service down"));
    }
};

class ApiClientTest : public qm::test::StoreTest {
protected:
    // Virtual time only jumps (to a time-out) once the loop has been idle for a while,
    // so real answers from the server arrive first.
    ApiClientTest() { awaitOptions = qm::test::AwaitOptions{10000, 24LL * 3600 * 1000, 300}; }

    void SetUp() override {
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        qm::platform::Platform::instance().reset();
    }
    void TearDown() override {
        auto &auth = qm::platform::Platform::instance().auth();
        if (auth.currentUser() && !dynamic_cast<BrokenTokenAuth *>(&auth))
            run(auth.deleteUser());
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        StoreTest::TearDown();
    }

    // The code of the ApiError a call fails with, "<none>" when it succeeds.
    QString failure(QCoro::Task<ApiResponse> task) {
        try {
            run(std::move(task));
        } catch (const ApiError &e) {
            return e.code();
        }
        return QStringLiteral("<none>");
    }

    QString signIn() {
        auto &auth = qm::platform::Platform::instance().auth();
        run(auth.createUserWithEmailAndPassword(QStringLiteral("ada@example.com"), QStringLiteral("secret-pass")));
        return run(auth.idToken(false));
    }

    FakeHttpServer server;
};

TEST_F(ApiClientTest, BaseAddressComesFromTheEnvironmentWithoutATrailingSlash) {
    qputenv(ApiClient::kBaseUrlEnvVar, "http://127.0.0.1:9/api/");
    EXPECT_EQ(ApiClient::baseUrl(), "http://127.0.0.1:9/api");
    qunsetenv(ApiClient::kBaseUrlEnvVar);
    EXPECT_EQ(ApiClient::baseUrl(), "https://api.quillmere.app");
}

TEST_F(ApiClientTest, TheEmbeddedBackendReplacesTheBuiltInAddressButNotTheVariable) {
    ApiClient::setEmbeddedBaseUrl(QStringLiteral("http://127.0.0.1:4711/"));
    qunsetenv(ApiClient::kBaseUrlEnvVar);
    EXPECT_EQ(ApiClient::baseUrl(), "http://127.0.0.1:4711");
    qputenv(ApiClient::kBaseUrlEnvVar, "https://backend.example");
    EXPECT_EQ(ApiClient::baseUrl(), "https://backend.example");
    ApiClient::setEmbeddedBaseUrl(QString());
    qunsetenv(ApiClient::kBaseUrlEnvVar);
    EXPECT_EQ(ApiClient::baseUrl(), "https://api.quillmere.app");
}

TEST_F(ApiClientTest, SignedOutRequestCarriesOnlyTheContentType) {
    server.route("GET", "/api/v1/moderation/me").json(200, QVariantMap{{"status", "ok"}});

    const ApiResponse response = run(ApiClient::get(QStringLiteral("/api/v1/moderation/me?avatar_id=a%201")));

    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.jsonMap().value("status").toString(), "ok");
    EXPECT_EQ(response.header("content-type"), "application/json");
    ASSERT_EQ(server.requests().size(), 1);
    const qm::test::RecordedRequest request = server.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.query, "avatar_id=a%201");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_FALSE(request.hasHeader("Authorization"));
}

TEST_F(ApiClientTest, SignedInRequestsCarryTheBearerTokenAndJsonBodies) {
    const QString token = signIn();
    ASSERT_FALSE(token.isEmpty());
    server.routePrefix("*", "/users/me").json(200, QVariantMap{});
    const QVariantMap body{{"timezone", "Europe/Berlin"}, {"offset", 60}, {"nested", QVariantMap{{"a", true}}}};

    struct Case {
        const char *verb;
        std::function<QCoro::Task<ApiResponse>()> call;
        bool hasBody;
    };
    const QList<Case> cases = {
        {"GET", [] { return ApiClient::get(QStringLiteral("/users/me/profile")); }, false},
        {"POST", [body] { return ApiClient::post(QStringLiteral("/users/me/timezone"), body); }, true},
        {"PUT", [body] { return ApiClient::put(QStringLiteral("/users/me/timezone"), body); }, true},
        {"PATCH", [body] { return ApiClient::patch(QStringLiteral("/users/me/timezone"), body); }, true},
        {"DELETE", [] { return ApiClient::del(QStringLiteral("/users/me/timezone")); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.verb);
        server.clearRequests();
        const ApiResponse response = run(c.call());
        EXPECT_EQ(response.statusCode, 200);
        ASSERT_EQ(server.requests().size(), 1);
        const auto request = server.requests().first();
        EXPECT_EQ(request.method, c.verb);
        EXPECT_EQ(request.header("Authorization"), "Bearer " + token.toUtf8());
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        if (c.hasBody)
            EXPECT_EQ(request.jsonMap(), body);
        else
            EXPECT_TRUE(request.body.isEmpty());
    }
}

TEST_F(ApiClientTest, AuthHeadersTakeTheCallersContentType) {
    const HeaderMap signedOut = run(ApiClient::getAuthHeaders());
    EXPECT_EQ(signedOut, (HeaderMap{{"Content-Type", "application/json"}}));

    const QString token = signIn();
    const HeaderMap signedIn = run(ApiClient::getAuthHeaders(QStringLiteral("application/json; charset=UTF-8")));
    EXPECT_EQ(signedIn,
              (HeaderMap{{"Content-Type", "application/json; charset=UTF-8"}, {"Authorization", "Bearer " + token}}));
}

QStringList g_devLines;

void captureDevLog(QtMsgType, const QMessageLogContext &context, const QString &message) {
    if (QByteArray(context.category) == "quillmere.dev.ApiClient")
        g_devLines.append(message);
}

TEST_F(ApiClientTest, ATokenFailureLeavesTheAuthorizationOut) {
    qm::platform::Platform::instance().setAuth(std::make_shared<BrokenTokenAuth>());
    server.route("GET", "/feed").json(401, QVariantMap{{"error", "unauthenticated"}});
    QLoggingCategory::setFilterRules(QStringLiteral("quillmere.dev.ApiClient.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(captureDevLog);

    const ApiResponse response = run(ApiClient::get(QStringLiteral("/feed")));

    qInstallMessageHandler(previous);
    ASSERT_EQ(g_devLines.size(), 1);
    EXPECT_EQ(g_devLines.first(), QString::fromUtf8("\u26A0\uFE0F ApiClient: Failed to get Firebase ID token: "
                                                    "internal-error: token service down"));

    EXPECT_EQ(response.statusCode, 401);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(server.requests().first().hasHeader("Authorization"));
    EXPECT_EQ(server.requests().first().header("Content-Type"), "application/json");
}

TEST_F(ApiClientTest, ExtraHeadersReplaceStandardOnesOnGetAndPost) {
    signIn();
    server.route("GET", "/music/library").respond(304);
    server.route("POST", "/life/track").json(201, QVariantMap{{"id", 9}});

    const ApiResponse notModified =
        run(ApiClient::get(QStringLiteral("/music/library"), HeaderMap{{"If-None-Match", "\"etag-7\""}}));
    EXPECT_EQ(notModified.statusCode, 304);
    EXPECT_EQ(server.requestsTo("/music/library").first().header("If-None-Match"), "\"etag-7\"");

    const ApiResponse created =
        run(ApiClient::post(QStringLiteral("/life/track"), QVariantMap{{"k", 1}},
                            HeaderMap{{"content-type", "application/json; charset=UTF-8"}, {"X-App-Check", "abc"}}));
    EXPECT_EQ(created.statusCode, 201);
    EXPECT_EQ(created.jsonMap().value("id").toLongLong(), 9);
    const auto request = server.requestsTo("/life/track").first();
    int contentTypes = 0;
    for (const auto &[name, value] : request.headers) {
        if (name.compare("content-type", Qt::CaseInsensitive) == 0)
            ++contentTypes;
    }
    EXPECT_EQ(contentTypes, 1);
    EXPECT_EQ(request.header("Content-Type"), "application/json; charset=UTF-8");
    EXPECT_EQ(request.header("X-App-Check"), "abc");
    EXPECT_TRUE(request.header("Authorization").startsWith("Bearer "));
}

TEST_F(ApiClientTest, EveryStatusIsReturnedToTheCaller) {
    struct Case {
        const char *verb;
        int status;
    };
    const QList<Case> cases = {{"GET", 500},   {"GET", 404},    {"GET", 400},    {"GET", 401},   {"GET", 403},
                               {"GET", 429},   {"POST", 503},   {"POST", 422},   {"POST", 405},  {"PUT", 409},
                               {"PATCH", 400}, {"DELETE", 500}, {"DELETE", 204}, {"DELETE", 410}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.verb) + " " + std::to_string(c.status));
        server.clearRoutes();
        server.route(c.verb, "/thing")
            .respond(c.status, c.status == 204 ? QByteArray() : QByteArray("{\"e\":1}"),
                     {{"Content-Type", "application/json"}});
        QCoro::Task<ApiResponse> task = [&]() -> QCoro::Task<ApiResponse> {
            const QString verb = QString::fromLatin1(c.verb);
            if (verb == "GET")
                return ApiClient::get(QStringLiteral("/thing"));
            if (verb == "POST")
                return ApiClient::post(QStringLiteral("/thing"));
            if (verb == "PUT")
                return ApiClient::put(QStringLiteral("/thing"));
            if (verb == "PATCH")
                return ApiClient::patch(QStringLiteral("/thing"));
            return ApiClient::del(QStringLiteral("/thing"));
        }();
        const ApiResponse response = run(std::move(task));
        EXPECT_EQ(response.statusCode, c.status);
        if (c.status != 204) {
            EXPECT_EQ(response.jsonMap().value("e").toInt(), 1);
        }
        EXPECT_FALSE(response.isSuccess() && c.status >= 300);
    }
}

// A silent server: each call fails with a time-out exactly when its time-out has
// passed on the process clock, and its request is aborted.
TEST_F(ApiClientTest, TimeOutsRunOnTheClockAndAbortTheRequest) {
    server.routePrefix("*", "/slow").silent();
    struct Case {
        const char *name;
        std::function<QCoro::Task<ApiResponse>()> call;
        qint64 expectedMs;
    };
    const QList<Case> cases = {
        {"get default", [] { return ApiClient::get(QStringLiteral("/slow")); }, 30'000},
        {"get 8 s", [] { return ApiClient::get(QStringLiteral("/slow"), {}, 8'000); }, 8'000},
        {"post default", [] { return ApiClient::post(QStringLiteral("/slow")); }, 60'000},
        {"post 120 s", [] { return ApiClient::post(QStringLiteral("/slow"), {}, {}, 120'000); }, 120'000},
        {"put default", [] { return ApiClient::put(QStringLiteral("/slow")); }, 30'000},
        {"put 120 s", [] { return ApiClient::put(QStringLiteral("/slow"), {}, 120'000); }, 120'000},
        {"delete default", [] { return ApiClient::del(QStringLiteral("/slow")); }, 30'000},
        {"delete 120 s", [] { return ApiClient::del(QStringLiteral("/slow"), 120'000); }, 120'000},
        {"patch", [] { return ApiClient::patch(QStringLiteral("/slow")); }, 60'000},
    };
    int requests = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int abortsBefore = server.clientAborts();
        auto run = start(c.call());
        ++requests;
        ASSERT_TRUE(server.waitForRequests(requests));
        clock.advance(c.expectedMs - 1);
        EXPECT_FALSE(run->done);
        clock.advance(1);
        ASSERT_TRUE(run->done);
        EXPECT_EQ(errorKind(*run), ApiError::Kind::Timeout);
        EXPECT_TRUE(qm::test::waitUntil([&] { return server.clientAborts() == abortsBefore + 1; }));
    }
}

TEST_F(ApiClientTest, AwaitedGetFailsAfterThirtySecondsAgainstASilentServer) {
    server.route("GET", "/never").silent();
    const qint64 before = clock.elapsedMs();
    try {
        qm::test::await(ApiClient::get(QStringLiteral("/never")), &clock, qm::test::AwaitOptions{10000, 3600000, 200});
        FAIL() << "expected a time-out";
    } catch (const ApiError &e) {
        EXPECT_EQ(e.code(), "timeout");
    }
    EXPECT_EQ(clock.elapsedMs() - before, 30'000);
}

TEST_F(ApiClientTest, AnAnswerLargerThanAnyOfOursFailsWithTheReasonAndTheNextCallIsServed) {
    // Sent a mebibyte at a time, each once the client has read the one before.
    const QByteArray mebibyte(1024 * 1024, 'x');
    qm::test::ScriptedStream huge;
    for (qsizetype i = 0; i <= qm::net::ReplyWait::kDefaultMaxBodyBytes / mebibyte.size() + 4; ++i)
        huge.raw(mebibyte).pause(0);
    server.route("GET", "/feed").sse(huge, 200, {{"Content-Type", "application/json"}}).json(200, QVariantMap{});
    try {
        run(ApiClient::get(QStringLiteral("/feed")));
        FAIL() << "expected the answer to be refused";
    } catch (const ApiError &e) {
        EXPECT_EQ(e.code(), "network");
        EXPECT_EQ(e.message(), "GET /feed: The answer is larger than 64 MiB.");
    }
    EXPECT_EQ(run(ApiClient::get(QStringLiteral("/feed"))).statusCode, 200);
}

TEST_F(ApiClientTest, AStoppedCallAbortsItsRequest) {
    server.route("POST", "/agent/run").silent();
    auto token = qm::CancellationToken::create();
    auto run = start(ApiClient::post(QStringLiteral("/agent/run"), QVariantMap{{"q", "hi"}}, {}, std::nullopt, token));
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_FALSE(run->done);

    token->cancel();

    ASSERT_TRUE(run->done);
    EXPECT_THROW(std::rethrow_exception(run->error), qm::CancelledError);
    EXPECT_TRUE(qm::test::waitUntil([&] { return server.clientAborts() == 1; }));
    // The time-out timer went with the call.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(ApiClientTest, ACallStoppedBeforeItStartsSendsNothing) {
    auto token = qm::CancellationToken::create();
    token->cancel();
    EXPECT_THROW(run(ApiClient::get(QStringLiteral("/x"), {}, std::nullopt, token)), qm::CancelledError);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ApiClientTest, AClosedPortFailsWithANetworkError) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    qputenv(ApiClient::kBaseUrlEnvVar, QByteArray("http://127.0.0.1:") + QByteArray::number(port));

    EXPECT_EQ(failure(ApiClient::get(QStringLiteral("/health"))), "network");
    EXPECT_EQ(failure(ApiClient::post(QStringLiteral("/health"))), "network");
}

TEST_F(ApiClientTest, APathThatFormsNoAddressFailsBeforeSending) {
    EXPECT_EQ(failure(ApiClient::get(QStringLiteral(":port/x"))), "format");
    EXPECT_EQ(failure(ApiClient::del(QStringLiteral("/a b"))), "format");
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(EnvConfigTest, ChromeSettingsFollowTheWebsiteAddress) {
    struct Case {
        const char *url;
        bool local;
        const char *profile;
    };
    const QList<Case> cases = {
        {"https://quillmere.app", false, "agent-chrome"},
        {"http://127.0.0.1:3000", true, "agent-chrome-127_0_0_1"},
        {"https://localhost", true, "agent-chrome-localhost"},
        {"http://localhost", true, "agent-chrome-localhost"},
        {"http://localhost.example.com:8080", false, "agent-chrome"},
        {"http://[::1", false, "agent-chrome"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        const QString url = QString::fromLatin1(c.url);
        EXPECT_EQ(qm::EnvConfig::usesLocalWebsite(url), c.local);
        EXPECT_EQ(qm::EnvConfig::agentChromeProfileName(url), QString::fromLatin1(c.profile));
    }
    qunsetenv(qm::EnvConfig::kWebsiteUrlEnvVar);
    EXPECT_EQ(qm::EnvConfig::agentChromeProfileName(), "agent-chrome");
}

} // namespace
