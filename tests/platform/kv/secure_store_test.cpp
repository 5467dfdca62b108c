#include "platform/kv/encrypted_file_secure_store.h"
#include "platform/kv/keychain_secure_store.h"
#include "platform/kv/placed_secure_store.h"
#include "platform/report/data_report.h"

#include "kv_test_util.h"
#include "support/await.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace qm::platform;
using qm::test::await;
using qm::test::fileBytes;
using qm::test::LogCapture;
using qm::test::writeBytes;

namespace {

const QString kToken = "qm_desktop_refresh_token";
const QString kVault = "qm_account_vault_key_v1";
const QString kTokenValue = "rt-7f3a9c-SECRET-value-ünïcode";

class EncryptedStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder() const { return dir.filePath("secure"); }
    QString machineIdFile(const QByteArray &id) {
        const QString path = dir.filePath("machine-id-" + QString::fromLatin1(id));
        writeBytes(path, id + "\n");
        return path;
    }
    EncryptedFileSecureStore store(const QByteArray &machine = "m1") {
        return EncryptedFileSecureStore(folder(), machineIdFile(machine));
    }
};

} // namespace

TEST_F(EncryptedStoreTest, ValuesSurviveANewInstance) {
    {
        auto s = store();
        await(s.write(kToken, kTokenValue));
        await(s.write(kVault, "AAECAwQ="));
        await(s.write(kVault, "BBBB")); // replaces
    }
    auto s = store();
    EXPECT_EQ(await(s.read(kToken)), std::optional<QString>(kTokenValue));
    EXPECT_EQ(await(s.read(kVault)), std::optional<QString>("BBBB"));
    EXPECT_EQ(await(s.read("absent")), std::nullopt);
    await(s.remove(kVault));
    await(s.remove("absent"));
    auto again = store();
    EXPECT_EQ(await(again.read(kVault)), std::nullopt);
    EXPECT_EQ(await(again.read(kToken)), std::optional<QString>(kTokenValue));
}

TEST_F(EncryptedStoreTest, NoFileHoldsAValueOrKeyNameInPlainText) {
    auto s = store();
    await(s.write(kToken, kTokenValue));
    const QByteArray first = fileBytes(s.dataPath());
    ASSERT_FALSE(first.isEmpty());
    await(s.write(kToken, kTokenValue));
    const QByteArray second = fileBytes(s.dataPath());
    EXPECT_NE(first, second); // a fresh nonce on every write

    const QDir d(folder());
    for (const QString &name : d.entryList(QDir::Files | QDir::Hidden)) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = fileBytes(d.filePath(name));
        for (const QByteArray &needle : {kTokenValue.toUtf8(), QByteArray("SECRET"), kToken.toUtf8(),
                                         kTokenValue.toUtf8().toBase64(), QByteArray("rt-7f3a9c")})
            EXPECT_FALSE(bytes.contains(needle)) << needle.toStdString();
        EXPECT_EQ(QFileInfo(d.filePath(name)).permissions() & 0x0077, 0); // owner only
    }
    EXPECT_TRUE(QFile::exists(s.secretPath()));
    EXPECT_EQ(fileBytes(s.secretPath()).size(), 32);
}

