// The store's file sealed at rest: no document's text is readable in it, queries
// still filter and order, rows written before in the plain form still read and are
// sealed once the key is had (or, when the file is busy then, when next written), a changed row is an error that leaves
// the row as it was, and a key that cannot be had stops reads and writes rather than writing plain.
#include "store_fixture.h"

#include "platform/kv/sealed_value.h"
#include "support/memory_secure_store.h"
#include "support/plain_text_scan.h"

#include <QSqlDatabase>
#include <QSqlQuery>

using namespace qm::platform;
using qm::test::DocumentStoreTest;
using qm::test::MemorySecureStore;

namespace {

const QString kWords = QStringLiteral("my sister's wedding made me anxious");

class SealedStoreTest : public DocumentStoreTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        secure = std::make_shared<MemorySecureStore>();
        store = openSealed();
    }

    std::unique_ptr<SqliteDocumentStore> openSealed() {
        std::shared_ptr<MemorySecureStore> keys = secure;
        return std::make_unique<SqliteDocumentStore>(folder(), nullptr, [keys]() {
            return sealing::loadOrCreateKey(*keys, QStringLiteral("qm_documents_key_v1"));
        });
    }

    // The raw bytes of a row's data column, read past the store.
    QByteArray rawRow(const QString &path) {
        QByteArray out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(store->databasePath());
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT data FROM documents WHERE path = ?"));
            q.bindValue(0, path);
            if (q.exec() && q.next())
                out = q.value(0).toByteArray();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
        return out;
    }
    void writeRawRow(const QString &path, const QByteArray &data) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(store->databasePath());
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            q.prepare(QStringLiteral("UPDATE documents SET data = ? WHERE path = ?"));
            q.bindValue(0, data);
            q.bindValue(1, path);
            ASSERT_TRUE(q.exec());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    }

    QVariantMap dayWith(const QString &entryText, qint64 score) {
        QVariantMap entry{{"id", "e1"}, {"entry", entryText}, {"keywords", QVariantList{"wedding", entryText}}};
        return {{"entries", QVariantList{entry}}, {"score", QVariant::fromValue<qint64>(score)}, {"title", entryText}};
    }

    std::shared_ptr<MemorySecureStore> secure;
};

} // namespace

TEST_F(SealedStoreTest, NoDocumentTextIsInTheFileAndQueriesStillFilterAndOrder) {
    const QString days = QStringLiteral("users/u1/journal_entries");
    run(store->set(DocumentReference(days + "/2026-03-07"), dayWith(kWords, 3)));
    run(store->set(DocumentReference(days + "/2026-03-08"), dayWith(QStringLiteral("a quiet walk"), 7)));
    run(store->set(DocumentReference(days + "/2026-03-09"), dayWith(QStringLiteral("rain all day"), 5)));

    EXPECT_EQ(qm::test::plainTextFound(dir.path(), kWords), QStringList());
    EXPECT_EQ(qm::test::plainTextFound(dir.path(), QStringLiteral("a quiet walk")), QStringList());
    EXPECT_TRUE(rawRow(days + "/2026-03-07").startsWith(SqliteDocumentStore::sealedRowMagic()));

    const auto snap = run(store->query(DocumentStore::collection(days).where("score", ">=", 5).orderBy("score", true)));
    EXPECT_EQ(ids(snap), (QStringList{"2026-03-08", "2026-03-09"}));
    EXPECT_EQ(run(store->count(DocumentStore::collection(days).where("title", "==", kWords))), 1);
    ASSERT_EQ(secure->values.size(), 1) << "one key, made on first use";

    // Started again: a new store on the same file and the same secure store.
    store.reset();
    store = openSealed();
    EXPECT_EQ(dataOf(days + "/2026-03-07").value("title").toString(), kWords);
    EXPECT_EQ(dataOf(days + "/2026-03-07").value("entries").toList().first().toMap().value("entry"), kWords);
}

