// A document file that goes bad under a store that has it open: the damage is told
// once, the file is left where it is and marked for the next start, and what the store
// read before still reads. Also the start check that reads only what is quick for a big
// file, and reads every page once damage was found. A write that fails on the damaged
// file is kept beside it, sealed as the rows are, and named where the damage is told.

#include "store_fixture.h"

#include "platform/documents/unsaved_writes.h"
#include "platform/kv/sealed_value.h"
#include "platform/report/data_report.h"
#include "support/memory_secure_store.h"

#include <QDir>
#include <QFile>

using qm::platform::DamagedFile;
using qm::platform::DataReport;
using qm::platform::DocumentStore;
using qm::platform::SqliteDocumentStore;
using qm::test::i64;

namespace {

class DamagedWhileOpenTest : public qm::test::DocumentStoreTest {
protected:
    void SetUp() override {
        DataReport::instance().clear();
        DocumentStoreTest::SetUp();
    }
    void TearDown() override {
        store.reset();
        DataReport::instance().clear();
        DocumentStoreTest::TearDown();
    }

    QString dbPath() const { return folder() + "/" + SqliteDocumentStore::databaseFileName(); }

    QByteArray bytesOf(const QString &path) const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A profile, a short journal and many notes; the store is closed after, so that
    // everything is in the database file itself.
    void populate() {
        run(store->set(DocumentStore::doc("users/u1"), {{"name", "Ann"}}));
        for (int i = 0; i < 5; ++i)
            run(store->set(DocumentStore::doc(QStringLiteral("users/u1/journal/j%1").arg(i)),
                           {{"text", QStringLiteral("entry %1").arg(i)}, {"n", i64(i)}}));
        QList<qm::platform::WriteOperation> notes;
        for (int i = 0; i < 400; ++i)
            notes.append({qm::platform::WriteOperation::Kind::Set,
                          DocumentStore::doc(QStringLiteral("users/u1/notes/n%1").arg(i)),
                          {{"text", QString(1500, QLatin1Char('a' + i % 26))}},
                          {}});
        run(store->commitWrites(notes));
        store.reset();
        ASSERT_FALSE(QFile::exists(dbPath() + "-wal") && QFileInfo(dbPath() + "-wal").size() > 0);
    }

    // Every page after the first few turned over, as a failing disk would leave them.
    void garbleAfterFirstPages(int keptPages) {
        QFile f(dbPath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        ASSERT_GT(bytes.size(), keptPages * 4096 * 2);
        for (qsizetype i = keptPages * 4096; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(bytes[i] ^ 0xA5);
        f.seek(0);
        f.write(bytes);
    }

    qm::platform::Query notesQuery() { return DocumentStore::collection("users/u1/notes"); }
    qm::platform::Query journalQuery() { return DocumentStore::collection("users/u1/journal"); }
};

} // namespace

TEST_F(DamagedWhileOpenTest, DamageFoundByAReadIsToldOnceTheFileKeptAndWhatWasReadStillReads) {
    populate();
    store = openAnother();
    EXPECT_EQ(dataOf("users/u1").value("name").toString(), "Ann");
    EXPECT_EQ(run(store->query(journalQuery())).documents.size(), 5);
    EXPECT_TRUE(DataReport::instance().files().isEmpty());

    garbleAfterFirstPages(6);
    const QByteArray damaged = bytesOf(dbPath());

    // The notes were never read: their pages are damaged, and that is said, not taken
    // for an empty collection.
    EXPECT_EQ(codeOf(store->query(notesQuery())), "data-loss");
    QList<DamagedFile> told = DataReport::instance().files();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].kind, DataReport::kDocuments);
    EXPECT_EQ(told[0].file, dbPath());
    EXPECT_EQ(told[0].keptAt, dbPath());
    EXPECT_FALSE(told[0].essential); // told in the window, not a stop
    EXPECT_TRUE(told[0].damage.contains("while Quillmere was running")) << told[0].damage.toStdString();
    EXPECT_TRUE(told[0].damage.contains("malformed")) << told[0].damage.toStdString();
    EXPECT_EQ(DataReport::instance().takeUntold().size(), 1);

    // What was read before still reads.
    EXPECT_EQ(dataOf("users/u1").value("name").toString(), "Ann");
    const auto journal = run(store->query(journalQuery()));
    ASSERT_EQ(journal.documents.size(), 5);
    EXPECT_EQ(journal.documents[2].data.value("text").toString(), "entry 2");

    // More failures tell nothing more.
    EXPECT_EQ(codeOf(store->query(notesQuery())), "data-loss");
    EXPECT_EQ(codeOf(store->get(DocumentStore::doc("users/u1/notes/n399"))), "data-loss");
    EXPECT_EQ(DataReport::instance().files().size(), 1);
    EXPECT_TRUE(DataReport::instance().takeUntold().isEmpty());