TEST_F(EncryptedStoreTest, ChangedDataIsNeverReplacedAndStopsEveryOperation) {
    struct Case {
        const char *name;
        std::function<QByteArray(QByteArray)> damage;
    };
    const std::vector<Case> cases = {
        {"header byte",
         [](QByteArray b) {
             b[0] = b[0] ^ 0x01;
             return b;
         }},
        {"nonce byte",
         [](QByteArray b) {
             b[7] = b[7] ^ 0x01;
             return b;
         }},
        {"ciphertext byte",
         [](QByteArray b) {
             b[20] = b[20] ^ 0x80;
             return b;
         }},
        {"tag byte",
         [](QByteArray b) {
             b[b.size() - 1] = b[b.size() - 1] ^ 0x01;
             return b;
         }},
        {"truncated", [](QByteArray b) { return b.left(b.size() - 5); }},
        {"too short", [](QByteArray b) { return b.left(10); }},
        {"empty", [](QByteArray) { return QByteArray(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        DataReport::instance().clear();
        auto s = store();
        await(s.write(kToken, kTokenValue)); // the first write: no previous copy yet
        const QByteArray damaged = c.damage(fileBytes(s.dataPath()));
        ASSERT_TRUE(writeBytes(s.dataPath(), damaged));

        LogCapture log;
        auto fresh = store();
        EXPECT_THROW(await(fresh.read(kToken)), SecureStoreError);
        EXPECT_THROW(await(fresh.write(kVault, "v")), SecureStoreError);
        for (const QString &line : log.lines)
            EXPECT_FALSE(line.contains(kTokenValue));
        // Left as it was, told as essential damage.
        EXPECT_EQ(fileBytes(s.dataPath()), damaged);
        const auto told = DataReport::instance().essential();
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0].file, s.dataPath());
        EXPECT_EQ(told[0].keptAt, s.dataPath());
        EXPECT_EQ(told[0].setAsideOnStartOver, QStringList{s.dataPath()});

        // Starting over keeps the damaged file under a new name and the store works again.
        EXPECT_EQ(DataReport::instance().startOver(s.dataPath()), QString());
        EXPECT_FALSE(QFile::exists(s.dataPath()));
        const QStringList kept = QDir(folder()).entryList({"secrets.bin.damaged-*"}, QDir::Files);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(fileBytes(QDir(folder()).filePath(kept[0])), damaged);
        await(fresh.write(kVault, "v"));
        EXPECT_EQ(await(store().read(kVault)), std::optional<QString>("v"));
    }
    DataReport::instance().clear();
}

TEST_F(EncryptedStoreTest, ADamagedFileComesBackFromItsPreviousCopyAndIsTold) {
    DataReport::instance().clear();
    auto s = store();
    await(s.write(kToken, kTokenValue));
    await(s.write(kVault, "k")); // keeps the file with the token alone as the previous copy
    ASSERT_TRUE(QFile::exists(EncryptedFileSecureStore::previousPath(s.dataPath())));
    QByteArray damaged = fileBytes(s.dataPath());
    damaged[20] = damaged[20] ^ 0x80;
    ASSERT_TRUE(writeBytes(s.dataPath(), damaged));

    auto fresh = store();
    EXPECT_EQ(await(fresh.read(kToken)), std::optional<QString>(kTokenValue));
    EXPECT_EQ(await(fresh.read(kVault)), std::nullopt); // the last change is what is lost
    EXPECT_EQ(fileBytes(s.dataPath() + ".corrupt"), damaged);
    const auto told = DataReport::instance().files();
    ASSERT_EQ(told.size(), 1);
    EXPECT_FALSE(told[0].essential);
    EXPECT_EQ(told[0].keptAt, s.dataPath() + ".corrupt");
    EXPECT_TRUE(told[0].outcome.contains("previous copy")) << told[0].outcome.toStdString();
    DataReport::instance().clear();
}

TEST_F(EncryptedStoreTest, FilesCopiedToAnotherMachineDoNotDecrypt) {
    await(store("machine-a").write(kToken, kTokenValue));
    const QByteArray before = fileBytes(store().dataPath());
    EXPECT_THROW(await(store("machine-b").read(kToken)), SecureStoreError);
    EXPECT_EQ(fileBytes(store().dataPath()), before);
    DataReport::instance().clear();
}

TEST_F(EncryptedStoreTest, ADamagedSecretIsNeverReplacedWhileValuesAreSealedUnderIt) {
    DataReport::instance().clear();
    auto s = store();
    await(s.write(kToken, kTokenValue));
    const QByteArray sealed = fileBytes(s.dataPath());

    // Its copy brings it back.
    ASSERT_TRUE(writeBytes(s.secretPath(), "short"));
    EXPECT_EQ(await(store().read(kToken)), std::optional<QString>(kTokenValue));
    EXPECT_EQ(fileBytes(s.secretPath() + ".corrupt"), QByteArray("short"));
    ASSERT_EQ(DataReport::instance().files().size(), 1);
    EXPECT_FALSE(DataReport::instance().files()[0].essential);

    // A secret without its copy (an older install) gets one when it is next read.
    ASSERT_TRUE(QFile::remove(EncryptedFileSecureStore::previousPath(s.secretPath())));
    EXPECT_EQ(await(store().read(kToken)), std::optional<QString>(kTokenValue));
    EXPECT_EQ(fileBytes(EncryptedFileSecureStore::previousPath(s.secretPath())), fileBytes(s.secretPath()));

    // Without the copy it stops the store and stays as it is.
    DataReport::instance().clear();
    ASSERT_TRUE(QFile::remove(EncryptedFileSecureStore::previousPath(s.secretPath())));
    ASSERT_TRUE(writeBytes(s.secretPath(), "short"));
    EXPECT_THROW(await(store().read(kToken)), SecureStoreError);
    EXPECT_EQ(fileBytes(s.secretPath()), QByteArray("short"));
    EXPECT_EQ(fileBytes(s.dataPath()), sealed);
    const auto told = DataReport::instance().essential();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].file, s.secretPath());
    EXPECT_EQ(told[0].setAsideOnStartOver, (QStringList{s.secretPath(), s.dataPath()}));
    DataReport::instance().clear();
}

