#include "foundation/clock.h"
#include "foundation/clock_fallback.h"

#include "foundation/run_context.h"

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <unordered_map>

namespace qm {

namespace {
Clock *g_installed = nullptr;
Clock *g_fallback = nullptr;
} // namespace

Clock &Clock::instance() {
    if (g_installed)
        return *g_installed;
    if (g_fallback)
        return *g_fallback;
    static SystemClock systemClock;
    return systemClock;
}

void Clock::install(Clock *clock) { g_installed = clock; }

void installFallbackClock(Clock *clock) { g_fallback = clock; }

// ---- SystemClock ------------------------------------------------------------

struct SystemClock::Impl {
    QElapsedTimer elapsed;
    QObject context;
    TimerId next = 1;
    std::unordered_map<TimerId, QTimer *> timers;
};

SystemClock::SystemClock() : d(std::make_unique<Impl>()) { d->elapsed.start(); }

SystemClock::~SystemClock() = default;

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

qint64 SystemClock::nowUs() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

qint64 SystemClock::elapsedMs() const { return d->elapsed.elapsed(); }

Clock::TimerId SystemClock::schedule(qint64 delayMs, std::function<void()> fn) {
    const TimerId id = d->next++;
    auto *timer = new QTimer(&d->context);
    timer->setSingleShot(true);
    timer->setTimerType(delayMs < 2000 ? Qt::PreciseTimer : Qt::CoarseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fn = std::move(fn)]() {
        d->timers.erase(id);
        timer->deleteLater();
        if (fn)
            fn();
    });
    d->timers.emplace(id, timer);
    timer->start(static_cast<int>(std::max<qint64>(0, std::min<qint64>(delayMs, INT_MAX))));
    return id;
}

void SystemClock::cancel(TimerId id) {
    auto it = d->timers.find(id);
    if (it == d->timers.end())
        return;
    it->second->stop();
    it->second->deleteLater();
    d->timers.erase(it);
}

// ---- Timer ------------------------------------------------------------------

Timer::Timer(QObject *parent) : QObject(parent) {}

Timer::~Timer() { disarm(); }

void Timer::start(qint64 intervalMs) {
    disarm();
    m_interval = intervalMs;
    m_periodic = false;
    arm();
}

void Timer::startPeriodic(qint64 intervalMs) {
    disarm();
    m_interval = intervalMs;
    m_periodic = true;
    arm();
}

void Timer::stop() { disarm(); }

void Timer::disarm() {
    ++m_generation;
    if (m_id != 0 && m_clock && !m_clockAlive.expired())
        m_clock->cancel(m_id);
    m_id = 0;
    m_clock = nullptr;
}

void Timer::arm() {
    m_clock = &Clock::instance();
    m_clockAlive = m_clock->lifetime();
    const quint64 generation = m_generation;
    QPointer<Timer> self(this);
    m_id = m_clock->schedule(m_interval, [self, generation]() {
        if (!self || self->m_generation != generation)
            return;
        self->m_id = 0;
        if (self->m_periodic)
            self->arm();
        Q_EMIT self->timeout();
    });
}

void Timer::singleShot(qint64 delayMs, QObject *context, std::function<void()> fn) {
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    Clock::instance().schedule(delayMs, [guard, hasContext, fn = std::move(fn)]() {
        if (hasContext && !guard)
            return;
        fn();
    });
}

// ---- delay ------------------------------------------------------------------

namespace {

struct DelayState {
    std::coroutine_handle<> handle;
    bool done = false;
    bool cancelled = false;
    Clock *clock = nullptr;
    std::weak_ptr<void> clockAlive;
    Clock::TimerId timer = 0;
    std::shared_ptr<CancellationToken> token;
    CancellationToken::ListenerId listener = 0;
};

struct DelayAwaiter {
    qint64 ms;
    std::shared_ptr<CancellationToken> token;
    std::shared_ptr<DelayState> state = std::make_shared<DelayState>();

    bool await_ready() const noexcept { return token && token->isCancelled(); }

    void await_suspend(std::coroutine_handle<> h) {
        auto st = state;
        st->handle = h;
        st->token = token;
        st->clock = &Clock::instance();
        st->clockAlive = st->clock->lifetime();
        st->timer = st->clock->schedule(ms, [st]() {
            if (st->done)
                return;
            st->done = true;
            if (st->token)
                st->token->removeListener(st->listener);
            st->handle.resume();
        });
        if (token) {
            st->listener = token->onCancel([st]() {
                if (st->done)
                    return;
                st->done = true;
                st->cancelled = true;
                if (!st->clockAlive.expired())
                    st->clock->cancel(st->timer);
                st->handle.resume();
            });
        }
    }

    void await_resume() const {
        if (state->cancelled || (!state->handle && token && token->isCancelled()))
            throw CancelledError();
    }
};

} // namespace

QCoro::Task<void> delay(qint64 delayMs, std::shared_ptr<CancellationToken> token) {
    // A named awaiter: GCC 12 destroys brace-initialised temporaries inside a
    // co_await expression twice.
    DelayAwaiter awaiter{delayMs, std::move(token)};
    co_await awaiter;
}

} // namespace qm
