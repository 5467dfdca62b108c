// Long answers kept in pieces, on the embedded store and on the cloud engine (the
// Cloud Firestore emulator, where the build has the cloud store): every commit of a save
// under the engine's limits (500 writes, 10 MiB, 1 MiB a document), the words stored
// once, the answer read back whole, a save cut off between its commits leaving the old
// answer whole, the pieces no slot names any more deleted, and the older stored forms
// still read.

#include "foundation/values.h"
#include "platform/documents/sqlite_document_store.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/conversations/message_pieces.h"
#include "services/agent/profiles/agent_registry.h"
#include "support/forwarding_document_store.h"
#include "support/store_test.h"

#ifdef QM_TEST_CLOUD_ENGINE
#include "platform/documents/firestore/firestore_document_store.h"
#include "support/cloud_emulators.h"
#endif

#include <gtest/gtest.h>

using qm::AgentChatMessage;
using qm::ConversationBlocksAdapter;
using qm::ConversationSite;
namespace pieces = qm::message_pieces;

namespace qm::test {
namespace {

// The cloud engine's measure of a value (its documented storage sizes, UTF-8).
qsizetype engineSize(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().toUtf8().size() + 1;
    case QMetaType::QByteArray:
        return value.toByteArray().size() + 1;
    case QMetaType::QVariantList: {
        qsizetype n = 0;
        for (const QVariant &v : value.toList())
            n += engineSize(v);
        return n;
    }
    case QMetaType::QVariantMap: {
        qsizetype n = 0;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            n += it.key().toUtf8().size() + 1 + engineSize(it.value());
        return n;
    }
    default:
        return 8;
    }
}

// A document's size as the engine counts it: its name, its fields and 32 bytes.
qsizetype engineDocumentSize(const platform::WriteOperation &w) {
    qsizetype name = 16;
    for (const QString &segment : w.document.path().split(QLatin1Char('/')))
        name += segment.toUtf8().size() + 1;
    return name + engineSize(w.data) + 32;
}

struct CommitSeen {
    int writes = 0;
    qsizetype bytes = 0;
    qsizetype largestDocument = 0;
};

CommitSeen measured(const QList<platform::WriteOperation> &writes) {
    CommitSeen seen;
    seen.writes = int(writes.size());
    for (const platform::WriteOperation &w : writes) {
        const qsizetype size = engineDocumentSize(w);
        seen.bytes += size;
        seen.largestDocument = std::max(seen.largestDocument, size);
    }
    return seen;
}

// Counts every commit (batches and transactions) with its writes and size, and can
// fail every commit from the one numbered failAt on (from 1, counted since the last
// arm()): the save cut
// off there, as when the program is killed between two commits.
class CountingStore final : public ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;

    QList<CommitSeen> commits;
    int failAt = 0;

    void arm(int at) {
        commits.clear();
        failAt = at;
    }

    QCoro::Task<void> commitWrites(QList<platform::WriteOperation> writes) override {
        commits.append(measured(writes));
        if (failAt > 0 && commits.size() >= failAt)
            throw platform::DocumentStoreError::unavailable(QStringLiteral("the program stopped here"));
        co_await m_inner->commitWrites(writes);
    }
    QCoro::Task<void> runTransaction(platform::TransactionFunction fn, platform::TransactionOptions o) override {
        auto writes = std::make_shared<QList<platform::WriteOperation>>();
        const platform::TransactionFunction counted = [fn, writes](platform::Transaction &tx) -> QCoro::Task<void> {
            writes->clear();
            Recording recording(tx, *writes);
            co_await fn(recording);
        };
        if (failAt > 0 && commits.size() + 1 >= failAt) {
            commits.append(CommitSeen{});
            throw platform::DocumentStoreError::unavailable(QStringLiteral("the program stopped here"));
        }
        co_await m_inner->runTransaction(counted, o);
        commits.append(measured(*writes));
    }

private:
    class Recording final : public platform::Transaction {
    public:
        Recording(platform::Transaction &inner, QList<platform::WriteOperation> &writes)
            : m_tx(inner), m_writes(writes) {}
        QCoro::Task<platform::DocumentSnapshot> get(platform::DocumentReference d) override { return m_tx.get(d); }
        Transaction &set(const platform::DocumentReference &d, const QVariantMap &data,
                         const platform::SetOptions &o) override {
            m_writes.append({platform::WriteOperation::Kind::Set, d, data, o});
            m_tx.set(d, data, o);
            return *this;
        }
        Transaction &update(const platform::DocumentReference &d, const QVariantMap &f) override {
            m_writes.append({platform::WriteOperation::Kind::Update, d, f, {}});
            m_tx.update(d, f);
            return *this;
        }
        Transaction &remove(const platform::DocumentReference &d) override {
            m_writes.append({platform::WriteOperation::Kind::Delete, d, {}, {}});
            m_tx.remove(d);
            return *this;
        }