    // The file is where it was, as it was; the next start reads all of it.
    store.reset();
    EXPECT_EQ(bytesOf(dbPath()), damaged);
    EXPECT_TRUE(QFile::exists(SqliteDocumentStore::damageMarkPath(dbPath())));
    const auto atStart = SqliteDocumentStore::checkFile(folder(), SqliteDocumentStore::CheckDepth::start, 0);
    EXPECT_TRUE(atStart.fullCheck);
    EXPECT_TRUE(atStart.damage.contains("is damaged")) << atStart.damage.toStdString();
}

TEST_F(DamagedWhileOpenTest, AWriteToADamagedFileFailsClearlyAndIsTold) {
    populate();
    store = openAnother();
    EXPECT_EQ(dataOf("users/u1").value("name").toString(), "Ann");
    garbleAfterFirstPages(6);
    // Updating a note means reading it first, from a damaged page.
    EXPECT_EQ(codeOf(store->update(DocumentStore::doc("users/u1/notes/n123"), {{"text", "new words"}})), "data-loss");
    ASSERT_EQ(DataReport::instance().files().size(), 1);
    EXPECT_EQ(DataReport::instance().files()[0].file, dbPath());
    EXPECT_TRUE(QFile::exists(dbPath()));
}

TEST_F(DamagedWhileOpenTest, TheStartCheckOfABigFileReadsWhatIsQuickAndTheFullCheckFindsTheRest) {
    populate();
    garbleAfterFirstPages(6);
    // Quick at any size: the head, the length and the schema are sound.
    const auto atStart = SqliteDocumentStore::checkFile(folder(), SqliteDocumentStore::CheckDepth::start, 0);
    EXPECT_TRUE(atStart.exists);
    EXPECT_FALSE(atStart.fullCheck);
    EXPECT_EQ(atStart.damage, QString());
    // A small file is read whole at start.
    const auto small = SqliteDocumentStore::checkFile(folder(), SqliteDocumentStore::CheckDepth::start);
    EXPECT_TRUE(small.fullCheck);
    EXPECT_TRUE(small.damage.contains("is damaged")) << small.damage.toStdString();
    const auto full = SqliteDocumentStore::checkFile(folder(), SqliteDocumentStore::CheckDepth::full);
    EXPECT_TRUE(full.damage.contains("is damaged"));

    // The full check after start tells it and marks the file: the next start stops.
    SqliteDocumentStore::reportDamageWhileOpen(full.path, full.damage);
    ASSERT_EQ(DataReport::instance().files().size(), 1);
    EXPECT_FALSE(DataReport::instance().files()[0].essential);
    const auto nextStart = SqliteDocumentStore::checkFile(folder(), SqliteDocumentStore::CheckDepth::start, 0);
    EXPECT_TRUE(nextStart.fullCheck);
    EXPECT_FALSE(nextStart.damage.isEmpty());
}

TEST_F(DamagedWhileOpenTest, AFullCheckThatFindsTheFileSoundRemovesTheMark) {
    populate();
    const QString mark = SqliteDocumentStore::damageMarkPath(dbPath());
    SqliteDocumentStore::markDamaged(dbPath(), "database disk image is malformed");
    ASSERT_TRUE(QFile::exists(mark));
    const auto check = SqliteDocumentStore::checkFile(folder(), SqliteDocumentStore::CheckDepth::start, 0);
    EXPECT_TRUE(check.fullCheck);
    EXPECT_EQ(check.damage, QString());
    EXPECT_FALSE(QFile::exists(mark));
    EXPECT_FALSE(SqliteDocumentStore::checkFile(folder(), SqliteDocumentStore::CheckDepth::start, 0).fullCheck);
}