TEST_F(EncryptedStoreTest, ARemovedValueIsGoneFromThePreviousCopyToo) {
    auto s = store();
    await(s.write(kToken, kTokenValue));
    await(s.write(kVault, "k"));
    await(s.remove(kToken));
    // The previous copy alone, as a recovery would read it.
    ASSERT_TRUE(QFile::remove(s.dataPath()));
    ASSERT_TRUE(QFile::copy(EncryptedFileSecureStore::previousPath(s.dataPath()), s.dataPath()));
    EXPECT_EQ(await(store().read(kToken)), std::nullopt);
    EXPECT_EQ(await(store().read(kVault)), std::optional<QString>("k"));
}

TEST_F(EncryptedStoreTest, ASecretWithNothingSealedUnderItIsReplaced) {
    auto s = store();
    ASSERT_TRUE(QDir().mkpath(folder()));
    ASSERT_TRUE(writeBytes(s.secretPath(), "short"));
    await(s.write(kToken, kTokenValue));
    EXPECT_EQ(fileBytes(s.secretPath()).size(), 32);
    EXPECT_EQ(await(store().read(kToken)), std::optional<QString>(kTokenValue));
}

TEST_F(EncryptedStoreTest, ClearRemovesEverything) {
    {
        auto s = store();
        await(s.write(kToken, kTokenValue));
        await(s.write(kVault, "k"));
        await(s.clear());
        EXPECT_EQ(await(s.read(kToken)), std::nullopt);
    }
    auto s = store();
    EXPECT_EQ(await(s.read(kToken)), std::nullopt);
    EXPECT_EQ(await(s.read(kVault)), std::nullopt);
    EXPECT_FALSE(QFile::exists(s.dataPath()));
    await(s.clear()); // clearing an empty store is fine
}

TEST_F(EncryptedStoreTest, AnEmptyKeyIsRefused) {
    auto s = store();
    EXPECT_THROW(await(s.write("", "v")), std::invalid_argument);
}

// ---- keychain store, over a keyring kept in memory ----------------------------------

