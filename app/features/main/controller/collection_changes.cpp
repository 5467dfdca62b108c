#include "features/main/controller/collection_changes.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"

#include <QPointer>

namespace qm {

CollectionChanges::CollectionChanges(QObject *parent) : QObject(parent), m_settle(new Timer(this)) {
    connect(m_settle, &Timer::timeout, this, &CollectionChanges::tell);
}

CollectionChanges::~CollectionChanges() { stop(); }

void CollectionChanges::watch(platform::DocumentStore &store, const platform::Query &query, Changed onChanged,
                              qint64 settleMs) {
    stop();
    m_onChanged = std::move(onChanged);
    m_settleMs = settleMs;
    m_first = true;
    QPointer<CollectionChanges> self(this);
    m_registration = std::make_unique<platform::ListenerRegistration>(store.listen(
        query,
        [self](const platform::QuerySnapshot &snapshot) {
            if (self)
                self->take(snapshot);
        },
        [](const platform::DocumentStoreError &error) {
            // The reader still shows what it read; its next load reads the store again.
            log::debug(QStringLiteral("CollectionChanges"),
                       QStringLiteral("the listener ended: %1").arg(error.message()));
        }));
}

void CollectionChanges::stop() {
    if (m_registration) {
        m_registration->remove();
        m_registration.reset();
    }
    m_settle->stop();
    m_changes.clear();
}

void CollectionChanges::take(const platform::QuerySnapshot &snapshot) {
    if (m_onSnapshot)
        m_onSnapshot(snapshot);
    if (m_first) {
        // What was there already: the reader's own load shows it.
        m_first = false;
        return;
    }
    if (snapshot.docChanges.isEmpty())
        return;
    // A later change of a document stands for the earlier ones.
    for (const platform::DocumentChange &change : snapshot.docChanges) {
        m_changes.removeIf(
            [&](const platform::DocumentChange &earlier) { return earlier.document.path == change.document.path; });
        m_changes.append(change);
    }
    m_settle->start(m_settleMs);
}

void CollectionChanges::tell() {
    const QList<platform::DocumentChange> changes = std::exchange(m_changes, {});
    if (!changes.isEmpty() && m_onChanged)
        m_onChanged(changes);
}

} // namespace qm
