// Every data file of the program emptied, cut short and garbled, then opened as start
// opens it: the damage is reported (essential or told), the damaged bytes are kept
// byte for byte, and no other file changes.

#include "foundation/clock.h"
#include "platform/auth/embedded_auth.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/documents/unsaved_writes.h"
#include "platform/kv/encrypted_file_secure_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/sealed_value.h"
#include "platform/kv/secure_store.h"
#include "platform/kv/settings_box.h"
#include "platform/paths.h"
#include "platform/report/data_report.h"

#include "../kv/kv_test_util.h"
#include "support/store_test.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>

#include <functional>

using namespace qm::platform;
using qm::test::fileBytes;
using qm::test::writeBytes;

namespace {

const QString kKeyName = QStringLiteral("qm_documents_key_v1");

EmbeddedAuthOptions authOptions() {
    EmbeddedAuthOptions options;
    options.passwordIterations = 1000;
    options.deliversSms = false;
    return options;
}

// All files of the product folder but SQLite's -wal and -shm companions, by path.
QMap<QString, QByteArray> snapshot() {
    QMap<QString, QByteArray> files;
    QDirIterator it(productLocalDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(QLatin1String("-wal")) && !path.endsWith(QLatin1String("-shm")))
            files.insert(path, fileBytes(path));
    }
    return files;
}

enum class Damage { Emptied, Cut, Garbled };

QByteArray damaged(const QByteArray &bytes, Damage damage) {
    switch (damage) {
    case Damage::Emptied:
        return {};
    case Damage::Cut:
        return bytes.left(bytes.size() / 2);
    case Damage::Garbled: {
        // The middle third turned over, as a bad disk block would leave it.
        QByteArray out = bytes;
        for (qsizetype i = out.size() / 3; i < 2 * out.size() / 3; ++i)
            out[i] = static_cast<char>(out[i] ^ 0xA5);
        return out;
    }
    }
    return bytes;
}

class DamagedFilesTest : public qm::test::StoreTest {
protected:
    void SetUp() override {
        QDir(productLocalDir()).removeRecursively();
        DataReport::instance().clear();
    }
    void TearDown() override {
        DataReport::instance().clear();
        StoreTest::TearDown();
    }

public:
    QString documentsPath() const {
        return QDir(DocumentStore::defaultFolder()).filePath(SqliteDocumentStore::databaseFileName());
    }
    QString installationSecrets() const { return QDir(SecureStore::installationFolder()).filePath("secrets.bin"); }
    QString accountSecrets() const { return QDir(SecureStore::defaultFolder()).filePath("secrets.bin"); }
    QString authFile(const QString &name) const { return productLocalDir() + "/auth/" + name; }
    QString settingsFile() const { return FileSettingsBox().filePath(); }
    QString preferencesFile() const { return productLocalDir() + "/prefs/preferences.json"; }

    // A person's files as the program leaves them: sealed documents, both secret
    // stores, an account with its session, settings and preferences.
    void populate() {
        EncryptedFileSecureStore installation(SecureStore::installationFolder());
        {
            SqliteDocumentStore store(QString(), nullptr, [&installation]() -> QCoro::Task<QByteArray> {
                auto loading = sealing::loadOrCreateKey(installation, kKeyName);
                co_return co_await std::move(loading);
            });
            run(store.set(DocumentStore::doc("users/u1/journal/d1"), {{"text", QString(3000, QLatin1Char('j'))}}));
            run(store.set(DocumentStore::doc("users/u1"), {{"name", "Ann"}}));
        }
        EncryptedFileSecureStore secrets;
        run(secrets.write("qm_journal_key_v1_u1", "c2VjcmV0"));
        {
            EmbeddedAuth auth(authOptions());
            run(auth.createUserWithEmailAndPassword("ann@example.com", "secret-pass-1"));
        }
        {
            FileSettingsBox settings;
            run(settings.open());
            settings.put("theme", "dark");
            ASSERT_TRUE(settings.flush());
        }
        {
            FilePreferencesStore prefs;
            prefs.setString("last_active_screen", "music");
            prefs.setBool("onboardingComplete", true);
            ASSERT_TRUE(prefs.flush());
        }
    }

    // Opens every store as start-up does, reading what each reads first.
    void openAsAtStart() {
        FilePreferencesStore prefs;
        FileSettingsBox settings;
        run(settings.open());
        EmbeddedAuth auth(authOptions());
        const auto documents = SqliteDocumentStore::checkFile(QString());
        if (!documents.damage.isEmpty())
            SqliteDocumentStore::reportDamage(documents.path, documents.damage);
        try {
            run(EncryptedFileSecureStore(SecureStore::installationFolder()).read(kKeyName));
        } catch (const SecureStoreError &) {
        }
        try {
            run(EncryptedFileSecureStore().read("qm_journal_key_v1_u1"));
        } catch (const SecureStoreError &) {
        }
        // A store that went on without its file keeps the rest of the person's files.
        prefs.flush();
        settings.flush();
    }
};

} // namespace

