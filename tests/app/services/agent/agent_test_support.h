#pragma once
// Shared set-up of the agent runtime tests: a virtual clock, a fake backend and a
// signed-in person.

#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

namespace qm::test {

class AgentBackendTest : public StoreTest {
protected:
    AgentBackendTest() { awaitOptions = AwaitOptions{20000, 24LL * 3600 * 1000, 300}; }

    void SetUp() override { signIn(); }
    void TearDown() override {
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    void signIn() { StoreTest::signIn(QStringLiteral("ada@example.com")); }

    FakeHttpServer server;
};

} // namespace qm::test
