#pragma once
// Tells a reader that a query it shows changed in the store after it was first read:
// a listener on the query (the store pushes; nothing polls), whose snapshots after the
// first hand their changed documents to onChanged once the store has been quiet for
// settleMs (a burst of writes, as one save makes, is one call, with each document's last
// change). A snapshot that changes
// only metadata (a write confirmed, the engine found again) is not told.
//
// The journal and the conversation list read the store when they load; with this they
// also show what another computer of the same person writes while both run. The caller
// decides whether the changed documents hold anything it does not show already (its
// own writes come back through the listener too).

#include "platform/documents/document_store.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>

namespace qm {

class Timer;

class CollectionChanges : public QObject {
    Q_OBJECT
public:
    using Changed = std::function<void(const QList<platform::DocumentChange> &)>;
    // Every snapshot as it comes, the first included (for what its metadata says: a
    // document's local writes the store has not confirmed yet).
    using Snapshot = std::function<void(const platform::QuerySnapshot &)>;
    static constexpr qint64 kSettleMs = 150;

    explicit CollectionChanges(QObject *parent = nullptr);
    ~CollectionChanges() override;

    // Starts following query on store (ending any earlier one).
    void watch(platform::DocumentStore &store, const platform::Query &query, Changed onChanged,
               qint64 settleMs = kSettleMs);
    void stop();
    bool watching() const { return m_registration != nullptr; }
    void setOnSnapshot(Snapshot onSnapshot) { m_onSnapshot = std::move(onSnapshot); }

private:
    void take(const platform::QuerySnapshot &snapshot);
    void tell();

    std::unique_ptr<platform::ListenerRegistration> m_registration;
    Changed m_onChanged;
    Snapshot m_onSnapshot;
    Timer *m_settle = nullptr;
    qint64 m_settleMs = kSettleMs;
    bool m_first = true;
    QList<platform::DocumentChange> m_changes;
};

} // namespace qm