    private:
        platform::Transaction &m_tx;
        QList<platform::WriteOperation> &m_writes;
    };
};

enum class Engine { Embedded, Cloud };

class LongAnswerPiecesTest : public StoreTest, public ::testing::WithParamInterface<Engine> {
protected:
    LongAnswerPiecesTest() : StoreTest(QDateTime(QDate(2026, 3, 7), QTime(12, 0), Qt::UTC)) {}

    static void TearDownTestSuite() {
#ifdef QM_TEST_CLOUD_ENGINE
        emulators().reset();
#endif
    }

#ifdef QM_TEST_CLOUD_ENGINE
    static std::unique_ptr<CloudEmulators> &emulators() {
        static std::unique_ptr<CloudEmulators> shared;
        return shared;
    }
#endif

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        platform::Platform::instance().reset();
        AgentRegistry::instance().reset();
        if (GetParam() == Engine::Embedded) {
            engine = std::make_shared<platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("docs")));
        } else {
#ifdef QM_TEST_CLOUD_ENGINE
            if (!emulators())
                emulators() = std::make_unique<CloudEmulators>(CloudEmulators::Options{false, {}});
            if (!emulators()->running()) {
                if (CloudEmulators::required())
                    FAIL() << emulators()->skipReason().toStdString();
                GTEST_SKIP() << emulators()->skipReason().toStdString();
            }
            platform::FirestoreOptions options;
            options.projectId = CloudEmulators::freshProjectId(QStringLiteral("demo-pieces"));
            options.host = emulators()->firestoreHost();
            options.emulator = true;
            options.idToken = [] { return QStringLiteral("owner"); };
            engine = std::make_shared<platform::FirestoreDocumentStore>(options);
#else
            GTEST_SKIP() << "this build has no cloud store";
#endif
        }
        store = std::make_shared<CountingStore>(engine);
        platform::Platform::instance().setDocuments(store);
        site = std::make_shared<ConversationSite>();
        site->documents = store;
        ConversationBlocksAdapter::useSite(site);
        // Real calls on the engine: virtual time stands still while they run.
        awaitOptions.realTimeoutMs = 120000;
    }
    void TearDown() override {
        ConversationBlocksAdapter::useSite(nullptr);
        site.reset();
        store.reset();
        engine.reset();
        StoreTest::TearDown();
    }

    template <class T>
    T go(QCoro::Task<T> task) {
        return runWhileRealWorkGoesOn(std::move(task));
    }

    bool save(const QList<AgentChatMessage> &messages) {
        return go(ConversationBlocksAdapter::saveConversation(kId, std::nullopt, created, messages, std::nullopt,
                                                              QString(), uid));
    }
    // The conversation as a later start of the program reads it (no memory of the save).
    std::optional<AgentChatConversation> loadAfterRestart() {
        auto later = std::make_shared<ConversationSite>();
        later->documents = store;
        ConversationBlocksAdapter::useSite(later);
        auto loaded = go(ConversationBlocksAdapter::loadConversation(kId, uid));
        ConversationBlocksAdapter::useSite(site);
        return loaded;
    }

    QString slotPath(int slot) const {
        return QStringLiteral("users/%1/conversations/%2/messages/%3")
            .arg(uid, kId, ConversationBlocksAdapter::msgId(slot));
    }
    QVariantMap slotData(int slot) { return go(engine->get(platform::DocumentReference(slotPath(slot)))).data; }
    QList<platform::DocumentSnapshot> piecesAt(int slot) {
        return go(engine->query(platform::CollectionReference(slotPath(slot) + QStringLiteral("/pieces")))).documents;
    }

    AgentChatMessage message(const QString &id, const QString &role, const QString &text, int second) const {
        AgentChatMessage m;
        m.id = id;
        m.role = role;
        m.content = text;
        m.timestamp = created.addSecs(second);
        return m;
    }
    QList<AgentChatMessage> talk(const QString &answer) const {
        return {message(QStringLiteral("local-1"), QStringLiteral("user"), QStringLiteral("Tell me everything"), 0),
                message(QStringLiteral("local-2"), QStringLiteral("assistant"), answer, 1)};
    }

    // Every commit seen since the last arm() within the engine's limits.
    void expectCommitsUnderTheLimits() {
        ASSERT_FALSE(store->commits.isEmpty());
        for (qsizetype i = 0; i < store->commits.size(); ++i) {
            const CommitSeen &c = store->commits.at(i);
            EXPECT_LE(c.writes, 500) << "commit " << i;
            EXPECT_LE(c.bytes, 10 * 1024 * 1024) << "commit " << i;
            EXPECT_LE(c.largestDocument, 1024 * 1024) << "commit " << i;
        }
    }

    const QString kId = QStringLiteral("c1");
    QString uid = QStringLiteral("u1");
    QDateTime created{QDateTime(QDate(2026, 3, 7), QTime(11, 0), Qt::UTC)};
    QTemporaryDir dir;
    std::shared_ptr<platform::DocumentStore> engine;
    std::shared_ptr<CountingStore> store;
    std::shared_ptr<ConversationSite> site;
};

