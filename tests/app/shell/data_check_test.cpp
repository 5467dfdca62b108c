// The start's look at the documents and the key that opens them: a damaged key store
// with documents sealed under its key stops start-up and sets the documents aside with
// it on a start over; with nothing sealed under it, it is started over at once and told.
#include "platform/documents/document_store.h"
#include "platform/kv/encrypted_file_secure_store.h"
#include "platform/kv/secure_store.h"
#include "platform/platform.h"
#include "platform/report/data_report.h"
#include "shell/data_check.h"

#include "support/small_filesystem.h"
#include "support/store_test.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using qm::platform::DataReport;
using qm::platform::Platform;

class DataCheckTest : public qm::test::StoreTest {
protected:
    void SetUp() override { QDir(qm::platform::productLocalDir()).removeRecursively(); }
    static QString keyFile() { return QDir(qm::platform::SecureStore::installationFolder()).filePath("secrets.bin"); }
    static QString documentsFile() { return qm::platform::DocumentStore::defaultFolder() + "/documents.sqlite"; }
    static QByteArray bytesOf(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void garble(const QString &path) {
        QByteArray bytes = bytesOf(path);
        for (qsizetype i = bytes.size() / 3; i < 2 * bytes.size() / 3; ++i)
            bytes[i] = static_cast<char>(bytes[i] ^ 0xA5);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The program's own store, sealed under the installation's key; its files closed after.
    void writeDocument(bool keep) {
        auto &store = Platform::instance().documents();
        const auto ref = qm::platform::DocumentStore::doc("users/u1/journal/d1");
        run(store.set(ref, {{"text", "dear diary"}}));
        if (!keep)
            run(store.remove(ref));
        Platform::instance().reset();
    }
};

} // namespace

TEST_F(DataCheckTest, ADamagedKeyWithSealedDocumentsStopsAndSetsTheDocumentsAsideWithIt) {
    writeDocument(true);
    if (!QFile::exists(keyFile()))
        GTEST_SKIP() << "the installation's key is in a keyring on this machine";
    garble(keyFile());
    const QByteArray badKey = bytesOf(keyFile());
    const QByteArray documents = bytesOf(documentsFile());

    run(qm::DataCheck::run());
    const auto essential = DataReport::instance().essential();
    ASSERT_EQ(essential.size(), 1);
    EXPECT_EQ(essential[0].file, keyFile());
    EXPECT_EQ(essential[0].setAsideOnStartOver, (QStringList{keyFile(), documentsFile()}));
    EXPECT_EQ(essential[0].startOverLabel, "Start over with a new key and an empty document store");
    // Nothing was replaced: no new key, the documents as they were.
    EXPECT_EQ(bytesOf(keyFile()), badKey);
    EXPECT_EQ(bytesOf(documentsFile()), documents);
    EXPECT_FALSE(run(qm::DataCheck::settle(nullptr, nullptr)));

    // Starting over keeps both beside the new ones.
    EXPECT_EQ(DataReport::instance().startOver(keyFile()), QString());
    run(qm::DataCheck::run());
    EXPECT_FALSE(DataReport::instance().hasEssential());
    const QStringList keys =
        QDir(qm::platform::SecureStore::installationFolder()).entryList({"secrets.bin.damaged-*"}, QDir::Files);
    // The file, with the -wal and -shm files beside it under the same new name.
    QStringList sealed =
        QDir(qm::platform::DocumentStore::defaultFolder()).entryList({"documents.sqlite.damaged-*"}, QDir::Files);
    sealed.removeIf([](const QString &name) { return name.endsWith("-wal") || name.endsWith("-shm"); });
    ASSERT_EQ(keys.size(), 1);
    ASSERT_EQ(sealed.size(), 1);
    EXPECT_EQ(bytesOf(qm::platform::SecureStore::installationFolder() + "/" + keys[0]), badKey);
    EXPECT_EQ(bytesOf(qm::platform::DocumentStore::defaultFolder() + "/" + sealed[0]), documents);
}

TEST_F(DataCheckTest, ADamagedKeyWithNothingSealedUnderItIsReplacedAndTold) {
    writeDocument(false);
    if (!QFile::exists(keyFile()))
        GTEST_SKIP() << "the installation's key is in a keyring on this machine";
    garble(keyFile());
    const QByteArray badKey = bytesOf(keyFile());

    run(qm::DataCheck::run());
    EXPECT_FALSE(DataReport::instance().hasEssential());
    const auto told = DataReport::instance().files();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].file, keyFile());
    EXPECT_EQ(told[0].outcome, "No documents were sealed under its key, so a new key was made.");
    EXPECT_EQ(bytesOf(told[0].keptAt), badKey);
    EXPECT_TRUE(run(qm::DataCheck::settle(nullptr, nullptr)));
    EXPECT_TRUE(QFile::exists(documentsFile()));
}

