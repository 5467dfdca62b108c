#include "jobs.h"

#include "private_files.h"

#include <QJsonArray>
#include <QPointer>
#include <QThread>

namespace lsvc {

namespace {

constexpr int kLogLines = 40;

} // namespace

void Job::notify() {
    if (changed)
        changed();
}

void Job::progress(qint64 done, qint64 total, const QString &phase) {
    {
        QMutexLocker lock(&m_mutex);
        m_done = done;
        m_total = total;
        m_phase = phase;
    }
    notify();
}

void Job::log(const QString &line) {
    {
        QMutexLocker lock(&m_mutex);
        m_log << line;
        while (m_log.size() > kLogLines)
            m_log.removeFirst();
    }
    notify();
}

void Job::finish(const QJsonObject &result) {
    {
        QMutexLocker lock(&m_mutex);
        m_result = result;
        m_state = m_cancel.load() ? QStringLiteral("cancelled") : QStringLiteral("done");
        m_phase = m_state;
    }
    notify();
}

void Job::fail(const QString &message) {
    {
        QMutexLocker lock(&m_mutex);
        m_state = QStringLiteral("failed");
        m_message = message;
        m_phase = QStringLiteral("failed");
    }
    notify();
}

bool Job::running() const {
    QMutexLocker lock(&m_mutex);
    return m_state == QLatin1String("running");
}

QJsonObject Job::state() const {
    QMutexLocker lock(&m_mutex);
    const QJsonArray tail = QJsonArray::fromStringList(m_log);
    QJsonObject progress{{QStringLiteral("done"), m_done},
                         {QStringLiteral("total"), m_total},
                         {QStringLiteral("phase"), m_phase},
                         {QStringLiteral("logTail"), tail}};
    QJsonObject state{{QStringLiteral("id"), m_id},
                      {QStringLiteral("kind"), m_kind},
                      {QStringLiteral("state"), m_state},
                      {QStringLiteral("logTail"), tail}};
    if (!m_message.isEmpty())
        state.insert(QStringLiteral("message"), m_message);
    if (m_state != QLatin1String("running") && m_state != QLatin1String("failed")) {
        progress.insert(QStringLiteral("result"), m_result);
        state.insert(QStringLiteral("result"), m_result);
    }
    state.insert(QStringLiteral("progress"), progress);
    return state;
}

Jobs::Jobs(QObject *parent) : QObject(parent) {}

Jobs::~Jobs() {
    for (const auto &job : std::as_const(m_jobs))
        job->cancel();
    for (QThread *thread : std::as_const(m_threads)) {
        thread->wait();
        delete thread;
    }
}

int Jobs::running() const {
    int n = 0;
    for (const auto &job : m_jobs)
        n += job->running() ? 1 : 0;
    return n;
}

QString Jobs::start(const QString &kind, std::function<void(Job &)> work) {
    if (running() >= kMaxRunning)
        return {};
    const QString id = kind + QLatin1Char('-') + QString::fromLatin1(randomHex(8));
    auto job = std::make_shared<Job>(id, kind);
    QPointer<Jobs> self(this);
    // Many changes in a row reach the listeners as one: a change is queued only while no
    // earlier one waits.
    auto queued = std::make_shared<std::atomic<bool>>(false);
    job->changed = [self, id, queued] {
        if (queued->exchange(true))
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, id, queued] {
                queued->store(false);
                if (self)
                    Q_EMIT self->changed(id);
            },
            Qt::QueuedConnection);
    };
    m_jobs.insert(id, job);
    m_order << id;
    // Finished jobs are kept for a while, so a late reader still finds their state.
    for (qsizetype i = 0; m_order.size() > kKeepFinished && i < m_order.size();) {
        if (m_jobs.value(m_order[i])->running()) {
            ++i;
            continue;
        }
        m_jobs.remove(m_order.takeAt(i));
    }
    QThread *thread = QThread::create([job, work] {
        try {
            work(*job);
        } catch (const std::exception &e) {
            job->fail(QString::fromUtf8(e.what()));
        }
        if (job->running())
            job->finish({});
    });
    thread->setObjectName(id);
    connect(thread, &QThread::finished, this, [this, thread] {
        m_threads.removeAll(thread);
        thread->deleteLater();
    });
    m_threads << thread;
    logLine(QStringLiteral("job %1 started").arg(id));
    thread->start();
    return id;
}

} // namespace lsvc
