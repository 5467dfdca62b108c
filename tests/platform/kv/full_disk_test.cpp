// Every store meets a full disk: on a tmpfs of 256 KiB filled to the last byte, a
// write fails, the caller is told "the disk is full", and the file as it was stays byte
// for byte (no empty or cut file takes its name, no temporary file is left); once space
// is back the same store writes again.
#include "platform/auth/embedded_auth.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/file_write.h"
#include "platform/kv/encrypted_file_secure_store.h"
#include "platform/kv/keychain_secure_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/settings_box.h"
#include "platform/storage/embedded_object_storage.h"

#include "kv_test_util.h"
#include "support/await.h"
#include "support/failing_disk.h"
#include "support/small_filesystem.h"

#include <QDir>
#include <QDirIterator>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qm::platform;
using qm::test::fileBytes;

namespace {

class FullDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!disk.usable())
            GTEST_SKIP() << disk.reason().toStdString();
    }
    // Names in folder other than the ones expected: a temporary file left behind.
    static QStringList leftovers(const QString &folder, const QStringList &expected) {
        QStringList extra;
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
            if (!expected.contains(name) && name != QLatin1String(".filler"))
                extra << name;
        return extra;
    }

    qm::test::SmallFilesystem disk;
};

TEST_F(FullDiskTest, TheWriteFunctionKeepsTheOldFileAndSaysTheDiskIsFull) {
    const QString path = disk.path(QStringLiteral("data.json"));
    const QByteArray old = QByteArrayLiteral("{\"version\":1,\"entries\":{\"theme\":\"dark\"}}");
    ASSERT_TRUE(writeFileDurably(path, old).ok());
    const auto unixBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(path) & unixBits, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    disk.fill();
    // Small and large: a write that fails at its first page and one that fails part way.
    for (const qsizetype size : {qsizetype(10), qsizetype(8192), qsizetype(300 * 1024)}) {
        const FileOutcome outcome = writeFileDurably(path, QByteArray(size, 'n'));
        EXPECT_FALSE(outcome.ok()) << size;
        EXPECT_TRUE(outcome.diskFull()) << size;
        EXPECT_EQ(outcome.reason, QStringLiteral("the disk is full")) << size;
        EXPECT_EQ(fileBytes(path), old) << "the old file stays byte for byte (" << size << " bytes)";
        EXPECT_EQ(leftovers(disk.path(), {QStringLiteral("data.json")}), QStringList()) << size;
    }
    bool placed = true;
    EXPECT_TRUE(placeFileDurably(disk.path(QStringLiteral("new.key")), QByteArray(9000, 'k'), &placed).diskFull());
    EXPECT_FALSE(placed);
    EXPECT_FALSE(QFile::exists(disk.path(QStringLiteral("new.key"))));

    disk.release();
    const QByteArray fresh = QByteArrayLiteral("{\"version\":1,\"entries\":{}}");
    ASSERT_TRUE(writeFileDurably(path, fresh).ok());
    EXPECT_EQ(fileBytes(path), fresh);
}

TEST_F(FullDiskTest, PreferencesKeepTheirFileAndTellTheFailureUntilSpaceIsBack) {
    const QString folder = disk.path(QStringLiteral("prefs"));
    auto store = std::make_unique<FilePreferencesStore>(folder);
    store->setString(QStringLiteral("theme"), QStringLiteral("dark"));
    ASSERT_TRUE(store->flush());
    const QByteArray old = fileBytes(store->filePath());
    ASSERT_FALSE(old.isEmpty());

    disk.fill();
    QSignalSpy told(store.get(), &PreferencesStore::writeFailureChanged);
    store->setString(QStringLiteral("theme"), QStringLiteral("light"));
    store->setString(QStringLiteral("notes"), QString(20000, QLatin1Char('x')));
    EXPECT_FALSE(store->flush());
    EXPECT_EQ(store->writeFailure(), QStringLiteral("the disk is full"));
    EXPECT_TRUE(store->writeFailedForFullDisk());
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(fileBytes(store->filePath()), old);
    EXPECT_EQ(store->getString(QStringLiteral("theme")), QStringLiteral("light")) << "kept in memory";
    EXPECT_EQ(leftovers(folder, {QStringLiteral("preferences.json")}), QStringList());

    disk.release();
    EXPECT_TRUE(store->flush()) << "the changes kept are written once space is back";
    EXPECT_EQ(store->writeFailure(), QString());
    EXPECT_EQ(told.count(), 2);
    store.reset();
    FilePreferencesStore reread(folder);
    EXPECT_EQ(reread.getString(QStringLiteral("theme")), QStringLiteral("light"));
}

