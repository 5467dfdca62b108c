#include "foundation/run_context.h"

#include "foundation/clock.h"

namespace qm {

void CancellationToken::cancel(const QString &reason) {
    if (m_cancelled)
        return;
    m_cancelled = true;
    m_reason = reason;
    // Keep ourselves alive while listeners run: one of them may drop the last owner.
    std::shared_ptr<CancellationToken> keep;
    try {
        keep = shared_from_this();
    } catch (const std::bad_weak_ptr &) {
    }
    auto listeners = std::move(m_listeners);
    m_listeners.clear();
    for (auto &[id, fn] : listeners) {
        if (fn)
            fn();
    }
}

CancellationToken::ListenerId CancellationToken::onCancel(std::function<void()> listener) {
    const ListenerId id = m_next++;
    if (m_cancelled) {
        if (listener)
            listener();
        return id;
    }
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void CancellationToken::removeListener(ListenerId id) { m_listeners.erase(id); }

void CancellationToken::throwIfCancelled() const {
    if (m_cancelled)
        throw CancelledError();
}

std::shared_ptr<CancellationToken> CancellationToken::child() {
    auto c = CancellationToken::create();
    if (m_cancelled) {
        c->cancel(m_reason);
        return c;
    }
    std::weak_ptr<CancellationToken> weakChild = c;
    const ListenerId id = onCancel([weakChild, this] {
        if (auto strong = weakChild.lock())
            strong->cancel(m_reason);
    });
    // When the child goes away first, nothing needs to be removed: the weak
    // pointer simply expires. The id is kept only for clarity of ownership.
    Q_UNUSED(id);
    return c;
}

RunContext RunContext::derive() const {
    RunContext copy = *this;
    copy.cancel = cancel ? cancel->child() : CancellationToken::create();
    return copy;
}

} // namespace qm