TEST_F(SealedStoreTest, PlainRowsOfBeforeStillReadAndAreSealedOnceTheKeyIsHad) {
    const QString path = QStringLiteral("users/u1/journal_entries/2026-03-07");
    const QString untouched = QStringLiteral("users/u1/journal_entries/2026-03-01");
    store.reset();
    {
        SqliteDocumentStore plain(folder());
        run(plain.set(DocumentReference(path), dayWith(kWords, 3)));
        run(plain.set(DocumentReference(untouched), dayWith(QStringLiteral("an old quiet day"), 2)));
    }
    EXPECT_FALSE(qm::test::plainTextFound(dir.path(), kWords).isEmpty()) << "the scan sees a plain row";

    store = openSealed();
    EXPECT_EQ(dataOf(path).value("title").toString(), kWords);
    EXPECT_TRUE(rawRow(path).startsWith(SqliteDocumentStore::sealedRowMagic()));
    EXPECT_TRUE(rawRow(untouched).startsWith(SqliteDocumentStore::sealedRowMagic()));
    EXPECT_EQ(qm::test::plainTextFound(dir.path(), kWords), QStringList());
    EXPECT_EQ(qm::test::plainTextFound(dir.path(), QStringLiteral("an old quiet day")), QStringList());
    EXPECT_EQ(dataOf(untouched).value("title").toString(), QStringLiteral("an old quiet day"));
}

