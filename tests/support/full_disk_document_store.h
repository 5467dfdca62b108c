#pragma once
// A document store in front of another that refuses every write while `full` is set, as
// SQLite refuses one on a full disk ("database or disk is full"); reads and listeners
// go through.
//
//   auto disk = std::make_shared<FullDiskDocumentStore>(std::make_shared<SqliteDocumentStore>(folder));
//   platform::Platform::instance().setDocuments(disk);
//   disk->full = true;

#include "support/forwarding_document_store.h"

namespace qm::test {

class FullDiskDocumentStore final : public ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    bool full = false;
    QCoro::Task<void> commitWrites(QList<platform::WriteOperation> writes) override {
        if (full)
            throw platform::DocumentStoreError::diskFull(QStringLiteral("database or disk is full"));
        co_await m_inner->commitWrites(std::move(writes));
    }
    QCoro::Task<void> runTransaction(platform::TransactionFunction fn, platform::TransactionOptions o) override {
        if (full)
            throw platform::DocumentStoreError::diskFull(QStringLiteral("database or disk is full"));
        co_await m_inner->runTransaction(std::move(fn), o);
    }
};

} // namespace qm::test
