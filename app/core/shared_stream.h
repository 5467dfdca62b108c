#pragma once
// One live upstream stream (typically a document or query listener of the cloud
// store) shared by any number of listeners, so that every screen watching the same
// query costs one listener on the store.
//
//  - The upstream is connected when the first listener arrives.
//  - Each new listener first receives the latest value, when one is held.
//  - After the last listener leaves the upstream is kept for a grace delay (30 s
//    for per-query streams, 120 s for the user document); a listener that comes
//    back within it reuses the connection and gets the latest value at once.
//  - An upstream error is passed to every listener as an error event (they stay
//    subscribed) and the upstream is reconnected after
//    min(base x 2^min(attempts, 16), max): 2, 4, 8, 16, 32, 64, then 120 s. The
//    attempt count goes back to 0 when a value arrives 120 s or more after the
//    last error, and when the stream goes idle.
//  - An upstream that completes is dropped; listeners get no completion and the
//    latest value stays until the stream goes idle.
//
// Events reach listeners on a later turn of the event loop, in order. Timers run on
// the process clock (qm::Clock), so tests drive the delays with the virtual clock.
// Everything runs on the UI thread.
//
//   SharedStream<QVariantMap> user([](StreamHandlers<QVariantMap> h) {
//       auto reg = std::make_shared<ListenerRegistration>(store.listen(ref,
//           [h](const DocumentSnapshot &s) { h.onValue(s.data()); },
//           [h](const DocumentStoreError &e) { h.onError(std::make_exception_ptr(e)); }));
//       return StreamSubscription([reg] { reg->remove(); });
//   }, SharedStream<QVariantMap>::kUserDocumentGraceMs);
//   StreamSubscription sub = user.listen([](const QVariantMap &doc) { ... });

#include "foundation/clock.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace qm {

// The handle of a subscription: cancel() ends it, and so does destroying the handle
// (move it to keep the subscription). release() lets it go without cancelling.
class StreamSubscription {
public:
    StreamSubscription() = default;
    explicit StreamSubscription(std::function<void()> canceller) : m_cancel(std::move(canceller)) {}
    ~StreamSubscription() { cancel(); }
    StreamSubscription(StreamSubscription &&other) noexcept : m_cancel(std::exchange(other.m_cancel, {})) {}
    StreamSubscription &operator=(StreamSubscription &&other) noexcept {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    StreamSubscription(const StreamSubscription &) = delete;
    StreamSubscription &operator=(const StreamSubscription &) = delete;

    void cancel() {
        if (auto fn = std::exchange(m_cancel, {}))
            fn();
    }
    void release() { m_cancel = {}; }
    bool isActive() const { return static_cast<bool>(m_cancel); }

private:
    std::function<void()> m_cancel;
};

// What an upstream reports to: values, errors, and its end.
template <class T>
struct StreamHandlers {
    std::function<void(const T &)> onValue;
    std::function<void(std::exception_ptr)> onError;
    std::function<void()> onDone;
};

template <class T>
class SharedStream {
public:
    // Starts one upstream stream reporting to the handlers and returns its handle.
    // Called for every (re)connect; may report synchronously.
    using UpstreamFactory = std::function<StreamSubscription(StreamHandlers<T>)>;
    using ValueListener = std::function<void(const T &)>;
    using ErrorListener = std::function<void(std::exception_ptr)>;

    static constexpr qint64 kQueryGraceMs = 30'000;
    static constexpr qint64 kUserDocumentGraceMs = 120'000;
    static constexpr qint64 kBaseRetryMs = 2'000;
    static constexpr qint64 kMaxRetryMs = 120'000;
    // A value this long after the last error sets the attempt count back to 0.
    static constexpr qint64 kAttemptResetMs = 120'000;
    static constexpr int kMaxRetryExponent = 16;

    explicit SharedStream(UpstreamFactory factory, qint64 graceMs = kQueryGraceMs, qint64 baseRetryMs = kBaseRetryMs,
                          qint64 maxRetryMs = kMaxRetryMs)
        : m_state(std::make_shared<State>()) {
        m_state->factory = std::move(factory);
        m_state->graceMs = graceMs;
        m_state->baseRetryMs = baseRetryMs;
        m_state->maxRetryMs = maxRetryMs;
        m_state->self = m_state;
    }

