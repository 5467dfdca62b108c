// The editor device tools with the real agent browser (headless Chromium) and the
// embedded backend as the website: open_editor shows the stand-in page in a tab and
// answers editor_unavailable with the backend's sentence at once; a second open reuses
// the tab; close_editor closes it. Skipped where Chromium is not installed.

#include "services/editor/editor_tools.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/backend/server/embedded_backend.h"
#include "services/browser/agent_chrome.h"
#include "services/device/presence/device_presence.h"
#include "services/editor/editor_windows.h"
#include "support/store_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <csignal>

using qm::DeviceToolResult;
using qm::EditorTools;

namespace editor_tools_chromium_test {
namespace {

const QString kChromium = QStringLiteral("/usr/bin/chromium");

QCoro::Task<QByteArray> getBody(QNetworkAccessManager *network, QUrl url) {
    QNetworkReply *reply = network->get(QNetworkRequest(url));
    qm::Completer<void> finished;
    QObject::connect(reply, &QNetworkReply::finished, reply, [finished]() mutable { finished.complete(); });
    co_await finished;
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    co_return body;
}

class EditorToolsChromiumTest : public qm::test::StoreTest {
protected:
    EditorToolsChromiumTest() {
        // The browser is a peer the test support cannot see: virtual time moves only
        // after a quiet spell of real time.
        awaitOptions = qm::test::AwaitOptions{60000, 24LL * 3600 * 1000, 300};
    }
    void SetUp() override {
        if (!QFileInfo(kChromium).isExecutable())
            GTEST_SKIP() << "no Chromium at " << kChromium.toStdString();
        qunsetenv(qm::EnvConfig::kWebsiteUrlEnvVar);
        qunsetenv(qm::ApiClient::kBaseUrlEnvVar);
        QFile::remove(qm::EditorWindowMemory::file());
        backend = std::make_unique<qm::platform::EmbeddedBackend>();
        qm::ApiClient::setEmbeddedBaseUrl(backend->baseUrl());
        qm::DevicePresence::setId(QStringLiteral("dev-1"));
        // Chromium without a screen: a wrapper that adds --headless=new to the agent
        // browser's own arguments.
        wrapper = dir.filePath("headless-chromium");
        QFile script(wrapper);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexec " + kChromium.toUtf8() + " --headless=new \"$@\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        chrome = std::make_unique<qm::AgentChrome>();
        chrome->setProgram(wrapper);
        useChrome.emplace(*chrome);
    }
    void TearDown() override {
        stopBrowser();
        useChrome.reset();
        chrome.reset();
        qm::DevicePresence::setId(QString());
        signOutIfSignedIn();
        qm::ApiClient::setEmbeddedBaseUrl(QString());
        backend.reset();
        StoreTest::TearDown();
    }

    // Ends the browser this test started (the process its launch record names).
    void stopBrowser() {
        QFile record(QDir(qm::AgentChrome::profileFolder()).filePath(qm::AgentChrome::kLaunchRecord));
        if (!record.open(QIODevice::ReadOnly))
            return;
        const qint64 pid = qm::json::decodeMap(record.readAll()).value_or(QVariantMap()).value("pid").toLongLong();
        if (pid <= 0)
            return;
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        qm::test::waitUntil([pid] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }, 10'000);
    }

    // The browser's pages whose address starts with prefix.
    QVariantList pagesAt(const QString &prefix) {
        const auto endpoint = qm::AgentChrome::endpoint();
        if (!endpoint)
            return {};
        const QByteArray body = run(getBody(&network, QUrl(endpoint->httpBase() + QStringLiteral("/json/list"))));
        QVariantList found;
        for (const QVariant &page : qm::json::decode(body).value_or(QVariant()).toList()) {
            const QVariantMap map = page.toMap();
            if (map.value("type") == "page" && map.value("url").toString().startsWith(prefix))
                found.append(map);
        }
        return found;
    }

    std::unique_ptr<qm::platform::EmbeddedBackend> backend;
    QString wrapper;
    std::unique_ptr<qm::AgentChrome> chrome;
    std::optional<qm::ScopedService<qm::AgentChrome>> useChrome;
    QNetworkAccessManager network;
};

TEST_F(EditorToolsChromiumTest, TheStandInPageOpensOnceIsReusedAndCloses) {
    signIn(QStringLiteral("ada@example.com"));
    const QString page = backend->baseUrl() + "/ai/board?focus=split&board=b1";
    const QString sentence = "editor_unavailable: The board editor is not available on this computer: The website's "
                             "editors are not served on this computer. Report editor_unavailable and stop.";
    ASSERT_TRUE(EditorTools::available());

    DeviceToolResult result = run(EditorTools::openEditor({{"editor", "board"}, {"doc_id", "b1"}}));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, sentence);
    ASSERT_TRUE(result.failure.has_value());
    EXPECT_EQ(result.failure->code, "editor_unavailable");
    ASSERT_TRUE(run(chrome->isRunning()));
    QVariantList pages = pagesAt(page);
    ASSERT_EQ(pages.size(), 1);
    const QString tabId = pages.first().toMap().value("id").toString();
    // The stand-in page has loaded in the tab: its title names the editor.
    ASSERT_TRUE(qm::test::waitUntil(
        [&] {
            const QVariantList now = pagesAt(page);
            return now.size() == 1 && now.first().toMap().value("title").toString().startsWith("Board editor");
        },
        20'000));

    // Asked again: the same tab, no second one.
    result = run(EditorTools::openEditor({{"editor", "board"}, {"doc_id", "b1"}}));
    EXPECT_EQ(result.error, sentence);
    pages = pagesAt(page);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages.first().toMap().value("id").toString(), tabId);

    result = run(EditorTools::closeEditor({{"editor", "board"}}));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.result.value("closed"), 1);
    EXPECT_EQ(result.result.value("note"), EditorTools::kCloseNote);
    ASSERT_TRUE(qm::test::waitUntil([&] { return pagesAt(page).isEmpty(); }, 10'000));
}

} // namespace
} // namespace editor_tools_chromium_test
