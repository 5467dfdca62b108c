#pragma once
// The thread where a SQLite file's writes run, for the embedded store and the cloud
// store's cache alike: one job at a time, in the order they were given, each job's
// result or error coming back on the thread that gave it on a later turn of its loop.
// The job keeps its own connection to the file, opened and closed on this thread.

#include "foundation/async.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QObject;
class QThread;

namespace qm::platform {

class SqlWriterThread {
public:
    explicit SqlWriterThread(const QString &threadName);
    // Ends the thread as end() does, when end() has not.
    ~SqlWriterThread();
    SqlWriterThread(const SqlWriterThread &) = delete;
    SqlWriterThread &operator=(const SqlWriterThread &) = delete;

    // Runs job on the thread; done with what it threw (null when it went through) on the
    // giving thread afterwards. Nothing comes back once the application has gone.
    void post(std::function<void()> job, std::function<void(std::exception_ptr)> done = {});

    // job's value on the thread that awaits it; what job threw is thrown there.
    template <class R>
    QCoro::Task<R> run(std::function<R()> job) {
        auto value = std::make_shared<std::optional<R>>();
        auto error = std::make_shared<std::exception_ptr>();
        Completer<void> finished;
        post([job = std::move(job), value]() { value->emplace(job()); },
             [finished, error](std::exception_ptr thrown) mutable {
                 *error = thrown;
                 finished.complete();
             });
        co_await finished;
        if (*error)
            std::rethrow_exception(*error);
        co_return std::move(**value);
    }

    // The jobs given before still run; then last (closing the connection) runs there and
    // the thread ends. Waits for that.
    void end(std::function<void()> last = {});

private:
    QObject *m_context = nullptr;
    std::unique_ptr<QThread> m_thread;
};

// Closes and forgets a named connection of this thread (nothing when the name is
// empty); the name is cleared. Statements prepared on it must be gone first.
void closeNamedConnection(QString &name);

} // namespace qm::platform