    // Stops the upstream and the timers; subscriptions still held go quiet.
    ~SharedStream() { m_state->shutDown(); }

    SharedStream(const SharedStream &) = delete;
    SharedStream &operator=(const SharedStream &) = delete;

    // Subscribes one listener. It receives the latest value first (when one is
    // held), then every later value and error, until the handle is cancelled.
    [[nodiscard]] StreamSubscription listen(ValueListener onValue, ErrorListener onError = {}) {
        return m_state->addListener(std::move(onValue), std::move(onError));
    }

    int listenerCount() const { return static_cast<int>(m_state->listeners.size()); }
    bool isConnected() const { return m_state->upstream.isActive(); }
    bool hasValue() const { return m_state->last.has_value(); }
    std::optional<T> lastValue() const { return m_state->last; }
    int attempts() const { return m_state->attempts; }
    qint64 graceMs() const { return m_state->graceMs; }

    // The wait before the next reconnect after attempts failed attempts.
    static qint64 retryDelayMs(int attempts, qint64 baseRetryMs = kBaseRetryMs, qint64 maxRetryMs = kMaxRetryMs) {
        const int exponent = std::clamp(attempts, 0, kMaxRetryExponent);
        const long double delay = static_cast<long double>(baseRetryMs) * static_cast<long double>(1LL << exponent);
        return delay >= static_cast<long double>(maxRetryMs) ? maxRetryMs : static_cast<qint64>(delay);
    }

private:
    using Event = std::variant<T, std::exception_ptr>;

    struct Listener {
        quint64 id = 0;
        ValueListener onValue;
        ErrorListener onError;
        std::deque<Event> queue;
        bool flushPosted = false;
    };

    // A one-off timer on the process clock that is safe to cancel after the clock
    // (a test's virtual clock) has gone.
    struct ClockTimer {
        Clock *clock = nullptr;
        std::weak_ptr<void> alive;
        Clock::TimerId id = 0;

        bool active() const { return id != 0; }
        void start(qint64 ms, std::function<void()> fn) {
            stop();
            clock = &Clock::instance();
            alive = clock->lifetime();
            id = clock->schedule(ms, std::move(fn));
        }
        void stop() {
            if (id != 0 && !alive.expired())
                clock->cancel(id);
            id = 0;
        }
        // The timer fired: forget it without cancelling.
        void fired() { id = 0; }
    };

    struct State {
        std::weak_ptr<State> self;
        UpstreamFactory factory;
        qint64 graceMs = kQueryGraceMs;
        qint64 baseRetryMs = kBaseRetryMs;
        qint64 maxRetryMs = kMaxRetryMs;

        std::vector<std::shared_ptr<Listener>> listeners;
        quint64 nextListenerId = 1;
        StreamSubscription upstream;
        ClockTimer graceTimer;
        ClockTimer retryTimer;
        int attempts = 0;
        std::optional<qint64> lastErrorMs;
        quint64 generation = 0;
        std::optional<T> last;
        bool shut = false;

        StreamSubscription addListener(ValueListener onValue, ErrorListener onError) {
            auto listener = std::make_shared<Listener>();
            listener->id = nextListenerId++;
            listener->onValue = std::move(onValue);
            listener->onError = std::move(onError);
            if (shut)
                return {};
            if (last)
                enqueue(listener, Event(std::in_place_index<0>, *last));
            listeners.push_back(listener);
            if (listeners.size() == 1)
                onFirstListener();
            std::weak_ptr<State> weak = self;
            const quint64 id = listener->id;
            return StreamSubscription([weak, id] {
                if (auto state = weak.lock())
                    state->removeListener(id);
            });
        }

