#pragma once
// Shared set-up of the agent runtime tests: a virtual clock, a fake backend and a
// signed-in person.

#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/test_accounts.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

namespace qm::test {

class AgentBackendTest : public ::testing::Test {
protected:
    void SetUp() override { signIn(); }
    void TearDown() override {
        auto &auth = platform::Platform::instance().auth();
        if (auth.currentUser())
            run(auth.signOut());
        platform::Platform::instance().reset();
    }
    template <class T>
    T run(QCoro::Task<T> task, int idleRealMs = 300) {
        return await(std::move(task), &clock, AwaitOptions{20000, 24LL * 3600 * 1000, idleRealMs});
    }
    void signIn() { run(signInOrCreate(QStringLiteral("ada@example.com"))); }

    VirtualClock clock;
    ScopedClock useClock{&clock};
    FakeHttpServer server;
};

} // namespace qm::test
