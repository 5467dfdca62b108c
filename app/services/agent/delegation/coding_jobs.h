#pragma once
// Coding jobs: programming work handed to the coding agent that runs on this computer.
// The registry keeps the jobs of this process, finds the one running for a chat, and
// steers and stops them. The coding agent itself is reached through a
// CodingAgentSession; until one is installed the agent counts as not installed, so a
// started job fails at once with that sentence.

#include "services/agent/tools/delegate_steps.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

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
    bool waitedOn = false;
    DelegateReporter reporter;

    bool isFinished() const { return m_settled; }
    // Finish time now when none, steps closed, settled once.
    void settle();
    QVariantMap snapshot(bool includeResult = false) const;

private:
    bool m_settled = false;
};

// The coding agent as the registry drives it.
class CodingAgentSession {
public:
    virtual ~CodingAgentSession() = default;
    // None when the coding agent is ready, else a sentence saying why not.
    virtual QCoro::Task<std::optional<QString>> ensureReady() = 0;
    // Whether the app server runs.
    virtual bool connected() const = 0;
    virtual QCoro::Task<void> steer(QString text, QString threadId, QString turnId) = 0;
    virtual QCoro::Task<void> interrupt(QString threadId, QString turnId) = 0;
};

class CodingJobRegistry {
public:
    static CodingJobRegistry &instance();

    // The coding agent session (none: the coding agent is not installed).
    void setSession(std::shared_ptr<CodingAgentSession> session) { m_session = std::move(session); }

    // Always gives the job; one that could not start comes back failed with its error.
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

    // Forgets every job (sign-out, tests).
    void clear();

private:
    void dropOld();

    QList<std::shared_ptr<CodingJob>> m_jobs;
    int m_counter = 0;
    std::shared_ptr<CodingAgentSession> m_session;
};

} // namespace qm
