#pragma once
// Long work of the service (a folder's scan, an import) runs as a job on a thread of its
// own. The job reports its progress into its state, which "jobs.get" reads and "/events"
// pushes to its listeners as it changes; "jobs.cancel" asks it to stop at its next file.

#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace lsvc {

class Job {
public:
    Job(QString id, QString kind) : m_id(std::move(id)), m_kind(std::move(kind)) {}
    QString id() const { return m_id; }

    // From the job's thread.
    void progress(qint64 done, qint64 total, const QString &phase);
    void log(const QString &line);
    void finish(const QJsonObject &result);
    void fail(const QString &message);
    bool cancelled() const { return m_cancel.load(); }

    void cancel() { m_cancel.store(true); }
    // {id, kind, state, message, progress {done, total, phase, logTail, result}, logTail, result}
    QJsonObject state() const;
    bool running() const;

    std::function<void()> changed; // called on the job's thread; set before it starts

private:
    void notify();
    const QString m_id;
    const QString m_kind;
    mutable QMutex m_mutex;
    QString m_state = QStringLiteral("running");
    QString m_message;
    qint64 m_done = 0;
    qint64 m_total = 0;
    QString m_phase = QStringLiteral("starting");
    QStringList m_log;
    QJsonObject m_result;
    std::atomic<bool> m_cancel{false};
};

class Jobs : public QObject {
    Q_OBJECT
public:
    static constexpr int kKeepFinished = 64;
    static constexpr int kMaxRunning = 4;

    explicit Jobs(QObject *parent = nullptr);
    ~Jobs() override;
    // Starts work on a thread of its own; the job's id, or empty when too many run.
    QString start(const QString &kind, std::function<void(Job &)> work);
    std::shared_ptr<Job> find(const QString &id) const { return m_jobs.value(id); }
    int running() const;

Q_SIGNALS:
    // On this object's thread, after the job's state changed.
    void changed(const QString &id);

private:
    QHash<QString, std::shared_ptr<Job>> m_jobs;
    QStringList m_order;
    QList<QThread *> m_threads;
};

} // namespace lsvc
