#pragma once
// Test support for the conversation store: two "devices" (two embedded stores on one
// file, each with its own slot memory), a store wrapper that makes each operation
// take virtual time (so saves of two devices interleave) or fails transactions, and
// small builders of chat messages.

#include "foundation/clock.h"
#include "models/agent/agent_chat_models.h"
#include "platform/documents/document_store.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/platform.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/profiles/agent_registry.h"
#include "support/await.h"
#include "support/forwarding_document_store.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

#include <memory>

namespace qm::test {

// Each operation of the wrapped store first waits delayMs of process time;
// transactions can be made to fail.
class SlowStore final : public ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;

    qint64 delayMs = 0;
    bool failTransactions = false;
    bool failCommits = false;
    int transactions = 0;
    int commits = 0;
    int queries = 0;

    QCoro::Task<platform::DocumentSnapshot> get(platform::DocumentReference d) override {
        co_await pause();
        co_return co_await m_inner->get(d);
    }
    QCoro::Task<platform::QuerySnapshot> query(platform::Query q) override {
        ++queries;
        co_await pause();
        co_return co_await m_inner->query(q);
    }
    QCoro::Task<qint64> count(platform::Query q) override {
        co_await pause();
        co_return co_await m_inner->count(q);
    }
    QCoro::Task<void> commitWrites(QList<platform::WriteOperation> writes) override {
        co_await pause();
        ++commits;
        if (failCommits)
            throw platform::DocumentStoreError::unavailable(QString::fromUtf8("writes are down"));
        co_await m_inner->commitWrites(writes);
    }
    QCoro::Task<void> runTransaction(platform::TransactionFunction fn, platform::TransactionOptions o) override {
        ++transactions;
        if (failTransactions)
            throw platform::DocumentStoreError::unavailable(QString::fromUtf8("transactions are down"));
        const qint64 wait = delayMs;
        const platform::TransactionFunction slowed = [fn, wait](platform::Transaction &tx) -> QCoro::Task<void> {
            SlowTransaction slow(tx, wait);
            co_await fn(slow);
        };
        co_await m_inner->runTransaction(slowed, o);
    }

private:
    class SlowTransaction final : public platform::Transaction {
    public:
        SlowTransaction(platform::Transaction &inner, qint64 wait) : m_tx(inner), m_wait(wait) {}
        QCoro::Task<platform::DocumentSnapshot> get(platform::DocumentReference d) override {
            if (m_wait > 0)
                co_await qm::delay(m_wait);
            co_return co_await m_tx.get(d);
        }
        Transaction &set(const platform::DocumentReference &d, const QVariantMap &data,
                         const platform::SetOptions &o) override {
            m_tx.set(d, data, o);
            return *this;
        }
        Transaction &update(const platform::DocumentReference &d, const QVariantMap &f) override {
            m_tx.update(d, f);
            return *this;
        }
        Transaction &remove(const platform::DocumentReference &d) override {
            m_tx.remove(d);
            return *this;
        }

    private:
        platform::Transaction &m_tx;
        qint64 m_wait;
    };

    QCoro::Task<void> pause() {
        if (delayMs > 0)
            co_await qm::delay(delayMs);
    }
};

// One device: its own store connection on the shared file and its own slot memory.
struct Device {
    std::shared_ptr<platform::SqliteDocumentStore> sqlite;
    std::shared_ptr<SlowStore> store;
    std::shared_ptr<ConversationSite> site;
};

class ConversationStoreTest : public StoreTest {
protected:
    ConversationStoreTest() : StoreTest(QDateTime(QDate(2026, 3, 7), QTime(12, 0), Qt::UTC)) {}

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        platform::Platform::instance().reset();
        a = makeDevice();
        b = makeDevice();
        platform::Platform::instance().setDocuments(a.store);
        use(a);
        AgentRegistry::instance().reset();
    }
    void TearDown() override {
        ConversationBlocksAdapter::useSite(nullptr);
        StoreTest::TearDown();
    }

    Device makeDevice() {
        Device d;
        d.sqlite = std::make_shared<platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("docs")));
        d.store = std::make_shared<SlowStore>(d.sqlite);
        d.site = std::make_shared<ConversationSite>();
        d.site->documents = d.store;
        return d;
    }
    void use(const Device &d) { ConversationBlocksAdapter::useSite(d.site); }

    platform::DocumentSnapshot read(const QString &path) {
        return run(a.sqlite->get(platform::DocumentReference(path)));
    }
    QVariantMap data(const QString &path) { return read(path).data; }
    void put(const QString &path, const QVariantMap &fields) {
        run(a.sqlite->set(platform::DocumentReference(path), fields));
    }
    QString convPath(const QString &id) const { return QStringLiteral("users/%1/conversations/%2").arg(uid, id); }
    QString slotPath(const QString &id, int slot) const {
        return convPath(id) + QStringLiteral("/messages/") + ConversationBlocksAdapter::msgId(slot);
    }
    QList<platform::DocumentSnapshot> storedSlots(const QString &id) {
        return run(a.sqlite->query(platform::CollectionReference(convPath(id) + QStringLiteral("/messages"))))
            .documents;
    }

    // Saves on the device's site.
    bool save(const Device &d, const QString &id, const QList<AgentChatMessage> &messages, const QString &title = {}) {
        use(d);
        return run(
            ConversationBlocksAdapter::saveConversation(id, std::nullopt, created, messages, std::nullopt, title, uid));
    }

    AgentChatMessage user(const QString &id, const QString &text, int second = 0) const {
        AgentChatMessage m;
        m.id = id;
        m.role = QStringLiteral("user");
        m.content = text;
        m.timestamp = created.addSecs(second);
        return m;
    }
    AgentChatMessage reply(const QString &id, const QString &text, int second = 0) const {
        AgentChatMessage m = user(id, text, second);
        m.role = QStringLiteral("assistant");
        return m;
    }

    QDateTime created{QDateTime(QDate(2026, 3, 7), QTime(11, 0), Qt::UTC)};
    QString uid = QStringLiteral("u1");
    Device a;
    Device b;
};

} // namespace qm::test
