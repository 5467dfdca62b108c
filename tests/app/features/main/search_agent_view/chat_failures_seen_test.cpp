// What the chat shows when a turn cannot end as a whole answer: the model's server stops
// mid-answer or cannot be reached (the real agent loop, the inference client, the embedded
// backend and its relay over real HTTP to a scripted model server), and when the store
// refuses to keep the conversation (a full disk).

#include "app/features/main/search_agent_view/search_agent_drawer_fixture.h"
#include "core/api_client.h"
#include "core/screen_requests.h"
#include "foundation/values.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/sqlite_document_store.h"
#include "services/agent/conversations/agent_chat_storage_service.h"
#include "services/agent/delegation/delegation.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/model/inference_client.h"
#include "services/agent/runs/run_process.h"
#include "services/device/device_tools.h"
#include "services/storage/disk_space_watch.h"
#include "support/fake_http_server.h"
#include "support/fake_model_provider.h"
#include "support/forwarding_document_store.h"
#include "widgets/toast/qm_toast.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <atomic>

using namespace qm;
using test::ScriptedStream;
namespace provider = test::provider;

namespace {

const QString kProviderPath = QStringLiteral("/v1/chat/completions");

// A dispatcher with no tools: the turns here are answers in words.
class NoTools final : public LocalToolDispatcher {
public:
    QList<LocalTool> catalogue() const override { return {}; }
    QCoro::Task<QVariantMap> runLocalTool(DeviceTools &, RunContext, LocalToolCall) override {
        co_return QVariantMap{{QStringLiteral("success"), false}};
    }
};

class ChatFailuresSeenTest : public test::SearchAgentDrawerTest {
protected:
    // The chat over this computer's agent loop, its model behind the embedded backend.
    void useRealModel(const QString &providerBase) {
        QFile file(dir.filePath("model.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json::encode(
            QVariantMap{{"base_url", providerBase}, {"model", "fake-model"}, {"api_key", "sk-test-provider-key"}}));
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        platform::EmbeddedBackendOptions options;
        options.modelFile = dir.filePath("model.json");
        options.contextFile = dir.filePath("context.md");
        options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        backend = std::make_unique<platform::EmbeddedBackend>(options);
        // The program names its embedded backend as the server it talks to (the offline
        // check looks that server up, as it does at start).
        ApiClient::setEmbeddedBaseUrl(backend->baseUrl());
        auto model = std::make_shared<InferenceClient>(backend->baseUrl());
        auto agentLoop =
            std::make_shared<LocalAgentLoop>(std::make_shared<DeviceTools>(), std::make_shared<NoTools>(),
                                             QSet<QString>{}, 20, std::nullopt, model, &routeWithDelegation);
        service = std::make_shared<DesktopAgentService>(std::make_shared<LocalLoopDriver>(agentLoop),
                                                        std::make_shared<test::NoTypedAnswers>());
        controller->setDesktopAgent(service);
    }
    void TearDown() override {
        ApiClient::setEmbeddedBaseUrl(QString());
        harness.reset();
        controller.reset();
        service.reset();
        backend.reset();
        SearchAgentDrawerTest::TearDown();
    }
    void ask(const QString &question) {
        spawn(controller->submitQuery(question));
        until([&] { return controller->isLoading() || controller->isStreaming(); });
        until([&] { return !controller->isLoading() && !controller->isStreaming(); }, 100);
    }

    QTemporaryDir dir;
    test::FakeHttpServer server;
    std::unique_ptr<platform::EmbeddedBackend> backend;
};

// The store that refuses every write while full is set, as SQLite refuses one on a full disk.
class FullDiskStore final : public test::ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    bool full = false;
    QCoro::Task<void> commitWrites(QList<platform::WriteOperation> writes) override {
        if (full)
            throw platform::DocumentStoreError::unavailable(QStringLiteral("database or disk is full"));
        co_await m_inner->commitWrites(std::move(writes));
    }
    QCoro::Task<void> runTransaction(platform::TransactionFunction fn, platform::TransactionOptions o) override {
        if (full)
            throw platform::DocumentStoreError::unavailable(QStringLiteral("database or disk is full"));
        co_await m_inner->runTransaction(std::move(fn), o);
    }
};

} // namespace