// An answer of about `mib` MiB of UTF-8, every character four bytes (outside the
// basic plane) but for a line end now and then; `seed` makes answers of one size
// differ.
QString fourByteAnswer(int mib, int seed = 0) {
    const QString line = QStringLiteral("🙂😀𝄞🚀🌍𝔸𝕭🎵🐙🌟").repeated(12) + QLatin1Char('\n');
    const qsizetype lineBytes = line.toUtf8().size();
    QString text;
    const qsizetype bytes = qsizetype(mib) * 1024 * 1024;
    text.reserve(bytes / 2 + line.size());
    for (qsizetype n = seed, held = 0; held < bytes; ++n, held += lineBytes)
        text += line.mid((n % 10) * 2) + line.left((n % 10) * 2);
    return text;
}

TEST_P(LongAnswerPiecesTest, AnswersOfFourByteCharactersAreSavedInCommitsUnderTheLimitsAndReadBackWhole) {
    for (const int mib : {5, 12}) {
        SCOPED_TRACE(mib);
        const QString answer = fourByteAnswer(mib, mib);
        const qsizetype utf8 = answer.toUtf8().size();
        ASSERT_GE(utf8, qsizetype(mib) * 1024 * 1024);
        store->arm(0);
        ASSERT_TRUE(save(talk(answer)));
        expectCommitsUnderTheLimits();
        // More than one commit for the pieces: one commit could not take them.
        EXPECT_GE(store->commits.size(), 2);

        // The words are stored once: the pieces hold about the answer's size, not twice it.
        const QVariantMap slot = slotData(1);
        const QList<platform::DocumentSnapshot> stored = piecesAt(1);
        ASSERT_EQ(stored.size(), slot.value("pieces").toLongLong());
        qsizetype held = 0;
        for (const platform::DocumentSnapshot &p : stored) {
            EXPECT_EQ(p.data.value("piecesOf"), slot.value("piecesOf"));
            held += p.data.value("part").toString().toUtf8().size();
        }
        EXPECT_GE(held, utf8);
        EXPECT_LT(held, utf8 + 64 * 1024);

        const auto loaded = loadAfterRestart();
        ASSERT_TRUE(loaded);
        ASSERT_EQ(loaded->messages.size(), 2);
        EXPECT_EQ(loaded->messages.at(1).content.size(), answer.size());
        EXPECT_TRUE(loaded->messages.at(1).content == answer);
    }
    // Saved again shorter: one document, and the long copy's pieces are gone.
    ASSERT_TRUE(save(talk(QStringLiteral("Short now."))));
    EXPECT_FALSE(slotData(1).contains("pieces"));
    EXPECT_TRUE(piecesAt(1).isEmpty());
    const auto loaded = loadAfterRestart();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->messages.at(1).content, "Short now.");
}

TEST_P(LongAnswerPiecesTest, ASaveCutOffBetweenItsCommitsLeavesTheOldAnswerWhole) {
    const QString first = fourByteAnswer(3, 1);
    const QString second = fourByteAnswer(3, 2);
    ASSERT_NE(first, second);
    ASSERT_TRUE(save(talk(first)));
    const QString firstGeneration = slotData(1).value("piecesOf").toString();

    // The new answer's second commit never happens: its first pieces are written,
    // the slot still names the old ones.
    store->arm(2);
    EXPECT_ANY_THROW(save(talk(second)));
    store->arm(0);
    EXPECT_EQ(slotData(1).value("piecesOf").toString(), firstGeneration);
    auto loaded = loadAfterRestart();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->messages.at(1).content == first);

    // Saved again whole: the new answer, and only its pieces are left.
    ASSERT_TRUE(save(talk(second)));
    const QVariantMap slot = slotData(1);
    EXPECT_NE(slot.value("piecesOf").toString(), firstGeneration);
    const QList<platform::DocumentSnapshot> stored = piecesAt(1);
    EXPECT_EQ(stored.size(), slot.value("pieces").toLongLong());
    for (const platform::DocumentSnapshot &p : stored)
        EXPECT_EQ(p.data.value("piecesOf"), slot.value("piecesOf")) << p.id.toStdString();
    loaded = loadAfterRestart();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->messages.at(1).content == second);
}