namespace {

struct FakeKeyring {
    QMap<QString, QString> entries;
    QStringList failing; // keys whose operations fail
    int calls = 0;
};

class FakeBackend final : public KeychainBackend {
public:
    explicit FakeBackend(std::shared_ptr<FakeKeyring> ring) : m_ring(std::move(ring)) {}
    QCoro::Task<KeychainResult> readPassword(QString key) override {
        ++m_ring->calls;
        if (m_ring->failing.contains(key))
            co_return KeychainResult{KeychainResult::Status::Failed, {}, "locked"};
        if (!m_ring->entries.contains(key))
            co_return KeychainResult{KeychainResult::Status::NotFound, {}, {}};
        co_return KeychainResult{KeychainResult::Status::Ok, m_ring->entries.value(key), {}};
    }
    QCoro::Task<KeychainResult> writePassword(QString key, QString value) override {
        ++m_ring->calls;
        if (m_ring->failing.contains(key))
            co_return KeychainResult{KeychainResult::Status::Failed, {}, "locked"};
        m_ring->entries.insert(key, value);
        co_return KeychainResult{};
    }
    QCoro::Task<KeychainResult> deletePassword(QString key) override {
        ++m_ring->calls;
        if (m_ring->failing.contains(key))
            co_return KeychainResult{KeychainResult::Status::Failed, {}, "locked"};
        if (m_ring->entries.remove(key) == 0)
            co_return KeychainResult{KeychainResult::Status::NotFound, {}, {}};
        co_return KeychainResult{};
    }

private:
    std::shared_ptr<FakeKeyring> m_ring;
};

class KeychainStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<FakeKeyring> ring = std::make_shared<FakeKeyring>();
    KeychainSecureStore store() { return KeychainSecureStore(dir.path(), std::make_unique<FakeBackend>(ring)); }
};

} // namespace

TEST_F(KeychainStoreTest, ListsKeyNamesButNeverValues) {
    {
        auto s = store();
        await(s.write(kToken, kTokenValue));
        await(s.write(kVault, "vault-secret-value"));
        await(s.write(kToken, "newer"));
    }
    auto s = store();
    EXPECT_EQ(s.knownKeys(), (QStringList{kToken, kVault}));
    EXPECT_EQ(await(s.read(kToken)), std::optional<QString>("newer"));
    const QByteArray index = fileBytes(s.indexPath());
    EXPECT_TRUE(index.contains(kToken.toUtf8()));
    EXPECT_FALSE(index.contains("newer"));
    EXPECT_FALSE(index.contains("vault-secret-value"));
    EXPECT_FALSE(index.contains(kTokenValue.toUtf8()));
    EXPECT_EQ(QFileInfo(s.indexPath()).permissions() & 0x0077, 0);
    await(s.remove(kVault));
    EXPECT_EQ(s.knownKeys(), QStringList{kToken});
    EXPECT_FALSE(ring->entries.contains(kVault));
}

TEST_F(KeychainStoreTest, ClearRemovesExactlyTheKeysItWrote) {
    ring->entries.insert("other_program_key", "theirs");
    auto s = store();
    await(s.write(kToken, "a"));
    await(s.write(kVault, "b"));
    ring->entries.remove(kVault); // already gone from the keyring: not an error
    await(s.clear());
    EXPECT_EQ(ring->entries.keys(), QStringList{"other_program_key"});
    EXPECT_TRUE(s.knownKeys().isEmpty());
    EXPECT_EQ(await(store().read(kToken)), std::nullopt);
}

TEST_F(KeychainStoreTest, KeyringFailuresAreErrorsNotAbsence) {
    auto s = store();
    await(s.write(kToken, "a"));
    await(s.write(kVault, "b"));
    ring->failing << kToken;
    EXPECT_THROW(await(s.read(kToken)), SecureStoreError);
    EXPECT_THROW(await(s.write(kToken, "c")), SecureStoreError);
    // A failed removal keeps the name listed so the next clear tries it again.
    EXPECT_THROW(await(s.clear()), SecureStoreError);
    EXPECT_EQ(s.knownKeys(), QStringList{kToken});
    EXPECT_FALSE(ring->entries.contains(kVault));
    ring->failing.clear();
    await(s.clear());
    EXPECT_TRUE(ring->entries.isEmpty());
    EXPECT_TRUE(s.knownKeys().isEmpty());
}