TEST_F(SealedStoreTest, APlainRowLeftByABusyFileIsSealedWhenWrittenAgain) {
    const QString path = QStringLiteral("users/u1/journal_entries/2026-03-07");
    store.reset();
    {
        SqliteDocumentStore plain(folder());
        run(plain.set(DocumentReference(path), dayWith(kWords, 3)));
    }
    {
        // Another program holds the file's write lock while the store first reads.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        db.setDatabaseName(folder() + QLatin1Char('/') + SqliteDocumentStore::databaseFileName());
        ASSERT_TRUE(db.open());
        QSqlQuery hold(db);
        ASSERT_TRUE(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
        store = openSealed();
        EXPECT_EQ(dataOf(path).value("title").toString(), kWords);
        ASSERT_TRUE(hold.exec(QStringLiteral("ROLLBACK")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    EXPECT_FALSE(rawRow(path).startsWith(SqliteDocumentStore::sealedRowMagic())) << "left for its next write";

    run(store->update(DocumentReference(path), {{"score", 4}}));
    EXPECT_TRUE(rawRow(path).startsWith(SqliteDocumentStore::sealedRowMagic()));
    EXPECT_EQ(dataOf(path).value("title").toString(), kWords);
    EXPECT_EQ(dataOf(path).value("score").toInt(), 4);
}

TEST_F(SealedStoreTest, AChangedRowIsAnErrorAndStaysAsItWas) {
    const QString path = QStringLiteral("users/u1/journal_entries/2026-03-07");
    const QString other = QStringLiteral("users/u1/journal_entries/2026-03-08");
    run(store->set(DocumentReference(path), dayWith(kWords, 3)));
    run(store->set(DocumentReference(other), dayWith(QStringLiteral("another day"), 1)));
    store.reset();

    struct Case {
        const char *name;
        std::function<QByteArray(const QByteArray &sealed, const QByteArray &otherRow)> change;
    };
    const std::vector<Case> cases = {
        {"one byte of the text flipped",
         [](const QByteArray &s, const QByteArray &) {
             QByteArray b = s;
             b[b.size() / 2] = static_cast<char>(b[b.size() / 2] ^ 0x01);
             return b;
         }},
        {"cut short", [](const QByteArray &s, const QByteArray &) { return s.left(s.size() - 3); }},
        {"another document's row copied over it", [](const QByteArray &, const QByteArray &o) { return o; }},
    };
    const QByteArray sealed = [&] {
        store = openSealed();
        return rawRow(path);
    }();
    const QByteArray otherRow = rawRow(other);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray changed = c.change(sealed, otherRow);
        writeRawRow(path, changed);
        store.reset();
        store = openSealed();
        EXPECT_EQ(codeOf(store->get(DocumentReference(path))), "internal");
        EXPECT_EQ(codeOf(store->update(DocumentReference(path), {{"score", 9}})), "internal");
        EXPECT_EQ(rawRow(path), changed) << "the row is kept";
    }
    writeRawRow(path, sealed);
    store.reset();
    store = openSealed();
    EXPECT_EQ(dataOf(path).value("title").toString(), kWords);
}

TEST_F(SealedStoreTest, WithoutItsKeyTheStoreNeitherReadsNorWritesAndListenersHearWhy) {
    const QString path = QStringLiteral("users/u1/journal_entries/2026-03-07");
    run(store->set(DocumentReference(path), dayWith(kWords, 3)));
    const QByteArray before = rawRow(path);
    store.reset();
    secure->broken = true;
    store = openSealed();

    EXPECT_EQ(codeOf(store->get(DocumentReference(path))), "unavailable");
    EXPECT_EQ(codeOf(store->set(DocumentReference("users/u1/journal_entries/2026-03-09"), dayWith(kWords, 1))),
              "unavailable");
    QStringList errors;
    auto reg = store->listen(
        DocumentReference(path), [](const DocumentSnapshot &) { ADD_FAILURE() << "no snapshot without the key"; },
        [&](const DocumentStoreError &e) { errors << e.code(); });
    clock.runDue();
    run(qm::delay(1));
    EXPECT_EQ(errors, QStringList{"unavailable"});
    EXPECT_EQ(rawRow(path), before);

    // The keyring is back: the same store asks again and reads.
    secure->broken = false;
    EXPECT_EQ(dataOf(path).value("title").toString(), kWords);
    QList<DocumentSnapshot> seen;
    auto again = store->listen(DocumentReference(path), [&](const DocumentSnapshot &s) { seen << s; });
    clock.runDue();
    run(qm::delay(1));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.first().data.value("title").toString(), kWords);
}

TEST_F(SealedStoreTest, BigWritesAreSealedOffTheStoresThreadAndLandInTheOrderAsked) {
    // Big enough to be encoded and sealed on a worker.
    const QString big = QString(400 * 1024, QLatin1Char('w')) + kWords;
    const auto doc = DocumentStore::doc("users/u1/notes/big");
    // Asked for one after another without waiting: each lands in its turn.
    auto first = store->set(doc, {{"text", big}, {"n", qm::test::i64(1)}});
    auto small = store->update(doc, {{"n", qm::test::i64(2)}});
    auto second = store->set(doc, {{"text", big + "!"}, {"at", FieldValue::serverTimestamp()}});
    auto other = store->set(DocumentStore::doc("users/u1/notes/small"), {{"text", "a few words"}});
    run(std::move(first));
    run(std::move(small));
    run(std::move(second));
    run(std::move(other));
    const QVariantMap data = dataOf("users/u1/notes/big");
    EXPECT_EQ(data.value("text").toString(), big + "!");
    EXPECT_FALSE(data.contains("n"));
    EXPECT_TRUE(data.value("at").toDateTime().isValid());
    EXPECT_EQ(dataOf("users/u1/notes/small").value("text").toString(), "a few words");
    const QByteArray raw = rawRow("users/u1/notes/big");
    EXPECT_TRUE(raw.startsWith(SqliteDocumentStore::sealedRowMagic()));
    EXPECT_FALSE(raw.contains(kWords.toUtf8()));

    // A batch of big documents and small changes to them in one commit.
    auto batch = store->batch();
    batch.set(DocumentStore::doc("users/u1/notes/b1"), {{"text", big}});
    batch.set(DocumentStore::doc("users/u1/notes/b2"), {{"text", big}});
    batch.update(DocumentStore::doc("users/u1/notes/b2"), {{"seen", true}});
    run(batch.commit());
    EXPECT_EQ(dataOf("users/u1/notes/b1").value("text").toString(), big);
    EXPECT_TRUE(dataOf("users/u1/notes/b2").value("seen").toBool());
    EXPECT_EQ(dataOf("users/u1/notes/b2").value("text").toString(), big);
    // Another opening of the file reads them.
    auto again = openSealed();
    EXPECT_EQ(run(again->get(DocumentStore::doc("users/u1/notes/b1"))).data.value("text").toString(), big);
}
