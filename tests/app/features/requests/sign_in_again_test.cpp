// The sign-in-again request and its action: a full sign-out of this computer that
// ends on the welcome sign-in screen.

#include "features/requests/sign_in_again.h"

#include "core/api_client.h"
#include "foundation/clock.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "routes/app_navigator.h"
#include "services/agent/profiles/agent_context_client.h"
#include "services/auth/device_auth_loopback.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

class SignInAgainTest : public test::StoreTest {
protected:
    SignInAgainTest() { awaitOptions = test::AwaitOptions{20000, 60 * 1000, 300}; }

    void SetUp() override { qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8()); }
    void TearDown() override {
        SignInAgain::setRun(nullptr);
        signOutIfSignedIn();
        StoreTest::TearDown();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
    }

    test::FakeHttpServer server;
    // Stores and accounts of the case's own: the account a case (or a round before)
    // created is not there for the next.
    test::FreshPlatform fresh;
};

TEST_F(SignInAgainTest, TheRequestIsAWaitingProblemWithOneSignInButton) {
    const RequestModel model = SignInAgain::model();
    EXPECT_EQ(model.id, QStringLiteral("sign_in_again"));
    EXPECT_EQ(model.kind, RequestKind::problem);
    EXPECT_EQ(model.state, RequestState::waiting);
    EXPECT_EQ(model.title, QStringLiteral("Quillmere did not accept this computer's sign-in. Sign in again to keep "
                                          "making the video. Nothing was lost."));
    EXPECT_TRUE(model.reason.isEmpty());
    EXPECT_TRUE(model.things.isEmpty());
    EXPECT_FALSE(model.typed);
    ASSERT_EQ(model.buttons.size(), 1);
    EXPECT_EQ(model.buttons[0],
              (RequestButton{QStringLiteral("sign_in"), QStringLiteral("Sign in"), RequestButtonRole::primary}));
    EXPECT_EQ(model.source, RequestSource::other);
    EXPECT_EQ(model.toMap(LoopTime()).value("kind").toString(), QStringLiteral("problem"));
}

TEST_F(SignInAgainTest, OnlyTheSignInButtonRunsTheReplaceableAction) {
    int runs = 0;
    SignInAgain::setRun([&runs]() -> QCoro::Task<bool> {
        ++runs;
        co_return true;
    });
    EXPECT_FALSE(run(SignInAgain::press(QStringLiteral("later"))));
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(run(SignInAgain::press(QStringLiteral("sign_in"))));
    EXPECT_EQ(runs, 1);
}

TEST_F(SignInAgainTest, TheDefaultActionSignsOutCompletelyAndShowsTheWelcomeScreen) {
    server.route(QStringLiteral("GET"), QStringLiteral("/api/agent/context"))
        .json(200, QVariantMap{{QStringLiteral("text"), QStringLiteral("private")}});
    auto &auth = platform::Platform::instance().auth();
    run(auth.createUserWithEmailAndPassword(QStringLiteral("again@example.com"), QStringLiteral("secret-pass")));
    run(DesktopSessionStore::save(QStringLiteral("refresh-123")));
    EXPECT_EQ(run(AgentContextClient::instance().load(QString())), QStringLiteral("private"));

    EXPECT_TRUE(run(SignInAgain::run()));

    EXPECT_FALSE(auth.currentUser());
    EXPECT_FALSE(run(DesktopSessionStore::read()));
    EXPECT_EQ(AppNavigator::instance().depth(), 1);
    EXPECT_EQ(AppNavigator::instance().currentPage().value("screen").toString(), QStringLiteral("WelcomeLoginScreen"));
    // The revoke reached the backend with the stored token.
    bool revoked = false;
    for (const auto &request : server.requests())
        revoked = revoked || request.body.contains("refresh-123") || request.target.contains("refresh-123");
    EXPECT_TRUE(revoked);
    // Nothing of the person's agent context stays behind.
    EXPECT_EQ(AgentContextClient::instance().cached(QString()), QString());
}

} // namespace
