#pragma once
// The coding agent as the coding jobs reach it: one per process, keeping the loopback
// model bridge (CodexShim) and the agent's app server (CodexAppServer) running. Both
// start on demand in ensureReady and stop at shutdown, when the person switches the
// coding agent off, or when the code tool restarts, kills or cleans up the agent.
// The app server's events and approval requests go to whatever the jobs registry
// wired last, so only the latest job hears them.

#include "services/agent/delegation/coding_jobs.h"
#include "services/device/coding/codex_shim.h"

#include <QMetaObject>
#include <QPointer>

#include <memory>

namespace qm {

class CodexSession final : public CodingAgentSession {
public:
    CodexSession();
    ~CodexSession() override;

    // The process's session.
    static std::shared_ptr<CodexSession> shared();
    static CodexSession &instance() { return *shared(); }

    QCoro::Task<std::optional<QString>> ensureReady() override;
    bool connected() const override;
    QCoro::Task<QString> startThread(QString folder, QString model) override;
    QCoro::Task<QString> resumeThread(QString folder, QString model, QString threadId) override;
    QCoro::Task<QString> startTurn(QString brief, QString threadId) override;
    QCoro::Task<void> steer(QString text, QString threadId, QString turnId) override;
    QCoro::Task<void> interrupt(QString threadId, QString turnId) override;
    QString model() const override;
    void wire(EventHandler onEvent, CodexAppServer::CommandDecider commands,
              CodexAppServer::FileChangeDecider fileChanges) override;
    QCoro::Task<void> shutdown() override;

    // The model handler of the bridge (tests); none: the backend's model.
    void setInference(CodexShim::Inference inference) { m_inference = std::move(inference); }
    // The running app server, or none.
    CodexAppServer *appServer() const { return m_server.get(); }

private:
    CodexAppServer &server();
    void connectServer();

    CodexShim::Inference m_inference;
    std::unique_ptr<CodexShim> m_shim;
    std::unique_ptr<CodexAppServer> m_server;
    QMetaObject::Connection m_runtimeWatch;
    EventHandler m_onEvent;
    CodexAppServer::CommandDecider m_commands;
    CodexAppServer::FileChangeDecider m_fileChanges;
};

} // namespace qm
