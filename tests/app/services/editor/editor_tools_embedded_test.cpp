// The editor device tools on a computer whose website is the embedded backend: the
// backend serves no editors, so an open fails at once with the backend's own sentence
// (no 60 s wait, no hand-off), and the browser is still shown the stand-in page.

#include "services/editor/editor_tools.h"

#include "core/api_client.h"
#include "foundation/services.h"
#include "platform/backend/server/embedded_backend.h"
#include "services/browser/agent_chrome.h"
#include "services/device/presence/device_presence.h"
#include "services/editor/editor_windows.h"
#include "support/store_test.h"

#include <QFile>

#include <gtest/gtest.h>

using qm::DeviceToolResult;
using qm::EditorTools;

namespace editor_tools_embedded_test {
namespace {

class RecordingChrome : public qm::AgentChrome {
public:
    using qm::AgentChrome::ensureEditorTab;
    QCoro::Task<QVariantMap> ensureEditorTab(QString url, QString, std::optional<qm::BrowserHandoff> handoff, QString,
                                             qm::EditorTabOptions) override {
        urls.append(url);
        handoffs.append(handoff.has_value());
        co_return QVariantMap{
            {"ok", true}, {"browser_tab_id", "T1"}, {"url", url}, {"reused", false}, {"browser", "chrome"}};
    }
    QCoro::Task<std::optional<QVariantMap>> describeTarget(QString, QString) override {
        ++described;
        co_return std::nullopt;
    }
    QStringList urls;
    QList<bool> handoffs;
    int described = 0;
};

class EditorToolsEmbeddedTest : public qm::test::StoreTest {
protected:
    EditorToolsEmbeddedTest() { awaitOptions = qm::test::AwaitOptions{10000, 24LL * 3600 * 1000, 300}; }
    void SetUp() override {
        qunsetenv(qm::EnvConfig::kWebsiteUrlEnvVar);
        qunsetenv(qm::ApiClient::kBaseUrlEnvVar);
        QFile::remove(qm::EditorWindowMemory::file());
        backend = std::make_unique<qm::platform::EmbeddedBackend>();
        qm::ApiClient::setEmbeddedBaseUrl(backend->baseUrl());
        qm::DevicePresence::setId(QStringLiteral("dev-1"));
        chrome.setProgram(QStringLiteral("/bin/true"));
        useChrome.emplace(chrome);
    }
    void TearDown() override {
        useChrome.reset();
        qm::DevicePresence::setId(QString());
        signOutIfSignedIn();
        qm::ApiClient::setEmbeddedBaseUrl(QString());
        backend.reset();
        StoreTest::TearDown();
    }

    std::unique_ptr<qm::platform::EmbeddedBackend> backend;
    RecordingChrome chrome;
    std::optional<qm::ScopedService<qm::AgentChrome>> useChrome;
};

TEST_F(EditorToolsEmbeddedTest, AnOpenFailsAtOnceWithTheBackendsSentence) {
    signIn(QStringLiteral("ada@example.com"));
    ASSERT_EQ(qm::EnvConfig::websiteBaseUrl(), backend->baseUrl());
    const qint64 started = clock.elapsedMs();

    const DeviceToolResult result = run(EditorTools::openEditor({{"editor", "board"}, {"doc_id", "b1"}}));

    EXPECT_LT(clock.elapsedMs() - started, 1000);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "editor_unavailable: The board editor is not available on this computer: The website's "
                            "editors are not served on this computer. Report editor_unavailable and stop.");
    ASSERT_TRUE(result.failure.has_value());
    EXPECT_EQ(result.failure->code, "editor_unavailable");
    EXPECT_TRUE(result.failure->retryable);
    // The hand-off is not served here: the page is opened without one.
    ASSERT_EQ(chrome.urls.size(), 1);
    EXPECT_EQ(chrome.urls.first(), backend->baseUrl() + "/ai/board?focus=split&board=b1");
    EXPECT_EQ(chrome.handoffs, QList<bool>{false});
    EXPECT_EQ(chrome.described, 0);
    EXPECT_TRUE(qm::EditorWindowMemory::read().isEmpty());
}

} // namespace
} // namespace editor_tools_embedded_test