TEST_F(DamagedWhileOpenTest, AWriteThatFailsOnTheDamagedFileIsKeptBesideItSealedAndNamedWhereTheDamageIsTold) {
    // The rows and what is kept of the failed write are sealed under the same key.
    auto secure = std::make_shared<qm::test::MemorySecureStore>();
    const auto openSealed = [this, secure] {
        return std::make_unique<SqliteDocumentStore>(folder(), nullptr, [secure]() {
            return qm::platform::sealing::loadOrCreateKey(*secure, QStringLiteral("qm_documents_key_v1"));
        });
    };
    store = openSealed();
    populate();
    store = openSealed();
    EXPECT_EQ(dataOf("users/u1").value("name").toString(), "Ann");
    // A write by another opening of the file: this store reads its pages from the file
    // again, and so meets the damage.
    {
        auto other = openSealed();
        run(other->set(DocumentStore::doc("users/u1/state/seen"), {{"n", i64(1)}}));
    }
    garbleAfterFirstPages(6);

    const QString words = QStringLiteral("what I wrote about the lake this morning");
    EXPECT_EQ(codeOf(store->update(DocumentStore::doc("users/u1/notes/n123"), {{"text", words}})), "data-loss");
    EXPECT_EQ(codeOf(store->set(DocumentStore::doc("users/u1/notes/n200"), {{"text", "second"}},
                                qm::platform::SetOptions::mergeAll())),
              "data-loss");

    const QString unsavedPath = SqliteDocumentStore::unsavedWritesPath(dbPath());
    ASSERT_TRUE(QFile::exists(unsavedPath));
    EXPECT_EQ(QFileInfo(unsavedPath).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_FALSE(bytesOf(unsavedPath).contains(words.toUtf8())) << "kept in clear";
    EXPECT_FALSE(bytesOf(unsavedPath).contains(QByteArrayLiteral("users/u1/notes")));

    // Read back with the store's key: both writes, in order, as they were asked for.
    const QByteArray key = run(qm::platform::sealing::loadOrCreateKey(*secure, QStringLiteral("qm_documents_key_v1")));
    QString failure;
    const auto kept = qm::platform::unsaved::read(unsavedPath, key, &failure);
    ASSERT_TRUE(kept.has_value()) << failure.toStdString();
    ASSERT_EQ(kept->size(), 2);
    ASSERT_EQ((*kept)[0].writes.size(), 1);
    EXPECT_EQ((*kept)[0].writes[0].kind, qm::platform::WriteOperation::Kind::Update);
    EXPECT_EQ((*kept)[0].writes[0].document.path(), "users/u1/notes/n123");
    EXPECT_EQ((*kept)[0].writes[0].data.value("text").toString(), words);
    EXPECT_TRUE((*kept)[1].writes[0].options.merge);
    EXPECT_EQ((*kept)[1].writes[0].data.value("text").toString(), "second");
    // Without the key nothing of it opens.
    EXPECT_FALSE(qm::platform::unsaved::read(unsavedPath, QByteArray(32, '\0')).has_value());

    // Told in the window, naming the file that keeps them.
    const QList<DamagedFile> told = DataReport::instance().files();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].unsavedAt, unsavedPath);
    EXPECT_TRUE(told[0].outcome.contains(unsavedPath)) << told[0].outcome.toStdString();

    // The next start stops at the screen, which names it, and starting over moves it
    // aside with the damaged file.
    store.reset();
    EXPECT_TRUE(QFile::exists(dbPath()));
    DataReport::instance().clear();
    const auto atStart = SqliteDocumentStore::checkFile(folder(), SqliteDocumentStore::CheckDepth::start);
    ASSERT_FALSE(atStart.damage.isEmpty());
    SqliteDocumentStore::reportDamage(atStart.path, atStart.damage);
    const QList<DamagedFile> essential = DataReport::instance().essential();
    ASSERT_EQ(essential.size(), 1);
    EXPECT_EQ(essential[0].unsavedAt, unsavedPath);
    EXPECT_TRUE(essential[0].setAsideOnStartOver.contains(unsavedPath));
    const QByteArray keptBytes = bytesOf(unsavedPath);
    EXPECT_EQ(DataReport::instance().startOver(dbPath()), QString());
    EXPECT_FALSE(QFile::exists(unsavedPath));
    const QStringList aside = QDir(folder()).entryList({"documents.sqlite.unsaved.damaged-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(bytesOf(folder() + "/" + aside[0]), keptBytes);
}

TEST_F(DamagedWhileOpenTest, KeptWritesCutShortByACrashGiveWhatCameBeforeAndAStrangeFileIsRefused) {
    const QString path = dir.path() + "/kept.unsaved";
    const QList<qm::platform::WriteOperation> first = {
        {qm::platform::WriteOperation::Kind::Set, DocumentStore::doc("users/u1/notes/a"), {{"text", "one"}}, {}}};
    const QList<qm::platform::WriteOperation> second = {
        {qm::platform::WriteOperation::Kind::Delete, DocumentStore::doc("users/u1/notes/b"), {}, {}}};
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1767000000000, Qt::UTC);
    ASSERT_TRUE(qm::platform::unsaved::keep(path, first, when, {}));
    ASSERT_TRUE(qm::platform::unsaved::keep(path, second, when.addSecs(5), {}));
    const auto both = qm::platform::unsaved::read(path, {});
    ASSERT_TRUE(both.has_value());
    ASSERT_EQ(both->size(), 2);
    EXPECT_EQ((*both)[1].when, when.addSecs(5));
    EXPECT_EQ((*both)[1].writes[0].kind, qm::platform::WriteOperation::Kind::Delete);

    // The last record cut short, as a crash while it was written leaves it.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(f.size() - 3));
    f.close();
    const auto cut = qm::platform::unsaved::read(path, {});
    ASSERT_TRUE(cut.has_value());
    ASSERT_EQ(cut->size(), 1);
    EXPECT_EQ((*cut)[0].writes[0].data.value("text").toString(), "one");

    QFile other(dir.path() + "/other");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("not kept writes at all");
    other.close();
    QString failure;
    EXPECT_FALSE(qm::platform::unsaved::read(other.fileName(), {}, &failure).has_value());
    EXPECT_FALSE(failure.isEmpty());
}
