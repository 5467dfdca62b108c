#include "services/agent/delegation/codex_session.h"

#include "foundation/async.h"
#include "foundation/services.h"
#include "services/device/coding/codex_janitor.h"
#include "services/device/coding/codex_runtime.h"
#include "services/sandbox/net_hosts.h"

#include <stdexcept>

namespace qm {

namespace {

QCoro::Task<std::optional<QString>> declineNow() { co_return QStringLiteral("decline"); }

std::runtime_error notConnected() { return std::runtime_error("The coding agent is not running."); }

// Stops a server that is no longer ours and lets it go once stopped.
QCoro::Task<void> stopAndDrop(std::unique_ptr<CodexAppServer> server) {
    if (!server)
        co_return;
    server->dispose();
    try {
        auto stopping = server->stop();
        co_await std::move(stopping);
    } catch (...) {
        // It is gone either way.
    }
    server.release()->deleteLater();
}

} // namespace

CodexSession::CodexSession() = default;

CodexSession::~CodexSession() {
    QObject::disconnect(m_runtimeWatch);
    if (m_server) {
        m_server->dispose();
        m_server.release()->deleteLater();
    }
    if (m_shim)
        m_shim->stop();
}

std::shared_ptr<CodexSession> CodexSession::shared() {
    return StaticService<CodexSession>::shared([] { return new CodexSession(); });
}

QCoro::Task<std::optional<QString>> CodexSession::ensureReady() {
    auto locating = CodexRuntime::instance().locate();
    const std::optional<QString> program = co_await std::move(locating);
    if (!program)
        co_return QStringLiteral("The coding agent is not installed yet.");

    if (!m_runtimeWatch) {
        m_runtimeWatch = QObject::connect(&CodexRuntime::instance(), &CodexRuntime::changed, [this] {
            if (!CodexRuntime::instance().enabled())
                spawn(shutdown());
        });
    }

    if (!m_shim)
        m_shim = std::make_unique<CodexShim>(m_inference);
    int port = 0;
    try {
        port = m_shim->start();
    } catch (const std::exception &) {
        port = 0;
    }
    const std::optional<QString> token = m_shim->token();
    if (port <= 0 || !token || token->isEmpty())
        co_return QStringLiteral("The Quillmere model bridge did not start.");

    // The coding agent reaches its model bridge through the network gate of its sandbox.
    NetHosts::allow(QString::fromLatin1(NetHosts::kCodingAgentKey),
                    QStringLiteral("127.0.0.1:") + QString::number(port));
    auto writing = CodexRuntime::instance().writeConfig(port);
    co_await std::move(writing);

    if (!m_server) {
        try {
            auto reaping = CodexJanitor::instance().reapOrphans();
            co_await std::move(reaping);
        } catch (...) {
            // Leftovers are tidied next time.
        }
    }
    if (m_server && m_server->running())
        co_return std::nullopt;
    if (m_server) {
        QObject::disconnect(m_server.get(), nullptr, nullptr, nullptr);
        auto dropping = stopAndDrop(std::move(m_server));
        co_await std::move(dropping);
    }

    auto fresh = std::make_unique<CodexAppServer>(CodexRuntime::codexHome(), *program, *token);
    CodexAppServer *raw = fresh.get();
    m_server = std::move(fresh);
    connectServer();
    std::optional<QString> failure;
    try {
        auto starting = raw->start();
        co_await std::move(starting);
    } catch (const std::exception &e) {
        failure = QStringLiteral("The coding agent would not start: ") + QString::fromUtf8(e.what());
    }
    if (failure && m_server.get() == raw) {
        auto dropping = stopAndDrop(std::move(m_server));
        co_await std::move(dropping);
    }
    co_return failure;
}

void CodexSession::connectServer() {
    CodexAppServer *raw = m_server.get();
    QObject::connect(raw, &CodexAppServer::event, raw, [this](const CodexEvent &event) {
        if (m_onEvent)
            m_onEvent(event);
    });
    raw->setCommandDecider([this](CommandApprovalRequest request) -> QCoro::Task<std::optional<QString>> {
        auto decide = m_commands;
        if (!decide)
            return declineNow();
        return decide(std::move(request));
    });
    raw->setFileChangeDecider([this](FileChangeApprovalRequest request) -> QCoro::Task<std::optional<QString>> {
        auto decide = m_fileChanges;
        if (!decide)
            return declineNow();
        return decide(std::move(request));
    });
}

bool CodexSession::connected() const { return m_server && m_server->running(); }

CodexAppServer &CodexSession::server() {
    if (!m_server || !m_server->running())
        throw notConnected();
    return *m_server;
}

QCoro::Task<QString> CodexSession::startThread(QString folder, QString model) {
    return server().startThread(folder, model);
}

QCoro::Task<QString> CodexSession::resumeThread(QString folder, QString model, QString threadId) {
    return server().resumeThread(folder, model, threadId);
}

QCoro::Task<QString> CodexSession::startTurn(QString brief, QString threadId) {
    return server().startTurn(brief, threadId);
}

QCoro::Task<void> CodexSession::steer(QString text, QString threadId, QString turnId) {
    return server().steer(text, threadId, turnId);
}

QCoro::Task<void> CodexSession::interrupt(QString threadId, QString turnId) {
    return server().interrupt(threadId, turnId);
}

QString CodexSession::model() const { return CodexRuntime::instance().model(); }

void CodexSession::wire(EventHandler onEvent, CodexAppServer::CommandDecider commands,
                        CodexAppServer::FileChangeDecider fileChanges) {
    m_onEvent = std::move(onEvent);
    m_commands = std::move(commands);
    m_fileChanges = std::move(fileChanges);
}

QCoro::Task<void> CodexSession::shutdown() {
    std::unique_ptr<CodexAppServer> server = std::move(m_server);
    std::unique_ptr<CodexShim> shim = std::move(m_shim);
    if (server) {
        // A job still wired to it ends now rather than waiting for an exit it will
        // never hear.
        QObject::disconnect(server.get(), nullptr, nullptr, nullptr);
        if (server->running() && m_onEvent)
            m_onEvent(CodexEvent{
                QStringLiteral("__exited__"),
                QVariantMap{{QStringLiteral("message"), QStringLiteral("The coding agent was shut down.")}}});
        auto dropping = stopAndDrop(std::move(server));
        co_await std::move(dropping);
    }
    if (shim)
        shim->stop();
}

} // namespace qm