TEST(QtKeychainStoreTest, WithoutAKeyringOperationsFailWithAnError) {
    // No session bus at all: the keyring cannot be reached, which must be an error
    // (not an absent value that a caller would replace).
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillmere-test-bus");
    QTemporaryDir dir;
    KeychainSecureStore s(dir.path());
    EXPECT_THROW(await(s.read(kToken)), SecureStoreError);
    EXPECT_THROW(await(s.write(kToken, kTokenValue)), SecureStoreError);
}

// ---- choosing the store ------------------------------------------------------------

TEST(SecureStoreChoiceTest, WithoutASessionBusTheEncryptedFileIsUsed) {
    // Each test runs in its own process, so the session bus is first made here.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillmere-test-bus");
    QTemporaryDir dir;
    auto s = SecureStore::createDefault(dir.path());
    auto *placed = dynamic_cast<PlacedSecureStore *>(s.get());
    ASSERT_NE(placed, nullptr);
    EXPECT_TRUE(placed->usesFile());
    await(s->write(kToken, kTokenValue));
    EXPECT_EQ(await(SecureStore::createDefault(dir.path())->read(kToken)), std::optional<QString>(kTokenValue));
}

TEST(SecureStoreChoiceTest, TheSecretServiceCountsOnlyWhenItsNameIsRegistered) {
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QProcess bus;
    bus.start(daemon, {"--session", "--nofork", "--print-address"});
    ASSERT_TRUE(bus.waitForStarted(5000));
    ASSERT_TRUE(qm::test::waitUntil([&] { return bus.canReadLine(); }, 5000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();

    {
        QDBusConnection client = QDBusConnection::connectToBus(address, "kv-client");
        ASSERT_TRUE(client.isConnected());
        EXPECT_FALSE(SecureStore::secretServiceAvailable(client));

        QDBusConnection provider = QDBusConnection::connectToBus(address, "kv-provider");
        ASSERT_TRUE(provider.registerService("org.freedesktop.secrets"));
        EXPECT_TRUE(SecureStore::secretServiceAvailable(client));
        provider.unregisterService("org.freedesktop.secrets");
        EXPECT_FALSE(SecureStore::secretServiceAvailable(client));
    }
    QDBusConnection::disconnectFromBus("kv-client");
    QDBusConnection::disconnectFromBus("kv-provider");
    EXPECT_FALSE(SecureStore::secretServiceAvailable(QDBusConnection("not-connected")));
    bus.terminate();
    bus.waitForFinished(5000);
}

// A start may make the installation's store before the person's: the OK said at an
// earlier start beside the person's store still counts, and the notice names the
// person's store once this start makes it.
TEST(SecureStoreChoiceTest, AnOkSaidBesideOneStoreCountsWhicheverStoreTheNextStartMakesFirst) {
    SecureStoreChoice &choice = SecureStoreChoice::instance();
    const QString person = SecureStore::defaultFolder();
    const QString installation = SecureStore::installationFolder();
    for (const QString &folder : {person, installation}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile::remove(QDir(folder).filePath(SecureStoreChoice::kToldMarker));
    }
    choice.resetForTests();
    // The first start: only the person's store, told and acknowledged.
    choice.note(person, false);
    EXPECT_TRUE(choice.untold());
    choice.acknowledge();
    EXPECT_FALSE(choice.untold());

    // The next start makes the installation's store first.
    choice.resetForTests();
    choice.note(installation, false);
    EXPECT_EQ(choice.fallbackFolder(), installation);
    EXPECT_FALSE(choice.untold());
    choice.note(person, false);
    EXPECT_EQ(choice.fallbackFolder(), person);
    EXPECT_FALSE(choice.untold());

    // A start that finds the keyring makes a later fallback news for either store.
    choice.resetForTests();
    choice.note(person, true);
    choice.note(installation, false);
    EXPECT_TRUE(choice.untold());
    choice.resetForTests();
    for (const QString &folder : {person, installation})
        QFile::remove(QDir(folder).filePath(SecureStoreChoice::kToldMarker));
}