TEST_F(FullDiskTest, TheSettingsBoxKeepsItsFileAndTellsTheFailure) {
    const QString folder = disk.path(QStringLiteral("settings"));
    FileSettingsBox box(folder);
    qm::test::await(box.open());
    box.put(QStringLiteral("volume"), 7);
    ASSERT_TRUE(box.flush());
    const QByteArray old = fileBytes(box.filePath());

    disk.fill();
    box.put(QStringLiteral("volume"), 3);
    box.put(QStringLiteral("history"), QString(30000, QLatin1Char('h')));
    EXPECT_FALSE(box.flush());
    EXPECT_EQ(box.writeFailure(), QStringLiteral("the disk is full"));
    EXPECT_TRUE(box.writeFailedForFullDisk());
    EXPECT_EQ(fileBytes(box.filePath()), old);
    EXPECT_EQ(leftovers(folder, {QStringLiteral("settings.json")}), QStringList());

    disk.release();
    EXPECT_TRUE(box.flush());
    EXPECT_EQ(box.writeFailure(), QString());
}

TEST_F(FullDiskTest, TheEncryptedSecretsAndTheirCopiesStayAsTheyWere) {
    const QString folder = disk.path(QStringLiteral("secure"));
    EncryptedFileSecureStore store(folder);
    qm::test::await(store.write(QStringLiteral("token"), QStringLiteral("first")));
    qm::test::await(store.write(QStringLiteral("token"), QStringLiteral("second")));
    const QStringList files = {QStringLiteral("secrets.bin"), QStringLiteral("secrets.bin.previous"),
                               QStringLiteral("secrets.key"), QStringLiteral("secrets.key.previous")};
    QList<QByteArray> before;
    for (const QString &name : files)
        before << fileBytes(QDir(folder).filePath(name));

    disk.fill();
    try {
        qm::test::await(store.write(QStringLiteral("big"), QString(40000, QLatin1Char('s'))));
        ADD_FAILURE() << "a write on a full disk succeeded";
    } catch (const SecureStoreError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("the disk is full"))) << e.what();
    }
    for (int i = 0; i < files.size(); ++i)
        EXPECT_EQ(fileBytes(QDir(folder).filePath(files[i])), before[i]) << files[i].toStdString();
    EXPECT_EQ(leftovers(folder, files), QStringList());
    EXPECT_EQ(qm::test::await(store.read(QStringLiteral("token"))), QStringLiteral("second"));

    // A first secret on a full disk is no secret at all: nothing is left half made.
    const QString other = disk.path(QStringLiteral("other"));
    QDir().mkpath(other);
    EncryptedFileSecureStore fresh(other);
    EXPECT_THROW(qm::test::await(fresh.write(QStringLiteral("k"), QString(9000, QLatin1Char('v')))), SecureStoreError);
    EXPECT_FALSE(QFile::exists(QDir(other).filePath(QStringLiteral("secrets.bin"))));
}

// A keyring that holds everything; only the store's list of names meets the disk.
class ListingKeyring final : public KeychainBackend {
public:
    QCoro::Task<KeychainResult> readPassword(QString key) override {
        KeychainResult r;
        if (!values.contains(key))
            r.status = KeychainResult::Status::NotFound;
        r.value = values.value(key);
        co_return r;
    }
    QCoro::Task<KeychainResult> writePassword(QString key, QString value) override {
        values.insert(key, value);
        co_return KeychainResult{};
    }
    QCoro::Task<KeychainResult> deletePassword(QString key) override {
        values.remove(key);
        co_return KeychainResult{};
    }
    QMap<QString, QString> values;
};

TEST_F(FullDiskTest, TheKeyringsListOfNamesStaysAndTheNewKeyIsNotWritten) {
    const QString folder = disk.path(QStringLiteral("secure"));
    auto backend = std::make_unique<ListingKeyring>();
    ListingKeyring *keyring = backend.get();
    KeychainSecureStore store(folder, std::move(backend));
    qm::test::await(store.write(QStringLiteral("one"), QStringLiteral("1")));
    const QByteArray old = fileBytes(store.indexPath());

    disk.fill();
    EXPECT_THROW(qm::test::await(store.write(QString(9000, QLatin1Char('n')), QStringLiteral("2"))), SecureStoreError);
    EXPECT_EQ(fileBytes(store.indexPath()), old);
    EXPECT_EQ(keyring->values.size(), 1) << "a key never sits in the keyring unlisted";
}