        void removeListener(quint64 id) {
            auto it = std::find_if(listeners.begin(), listeners.end(),
                                   [id](const std::shared_ptr<Listener> &l) { return l->id == id; });
            if (it == listeners.end())
                return;
            (*it)->queue.clear();
            listeners.erase(it);
            if (listeners.empty() && !shut)
                onLastCancel();
        }

        void enqueue(const std::shared_ptr<Listener> &listener, Event event) {
            listener->queue.push_back(std::move(event));
            if (listener->flushPosted)
                return;
            listener->flushPosted = true;
            std::weak_ptr<Listener> weakListener = listener;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weakListener] {
                    if (auto l = weakListener.lock())
                        flush(l);
                },
                Qt::QueuedConnection);
        }

        static void flush(const std::shared_ptr<Listener> &listener) {
            listener->flushPosted = false;
            while (!listener->queue.empty()) {
                Event event = std::move(listener->queue.front());
                listener->queue.pop_front();
                if (event.index() == 0) {
                    if (listener->onValue)
                        listener->onValue(std::get<0>(event));
                } else if (listener->onError) {
                    listener->onError(std::get<1>(event));
                }
            }
        }

        void broadcast(const Event &event) {
            const auto current = listeners; // a listener may leave while we post
            for (const auto &listener : current)
                enqueue(listener, event);
        }

        void onFirstListener() {
            graceTimer.stop();
            retryTimer.stop();
            connect();
        }

        void connect() {
            if (upstream.isActive() || shut)
                return;
            const quint64 gen = ++generation;
            std::weak_ptr<State> weak = self;
            StreamHandlers<T> handlers;
            handlers.onValue = [weak, gen](const T &value) {
                if (auto state = weak.lock(); state && state->generation == gen)
                    state->onUpstreamValue(value);
            };
            handlers.onError = [weak, gen](std::exception_ptr error) {
                if (auto state = weak.lock(); state && state->generation == gen)
                    state->onUpstreamError(error);
            };
            handlers.onDone = [weak, gen] {
                if (auto state = weak.lock(); state && state->generation == gen)
                    state->upstream.release();
            };
            StreamSubscription subscription = factory(std::move(handlers));
            if (generation == gen)
                upstream = std::move(subscription);
            else
                subscription.cancel();
        }

        void onUpstreamValue(const T &value) {
            const qint64 now = Clock::instance().elapsedMs();
            if (!lastErrorMs || now - *lastErrorMs >= kAttemptResetMs)
                attempts = 0;
            last = value;
            broadcast(Event(std::in_place_index<0>, value));
        }

        void onUpstreamError(std::exception_ptr error) {
            lastErrorMs = Clock::instance().elapsedMs();
            broadcast(Event(std::in_place_index<1>, error));
            ++generation;
            upstream.cancel();
            last.reset();
            scheduleRetry();
        }

        void scheduleRetry() {
            retryTimer.stop();
            if (listeners.empty())
                return;
            const qint64 delay = retryDelayMs(attempts, baseRetryMs, maxRetryMs);
            ++attempts;
            std::weak_ptr<State> weak = self;
            retryTimer.start(delay, [weak] {
                if (auto state = weak.lock()) {
                    state->retryTimer.fired();
                    if (!state->listeners.empty())
                        state->connect();
                }
            });
        }

        void onLastCancel() {
            graceTimer.stop();
            if (graceMs <= 0) {
                disconnect();
                return;
            }
            std::weak_ptr<State> weak = self;
            graceTimer.start(graceMs, [weak] {
                if (auto state = weak.lock()) {
                    state->graceTimer.fired();
                    state->disconnect();
                }
            });
        }

        void disconnect() {
            graceTimer.stop();
            if (!listeners.empty())
                return;
            retryTimer.stop();
            attempts = 0;
            lastErrorMs.reset();
            ++generation;
            upstream.cancel();
            last.reset();
        }

        void shutDown() {
            shut = true;
            graceTimer.stop();
            retryTimer.stop();
            ++generation;
            upstream.cancel();
            for (const auto &listener : listeners)
                listener->queue.clear();
            listeners.clear();
            last.reset();
        }
    };

    std::shared_ptr<State> m_state;
};

} // namespace qm