TEST_P(LongAnswerPiecesTest, ARewoundSlotsPiecesAreDeleted) {
    const QString longAnswer = fourByteAnswer(2, 3);
    QList<AgentChatMessage> conv = talk(longAnswer);
    conv.append(message(QStringLiteral("local-3"), QStringLiteral("user"), QStringLiteral("And more"), 2));
    conv.append(message(QStringLiteral("local-4"), QStringLiteral("assistant"), fourByteAnswer(2, 4), 3));
    ASSERT_TRUE(save(conv));
    ASSERT_FALSE(piecesAt(1).isEmpty());
    ASSERT_FALSE(piecesAt(3).isEmpty());

    // The talk taken back to the first answer, answered again shortly.
    const auto loaded = go(ConversationBlocksAdapter::loadConversation(kId, uid));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->messages.size(), 4);
    ConversationBlocksAdapter::takeBack(kId, loaded->messages.mid(1));
    QList<AgentChatMessage> again = loaded->messages.mid(0, 1);
    again.append(message(QStringLiteral("local-5"), QStringLiteral("assistant"), QStringLiteral("In short: yes."), 5));
    ASSERT_TRUE(save(again));
    EXPECT_FALSE(slotData(3).contains("role"));
    EXPECT_TRUE(piecesAt(1).isEmpty());
    EXPECT_TRUE(piecesAt(3).isEmpty());
    const auto after = loadAfterRestart();
    ASSERT_TRUE(after);
    ASSERT_EQ(after->messages.size(), 2);
    EXPECT_EQ(after->messages.at(1).content, "In short: yes.");
}

TEST_P(LongAnswerPiecesTest, TheOlderFormsAreStillRead) {
    // The form of before: the text and blocks as one JSON text in parts of 192 Ki
    // characters, pieces "p000001"…, the slot holding the start of the words.
    const QString answer = QStringLiteral("Older words, señal 🙂.\n").repeated(40000);
    const QVariantList blocks{QVariantMap{{"type", "text"}, {"text", answer}}};
    const QString json = QString::fromUtf8(json::encode(QVariantMap{{"text", answer}, {"blocks", blocks}}));
    auto batch = engine->batch();
    qint64 count = 0;
    for (qsizetype from = 0; from < json.size(); from += 192 * 1024) {
        ++count;
        batch.set(platform::DocumentReference(slotPath(1) +
                                              QStringLiteral("/pieces/p%1").arg(count, 6, 10, QLatin1Char('0'))),
                  {{"piecesOf", "w-old"}, {"part", json.mid(from, 192 * 1024)}});
    }
    const QString head = answer.left(64 * 1024);
    batch.set(platform::DocumentReference(slotPath(0)), {{"id", ConversationBlocksAdapter::msgId(0)},
                                                         {"role", "user"},
                                                         {"text", "Tell me"},
                                                         {"clientId", "q"},
                                                         {"createdAt", created}});
    batch.set(platform::DocumentReference(slotPath(1)),
              {{"id", ConversationBlocksAdapter::msgId(1)},
               {"role", "assistant"},
               {"text", head},
               {"blocks", QVariantList{QVariantMap{{"type", "text"}, {"text", head}}}},
               {"clientId", "r"},
               {"createdAt", created.addSecs(1)},
               {"pieces", count},
               {"piecesOf", "w-old"},
               {"textSize", qint64(answer.size())},
               {"textDigest", pieces::digest(answer)},
               {"blockCount", qint64(1)}});
    batch.set(
        platform::DocumentReference(QStringLiteral("users/%1/conversations/%2").arg(uid, kId)),
        {{"id", kId}, {"title", "Old"}, {"messageCount", qint64(2)}, {"updatedAt", created}, {"createdAt", created}});
    go(batch.commit());
    auto loaded = loadAfterRestart();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->messages.size(), 2);
    EXPECT_TRUE(loaded->messages.at(1).content == answer);

    // And the single document, as short messages always were.
    go(engine->set(platform::DocumentReference(slotPath(1)),
                   {{"id", ConversationBlocksAdapter::msgId(1)},
                    {"role", "assistant"},
                    {"text", "One document."},
                    {"blocks", QVariantList{QVariantMap{{"type", "text"}, {"text", "One document."}}}},
                    {"clientId", "r"},
                    {"createdAt", created.addSecs(1)}}));
    loaded = loadAfterRestart();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->messages.at(1).content, "One document.");
}

std::string engineName(const ::testing::TestParamInfo<Engine> &info) {
    return info.param == Engine::Embedded ? "Embedded" : "Cloud";
}

INSTANTIATE_TEST_SUITE_P(Engines, LongAnswerPiecesTest, ::testing::Values(Engine::Embedded, Engine::Cloud), engineName);

} // namespace
} // namespace qm::test