TEST_F(FullDiskTest, AccountsAndTheSessionStayAsTheyWereAndTheCallerIsTold) {
    const QString folder = disk.path(QStringLiteral("auth"));
    EmbeddedAuthOptions options;
    options.folder = folder;
    options.passwordIterations = 1000;
    auto auth = std::make_unique<EmbeddedAuth>(options);
    qm::test::await(auth->createUserWithEmailAndPassword(QStringLiteral("ada@example.com"), QStringLiteral("secret1")));
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    ASSERT_TRUE(files.contains(QStringLiteral("accounts.json"))) << files.join(u' ').toStdString();
    QList<QByteArray> before;
    for (const QString &name : files)
        before << fileBytes(QDir(folder).filePath(name));

    disk.fill();
    // A new account writes the accounts and a new session; both are refused.
    QString said;
    try {
        qm::test::await(
            auth->createUserWithEmailAndPassword(QStringLiteral("bob@example.com"), QStringLiteral("secret2")));
    } catch (const AuthError &e) {
        said = e.message();
    }
    EXPECT_TRUE(said.contains(QStringLiteral("the disk is full"))) << said.toStdString();
    for (int i = 0; i < files.size(); ++i)
        EXPECT_EQ(fileBytes(QDir(folder).filePath(files[i])), before[i]) << files[i].toStdString();
    EXPECT_EQ(leftovers(folder, files), QStringList());

    disk.release();
    auth.reset();
    EmbeddedAuth again(options);
    EXPECT_EQ(
        qm::test::await(again.signInWithEmailAndPassword(QStringLiteral("ada@example.com"), QStringLiteral("secret1")))
            .user.email,
        QStringLiteral("ada@example.com"));
}

TEST_F(FullDiskTest, TheDocumentStoreRefusesTheWriteAsAFullDiskAndKeepsWhatItHeld) {
    const QString folder = disk.path(QStringLiteral("firestore"));
    auto store = std::make_unique<SqliteDocumentStore>(folder);
    const auto kept = DocumentStore::doc(QStringLiteral("users/u1/journal/d1"));
    qm::test::await(store->set(kept, {{QStringLiteral("text"), QStringLiteral("dear diary")}}));

    disk.fill();
    bool full = false;
    QString said;
    try {
        qm::test::await(store->set(DocumentStore::doc(QStringLiteral("users/u1/journal/d2")),
                                   {{QStringLiteral("text"), QString(200000, QLatin1Char('w'))}}));
    } catch (const DocumentStoreError &e) {
        full = e.diskFull();
        said = e.message();
    }
    EXPECT_TRUE(full) << said.toStdString();
    EXPECT_TRUE(said.startsWith(QStringLiteral("The disk is full"))) << said.toStdString();
    EXPECT_EQ(qm::test::await(store->get(kept)).data.value(QStringLiteral("text")), QStringLiteral("dear diary"));

    disk.release();
    qm::test::await(store->set(DocumentStore::doc(QStringLiteral("users/u1/journal/d2")),
                               {{QStringLiteral("text"), QStringLiteral("later")}}));
    store.reset();
    SqliteDocumentStore reopened(folder);
    EXPECT_EQ(qm::test::await(reopened.get(kept)).data.value(QStringLiteral("text")), QStringLiteral("dear diary"));
}

} // namespace