TEST_F(ChatFailuresSeenTest, AnAnswerThatBrokeOffSaysSoWithTryAgainAndNoWaitingLeft) {
    using Framing = ScriptedStream::Framing;
    struct Case {
        const char *name;
        ScriptedStream stream;
    };
    const QList<Case> cases{
        {"closed without its end", ScriptedStream().raw(provider::text("The first half"))},
        {"silent, then closed", ScriptedStream().raw(provider::text("The first half")).clockPause(40'000)},
        {"silent from the start, then closed", ScriptedStream().clockPause(40'000)},
        {"cut by a kill", ScriptedStream().framing(Framing::CloseAtEnd).raw(provider::text("The first half"))},
    };
    useRealModel(server.baseUrl() + "/v1");
    load();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route("POST", kProviderPath).sse(c.stream);
        const qint64 start = Clock::instance().elapsedMs();
        ask(QStringLiteral("Tell me about rivers"));
        EXPECT_LT(Clock::instance().elapsedMs() - start, 60'000) << "told at the close, not after a wait";
        EXPECT_EQ(controller->errorText(), QStringLiteral("The AI model's answer broke off. Try again."));
        ASSERT_TRUE(harness->waitUntil([&] { return shows("turn_failure_card"); }));
        EXPECT_EQ(texts("turn_failure_message").value(0),
                  QStringLiteral("The AI model's answer broke off. Try again."));
        EXPECT_TRUE(shows("turn_failure_retry"));
        EXPECT_FALSE(shows("waiting_phrase"));
        EXPECT_FALSE(controller->canStopTurn());
    }
    shoot("answer_broke_off");
    // Try again asks the model once more, and a whole answer ends the card.
    server.route("POST", kProviderPath)
        .sse(ScriptedStream().raw(provider::text("Rivers run")).raw(provider::finish("stop")).raw(provider::done()));
    harness->click("turn_failure_retry");
    until([&] { return controller->isLoading() || controller->isStreaming(); });
    until([&] { return !controller->isLoading() && !controller->isStreaming(); }, 100);
    EXPECT_TRUE(controller->errorText().isEmpty()) << controller->errorText().toStdString();
    EXPECT_TRUE(harness->waitUntil([&] { return !shows("turn_failure_card"); }));
}

TEST_F(ChatFailuresSeenTest, TheRelaysSentenceIsWhatThePersonReads) {
    // A model server that is not there: the relay's own words, not a status's.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    useRealModel(QStringLiteral("http://127.0.0.1:%1/v1").arg(closedPort));
    load();
    ask(QStringLiteral("Hello"));
    const QString said = QStringLiteral("The AI model could not be reached. Check that its server is running, then try "
                                        "again.");
    EXPECT_EQ(controller->errorText(), said);
    ASSERT_TRUE(harness->waitUntil([&] { return shows("turn_failure_card"); }));
    EXPECT_EQ(texts("turn_failure_message").value(0), said);
    shoot("relay_sentence");
}

TEST_F(ChatFailuresSeenTest, AConversationTheFullDiskRefusedSaysSoAndIsSavedByRetryOrWhenRoomReturns) {
    QTemporaryDir storeDir;
    auto store =
        std::make_shared<FullDiskStore>(std::make_shared<platform::SqliteDocumentStore>(storeDir.filePath("docs")));
    platform::Platform::instance().setDocuments(store);
    ConversationBlocksAdapter::useSite(nullptr);
    QStringList told;
    screens::installNotices({.error = [&](const QString &m) { told << m; }});
    // Read on the watch's worker.
    std::atomic<qint64> freeBytes{200 * 1024};
    DiskSpaceWatch::instance().useForTests(storeDir.path(),
                                           [&](const QString &) { return std::optional<qint64>(freeBytes.load()); });
    // The watch and the toasts as they were, however the case ends.
    struct PutBack {
        ~PutBack() {
            DiskSpaceWatch::instance().resetForTests();
            QmToast::installAsNotices();
        }
    } putBack;
    load();
    store->full = true;
    spawn(controller->submitQuery(QStringLiteral("What is in a.md?")));
    until([&] { return !loop->runs.empty(); });
    until([&] { return !controller->isLoading() && !controller->isStreaming(); });
    EXPECT_EQ(controller->notSavedText(), QStringLiteral("Not saved: the disk is full"));
    ASSERT_TRUE(harness->waitUntil([&] { return shows("turn_failure_headline"); }));
    EXPECT_EQ(texts("turn_failure_headline"), QStringList{"Not saved"});
    EXPECT_EQ(texts("turn_failure_message"), QStringList{"Not saved: the disk is full"});
    // The answer is still shown from memory.
    EXPECT_TRUE(controller->liveText().contains(QStringLiteral("It says A."))) << controller->liveText().toStdString();
    until([&] { return told.contains(QString::fromUtf8(DiskSpaceWatch::kFullText)); });
    EXPECT_EQ(told.count(QString::fromUtf8(DiskSpaceWatch::kFullText)), 1);
    shoot("conversation_not_saved");

    // Retry while still full keeps the line.
    harness->click("turn_failure_retry");
    pass(200);
    EXPECT_EQ(controller->notSavedText(), QStringLiteral("Not saved: the disk is full"));

    // Room comes back: the check saves it without a tap, and the line goes.
    store->full = false;
    freeBytes = 800LL * 1024 * 1024;
    DiskSpaceWatch::instance().start();
    until([&] { return controller->notSavedText().isEmpty(); });
    EXPECT_TRUE(controller->notSavedText().isEmpty());
    EXPECT_TRUE(harness->waitUntil([&] { return !shows("turn_failure_headline"); }));
    const auto stored = run(AgentChatStorageService::loadConversation(controller->conversationId()));
    ASSERT_TRUE(stored.has_value());
    ASSERT_GE(stored->messages.size(), 2);
    EXPECT_EQ(stored->messages.first().content, QStringLiteral("What is in a.md?"));

    // Refused again, then Retry with room saves it at the tap.
    store->full = true;
    spawn(controller->submitQuery(QStringLiteral("And b.md?")));
    until([&] { return loop->runs.size() >= 2; });
    until([&] { return !controller->isLoading() && !controller->isStreaming(); });
    ASSERT_FALSE(controller->notSavedText().isEmpty());
    store->full = false;
    settle();
    ASSERT_TRUE(harness->waitUntil([&] { return shows("turn_failure_retry"); }));
    harness->click("turn_failure_retry");
    until([&] { return controller->notSavedText().isEmpty(); });
    EXPECT_TRUE(controller->notSavedText().isEmpty());

    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

namespace {

// The line under the words of an answer cut short by the end of its program.
const QString kInterruptedLine = QStringLiteral("_Interrupted before it finished._");

// What a program of this computer that was killed names in its records: a real process,
// started and killed.
QString killedProgram() {
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    EXPECT_TRUE(sleeper.waitForStarted(5000));
    const QString identity = run_process::of(static_cast<pid_t>(sleeper.processId()));
    sleeper.kill();
    sleeper.waitForFinished(5000);
    return identity;
}

} // namespace

TEST_F(ChatFailuresSeenTest, AnAnswerCutByACrashOpensWithItsWordsAndSaysItWasInterrupted) {
    // A long answer as the model streamed it, its last piece ending in a blank, left as
    // the killed program's progress beside its waiting question.
    QString words = QStringLiteral("Once upon a time ");
    for (int i = 0; i < 400; ++i)
        words += QStringLiteral("w%1 ").arg(i, 4, 10, QLatin1Char('0'));
    AgentChatConversation c;
    c.id = SearchAgentController::newConversationId();
    c.createdAt = Clock::instance().now();
    c.updatedAt = c.createdAt;
    c.userId = uid;
    c.messages = {
        AgentChatConversation::createMessage(QStringLiteral("Tell me a long story"), c.id, QStringLiteral("user"))};
    ASSERT_TRUE(run(AgentChatStorageService::saveConversation(c)));
    const auto docRef = ConversationBlocksAdapter::conversationRef(c.id, uid);
    auto &documents = platform::Platform::instance().documents();
    platform::DocumentSnapshot snapshot = run(documents.get(docRef));
    ASSERT_TRUE(snapshot.exists);
    QVariantMap document = snapshot.data;
    document.insert("streamingProgress",
                    QVariantMap{{"transcript", words},
                                {"events", QVariantList{QVariantMap{{"type", "chunk"}, {"delta", words}}}},
                                {"updated_at", Clock::instance().now().toUTC().toString(Qt::ISODateWithMs)},
                                {"process", killedProgram()},
                                {"question", "Tell me a long story"}});
    run(documents.set(docRef, document));
    platform::Platform::instance().preferences().setString(
        QString::fromLatin1(SearchAgentController::kInFlightKeyPrefix) + uid,
        QString::fromUtf8(json::encode(
            QVariantMap{{c.id, QVariantMap{{"conversationId", c.id},
                                           {"query", "Tell me a long story"},
                                           {"startedAt", Clock::instance().now().toString(Qt::ISODateWithMs)}}}})));

    // The program starts again.
    controller = std::make_unique<SearchAgentController>();
    controller->setDesktopAgent(service);
    load();
    until([&] { return controller->currentConversation() && controller->currentConversation()->messages.size() == 2; });
    pass(500);
    const QString kept = words.trimmed() + QStringLiteral("  \n") + kInterruptedLine;
    ASSERT_EQ(controller->currentConversation()->messages.size(), 2);
    EXPECT_EQ(controller->currentConversation()->messages.last().content, kept);
    // On screen at once: the words with the line under them, in the answer's last block
    // (a block of its own after a tall one was left unbuilt by the list as it opened).
    const QStringList blocks = texts("answer_text_block");
    ASSERT_EQ(blocks.size(), 1) << blocks.join('|').left(200).toStdString();
    EXPECT_EQ(blocks.first(), kept);
    EXPECT_FALSE(controller->canStopTurn());
    shoot("answer_cut_by_a_crash");
    const auto stored = run(AgentChatStorageService::loadConversation(c.id));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->messages.last().content, kept);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}
