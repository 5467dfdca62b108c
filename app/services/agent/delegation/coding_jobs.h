#pragma once
// Coding jobs: programming work handed to the coding agent that runs on this computer.
// The registry starts jobs in a project folder, turns the coding agent's events into
// progress steps, puts the agent's requests to run commands and to write outside its
// project through the approval gate, steers and stops jobs, tells the person's devices
// when a job nobody waits for has ended, and forgets old jobs.
//
// The coding agent is reached through a CodingAgentSession; by default the process's
// CodexSession, which keeps the app server and the loopback model bridge running.
//
// A job still running after two hours is marked failed, and its coding-agent turn is
// interrupted and the job settled: the agent would otherwise go on changing files for
// a job that already reads as failed, and a tool call waiting on it would never end.
// The approvals of a job keep the attended flag of the run that started it, so an
// unattended card run's coding agent never asks as if someone sat at the computer.

#include "models/agent/coding_records.h"
#include "services/agent/tools/delegate_steps.h"
#include "services/device/approvals/approval_policy.h"
#include "services/device/coding/codex_app_server.h"
#include "services/device/tool_cancel.h"

#include "foundation/clock.h"
#include "foundation/run_context.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace qm {

enum class CodingJobState { running, completed, failed, stopped };

QString codingJobStateName(CodingJobState state);

class CodingJob {
public:
    QString id;
    QString conversation;
    QString brief;
    QString projectName;
    QString projectPath;
    QDateTime startedAt;
    CodingJobState state = CodingJobState::running;
    std::optional<QString> result;
    std::optional<QString> error;
    std::optional<QDateTime> finishedAt;
    std::optional<QString> threadId;
    std::optional<QString> turnId;
    int approvalsAsked = 0;
    int approvalsRefused = 0;
    // Set while a tool call waits for the job inside the agent's turn; its end is then
    // not announced.
    bool waitedOn = false;
    DelegateReporter reporter;
    // The approval facts of the run that started the job.
    ApprovalRun approval;
    // Stops a question of this job that waits on the person.
    std::shared_ptr<StepCancelToken> cancel = StepCancelToken::create();
    // The coding agent's item id -> the step begun for it.
    QHash<QString, QString> openSteps;

    bool isFinished() const { return m_settled; }
    // Finish time now when none, steps closed, the settled listeners called once.
    void settle();
    // Calls fn once the job is settled (at once when it is).
    void whenSettled(std::function<void()> fn);
    QVariantMap snapshot(bool includeResult = false) const;

private:
    bool m_settled = false;
    std::vector<std::function<void()>> m_onSettled;
};

// The coding agent as the registry drives it.
class CodingAgentSession {
public:
    using EventHandler = std::function<void(const CodexEvent &)>;

    virtual ~CodingAgentSession() = default;
    // None when the coding agent is ready, else a sentence saying why not.
    virtual QCoro::Task<std::optional<QString>> ensureReady() = 0;
    // Whether the app server runs.
    virtual bool connected() const = 0;
    virtual QCoro::Task<QString> startThread(QString folder, QString model) = 0;
    virtual QCoro::Task<QString> resumeThread(QString folder, QString model, QString threadId) = 0;
    virtual QCoro::Task<QString> startTurn(QString brief, QString threadId) = 0;
    virtual QCoro::Task<void> steer(QString text, QString threadId, QString turnId) = 0;
    virtual QCoro::Task<void> interrupt(QString threadId, QString turnId) = 0;
    // The model the coding agent asks for (empty: none is sent).
    virtual QString model() const { return {}; }
    // Where the app server's notifications and approval requests go from now on; the
    // ones before are let go.
    virtual void wire(EventHandler onEvent, CodexAppServer::CommandDecider commands,
                      CodexAppServer::FileChangeDecider fileChanges) {
        Q_UNUSED(onEvent);
        Q_UNUSED(commands);
        Q_UNUSED(fileChanges);
    }
    // Ends the app server and the bridge; the next ensureReady starts them again.
    virtual QCoro::Task<void> shutdown() { co_return; }
};

class CodingJobRegistry {
public:
    static constexpr qint64 kKeepFinishedSeconds = 14400;
    static constexpr qint64 kTwoHoursMs = 7'200'000;

    static CodingJobRegistry &instance();

    // The coding agent session; none: the process's CodexSession.
    void setSession(std::shared_ptr<CodingAgentSession> session) { m_session = std::move(session); }
    std::shared_ptr<CodingAgentSession> session() const;

    // Always gives the job; one that could not start comes back failed with its error.
    // approval: the facts of the run that asks (none: an attended, untainted run
    // without the person's messages).
    QCoro::Task<std::shared_ptr<CodingJob>> start(QString brief, QString conversationId, bool fresh,
                                                  CodeProject project,
                                                  std::optional<ApprovalRun> approval = std::nullopt);
    // The same in a project given by name and folder.
    QCoro::Task<std::shared_ptr<CodingJob>> start(QString brief, QString conversationId, bool fresh,
                                                  QString projectName, QString projectPath);
    QCoro::Task<QVariantMap> steer(QString jobId, QString text);
    QCoro::Task<QVariantMap> stop(QString jobId);

    // Drops old jobs, then all jobs, newest start first.
    QList<std::shared_ptr<CodingJob>> list();
    std::shared_ptr<CodingJob> running() const;
    std::shared_ptr<CodingJob> runningFor(const QString &conversationId) const;
    std::shared_ptr<CodingJob> find(const QString &jobId) const;

    static bool sameChat(const QString &a, const QString &b);

    // The row of a coding-agent item: title, detail and whether it failed; none for an
    // item that is not shown.
    struct ItemRow {
        QString title;
        std::optional<QString> detail;
        bool failed = false;
    };
    static std::optional<ItemRow> describe(const QVariantMap &item, bool completed);
    // The title and body of the push that announces a job's end.
    static QPair<QString, QString> announcement(const CodingJob &job);

    // Handles one event of the app server for the job (the job wired to it).
    void onEvent(const std::shared_ptr<CodingJob> &job, const CodexEvent &event);
    // The decision on a command the coding agent wants to run.
    QCoro::Task<std::optional<QString>> decideCommand(std::shared_ptr<CodingJob> job, CommandApprovalRequest request);
    // The decision on a write outside the project.
    QCoro::Task<std::optional<QString>> decideFileChange(std::shared_ptr<CodingJob> job,
                                                         FileChangeApprovalRequest request);

    // Forgets every job (sign-out, tests).
    void clear();

private:
    void dropOld();
    void fail(CodingJob &job, const QString &error);
    // Ends the job's run: settles it, disarms the limit and announces it unless it was
    // settled already or someone waits on it.
    void finish(const std::shared_ptr<CodingJob> &job);
    void armLimit(const std::shared_ptr<CodingJob> &job);
    QCoro::Task<void> reachTwoHours(std::shared_ptr<CodingJob> job);
    struct GateAnswer;
    QCoro::Task<GateAnswer> throughTheGate(std::shared_ptr<CodingJob> job, ApprovalFacts facts);

    QList<std::shared_ptr<CodingJob>> m_jobs;
    QHash<QString, Clock::TimerId> m_limits;
    int m_counter = 0;
    std::shared_ptr<CodingAgentSession> m_session;
};

} // namespace qm
