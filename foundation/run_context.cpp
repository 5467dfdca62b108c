#include "foundation/run_context.h"

#include "foundation/clock.h"

namespace qm {

CancellationToken::~CancellationToken() {
    if (auto parent = m_parent.lock())
        parent->removeListener(m_parentListener);
}

void CancellationToken::cancel(const QString &reason) {
    if (m_cancelled)
        return;
    m_cancelled = true;
    m_reason = reason;
    // A cancelled child no longer needs its parent's cancel.
    if (auto parent = m_parent.lock())
        parent->removeListener(m_parentListener);
    m_parent.reset();
    // Keep ourselves alive while listeners run: one of them may drop the last owner.
    const std::shared_ptr<CancellationToken> keep = weak_from_this().lock();
    // One listener at a time, taken off the list before it runs: a listener may end
    // the owners of later ones (a resumed coroutine finishing, a child token going),
    // and those owners take their listeners off the list, so none is called after
    // its owner is gone. Listeners added from now on run at once (onCancel), so the
    // list only shrinks.
    while (!m_listeners.empty()) {
        auto first = m_listeners.begin();
        std::function<void()> listener = std::move(first->second);
        m_listeners.erase(first);
        if (listener)
            listener();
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
    c->m_parent = weak_from_this();
    c->m_parentListener = onCancel([weakChild, this] {
        if (auto strong = weakChild.lock())
            strong->cancel(m_reason);
    });
    return c;
}

RunContext RunContext::derive() const {
    RunContext copy = *this;
    copy.cancel = cancel ? cancel->child() : CancellationToken::create();
    return copy;
}

} // namespace qm
