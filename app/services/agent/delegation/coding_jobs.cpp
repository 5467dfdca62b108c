#include "services/agent/delegation/coding_jobs.h"

#include "foundation/clock.h"
#include "foundation/services.h"

#include <algorithm>

namespace qm {

namespace {
constexpr qint64 kKeepFinishedSeconds = 14400;

QString legacyStripped(const QString &id) {
    QString s = id.trimmed();
    if (s.startsWith(QLatin1String("c_legacy_")))
        s = s.mid(9);
    return s;
}

QVariantMap failure(const QString &error) {
    return QVariantMap{{QStringLiteral("error"), error}, {QStringLiteral("success"), false}};
}
} // namespace

QString codingJobStateName(CodingJobState state) {
    switch (state) {
    case CodingJobState::running:
        return QStringLiteral("running");
    case CodingJobState::completed:
        return QStringLiteral("completed");
    case CodingJobState::failed:
        return QStringLiteral("failed");
    case CodingJobState::stopped:
        return QStringLiteral("stopped");
    }
    return QStringLiteral("failed");
}

void CodingJob::settle() {
    if (!finishedAt)
        finishedAt = Clock::instance().now();
    reporter.closeSteps();
    m_settled = true;
}

QVariantMap CodingJob::snapshot(bool includeResult) const {
    const QDateTime end = finishedAt.value_or(Clock::instance().now());
    QVariantMap map{{QStringLiteral("job_id"), id},
                    {QStringLiteral("state"), codingJobStateName(state)},
                    {QStringLiteral("project"), projectName},
                    {QStringLiteral("brief"), brief},
                    {QStringLiteral("seconds"), startedAt.secsTo(end)},
                    {QStringLiteral("recent"), reporter.recentProgress(8)}};
    if (approvalsAsked > 0)
        map.insert(QStringLiteral("approvals_asked"), approvalsAsked);
    if (approvalsRefused > 0)
        map.insert(QStringLiteral("approvals_refused"), approvalsRefused);
    if (includeResult && result)
        map.insert(QStringLiteral("result"), *result);
    if (error)
        map.insert(QStringLiteral("error"), *error);
    return map;
}

CodingJobRegistry &CodingJobRegistry::instance() { return StaticService<CodingJobRegistry>::instance(); }

bool CodingJobRegistry::sameChat(const QString &a, const QString &b) {
    const QString first = legacyStripped(a);
    return !first.isEmpty() && first == legacyStripped(b);
}

void CodingJobRegistry::dropOld() {
    const QDateTime now = Clock::instance().now();
    m_jobs.erase(std::remove_if(m_jobs.begin(), m_jobs.end(),
                                [&now](const std::shared_ptr<CodingJob> &job) {
                                    return job->state != CodingJobState::running && job->finishedAt &&
                                           job->finishedAt->secsTo(now) > kKeepFinishedSeconds;
                                }),
                 m_jobs.end());
}

QCoro::Task<std::shared_ptr<CodingJob>> CodingJobRegistry::start(QString brief, QString conversationId, bool,
                                                                 QString projectName, QString projectPath) {
    dropOld();
    auto job = std::make_shared<CodingJob>();
    job->id = QString::fromUtf8("code_") + QString::number(++m_counter);
    job->conversation = conversationId;
    job->brief = brief;
    job->projectName = projectName;
    job->projectPath = projectPath;
    job->startedAt = Clock::instance().now();
    m_jobs.append(job);

    std::optional<QString> notReady = QString::fromUtf8("The coding agent is not installed yet.");
    if (auto session = m_session) {
        auto readiness = session->ensureReady();
        notReady = co_await readiness;
    }
    if (notReady) {
        job->state = CodingJobState::failed;
        job->error = *notReady;
        job->finishedAt = Clock::instance().now();
    }
    co_return job;
}

QCoro::Task<QVariantMap> CodingJobRegistry::steer(QString jobId, QString text) {
    const QString said = text.trimmed();
    if (said.isEmpty())
        co_return failure(QString::fromUtf8("Steering needs something to say."));
    std::shared_ptr<CodingJob> job = jobId.isEmpty() ? running() : find(jobId);
    if (!job)
        co_return failure(
            jobId.isEmpty()
                ? QString::fromUtf8("Nothing is running, so there is nothing to steer. Start a job instead.")
                : QString::fromUtf8("There is no job \"%1\".").arg(jobId));
    if (job->state != CodingJobState::running)
        co_return QVariantMap{{QString::fromUtf8("job_id"), job->id},
                              {QString::fromUtf8("state"), codingJobStateName(job->state)},
                              {QString::fromUtf8("error"),
                               QString::fromUtf8("That job has already finished, so it cannot be steered. Start a new "
                                                 "one with what you want changed.")},
                              {QString::fromUtf8("success"), false}};
    auto session = m_session;
    if (session && session->connected() && job->threadId && job->turnId) {
        try {
            auto steering = session->steer(text, *job->threadId, *job->turnId);
            co_await steering;
        } catch (const std::exception &e) {
            const QString why = QString::fromUtf8(e.what());
            job->reporter.logStep(QString::fromUtf8("Could not pass on: ") + text, why, true);
            co_return QVariantMap{{QString::fromUtf8("job_id"), job->id},
                                  {QString::fromUtf8("error"), QString::fromUtf8("Could not pass that on: ") + why},
                                  {QString::fromUtf8("success"), false}};
        }
        job->reporter.logStep(QString::fromUtf8("You said: ") + text);
        co_return QVariantMap{{QString::fromUtf8("job_id"), job->id},
                              {QString::fromUtf8("state"), codingJobStateName(job->state)},
                              {QString::fromUtf8("note"),
                               QString::fromUtf8("Passed on. It will take that into account from its next step \u2014 "
                                                 "work already done is not undone.")},
                              {QString::fromUtf8("success"), true}};
    }
    co_return failure(QString::fromUtf8("The job is not connected, so it cannot be steered."));
}

QCoro::Task<QVariantMap> CodingJobRegistry::stop(QString jobId) {
    std::shared_ptr<CodingJob> job = find(jobId);
    if (!job)
        co_return failure(QString::fromUtf8("There is no coding job \"%1\".").arg(jobId));
    if (job->state != CodingJobState::running)
        co_return QVariantMap{
            {QString::fromUtf8("job_id"), job->id},
            {QString::fromUtf8("state"), codingJobStateName(job->state)},
            {QString::fromUtf8("note"), QString::fromUtf8("It had already finished, so there was nothing to stop.")},
            {QString::fromUtf8("success"), true}};
    auto session = m_session;
    if (session && session->connected() && job->threadId && job->turnId) {
        try {
            auto interrupting = session->interrupt(*job->threadId, *job->turnId);
            co_await interrupting;
        } catch (const std::exception &) {
            // the job is marked stopped all the same
        }
    }
    job->state = CodingJobState::stopped;
    job->finishedAt = Clock::instance().now();
    job->settle();
    co_return QVariantMap{{QString::fromUtf8("job_id"), job->id},
                          {QString::fromUtf8("state"), QString::fromUtf8("stopped")},
                          {QString::fromUtf8("note"),
                           QString::fromUtf8("It will stop at its next step; a command already running finishes first. "
                                             "Anything it already changed stays changed \u2014 nothing is undone.")},
                          {QString::fromUtf8("success"), true}};
}

QList<std::shared_ptr<CodingJob>> CodingJobRegistry::list() {
    dropOld();
    QList<std::shared_ptr<CodingJob>> jobs = m_jobs;
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const auto &a, const auto &b) { return a->startedAt > b->startedAt; });
    return jobs;
}

std::shared_ptr<CodingJob> CodingJobRegistry::running() const {
    for (const auto &job : m_jobs) {
        if (job->state == CodingJobState::running)
            return job;
    }
    return nullptr;
}

std::shared_ptr<CodingJob> CodingJobRegistry::runningFor(const QString &conversationId) const {
    auto job = running();
    return job && sameChat(job->conversation, conversationId) ? job : nullptr;
}

std::shared_ptr<CodingJob> CodingJobRegistry::find(const QString &jobId) const {
    for (const auto &job : m_jobs) {
        if (job->id == jobId)
            return job;
    }
    return nullptr;
}

void CodingJobRegistry::clear() {
    m_jobs.clear();
    m_counter = 0;
}

} // namespace qm