TEST_F(DataCheckTest, TheFullCheckAfterStartTellsDamageInTheWindowAndTheNextStartStopsAtTheScreen) {
    DataReport::instance().clear();
    {
        auto &store = Platform::instance().documents();
        QList<qm::platform::WriteOperation> notes;
        for (int i = 0; i < 200; ++i)
            notes.append({qm::platform::WriteOperation::Kind::Set,
                          qm::platform::DocumentStore::doc(QStringLiteral("users/u1/notes/n%1").arg(i)),
                          {{"text", QString(1500, QLatin1Char('n'))}},
                          {}});
        run(store.commitWrites(notes));
        Platform::instance().reset();
    }
    // Sound when it ran: nothing told.
    run(qm::DataCheck::checkInBackground());
    EXPECT_TRUE(DataReport::instance().files().isEmpty());

    garble(documentsFile());
    const QByteArray damaged = bytesOf(documentsFile());
    run(qm::DataCheck::checkInBackground());
    const auto told = DataReport::instance().files();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].file, documentsFile());
    EXPECT_FALSE(told[0].essential);
    EXPECT_TRUE(told[0].damage.startsWith("was found damaged while Quillmere was running"))
        << told[0].damage.toStdString();
    EXPECT_EQ(told[0].keptAt, documentsFile());
    EXPECT_EQ(bytesOf(documentsFile()), damaged);

    // The next start reads the whole file before the store opens, and stops.
    DataReport::instance().clear();
    run(qm::DataCheck::run());
    const auto essential = DataReport::instance().essential();
    ASSERT_EQ(essential.size(), 1);
    EXPECT_EQ(essential[0].file, documentsFile());
    EXPECT_EQ(bytesOf(documentsFile()), damaged);
    EXPECT_FALSE(run(qm::DataCheck::settle(nullptr, nullptr)));
    DataReport::instance().clear();
}

TEST_F(DataCheckTest, AFullDiskAtStartIsToldAsAFullDiskAndNeverOffersToStartOver) {
    qm::test::SmallFilesystem disk(QStringLiteral("4m"));
    if (!disk.usable())
        GTEST_SKIP() << disk.reason().toStdString();
    const QByteArray home = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(disk.path()));
    writeDocument(true);
    const QByteArray documents = bytesOf(documentsFile());
    ASSERT_FALSE(documents.isEmpty());

    disk.fill();
    DataReport::instance().clear();
    run(qm::DataCheck::run());
    const auto told = DataReport::instance().files();
    for (const auto &d : told) {
        // SQLite cannot make room for its lock beside the file: a full disk, not damage.
        EXPECT_TRUE(d.diskFull) << d.file.toStdString() << " " << d.damage.toStdString();
        EXPECT_TRUE(d.setAsideOnStartOver.isEmpty()) << d.file.toStdString();
        if (d.file == documentsFile()) {
            EXPECT_EQ(d.damage, "cannot be read: the disk is full");
        }
    }
    EXPECT_EQ(bytesOf(documentsFile()), documents);
    DataReport::instance().clear();
    Platform::instance().reset();
    if (home.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", home);
}
