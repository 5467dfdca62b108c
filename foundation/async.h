#pragma once
// Asynchronous building blocks on the one UI thread.
//
// - Asynchronous operations return QCoro::Task<T> and are co_awaited.
// - Completer<T> turns callback-style code into an awaitable value.
// - runOnWorker() runs one blocking job on a short-lived thread and returns its result.
// - spawn() starts a task without waiting for it; failures are logged, never lost silently.

#include <QThread>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

namespace qm {

// A value (or error) that arrives later. Any number of coroutines may await future();
// they resume when complete() or completeError() is called, in the order they began
// to wait. Completing twice is ignored; the first result wins.
template <class T = void>
class Completer {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State {
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
        bool done() const { return value.has_value() || error; }
    };

    struct Awaiter {
        std::shared_ptr<State> st;
        bool await_ready() const noexcept { return st->done(); }
        void await_suspend(std::coroutine_handle<> h) { st->waiters.push_back(h); }
        T await_resume() const {
            if (st->error)
                std::rethrow_exception(st->error);
            if constexpr (!std::is_void_v<T>)
                return *st->value;
        }
    };

public:
    Completer() : m_state(std::make_shared<State>()) {}

    bool isCompleted() const { return m_state->done(); }

    template <class U = T>
    requires(!std::is_void_v<U>) void complete(U value) {
        if (m_state->done())
            return;
        m_state->value.emplace(std::move(value));
        wake();
    }

    template <class U = T>
    requires std::is_void_v<U>
    void complete() {
        if (m_state->done())
            return;
        m_state->value.emplace();
        wake();
    }

    void completeError(std::exception_ptr error) {
        if (m_state->done())
            return;
        m_state->error = error;
        wake();
    }

    template <class E>
    void completeError(E error) {
        completeError(std::make_exception_ptr(std::move(error)));
    }

    // An awaitable that yields the value (or rethrows the error).
    Awaiter operator co_await() const { return Awaiter{m_state}; }

    // The same as a Task, for callers that want to store or pass it on.
    QCoro::Task<T> future() const {
        // The awaiter is a named local: GCC 12 destroys temporaries inside a
        // co_await expression twice.
        Awaiter awaiter{m_state};
        co_return co_await awaiter;
    }

private:
    void wake() {
        auto st = m_state; // keep alive while waiters run
        auto waiters = std::move(st->waiters);
        st->waiters.clear();
        for (auto h : waiters)
            h.resume();
    }

    std::shared_ptr<State> m_state;
};

// One run of some work at a time: a caller that arrives while a run is under way waits
// for that run instead of starting another. The run ends (and its waiters go on) when
// the work ends, by failing too; the failure reaches only the caller that started it.
class SharedRun {
public:
    bool running() const { return m_run.has_value(); }

    // Runs work, or waits for the run under way.
    QCoro::Task<void> join(std::function<QCoro::Task<void>()> work) {
        if (m_run) {
            const Completer<void> running = *m_run;
            co_await running;
            co_return;
        }
        Completer<void> run;
        m_run = run;
        const quint64 generation = m_generation;
        std::exception_ptr failure;
        try {
            auto working = work();
            co_await std::move(working);
        } catch (...) {
            failure = std::current_exception();
        }
        if (generation == m_generation)
            m_run.reset();
        run.complete();
        if (failure)
            std::rethrow_exception(failure);
    }

    // Waits for the run under way; at once when none is.
    QCoro::Task<void> finished() const {
        if (!m_run)
            co_return;
        const Completer<void> running = *m_run;
        co_await running;
    }

    // Starts over: the run under way goes on, but later callers no longer wait for it.
    void forget() {
        m_run.reset();
        ++m_generation;
    }

private:
    std::optional<Completer<void>> m_run;
    quint64 m_generation = 0;
};

namespace detail {
// Worker threads still running when the application object goes are waited for
// (a few seconds at most), so none runs on while the process exits.
void trackWorker(QThread *thread);
void untrackWorker(QThread *thread);

struct WorkerTracking {
    QThread *thread;
    explicit WorkerTracking(QThread *t) : thread(t) { trackWorker(t); }
    ~WorkerTracking() { untrackWorker(thread); }
    WorkerTracking(const WorkerTracking &) = delete;
    WorkerTracking &operator=(const WorkerTracking &) = delete;
};

template <class R>
QCoro::Task<R> runJobOnWorker(std::function<R()> job) {
    using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    struct Outcome {
        std::optional<Stored> value;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    std::unique_ptr<QThread> thread(QThread::create([outcome, job = std::move(job)]() {
        try {
            if constexpr (std::is_void_v<R>) {
                job();
                outcome->value.emplace();
            } else {
                outcome->value.emplace(job());
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
    }));
    // Connected before the start, so that a job that ends at once is never missed
    // (asking the thread whether it finished and then listening leaves a gap in
    // which its finished signal can pass unheard).
    Completer<void> finished;
    QObject::connect(thread.get(), &QThread::finished, thread.get(), [finished]() mutable { finished.complete(); });
    const WorkerTracking tracking(thread.get());
    thread->start();
    co_await finished;
    thread->wait();
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome->value);
}
} // namespace detail

// Runs fn on a new short-lived thread with nothing shared but what fn captures, and
// returns its one result (or rethrows its exception) on the calling thread.
// Inside a coroutine, name the job first and move it in:
//     auto job = [path] { return compress(path); };
//     auto bytes = co_await runOnWorker(std::move(job));
// (GCC 12 destroys a lambda written inside a co_await expression twice.)
template <class F>
auto runOnWorker(F fn) -> QCoro::Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    return detail::runJobOnWorker<R>(std::function<R()>(std::move(fn)));
}

// Worker jobs started by runOnWorker that have not handed their result back to the
// calling thread yet. Tests move virtual time only when none is running, since the
// job's result is on its way.
int workerJobsRunning();

// Starts task without awaiting it. An exception that escapes it is printed under
// "[UNCAUGHT ASYNC] " by the process error hook instead of being lost.
void spawn(QCoro::Task<void> &&task);

namespace detail {
template <class T>
QCoro::Task<void> withoutAnswer(QCoro::Task<T> task) {
    co_await std::move(task);
}
} // namespace detail

// The same for a task whose answer nobody waits for (a failure shows on its own).
template <class T>
void spawn(QCoro::Task<T> &&task) {
    spawn(detail::withoutAnswer(std::move(task)));
}

// Reports an exception that escaped a detached task (see spawn()).
void reportUncaught(std::exception_ptr error);

} // namespace qm
