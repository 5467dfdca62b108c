#pragma once
// A document store that hands every operation to another store. Test stores derive
// from it and override only what they change (slow, failing or counting operations).

#include "platform/documents/document_store.h"

#include <memory>

namespace qm::test {

class ForwardingDocumentStore : public platform::DocumentStore {
public:
    explicit ForwardingDocumentStore(std::shared_ptr<platform::DocumentStore> inner) : m_inner(std::move(inner)) {}

    QCoro::Task<platform::DocumentSnapshot> get(platform::DocumentReference d) override { return m_inner->get(d); }
    QCoro::Task<platform::QuerySnapshot> query(platform::Query q) override { return m_inner->query(q); }
    QCoro::Task<qint64> count(platform::Query q) override { return m_inner->count(q); }
    QCoro::Task<void> commitWrites(QList<platform::WriteOperation> writes) override {
        return m_inner->commitWrites(std::move(writes));
    }
    QCoro::Task<void> runTransaction(platform::TransactionFunction fn, platform::TransactionOptions o) override {
        return m_inner->runTransaction(std::move(fn), o);
    }
    platform::ListenerRegistration listen(const platform::DocumentReference &d, platform::DocumentSnapshotCallback n,
                                          platform::SnapshotErrorCallback e) override {
        return m_inner->listen(d, std::move(n), std::move(e));
    }
    platform::ListenerRegistration listen(const platform::Query &q, platform::QuerySnapshotCallback n,
                                          platform::SnapshotErrorCallback e) override {
        return m_inner->listen(q, std::move(n), std::move(e));
    }
    void setCacheSizeBytes(qint64 b) override { m_inner->setCacheSizeBytes(b); }
    qint64 cacheSizeBytes() const override { return m_inner->cacheSizeBytes(); }
    bool persistenceEnabled() const override { return m_inner->persistenceEnabled(); }
    QCoro::Task<void> terminate() override { return m_inner->terminate(); }
    bool isTerminated() const override { return m_inner->isTerminated(); }
    QCoro::Task<void> clearPersistence() override { return m_inner->clearPersistence(); }

protected:
    std::shared_ptr<platform::DocumentStore> m_inner;
};

} // namespace qm::test