TEST_F(DamagedFilesTest, EachDataFileEmptiedCutOrGarbledIsReportedKeptAndNothingElseChanges) {
    struct File {
        const char *name;
        std::function<QString(const DamagedFilesTest &)> path;
        bool essential;
    };
    const std::vector<File> files = {
        {"documents.sqlite", [](const DamagedFilesTest &t) { return t.documentsPath(); }, true},
        {"secure-installation/secrets.bin", [](const DamagedFilesTest &t) { return t.installationSecrets(); }, true},
        {"secure/secrets.bin", [](const DamagedFilesTest &t) { return t.accountSecrets(); }, true},
        {"accounts.json", [](const DamagedFilesTest &t) { return t.authFile("accounts.json"); }, true},
        {"session-default.json", [](const DamagedFilesTest &t) { return t.authFile("session-default.json"); }, false},
        {"signing.key", [](const DamagedFilesTest &t) { return t.authFile("signing.key"); }, false},
        {"settings.json", [](const DamagedFilesTest &t) { return t.settingsFile(); }, false},
        {"preferences.json", [](const DamagedFilesTest &t) { return t.preferencesFile(); }, false},
    };
    const std::pair<Damage, const char *> damages[] = {
        {Damage::Emptied, "emptied"}, {Damage::Cut, "cut"}, {Damage::Garbled, "garbled"}};
    for (const File &file : files) {
        for (const auto &[damage, damageName] : damages) {
            SCOPED_TRACE(std::string(file.name) + " " + damageName);
            SetUp();
            populate();
            const QString path = file.path(*this);
            const QMap<QString, QByteArray> before = snapshot();
            ASSERT_TRUE(before.contains(path)) << path.toStdString();
            const QByteArray bad = damaged(before.value(path), damage);
            ASSERT_TRUE(writeBytes(path, bad));

            openAsAtStart();

            const QList<DamagedFile> told = DataReport::instance().files();
            ASSERT_EQ(told.size(), 1) << (told.isEmpty() ? std::string() : told[0].file.toStdString());
            EXPECT_EQ(told[0].file, path);
            EXPECT_EQ(told[0].essential, file.essential);
            EXPECT_FALSE(told[0].damage.isEmpty());
            // The damaged bytes are kept, where the report says.
            EXPECT_EQ(fileBytes(told[0].keptAt), bad) << told[0].keptAt.toStdString();
            if (file.essential) {
                EXPECT_EQ(told[0].keptAt, path); // left untouched, in place
            }

            // Every other file is as it was; the only new file is the kept copy.
            const QMap<QString, QByteArray> after = snapshot();
            for (auto it = before.begin(); it != before.end(); ++it) {
                if (it.key() == path)
                    continue;
                EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
            }
            for (auto it = after.begin(); it != after.end(); ++it) {
                if (!before.contains(it.key())) {
                    EXPECT_EQ(it.key(), told[0].keptAt) << "new file " << it.key().toStdString();
                }
            }
            qm::platform::Platform::instance().reset();
        }
    }
}

TEST_F(DamagedFilesTest, StartingOverKeepsTheDamagedDocumentsBesideAnEmptyStore) {
    populate();
    const QString path = documentsPath();
    const QByteArray bad = damaged(fileBytes(path), Damage::Cut);
    ASSERT_TRUE(writeBytes(path, bad));
    openAsAtStart();
    ASSERT_TRUE(DataReport::instance().hasEssential());
    EXPECT_EQ(DataReport::instance().startOver(path), QString());
    EXPECT_FALSE(DataReport::instance().hasEssential());
    const QStringList kept =
        QDir(QFileInfo(path).absolutePath()).entryList({"documents.sqlite.damaged-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(fileBytes(QFileInfo(path).absolutePath() + "/" + kept[0]), bad);
    EXPECT_TRUE(SqliteDocumentStore::checkFile(QString()).damage.isEmpty());
    SqliteDocumentStore fresh;
    EXPECT_FALSE(run(fresh.get(DocumentStore::doc("users/u1"))).exists);
}

TEST_F(DamagedFilesTest, ASoundStoreIsReportedSoundWithItsSealedRows) {
    EXPECT_FALSE(SqliteDocumentStore::checkFile(QString()).exists);
    populate();
    const auto check = SqliteDocumentStore::checkFile(QString());
    EXPECT_TRUE(check.exists);
    EXPECT_EQ(check.damage, QString());
    EXPECT_TRUE(check.hasSealedRows);
    openAsAtStart();
    EXPECT_TRUE(DataReport::instance().files().isEmpty());
}

TEST_F(DamagedFilesTest, DamagedKeptWritesStopNothingAndAreKeptAsTheyAre) {
    const std::pair<Damage, const char *> damages[] = {
        {Damage::Emptied, "emptied"}, {Damage::Cut, "cut"}, {Damage::Garbled, "garbled"}};
    for (const auto &[damage, damageName] : damages) {
        SCOPED_TRACE(damageName);
        SetUp();
        populate();
        // Writes kept beside the store after a damage that a full check since found
        // settled (or that the person moved aside): nothing at start reads them.
        const QString unsaved = SqliteDocumentStore::unsavedWritesPath(documentsPath());
        const QList<WriteOperation> writes = {
            {WriteOperation::Kind::Set, DocumentStore::doc("users/u1/journal/d2"), {{"text", "kept words"}}, {}}};
        ASSERT_TRUE(unsaved::keep(unsaved, writes, qm::Clock::instance().now(), QByteArray(32, 'k')));
        ASSERT_TRUE(writeBytes(unsaved, damaged(fileBytes(unsaved), damage)));
        const QMap<QString, QByteArray> before = snapshot();

        openAsAtStart();

        EXPECT_TRUE(DataReport::instance().files().isEmpty());
        EXPECT_EQ(snapshot(), before);
        qm::platform::Platform::instance().reset();
    }
}
