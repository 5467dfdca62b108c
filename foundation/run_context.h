#pragma once
// Per-run values. A run (an agent turn, a card run, a device tool request) carries
// its cancel token, ids and call context in one RunContext that is handed down the
// call chain explicitly; nothing of a run lives in globals.

#include <QString>
#include <QVariantMap>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <typeindex>

namespace qm {

// A cancel flag with listeners. Shared between the party that stops a run and
// everything that runs inside it.
class CancellationToken : public std::enable_shared_from_this<CancellationToken> {
public:
    using ListenerId = quint64;

    static std::shared_ptr<CancellationToken> create() { return std::make_shared<CancellationToken>(); }

    bool isCancelled() const { return m_cancelled; }
    QString reason() const { return m_reason; }

    // Sets the flag once and calls every listener once, in the order added.
    // Later calls do nothing.
    void cancel(const QString &reason = {});

    // Adds a listener; when the token is already cancelled the listener runs at once.
    ListenerId onCancel(std::function<void()> listener);
    void removeListener(ListenerId id);

    // Throws CancelledError when cancelled.
    void throwIfCancelled() const;

    // A token that is cancelled when this one is, and can also be cancelled on its own.
    std::shared_ptr<CancellationToken> child();

private:
    bool m_cancelled = false;
    QString m_reason;
    ListenerId m_next = 1;
    std::map<ListenerId, std::function<void()>> m_listeners;
};

// The values one run carries through nested calls. Copy it to hand it down;
// derive() makes a copy for a nested run (a sub-agent, a tool child) that keeps the
// parent's values unless overwritten.
class RunContext {
public:
    RunContext() : cancel(CancellationToken::create()) {}

    std::shared_ptr<CancellationToken> cancel;
    QString runId;
    QString activityId;
    QString agentId;
    QString claimId;
    QString conversationId;
    // Where a server-originated call came from (device id, request id, ...).
    QVariantMap serverCall;
    // A card turn that may only notify the person, and the person's answer that a
    // claimed card turn carries (both set by the card runner).
    bool notifyOnly = false;
    QString personAnswer;
    // A sponsored-post takeover of this run is in progress (set around each tool call).
    bool linkedInSponsorTakeover = false;

    bool isCancelled() const { return cancel && cancel->isCancelled(); }

    // A copy with a child cancel token: cancelling the parent cancels the child.
    RunContext derive() const;

    // Typed slots for values that belong to a subsystem (a failure ledger, a
    // reads-of-this-turn record ...). Shared between copies of the context.
    template <class T>
    std::shared_ptr<T> get() const {
        auto it = m_slots->find(std::type_index(typeid(T)));
        if (it == m_slots->end())
            return {};
        return std::static_pointer_cast<T>(it->second);
    }
    template <class T>
    void set(std::shared_ptr<T> value) {
        (*m_slots)[std::type_index(typeid(T))] = std::move(value);
    }
    // Returns the slot's value, creating it with make() when missing.
    template <class T>
    std::shared_ptr<T> getOrCreate(std::function<std::shared_ptr<T>()> make = [] { return std::make_shared<T>(); }) {
        if (auto v = get<T>())
            return v;
        auto v = make();
        set<T>(v);
        return v;
    }

private:
    std::shared_ptr<std::map<std::type_index, std::shared_ptr<void>>> m_slots =
        std::make_shared<std::map<std::type_index, std::shared_ptr<void>>>();
};

} // namespace qm