TEST_F(FullDiskTest, ObjectStorageKeepsTheOldObjectAndSaysTheDiskIsFull) {
    EmbeddedObjectStorageOptions options;
    options.folder = disk.path(QStringLiteral("storage"));
    EmbeddedObjectStorage storage(options);
    const QString path = QStringLiteral("agent_chat_images/u1/picture.png");
    const QByteArray old(12 * 1024, 'o');
    const ObjectMetadata before = qm::test::await(storage.putData(path, old, QStringLiteral("image/png"))->result());
    ASSERT_EQ(before.size, old.size());
    const auto filesNow = [&] {
        QStringList files;
        QDirIterator it(options.folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(options.folder).relativeFilePath(it.next());
        files.sort();
        return files;
    };
    const QStringList stored = filesNow();

    disk.fill();
    // Refused at the first chunk and part way through.
    for (const qsizetype size : {qsizetype(4 * 1024), qsizetype(200 * 1024)}) {
        QString message;
        try {
            qm::test::await(storage.putData(path, QByteArray(size, 'n'), QStringLiteral("image/png"))->result());
        } catch (const StorageError &e) {
            message = e.message();
        }
        EXPECT_TRUE(message.contains(QStringLiteral("the disk is full"))) << message.toStdString() << " " << size;
        EXPECT_EQ(qm::test::await(storage.getData(path)), old) << "the old object stays byte for byte";
        EXPECT_EQ(qm::test::await(storage.metadata(path)).toMap(), before.toMap());
        EXPECT_EQ(filesNow(), stored) << "no part file is left";
    }

    disk.release();
    const QByteArray fresh(20 * 1024, 'f');
    EXPECT_EQ(qm::test::await(storage.putData(path, fresh, QStringLiteral("image/png"))->result()).size, fresh.size());
    EXPECT_EQ(qm::test::await(storage.getData(path)), fresh);
}

namespace {

// The same writers on a disk that answers "input/output error": the old file stays byte
// for byte and the reason is told in words, never as a full disk.
class IoErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!disk.usable())
            GTEST_SKIP() << disk.reason().toStdString();
    }
    qm::test::FailingDisk disk;
};

} // namespace

TEST_F(IoErrorTest, AWriteTheDiskRefusesKeepsTheOldFileAndSaysInputOutputError) {
    const QString path = disk.path(QStringLiteral("data.json"));
    const QByteArray old = QByteArrayLiteral("{\"version\":1}");
    ASSERT_TRUE(writeFileDurably(path, old).ok());
    disk.failWrites(true);
    for (const qsizetype size : {qsizetype(10), qsizetype(300 * 1024)}) {
        const FileOutcome outcome = writeFileDurably(path, QByteArray(size, 'n'));
        EXPECT_EQ(outcome.problem, FileOutcome::Problem::ioError) << size;
        EXPECT_FALSE(outcome.diskFull());
        EXPECT_EQ(outcome.text(), QStringLiteral("cannot be written: input/output error")) << size;
        EXPECT_EQ(fileBytes(disk.backing(QStringLiteral("data.json"))), old) << size;
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"data.json"}) << size;
    }
    // A file written in pieces: the first refused piece ends it.
    DurableFileWriter pieces(path);
    ASSERT_TRUE(pieces.begin().ok());
    EXPECT_EQ(pieces.write(QByteArray(4096, 'p')), -1);
    EXPECT_EQ(pieces.commit().problem, FileOutcome::Problem::ioError);
    EXPECT_EQ(fileBytes(disk.backing(QStringLiteral("data.json"))), old);

    // The preferences keep their file and say why.
    disk.failWrites(false);
    FilePreferencesStore store(disk.path(QStringLiteral("prefs")));
    store.setString(QStringLiteral("theme"), QStringLiteral("dark"));
    ASSERT_TRUE(store.flush());
    const QByteArray kept = fileBytes(store.filePath());
    disk.failWrites(true);
    store.setString(QStringLiteral("theme"), QStringLiteral("light"));
    EXPECT_FALSE(store.flush());
    EXPECT_EQ(store.writeFailure(), QStringLiteral("input/output error"));
    EXPECT_FALSE(store.writeFailedForFullDisk());
    EXPECT_EQ(fileBytes(disk.backing(QStringLiteral("prefs/preferences.json"))), kept);

    disk.failWrites(false);
    EXPECT_TRUE(writeFileDurably(path, QByteArrayLiteral("{}")).ok());
    EXPECT_TRUE(store.flush());
}

TEST_F(IoErrorTest, AFileTheDiskCannotReadIsToldAsAnInputOutputError) {
    const QString path = disk.path(QStringLiteral("accounts.json"));
    ASSERT_TRUE(writeFileDurably(path, QByteArrayLiteral("{\"accounts\":[]}")).ok());
    disk.failReads(true);
    const FileRead read = readDataFile(path);
    EXPECT_TRUE(read.exists);
    EXPECT_EQ(read.outcome.problem, FileOutcome::Problem::ioError);
    EXPECT_EQ(read.outcome.reason, QStringLiteral("input/output error"));
    EXPECT_EQ(openForReading(path).problem, FileOutcome::Problem::ioError);
    disk.failReads(false);
    EXPECT_TRUE(readDataFile(path).outcome.ok());
}
