// Where the product's servers are reached: each address's variable, the embedded
// backend while it runs, the built-in address; and on a machine with only the embedded
// backend, every call to a server it does not serve ends at once with its own failure.

#include "core/api_client.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/platform.h"
#include "services/ai/image_take_service.h"
#include "services/avatar/studio/studio_model_catalog.h"
#include "services/publishing/reviews/action_required_service.h"
#include "support/store_test.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using qm::ApiClient;
using qm::ServerAddresses;
using Server = ServerAddresses::Server;

const QList<Server> kServers = {Server::Main, Server::Second, Server::Website, Server::Automation};

class ServerAddressesTest : public qm::test::StoreTest {
protected:
    void SetUp() override {
        // Time moves only once the loop has been idle a while: the embedded backend's
        // answers come first.
        awaitOptions.idleRealMs = 200;
        for (Server server : kServers) {
            saved.append(qgetenv(ServerAddresses::envVar(server)));
            qunsetenv(ServerAddresses::envVar(server));
        }
    }
    void TearDown() override {
        ServerAddresses::setEmbeddedBaseUrl(QString());
        for (qsizetype i = 0; i < kServers.size(); ++i) {
            if (saved[i].isEmpty())
                qunsetenv(ServerAddresses::envVar(kServers[i]));
            else
                qputenv(ServerAddresses::envVar(kServers[i]), saved[i]);
        }
        auto &auth = qm::platform::Platform::instance().auth();
        if (auth.currentUser())
            run(auth.deleteUser());
        backend.reset();
        StoreTest::TearDown();
    }

    void startEmbeddedBackend() {
        qm::platform::EmbeddedBackendOptions options;
        options.modelFile = dir.filePath("model.json");
        options.contextFile = dir.filePath("context.md");
        options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        backend = std::make_unique<qm::platform::EmbeddedBackend>(options);
        ServerAddresses::setEmbeddedBaseUrl(backend->baseUrl());
        auto &auth = qm::platform::Platform::instance().auth();
        run(auth.createUserWithEmailAndPassword(QStringLiteral("ada@example.com"), QStringLiteral("secret-pass")));
    }

    QList<QByteArray> saved;
    QTemporaryDir dir;
    std::unique_ptr<qm::platform::EmbeddedBackend> backend;
};

TEST_F(ServerAddressesTest, EachServerIsItsVariableElseTheEmbeddedBackendElseItsBuiltInAddress) {
    struct Row {
        Server server;
        const char *variable;
        const char *builtIn;
    };
    const QList<Row> rows = {
        {Server::Main, "QUILLMERE_API_BASE_URL", "https://api.quillmere.app"},
        {Server::Second, "QUILLMERE_SECOND_BACKEND_URL", "https://api2.quillmere.app"},
        {Server::Website, "QUILLMERE_WEBSITE_URL", "https://quillmere.app"},
        {Server::Automation, "QUILLMERE_AUTOMATION_URL", "https://automation.quillmere.app"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.variable);
        EXPECT_STREQ(ServerAddresses::envVar(row.server), row.variable);
        EXPECT_EQ(ServerAddresses::baseUrl(row.server), row.builtIn);
        EXPECT_FALSE(ServerAddresses::isEmbedded(row.server));

        ServerAddresses::setEmbeddedBaseUrl(QStringLiteral("http://127.0.0.1:4711/"));
        EXPECT_EQ(ServerAddresses::baseUrl(row.server), "http://127.0.0.1:4711");
        EXPECT_TRUE(ServerAddresses::isEmbedded(row.server));
        // Share links and the product's own links keep the server's own address.
        EXPECT_EQ(ServerAddresses::publicUrl(row.server), row.builtIn);

        qputenv(row.variable, "https://elsewhere.example/base/");
        EXPECT_EQ(ServerAddresses::baseUrl(row.server), "https://elsewhere.example/base");
        EXPECT_EQ(ServerAddresses::publicUrl(row.server), "https://elsewhere.example/base");
        EXPECT_FALSE(ServerAddresses::isEmbedded(row.server));
        qunsetenv(row.variable);
        ServerAddresses::setEmbeddedBaseUrl(QString());
    }
    EXPECT_EQ(qm::EnvConfig::websiteBaseUrl(), "https://quillmere.app");
}

TEST_F(ServerAddressesTest, TheAgentBrowsersSettingsNeverFollowTheEmbeddedBackend) {
    ServerAddresses::setEmbeddedBaseUrl(QStringLiteral("http://127.0.0.1:4711"));
    EXPECT_EQ(qm::EnvConfig::websiteBaseUrl(), "http://127.0.0.1:4711");
    EXPECT_FALSE(qm::EnvConfig::usesLocalWebsite());
    EXPECT_EQ(qm::EnvConfig::agentChromeProfileName(), "agent-chrome");
}

TEST_F(ServerAddressesTest, WhatTheEmbeddedBackendDoesNotServeEndsAtOnceWithItsOwnFailure) {
    startEmbeddedBackend();
    const qint64 started = clock.elapsedMs();

    // Every server is the embedded backend, which says at once what it does not serve.
    for (Server server : {Server::Second, Server::Website, Server::Automation}) {
        const qm::ApiResponse answer = run(ApiClient::postTo(server, QStringLiteral("/webhook/unknown-hook")));
        EXPECT_EQ(answer.statusCode, 404);
        EXPECT_EQ(answer.jsonMap().value("error").toString(),
                  "/webhook/unknown-hook is not served by Quillmere on this computer");
        // The automation's post webhook says so in its own words, also at once.
        const qm::ApiResponse post = run(ApiClient::postTo(server, QStringLiteral("/webhook/confirm-post")));
        EXPECT_EQ(post.statusCode, 404);
        EXPECT_TRUE(post.jsonMap().value("message").toString().contains("not done on this computer"));
    }

    // The callers show their own failure, without retrying. (The embedded backend
    // serves the approval queue: an answer to an unknown event is refused at once.)
    const qm::ActionRequiredResponse respond =
        run(qm::ActionRequiredService::respond(QStringLiteral("event-1"), qm::ActionRequiredAnswer{true}));
    EXPECT_FALSE(respond.success);
    EXPECT_EQ(respond.message, "There is no event event-1.");

    EXPECT_FALSE(run(qm::StudioModelCatalog::fetch()).has_value());

    QString takeFailure;
    try {
        run(qm::ImageTakeService::generate(QStringLiteral("1:1"), false, QStringLiteral("a lighthouse"), {}));
    } catch (const qm::ImageTakeException &e) {
        takeFailure = e.message();
    }
    EXPECT_EQ(takeFailure, qm::ImageTakeService::reasonFor(404, {}));

    // No time-out ran and no retry waited.
    EXPECT_EQ(clock.elapsedMs(), started);
}

} // namespace
