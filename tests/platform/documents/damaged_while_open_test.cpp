// A document file that goes bad under a store that has it open: the damage is told
// once, the file is left where it is and marked for the next start, and what the store
// read before still reads. Also the start check that reads only what is quick for a big
// file, and reads every page once damage was found.

#include "store_fixture.h"

#include "platform/report/data_report.h"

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
